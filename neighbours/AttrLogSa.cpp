#include "neighbours/AttrLogSa.h"

namespace Neighbours {

// Only a weak state machine can outlive its entity. The entity is being
// disposed of here (its framework flag set), so taking its reference back
// and dropping it again cannot dispose of it a second time.
StateMachines::~StateMachines() {
    for (StateMachineBase* sa = oldest_; sa;) {
        StateMachineBase* const newer = sa->newer_;
        sa->older_ = sa->newer_ = nullptr;
        sa->entity_ = nullptr;
        sa->list_ = nullptr;
        sa->isWeakReferenceIs(false);
        sa->notifierIs(nullptr);
        sa = newer;
    }
}

Kiv::Entity::KivNboAttrLogSa* StateMachines::on(Kiv::NboAttrLog::Out const* out) const noexcept {
    for (StateMachineBase* sa = newest_; sa; sa = sa->older_) {
        if (sa->nboAttrLogOut() == out) return sa;
    }
    return nullptr;
}

void StateMachines::add(StateMachineBase* sa) noexcept {
    sa->older_ = newest_;
    sa->newer_ = nullptr;
    (newest_ ? newest_->newer_ : oldest_) = sa;
    newest_ = sa;
    ++count_;
}

void StateMachines::remove(StateMachineBase* sa) noexcept {
    if (sa->list_ != this) return;
    (sa->older_ ? sa->older_->newer_ : oldest_) = sa->newer_;
    (sa->newer_ ? sa->newer_->older_ : newest_) = sa->older_;
    sa->older_ = sa->newer_ = nullptr;
    --count_;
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
