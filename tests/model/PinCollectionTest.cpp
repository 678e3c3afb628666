/*
 * Pins down how a node replaces its single pin. A maker that throws leaves the held pin in place
 * with its parent, and a maker that succeeds makes its result the held pin and clears the old
 * one's parent.
 */
#include "model/PinCollection.h"

#include <gtest/gtest.h>

#include <new>

#include "model/BridgeStatus.h"

namespace {

using Hardware::Gpio::PinId;
using Hardware::Gpio::PinStatus;

// A node that reaches the replacing step directly.
class Node : public Hardware::PcieSwitch::PinNode<Node, PinStatus> {
public:
    template <class Make>
    Kiv::ValidPtr<PinStatus> replace(Make const& make) {
        return replacePin(make);
    }
};

TEST(PinCollectionTest, ThrowingMakeLeavesTheHeldPinParentedInTheNode) {
    auto owner = Kiv::newPtr<Hardware::PcieSwitch::BridgeStatus>("owner");
    auto node = Kiv::newPtr<Node>();
    auto const first = node->replace([] { return Kiv::newPtr<PinStatus>("1", "reset", PinId(1), 1); });
    // The parent is set by hand to an entity other than the node, so the check after the throw can
    // tell an untouched pin from one that was unparented.
    first->parentIs(Kiv::Ptr<Kiv::Entity>(owner.ptr()));
    EXPECT_THROW(node->replace([]() -> Kiv::Ptr<PinStatus> { throw std::bad_alloc(); }), std::bad_alloc);
    EXPECT_EQ(node->pin(), first);
    EXPECT_EQ(first->parent().ptr(), owner.ptr());

    auto const second = node->replace([] { return Kiv::newPtr<PinStatus>("1", "other", PinId(1), 1); });
    EXPECT_EQ(node->pin(), second);
    EXPECT_FALSE(first->parent());
}

}  // namespace
