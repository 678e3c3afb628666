/*
 * Exercises OwnedChild, the helper that keeps or replaces the one child an entity owns, on a bare
 * slot with no reactors. Each call builds a new helper over the same slot, so all lasting state
 * lies in the slot. The tests pick the moments when the slot changes or fails midway: the maker
 * throws, or the child is deleted or replaced while the keep callback still runs.
 */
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

    // 0x103 is the attribute id that a held child must report, and the empty callback stands where
    // an owner would notify a reactor.
    auto child() {
        return OwnedChild(*owner, held, notifiees, 0x103, [](BridgeStatus::NotifieeConst&) {});
    }
    ~Slot() {
        // This runs before the members are destroyed, so the child drops its parent while the
        // owner still exists.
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

TEST(OwnedChildTest, KeepThatDeletesTheChildGetsItBackAndLeavesTheSlotAlone) {
    Slot slot;
    slot.child().keepOrReplace([](BridgeStatus&) { return false; },
                               [] { return Kiv::newPtr<BridgeStatus>("first"); });
    bool made = false;
    // The slot held the only reference: keep() goes on using the child after
    // a reactor-like deletion, as the setters of a real keep() do.
    auto const got = slot.child().keepOrReplace(
        [&](BridgeStatus& held) {
            slot.child().del();
            return held.name() == Kiv::Name("first");
        },
        [&] {
            made = true;
            return Kiv::newPtr<BridgeStatus>("second");
        });
    // The keep callback answered true, so its child is returned although it has left the slot, and
    // no second child is made.
    EXPECT_EQ(got->name(), Kiv::Name("first"));
    EXPECT_EQ(got->parent().ptr(), nullptr);
    EXPECT_FALSE(made);
    EXPECT_EQ(slot.held, nullptr);
}

TEST(OwnedChildTest, KeepWhileAReactorRefillsTheSlotLeavesTheNewOccupant) {
    Slot slot;
    slot.child().keepOrReplace([](BridgeStatus&) { return false; },
                               [] { return Kiv::newPtr<BridgeStatus>("first"); });
    auto const got = slot.child().keepOrReplace(
        [&](BridgeStatus&) {
            slot.child().keepOrReplace([](BridgeStatus&) { return false; },
                                       [] { return Kiv::newPtr<BridgeStatus>("other"); });
            // A false answer would otherwise lead to a replacement, but the slot now holds another
            // child, so the result is the old one and `second` is not stored.
            return false;
        },
        [] { return Kiv::newPtr<BridgeStatus>("second"); });
    EXPECT_EQ(got->name(), Kiv::Name("first"));
    EXPECT_EQ(got->parent().ptr(), nullptr);
    ASSERT_NE(slot.held, nullptr);
    EXPECT_EQ(slot.held->name(), Kiv::Name("other"));
    EXPECT_EQ(slot.held->parent().ptr(), slot.owner.ptr());
}

}  // namespace
