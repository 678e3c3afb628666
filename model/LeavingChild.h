// Hardware::PcieSwitch::LeavingChild: the child whose removal its owner is
// notifying. A removal is notified once the child has left (its key finds
// nothing, its slot is empty or holds its successor, it has no parent), so a
// reactor that must let go of what serves the child itself (the child's
// state machine on an output) finds it here, for the length of that one
// notification:
//
//   if (Kiv::Entity* const gone = LeavingChild::of(owner, attrId)) release(*gone);
//
// The deletes of the child collections, the pin collections and the owned
// children set it, and so does an owned child replaced by a new one; the
// child is held by the delete for as long. A removal notified inside another
// one's notification stands in front of it until its own ends. Per thread:
// a notification runs in the thread of the change.
#pragma once

#include "Kiv/AttributeId.h"
#include "Kiv/Entity.h"

namespace Hardware::PcieSwitch {

class LeavingChild {
public:
    LeavingChild(Kiv::Entity const& owner, Kiv::AttributeId id, Kiv::Entity& child) noexcept;
    ~LeavingChild();
    LeavingChild(LeavingChild const&) = delete;
    LeavingChild& operator=(LeavingChild const&) = delete;

    // The child leaving owner's attribute id in the innermost such
    // notification, or null.
    static Kiv::Entity* of(Kiv::Entity const& owner, Kiv::AttributeId id) noexcept;

private:
    Kiv::Entity const& owner_;
    Kiv::AttributeId id_;
    Kiv::Entity& child_;
    LeavingChild* outer_;
};

// A removal's notification, notify(), with child as the LeavingChild of
// owner's attribute id meanwhile. With no reactor on the list no one hears
// it or asks who leaves, so neither is set up: an owner's teardown empties
// its collections unheard.
template <class List, class Notify>
void notifyLeaving(List const& list, Kiv::Entity const& owner, Kiv::AttributeId id, Kiv::Entity& child,
                   Notify const& notify) {
    if (list.count() == 0) return;
    LeavingChild const leaving(owner, id, child);
    notify();
}

}  // namespace Hardware::PcieSwitch
