#include "model/LeavingChild.h"

namespace Hardware::PcieSwitch {

namespace {
thread_local LeavingChild* innermost = nullptr;
}

LeavingChild::LeavingChild(Kiv::Entity const& owner, Kiv::AttributeId id, Kiv::Entity& child) noexcept
    : owner_(owner), id_(id), child_(child), outer_(innermost) {
    innermost = this;
}

LeavingChild::~LeavingChild() { innermost = outer_; }

Kiv::Entity* LeavingChild::of(Kiv::Entity const& owner, Kiv::AttributeId id) noexcept {
    for (LeavingChild const* l = innermost; l; l = l->outer_) {
        if (&l->owner_ == &owner && l->id_ == id) return &l->child_;
    }
    return nullptr;
}

}  // namespace Hardware::PcieSwitch
