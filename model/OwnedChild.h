// Hardware::PcieSwitch::OwnedChild: the operations of an owned single child
// (ham, deviceHam, ohamDesc), written once. The owner keeps the child as a
// Kiv::Ptr<Child> member and binds it, with its notifiee list, the
// attribute's id and the handler, for the length of one call:
//
//   auto PcieSwitchConfig::ohamDescChild() {
//       return OwnedChild(*this, ohamDesc_, notifiees_, ohamDescId, [](NotifieeConst& r) { r.onOhamDesc(); });
//   }
//   Kiv::ValidPtr<SmbusOham::OhamDesc> PcieSwitchConfig::ohamDescIs(...) {
//       return ohamDescChild().keepOrReplace([&](SmbusOham::OhamDesc& held) { return held.name() == name; },
//                                            [&] { return Kiv::newPtr<SmbusOham::OhamDesc>(name, ...); });
//   }
//
// The PciHam children (ham, deviceHam) bind OwnedPciHam (model/PciHamChild.h),
// which adds the keep test and the maker of the nine arguments.
//
//   <attr>Is   keepOrReplace(keep, make): with a child held, keep(child)
//              decides (it may also apply values to the child); a kept child
//              is returned and nothing is notified, and so is the child when
//              a reactor took it out of the slot during keep(). Otherwise a new one comes
//              from make() (if that throws, nothing has changed), then the
//              held child, if any, loses its parent, the new one is parented
//              as add() does, stored, and the handler runs once, the old
//              child reachable as the LeavingChild meanwhile.
//   new<Attr>  add(make): make(), then the child's parentAttrIdIs(id) and its
//              parentIs(owner); the slot is not touched, nothing is notified
//   <attr>Del  del(): empties the slot, clears the child's parent and runs the
//              handler, the child reachable as the LeavingChild meanwhile;
//              with the slot empty, null and nothing notified
//   (destructor) del(), and once every child attribute is emptied, orphan()
//              for what a reactor stored meanwhile
//
// A difference is never an error: the owner keeps or replaces, and a child
// that has left the slot is never held again.
#pragma once

#include <optional>
#include <utility>

#include "Kiv/AttributeId.h"
#include "Kiv/Entity.h"
#include "Kiv/Ptr.h"
#include "model/EntityPattern.h"
#include "model/LeavingChild.h"

namespace Hardware::PcieSwitch {

template <class Child, class List, class Handler>
class OwnedChild {
public:
    OwnedChild(Kiv::Entity& owner, Kiv::Ptr<Child>& slot, List& notifiees, Kiv::AttributeId id,
               Handler handler) noexcept
        : owner_(owner), slot_(slot), notifiees_(notifiees), id_(id), handler_(handler) {}

    template <class Keep, class Make>
    Kiv::ValidPtr<Child> keepOrReplace(Keep const& keep, Make const& make) {
        // Counted across keep(): the setters it calls notify the child's
        // reactors, which may delete or replace the child meanwhile.
        Kiv::Ptr<Child> held = slot_;
        if (held) {
            bool const kept = keep(*held);
            // A reactor emptied or refilled the slot: its new occupant is left
            // alone, and the child keep() saw is returned as it now is.
            if (slot_.ptr() != held.ptr() || kept) return held;
        }
        // Built before anything changes: a make() that throws leaves the held
        // child as it was.
        Kiv::Ptr<Child> child = make();
        if (held) held->parentIs(nullptr);
        adopt(*child);
        slot_ = child;  // held keeps the old child for its notification
        std::optional<LeavingChild> leaving;
        if (held) leaving.emplace(owner_, id_, *held);
        notifyAll(notifiees_, id_, handler_);
        return child;
    }

    template <class Make>
    Kiv::Ptr<Child> add(Make const& make) {
        Kiv::Ptr<Child> child = make();
        adopt(*child);
        return child;
    }

    Kiv::Ptr<Child> del() {
        Kiv::Ptr<Child> child = std::move(slot_);
        if (!child) return nullptr;
        child->parentIs(nullptr);
        notifyLeaving(notifiees_, owner_, id_, *child, [&] { notifyAll(notifiees_, id_, handler_); });
        return child;
    }

    // The owner's destructor, after all its del() and delAll() calls: a child
    // that a reactor stored meanwhile goes with the owner, unnotified, and
    // must not keep a parent link to it.
    void orphan() {
        if (slot_) slot_->parentIs(nullptr);
    }

private:
    void adopt(Child& child) {
        child.parentAttrIdIs(id_);
        child.parentIs(Kiv::Ptr<Kiv::Entity>(&owner_));
    }

    Kiv::Entity& owner_;
    Kiv::Ptr<Child>& slot_;
    List& notifiees_;
    Kiv::AttributeId id_;
    Handler handler_;
};

}  // namespace Hardware::PcieSwitch
