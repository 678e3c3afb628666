// The operations by which the framework drives a state machine from outside
// its usual paths, made in each state machine class from its writer list
// (attrlog/StateMachine.h), so that every type dispatches alike:
//
//   doNotification(attr, key)  replays one change: 6 runs onIsNondestructing;
//     a logged singular id runs its writer on<Attr>(); a collection's id, or
//     its negative, runs on<Coll>(key) with the key read through the void*
//     as the collection's own key type (u8, PinId, u32 or Kiv::Name, the
//     name copied for the call). A null key for a collection does nothing.
//     Ignored: a parameter's id (BridgePort's serDesDriveLevel, txDeEmphasis,
//     rxEqualization travel with the creation record and the orphan
//     message), an owned child's clearing id, constants, the status
//     reference and any id the type does not log. The base is not called.
//   doRemountSelf(out)  the framework's remount, then the release of every
//     child's state machine, in id order: each member of a child collection
//     in the collection's order, each owned child (null included) once. Each
//     child's state machine is found on the output this one served before
//     the remount, the one it was announced on (after the remount this state
//     machine's own output is out, where no child has one yet), and is
//     remounted on none, which releases its own children in turn. Value maps
//     have no child state machines and are not touched. A weak state
//     machine whose entity goes takes the same way off its output
//     (StateMachine<T>::entityGoes).
//
// And, one template for every type (StateMachine<T>::freeResyncState):
//
//   freeResyncState(record)  frees the resume cells of the record that are
//     this type's by their own tags (Kiv/NboAttrLogFlow.h): a bookmark
//     parked by one of its keyed collections with that collection's key
//     kind, a string position parked by one of its long strings. The
//     record's attribute in progress is not consulted: every drain step
//     moves it, so it need not name the attribute that parked a cell. A cell
//     tagged otherwise is left alone, and the attribute id is not changed.
#pragma once

#include <type_traits>

#include "Kiv/NboAttrLogFlow.h"
#include "Kiv/NboAttrLogOut.h"
#include "attrlog/StateMachine.h"
#include "attrlog/Children.h"
#include "model/AttributeTable.h"

namespace Hardware::PcieSwitch {

// Whether replaying attribute id of T runs its writer: every logged id but a
// parameter's, whose value travels with the constructor arguments.
template <class T>
constexpr bool isReplayed(Kiv::AttributeId id) {
    bool replayed = false;
    forEachAttribute<T>([&](auto const& row) {
        if (row.id == id) replayed = std::remove_cvref_t<decltype(row)>::kind != AttributeKind::parameter;
    });
    return replayed;
}

namespace collection_detail {
// A collection's row, map and walk (attrlog/Collections.h, which comes with
// the writers).
template <class T, Kiv::AttributeId id>
struct Collection;
}  // namespace collection_detail

// Releases, on served, the state machine of every member of T's collection
// id; nothing for a value map, which holds no entities.
template <class T, Kiv::AttributeId id>
void releaseMembers(Kiv::StreamAdapter const& sa, T const& e, Kiv::NboAttrLog::Out const* served) {
    using C = collection_detail::Collection<T, id>;
    if constexpr (C::children) {
        for (auto it = C::W::first(C::map(e)); C::W::current(it); it.advance()) {
            childAdapterDel<T, id>(sa, C::element(*C::W::current(it)), served);
        }
    }
}

// Whether a record's cell tagged tag is resume state of T's: a key of one of
// its keyed collections, of that collection's key kind, or a position of one
// of its long strings.
template <class T>
constexpr bool ownsCell(Kiv::NboAttrLog::FlowCellTag const& tag) {
    using Kiv::NboAttrLog::FlowCellKind;
    bool owns = false;
    forEachAttribute<T>([&](auto const& row) {
        using Row = std::remove_cvref_t<decltype(row)>;
        if (row.id != tag.attr) return;
        if constexpr (isKeyed(Row::kind)) {
            owns = tag.kind == Kiv::NboAttrLog::FlowCellValue<typename Row::Key>::kind;
        } else if constexpr (std::is_same_v<typename Row::Value, Kiv::String8>) {
            owns = tag.kind == FlowCellKind::stringPosition;
        }
    });
    return owns;
}

template <class T>
void freeResyncCells(Kiv::NboAttrLog::FlowOut& fo) {
    if (ownsCell<T>(Kiv::NboAttrLog::kivFlowOutBookmarkTag(fo))) Kiv::NboAttrLog::kivFlowOutBookmarkDel(fo);
    if (ownsCell<T>(Kiv::NboAttrLog::kivFlowOutValueTag(fo))) Kiv::NboAttrLog::kivFlowOutValueDel(fo);
}

}  // namespace Hardware::PcieSwitch

// The two overrides, inside the state machine class (attrlog/StateMachine.h).
#define KORRIN_ATTR_LOG_FRAMEWORK_CALLS(WRITERS)                                                    \
    void doNotification(::Kiv::AttributeId attr, void* key) override {                             \
        if (attr == ::Hardware::PcieSwitch::isNondestructingId) return onIsNondestructing();       \
        WRITERS(KORRIN_ATTR_LOG_REPLAY_SINGULAR, KORRIN_ATTR_LOG_REPLAY_COLLECTION)                  \
        (void)key;                                                                                  \
    }                                                                                               \
    void doRemountSelf(::Kiv::Ptr<::Kiv::NboAttrLog::Out> const& out) override {                   \
        /* held for the release; a type without children releases nothing */                        \
        ::Kiv::Ptr<EntityType> const e = hasChildren ? notifier() : nullptr;                        \
        remountReleasingChildren(out, e.ptr());                                                     \
    }                                                                                               \
    /* The state machines of e's children on served, remounted on none (see above). */             \
    void releaseChildStateMachines(EntityType const& e, ::Kiv::NboAttrLog::Out const* served) {     \
        (void)e; /* a type without children */                                                      \
        if (!served) return;                                                                        \
        WRITERS(KORRIN_ATTR_LOG_RELEASE_SINGULAR, KORRIN_ATTR_LOG_RELEASE_COLLECTION)               \
    }

#define KORRIN_ATTR_LOG_REPLAY_SINGULAR(Attr, ...)                                                       \
    if (constexpr ::Kiv::AttributeId id = ::Hardware::PcieSwitch::loggedId<EntityType>(#Attr, false);   \
        ::Hardware::PcieSwitch::isReplayed<EntityType>(id) && attr == id) {                              \
        return on##Attr();                                                                               \
    }
#define KORRIN_ATTR_LOG_REPLAY_COLLECTION(Coll, coll)                                                \
    if (constexpr ::Kiv::AttributeId id = ::Hardware::PcieSwitch::loggedId<EntityType>(#coll, true); \
        attr == id || attr == -id) {                                                                 \
        if (key) on##Coll(*static_cast<decltype(NotifieeConst::coll##PendingKey) const*>(key));      \
        return;                                                                                      \
    }

// An owned child (its entry names its attribute) is released once; a value
// gives nothing.
#define KORRIN_ATTR_LOG_RELEASE_SINGULAR(Attr, ...) __VA_OPT__(KORRIN_ATTR_LOG_RELEASE_OWNED(__VA_ARGS__))
#define KORRIN_ATTR_LOG_RELEASE_OWNED(attr) \
    ::Hardware::PcieSwitch::childAdapterDel<EntityType, KORRIN_ATTR_LOG_CHILD_ID(attr)>(*this, e.attr(), served);
#define KORRIN_ATTR_LOG_RELEASE_COLLECTION(Coll, coll) \
    ::Hardware::PcieSwitch::releaseMembers<EntityType, KORRIN_ATTR_LOG_COLL_ID(coll)>(*this, e, served);
