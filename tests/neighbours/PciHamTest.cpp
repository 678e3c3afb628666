/*
 * Checks that a PciHam reports its constructor values and that the link chaining it to the next
 * object in a hash map owns a reference to that object. Both tests build their objects through
 * newHam, so these differ only in name.
 */
#include "neighbours/PciHam.h"

#include <gtest/gtest.h>

#include "Kiv/HashMap.h"

namespace {

using Fru::PciHam;

Kiv::Ptr<PciHam> newHam(Kiv::Name name) {
    return Kiv::newPtr<PciHam>(std::move(name), 0x40, 0x1000, "/dev/mem", "br0", "pciStatus",
                               Inventory::PciAddress(0, 3, 0, 1), Inventory::PciId(0x10b5, 0x8608), true);
}

// Only the bits under countMask are the count, so the word is masked before it is compared.
std::uint32_t countOf(Kiv::PtrInterface const& o) { return o.referenceWord() & Kiv::VFPtrInterface::countMask; }

TEST(PciHamTest, KeepsItsConstructorValues) {
    auto ham = newHam("ham");
    EXPECT_EQ(ham->name(), "ham");
    EXPECT_EQ(ham->offset(), 0x40u);
    EXPECT_EQ(ham->size(), 0x1000u);
    EXPECT_EQ(ham->filename(), "/dev/mem");
    EXPECT_EQ(ham->deviceName(), "br0");
    EXPECT_EQ(ham->pciDeviceStatusDirName(), "pciStatus");
    EXPECT_EQ(ham->address(), Inventory::PciAddress(0, 3, 0, 1));
    EXPECT_FALSE(ham->pciId() != Inventory::PciId(0x10b5, 0x8608));
    EXPECT_TRUE(ham->terminateOnHardwareRemoval());
    EXPECT_FALSE(ham->parent());
}

TEST(PciHamTest, ChainLinkIsNullWhenMadeAndHoldsOneReference) {
    auto first = newHam("a");
    auto second = newHam("b");
    EXPECT_EQ(first->fwkHmNext(), nullptr);

    // The link as the collection writes it.
    Kiv::HashMapVTable<Fru::PciHam, Kiv::Name> const table;
    table.setNext(first.ptr(), second.ptr());
    table.setNext(first.ptr(), second.ptr());  // the same link again takes no second reference
    EXPECT_EQ(first->fwkHmNext(), second.ptr());
    // One reference is the local variable's and one is the link's. A link that counted each
    // setNext call would give 3.
    EXPECT_EQ(countOf(*second), 2u);

    table.setNext(first.ptr(), nullptr);
    EXPECT_EQ(first->fwkHmNext(), nullptr);
    // Clearing the link gives its reference back, leaving the local variable's.
    EXPECT_EQ(countOf(*second), 1u);
}

}  // namespace
