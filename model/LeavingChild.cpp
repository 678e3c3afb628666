#include "model/LeavingChild.h"

namespace Hardware::PcieSwitch {

namespace {
// Every removal of a child sets it and its notification reads it:
// initial-exec makes each access a plain segment-relative load, not a
// __tls_get_addr call (one word of the static TLS block, also when the
// library is opened with dlopen).
[[gnu::tls_model("initial-exec")]] thread_local LeavingChild* innermost = nullptr;
}  // namespace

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
