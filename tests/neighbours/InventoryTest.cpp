/*
 * Checks the PCI address and id value types and a device type enumeration: their defaults,
 * comparison, text forms and refusal of unnamed numbers. The objects are plain values local to
 * each test, and the text form also labels failures in the address comparison.
 */
#include "neighbours/Inventory.h"

#include <gtest/gtest.h>

#include "Kiv/Exception.h"

namespace {

using Inventory::PciAddress;
using Inventory::PciId;

TEST(InventoryTest, PciAddressIsAllZeroByDefault) {
    PciAddress a;
    EXPECT_EQ(a.domain(), 0);
    EXPECT_EQ(a.bus(), 0);
    EXPECT_EQ(a.device(), 0);
    EXPECT_EQ(a.function(), 0);
    EXPECT_EQ(a, PciAddress(0, 0, 0, 0));
}

TEST(InventoryTest, PciAddressesAreEqualOnlyWhenEveryFieldIs) {
    PciAddress const base(1, 2, 3, 4);
    // Each entry differs from base in exactly one field, so an operator that forgets a field calls
    // one of them equal. For example, {1, 2, 0, 4} catches a comparison that leaves out the
    // device.
    PciAddress const others[] = {{0, 2, 3, 4}, {1, 0, 3, 4}, {1, 2, 0, 4}, {1, 2, 3, 0}};
    EXPECT_TRUE(base == PciAddress(1, 2, 3, 4));
    EXPECT_FALSE(base != PciAddress(1, 2, 3, 4));
    for (PciAddress const& o : others) {
        EXPECT_FALSE(base == o) << Inventory::valueToStrep(o);
        EXPECT_TRUE(base != o) << Inventory::valueToStrep(o);
    }
}

TEST(InventoryTest, PciIdsDifferWhenVendorOrDeviceDiffers) {
    EXPECT_FALSE(PciId(0x10b5, 0x8608) != PciId(0x10b5, 0x8608));
    EXPECT_TRUE(PciId(0x10b5, 0x8608) != PciId(0x10b6, 0x8608));
    EXPECT_TRUE(PciId(0x10b5, 0x8608) != PciId(0x10b5, 0x8604));
}

TEST(InventoryTest, TextForms) {
    // Fields print as lowercase hexadecimal padded to a fixed width: four digits for the domain,
    // two each for bus and device, one for the function. Device 0x1f and function 7 are the
    // largest that PCI's five and three bits can hold.
    struct Case {
        Kiv::String8 text;
        char const* expected;
    } const cases[] = {
        {Inventory::valueToStrep(PciAddress()), "0000:00:00.0"},
        {Inventory::valueToStrep(PciAddress(0, 3, 0, 1)), "0000:03:00.1"},
        {Inventory::valueToStrep(PciAddress(0xabcd, 0xff, 0x1f, 7)), "abcd:ff:1f.7"},
        {Inventory::valueToStrep(PciId()), "0000:0000"},
        {Inventory::valueToStrep(PciId(0x10b5, 0x8608)), "10b5:8608"},
        {Inventory::valueToStrep(PciId(0xffff, 0x0001)), "ffff:0001"},
    };
    for (auto const& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(InventoryTest, NonTransparentDeviceTypeIsZeroByDefaultAndTakesOnlyNamedValues) {
    EXPECT_EQ(static_cast<std::uint32_t>(Inventory::NonTransparentDeviceType{}), 0u);
    EXPECT_EQ(Inventory::NonTransparentDeviceTypeInstance(2), Inventory::NonTransparentDeviceType::ntLink);
    try {
        Inventory::NonTransparentDeviceTypeInstance(3);
        FAIL() << "no exception";
    } catch (Kiv::RangeException const& e) {
        EXPECT_STREQ(e.what(), "Inventory::NonTransparentDeviceType: 3 is not a value");
    }
}

}  // namespace
