#include "neighbours/AttrLogSa.h"

#include <algorithm>

namespace Neighbours {

// Only a weak state machine can outlive its entity. The entity is being
// disposed of here (its framework flag set), so taking its reference back
// and dropping it again cannot dispose of it a second time.
StateMachines::~StateMachines() {
    for (StateMachineBase* sa : list_) {
        sa->entity_ = nullptr;
        sa->list_ = nullptr;
        sa->isWeakReferenceIs(false);
        sa->notifierIs(nullptr);
    }
}

Kiv::Entity::KivNboAttrLogSa* StateMachines::on(Kiv::NboAttrLog::Out const* out) const noexcept {
    for (auto it = list_.rbegin(); it != list_.rend(); ++it) {
        if ((*it)->nboAttrLogOut() == out) return *it;
    }
    return nullptr;
}

void StateMachines::remove(StateMachineBase* sa) noexcept {
    list_.erase(std::remove(list_.begin(), list_.end(), sa), list_.end());
}

StateMachineBase::StateMachineBase(Kiv_BitSet bits, Kiv::Entity* entity, StateMachines* list, unsigned u,
                                   Kiv::Ptr<Kiv::NboAttrLog::Out> const& out, Kiv::PtrInterface* entry)
    : KivNboAttrLogSa(bits, u, out, entry), entity_(entity), list_(list) {
    isRegisteredNotifieeIs(false);
    notifierIs(Kiv::Ptr<Kiv::PtrInterface const>(entity));
    // The base stores the notifier counted; a weak one gives the count back.
    if (bits.value() & Kiv::StreamAdapterFlag::weakReactor) isWeakReferenceIs(true);
    if (list_) list_->add(this);
}

StateMachineBase::~StateMachineBase() {
    if (list_) list_->remove(this);
    // A weak state machine gives back the reference its base will drop.
    isWeakReferenceIs(false);
}

}  // namespace Neighbours
