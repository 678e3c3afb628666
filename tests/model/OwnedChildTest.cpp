#include "model/OwnedChild.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "model/BridgeStatus.h"

namespace {

using Hardware::PcieSwitch::BridgeStatus;
using Hardware::PcieSwitch::OwnedChild;

// An owner entity with one owned child slot and no reactors.
struct Slot {
    Kiv::Ptr<BridgeStatus> owner = Kiv::newPtr<BridgeStatus>("owner");
    Kiv::Ptr<BridgeStatus> held;
    BridgeStatus::NotifieeList notifiees;

    auto child() {
        return OwnedChild(*owner, held, notifiees, 0x103, [](BridgeStatus::NotifieeConst&) {});
    }
    ~Slot() {
        if (held) held->parentIs(nullptr);
    }
};

TEST(OwnedChildTest, ThrowingMakeLeavesTheHeldChildParented) {
    Slot slot;
    auto const first = slot.child().keepOrReplace([](BridgeStatus&) { return false; },
                                                  [] { return Kiv::newPtr<BridgeStatus>("first"); });
    EXPECT_THROW(slot.child().keepOrReplace([](BridgeStatus&) { return false; },
                                            []() -> Kiv::Ptr<BridgeStatus> { throw std::bad_alloc(); }),
                 std::bad_alloc);
    EXPECT_EQ(slot.held, first);
    EXPECT_EQ(first->parent().ptr(), slot.owner.ptr());
    EXPECT_EQ(first->parentAttrId(), 0x103);
}

}  // namespace
