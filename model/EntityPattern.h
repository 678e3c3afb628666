// The notification side of the entity pattern that every entity type of
// Hardware::PcieSwitch follows: the one notification loop, the one mutator
// shape, and the two framework notifications (zero references, code 5;
// isNondestructing, code 6).
//
// A mutator compares, stores, then notifies:
//
//   void BridgeStatus::linkIs(bool v) {
//       setAndNotify(link_, v, notifiees_, Attr::link.id, [](NotifieeConst& r) { r.onLink(); });
//   }
//
// Each use instantiates its own loop with its own handler and id; nothing is
// shared at run time but the code shape. See notifyAll for who is called.
#pragma once

#include <type_traits>
#include <utility>

#include "Kiv/Entity.h"
#include "Kiv/Exception.h"
#include "Kiv/ListRaw.h"
#include "Kiv/Notifiee.h"

namespace Hardware::PcieSwitch {

// The codes reported to onNotificationException for the two framework
// notifications; an attribute's own notifications report its id.
inline constexpr Kiv::AttributeId zeroReferencesCode = 5;
inline constexpr Kiv::AttributeId isNondestructingId = 6;

// Calls handler(reactor) on every reactor of list, in list order: the
// attribute-log adapters first (latest registered first), then everyone else
// in registration order.
//   - An empty list costs nothing: no snapshot is taken.
//   - Otherwise the walk runs on a snapshot that holds every reactor linked
//     now (one allocation), so handlers may register, deregister and drop
//     reactors, themselves included: a reactor registered during the walk is
//     not called; one deregistered but still held is called this time; one
//     deregistered and dropped is skipped and destroyed when the walk reaches
//     it (only the snapshot still holds it). A handler that changes the same
//     entity runs a complete nested notification before the walk goes on.
//   - Each call runs in an expectation scope of id 0. Whatever it throws is
//     caught and reported to the same reactor's onNotificationException(id);
//     the walk goes on. If that report throws, the exception leaves here and
//     the snapshot releases the reactors not yet visited.
template <class List, class Handler>
void notifyAll(List& list, Kiv::AttributeId id, Handler const& handler) {
    if (list.count() == 0) return;
    Kiv::SnapshotIterator<List> snapshot(&list);
    while (!snapshot.atEnd()) {
        auto* reactor = snapshot.ptr();
        try {
            Kiv::Expect scope(0);
            handler(*reactor);
        } catch (...) {
            reactor->onNotificationException(id);
        }
        // Releases this entry, then skips and releases the following ones
        // that only the snapshot still holds.
        ++snapshot;
    }
}

// The mutator of a singular value or an entity reference: nothing happens
// when v equals the stored value (an entity reference compares by identity);
// otherwise v is stored (a reference counted) and the reactors are told.
template <class Value, class List, class Handler>
void setAndNotify(Value& stored, std::type_identity_t<Value> const& v, List& list, Kiv::AttributeId id,
                  Handler const& handler) {
    if (stored == v) return;
    stored = v;
    notifyAll(list, id, handler);
}

// The same for a value the caller gives up (a by-value String8, Name or Ptr
// argument passed on with std::move): a change moves it in, no second count.
template <class Value, class List, class Handler>
void setAndNotify(Value& stored, std::type_identity_t<Value>&& v, List& list, Kiv::AttributeId id,
                  Handler const& handler) {
    if (stored == v) return;
    stored = std::move(v);
    notifyAll(list, id, handler);
}

// zeroReferencesIs of every entity: tells every reactor, whatever the argument.
template <class List>
void notifyZeroReferences(List& list) {
    notifyAll(list, zeroReferencesCode, [](typename List::Member& r) { r.onZeroReferences(); });
}

// Whether an entity that notifies onZeroReferences is at its end: the
// framework's zero-reference handling sets its flag (bit 30) while it
// disposes of the entity. Only then may a weak holder let go of it; a
// notification at any other time ends nothing.
inline bool isBeingDisposedOf(Kiv::PtrInterface const* entity) noexcept {
    return entity && (entity->referenceWord() & Kiv::VFPtrInterface::frameworkFlagBit);
}

// isNondestructingIs of every entity: a change of the framework's state
// (0x1F in the reference word's top byte) is made, then notified.
template <class List>
void nondestructingIs(Kiv::Entity& entity, List& list, bool v) {
    if (v == entity.isNondestructing()) return;
    entity.Kiv::PtrInterface::isNondestructingIs(v);
    notifyAll(list, isNondestructingId, [](typename List::Member& r) { r.onIsNondestructing(); });
}

}  // namespace Hardware::PcieSwitch
