// Hardware::PcieSwitch::MadeDuringConstruction (attrlog/StateMachine.h's
// bind, attrlog/Children.h's childAdapterIs).
#pragma once

#include <vector>

#include "Kiv/Entity.h"
#include "Kiv/NboAttrLogOut.h"
#include "Kiv/Ptr.h"
#include "Kiv/StreamAdapter.h"

namespace Hardware::PcieSwitch {

// The child state machines a state machine's constructor makes (through its
// children's creation, attrlog/Children.h): kept while it runs, so that a
// construction that fails takes them off the output with it. One per
// construction in progress in the thread, the innermost first.
class MadeDuringConstruction {
public:
    explicit MadeDuringConstruction(Kiv::StreamAdapter const& parent) noexcept
        : parent_(parent), outer_(innermost_) {
        innermost_ = this;
    }
    ~MadeDuringConstruction() { innermost_ = outer_; }
    MadeDuringConstruction(MadeDuringConstruction const&) = delete;
    MadeDuringConstruction& operator=(MadeDuringConstruction const&) = delete;

    // Keeps child, made for parent, if parent is being constructed.
    static void madeFor(Kiv::StreamAdapter const& parent, Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> const& child) {
        if (innermost_ && &innermost_->parent_ == &parent) innermost_->made_.push_back(child);
    }
    // Remounts every one kept on none (each takes its own children along).
    void release() noexcept {
        for (auto const& child : made_) {
            try {
                child->doRemountSelf(nullptr);
            } catch (...) {
            }
        }
        made_.clear();
    }

private:
    Kiv::StreamAdapter const& parent_;
    MadeDuringConstruction* outer_;
    std::vector<Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa>> made_;
    static inline thread_local MadeDuringConstruction* innermost_ = nullptr;
};

}  // namespace Hardware::PcieSwitch
