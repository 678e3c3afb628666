/*
 * Checks the tree comparison itself: two switch trees are built alike, something is changed on B,
 * and the text of the first difference has to match exactly, path and values included. Trees holds
 * the pair and runs a new comparison on request, configurations before statuses, with the outside
 * entities paired first. The table of cases takes a fresh pair of trees per change, so no change
 * shows through in a later case. The last test drives the comparison directly, to see what becomes
 * of a reference whose target was not paired.
 */
#include "tests/support/TreeComparison.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/SwitchTree.h"

namespace {

using namespace Hardware::PcieSwitch;
using Hardware::Gpio::PinConfig;
using Hardware::Gpio::PinId;
using Mirroring::SwitchTree;

// Two trees built alike, with their neighbours' entities paired.
struct Trees {
    // Two separate calls with the same options give equal values in distinct entities, so
    // references have to be matched by what their targets stand for, not by address.
    SwitchTree a = Mirroring::switchTree({});
    SwitchTree b = Mirroring::switchTree({});

    // Starts from a new TreeComparison, so pairs named for an earlier call cannot linger. An empty
    // result means the trees are equal.
    std::string difference() const {
        Mirroring::TreeComparison cmp;
        cmp.sameEntity(a.smbus.ptr(), b.smbus.ptr());
        cmp.sameEntity(a.pciDevice.ptr(), b.pciDevice.ptr());
        cmp.add(*a.configs, *b.configs);  // its references point into the status tree, added after it
        cmp.add(*a.statuses, *b.statuses);
        return cmp.firstDifference();
    }
    static Kiv::Ptr<PcieSwitchConfig> sw0(SwitchTree const& t) { return t.configs->pcieSwitchConfig("sw0"); }
};

TEST(TreeComparison, TreesBuiltAlikeAreEqual) {
    Trees t;
    EXPECT_EQ(t.difference(), "");
}

// One change on B's side and the difference it must be reported as.
struct Case {
    char const* what;
    std::function<void(SwitchTree const&)> change;
    char const* expected;
};

TEST(TreeComparison, TheFirstDifferenceIsNamedByItsPathAndBothValues) {
    // The expected texts pin down the order of comparison as well as the wording. Adding bridge
    // br9, for instance, is reported as member 0 being br1 on A and br9 on B: map order puts br9
    // first, though its name sorts after br1.
    Case const cases[] = {
        {"a value deep down", [](SwitchTree const& t) { Trees::sw0(t)->bridge("br1")->enabledIs(false); },
         "config/pcieSwitchConfig[\"sw0\"]/bridge[\"br1\"]/enabled: A true, B false"},
        {"a long string", [](SwitchTree const& t) { Trees::sw0(t)->cardNameIs("short"); },
         "config/pcieSwitchConfig[\"sw0\"]/cardName: A \"card0-ghijklmnopqrstuvwxyzabcdefghijklmn\", B \"short\""},
        {"a member more, first in map order", [](SwitchTree const& t) { Trees::sw0(t)->bridgeIs("br9", false); },
         "config/pcieSwitchConfig[\"sw0\"]/bridge: member 0 in map order is A \"br1\", B \"br9\""},
        {"a member less", [](SwitchTree const& t) { Trees::sw0(t)->nonTransparentDeviceDel("nt0"); },
         "config/pcieSwitchConfig[\"sw0\"]/nonTransparentDevice: member 0 in map order is A \"nt0\", B none"},
        {"an owned child cleared", [](SwitchTree const& t) { Trees::sw0(t)->bridge("br0")->hamDel(); },
         "config/pcieSwitchConfig[\"sw0\"]/bridge[\"br0\"]/ham: A present, B absent"},
        {"a neighbour's constructor value",
         [](SwitchTree const& t) {
             // The default value is given when the pin is made, so pin 2 is deleted and made anew
             // with 7 in place of 0.
             Trees::sw0(t)->pinDel(PinId(2));
             Trees::sw0(t)->pinIs("present", PinId(2), 1, PinConfig::ActiveType::activeHigh,
                                  PinConfig::Direction::input, 7);
         },
         "config/pcieSwitchConfig[\"sw0\"]/pin[2]/defaultVal: A 0, B 7"},
        {"an access descriptor's value", [](SwitchTree const& t) {
             Trees::sw0(t)->ohamDesc()->busTimeoutIs(Hardware::SmbusTimeout::timeout1s);
         },
         "config/pcieSwitchConfig[\"sw0\"]/ohamDesc/busTimeout: A 2, B 3"},
        {"a command", [](SwitchTree const& t) {
             // Id 2, address 0x14 and delay 10 repeat A's command, leaving regValue (1 on A, 2
             // here) as the difference; the report prints the address in decimal, 20.
             Trees::sw0(t)->nonTransparentDevice("nt0")->commandSequenceIs(NonTransparentCommand(2, 0x14, 0x02, 10));
         },
         "config/pcieSwitchConfig[\"sw0\"]/nonTransparentDevice[\"nt0\"]/commandSequence[2]: "
         "A Value('Hardware::PcieSwitch::NonTransparentCommand', ** {'id': 2, 'address': 20, 'regValue': 1, 'delay': 10}), "
         "B Value('Hardware::PcieSwitch::NonTransparentCommand', ** {'id': 2, 'address': 20, 'regValue': 2, 'delay': 10})"},
        {"an unused port's value", [](SwitchTree const& t) { Trees::sw0(t)->unusedPortIs(7, 3); },
         "config/pcieSwitchConfig[\"sw0\"]/unusedPort[7]: A 2, B 3"},
        {"a reference to the other status",
         [](SwitchTree const& t) { Trees::sw0(t)->statusIs(t.statuses->pcieSwitchStatus("sw1")); },
         "config/pcieSwitchConfig[\"sw0\"]/status: B's target is not the one that stands for A's"},
        {"a reference cleared", [](SwitchTree const& t) {
             t.statuses->pcieSwitchStatus("sw1")->bridge("br2")->pciDeviceIs(nullptr);
         },
         "status/pcieSwitchStatus[\"sw1\"]/bridge[\"br2\"]/pciDevice: A set, B null"},
        {"nondestructing", [](SwitchTree const& t) { t.statuses->isNondestructingIs(true); },
         "status/isNondestructing: A false, B true"},
    };
    for (auto const& c : cases) {
        Trees t;
        c.change(t.b);
        EXPECT_EQ(t.difference(), c.expected) << c.what;
        t.b.statuses->isNondestructingIs(false);  // so that the tree goes with its holders
    }
}

TEST(TreeComparison, AReferenceOutsideTheComparedTreesMustBeNamed) {
    Trees t;
    Mirroring::TreeComparison cmp;
    // The PCI device is not paired yet, so br1's reference leads out of what this comparison
    // knows.
    cmp.add(*t.a.statuses, *t.b.statuses);
    EXPECT_EQ(cmp.firstDifference(),
              "status/pcieSwitchStatus[\"sw1\"]/bridge[\"br1\"]/pciDevice: A's target is none of the compared entities");
    cmp.sameEntity(t.a.pciDevice.ptr(), t.b.pciDevice.ptr());
    EXPECT_EQ(cmp.firstDifference(), "");
    // The same entity on both sides stands for nothing but itself.
    cmp.sameEntity(t.a.pciDevice.ptr(), t.a.pciDevice.ptr());
    // The later pair must prevail for A's device. If the earlier one still counted, B's reference
    // to its own device would match and the result would stay empty.
    EXPECT_NE(cmp.firstDifference(), "");
}

}  // namespace
