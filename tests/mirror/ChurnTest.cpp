// Add-and-delete churn of collection members and owned children mirrored
// between two peers: the side that deletes a member (or clears or replaces
// an owned child) lets its state machines go with it, sends nothing for it
// after its deletion, and holds no more after many cycles than before; so
// does the side that applies the deletion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Kiv/Demuxer.h"
#include "runtime/AttrLogTesting.h"
#include "tests/support/MirrorRun.h"
#include "tests/support/Strays.h"

namespace {

using namespace Hardware::PcieSwitch;
namespace Flag = Kiv::StreamAdapterFlag;

enum class Mode { immediate, deferred };

std::uint32_t bitsOf(Mode m) {
    return Flag::sendEnabled | (m == Mode::deferred ? Flag::flowControlled | Flag::deferWrites : 0);
}

// One switch mirrored both ways, A's in the mode of the case, every frame
// applied on the other side as soon as it is drained.
class MemberChurn : public ::testing::TestWithParam<Mode> {
protected:
    MemberChurn() : a_(Mirroring::switchTree(shape())), b_(Mirroring::switchTree(shape())) {
        link_.bindAlike(a_, b_, 0x10, bitsOf(GetParam()));
        swA_ = a_.configs->pcieSwitchConfig("sw0");
    }
    static Mirroring::TreeShape shape() { return {.switches = 1, .bridgesPerSwitch = 2}; }

    // Drains A until nothing is owed, then applies what each side sent on
    // the other; the first problem, or empty.
    std::string settle() {
        Kiv::NboAttrLog::drainAll(*link_.a.demux);
        for (std::string broken : {link_.b.deliver(), link_.a.deliver()}) {
            if (!broken.empty()) return broken;
        }
        if (unsigned const owed = Kiv::NboAttrLog::drainsScheduled(*link_.a.demux)) {
            return "A still owes " + std::to_string(owed) + " records";
        }
        return {};
    }
    // A bridge with a port and a ham of its own, added on A and announced to
    // B; deferred, only its parent's record is drained, so that the bridge's
    // own values are still owed when it goes.
    std::string addChurned() {
        Kiv::Ptr<BridgeConfig> const br = swA_->bridgeIs("churn", true);
        br->upstreamPortIs(5, 3, 4, 0, 0, 0);
        br->enabledIs(false);
        br->nonTransparentHamIs("nt", 0x100, 0x40, "/dev/mem", "pex", "pciStatus", Inventory::PciAddress(0, 1, 2, 0),
                                Inventory::PciId(0x10b5, 0x87b0), true);
        if (GetParam() == Mode::deferred) Kiv::NboAttrLog::drainStep(*link_.a.demux);
        for (std::string broken : {link_.b.deliver(), link_.a.deliver()}) {
            if (!broken.empty()) return broken;
        }
        return {};
    }
    std::string difference() const { return Mirroring::comparisonOf(a_, b_).firstDifference(); }

    Mirroring::SwitchTree a_;
    Mirroring::SwitchTree b_;
    Mirroring::Link link_{"a", "b"};
    Kiv::Ptr<PcieSwitchConfig> swA_;
};

// Each cycle adds a bridge (with a port and a ham of its own) and a pin to
// A's switch and replaces a bridge's owned ham, then deletes and clears them.
TEST_P(MemberChurn, TenThousandCyclesLeaveBothSidesHoldingWhatTheyHeldBefore) {
    using Hardware::Gpio::PinConfig;
    Kiv::Ptr<BridgeConfig> const br0 = swA_->bridge("br0");
    auto const replaceHam = [&](char const* name) {
        br0->hamIs(name, 0, 0x1000, "/dev/mem", "pex", "pciStatus", Inventory::PciAddress(0, 0, 0, 0),
                   Inventory::PciId(0x10b5, 0x8608), true);
    };
    replaceHam("ham-b");  // a ham with a state machine on either side, as the last cycle leaves it
    ASSERT_EQ(settle(), "");
    Mirroring::Filed const filedA = Mirroring::filedOn(link_.a), filedB = Mirroring::filedOn(link_.b);
    Mirroring::LiveObjects const live;
    std::string broken;  // the first cycle that sent for a gone member (B skips it) or failed otherwise
    auto const check = [&](unsigned cycle, std::string const& problem) {
        if (broken.empty() && !problem.empty()) broken = "cycle " + std::to_string(cycle) + ": " + problem;
    };
    for (unsigned cycle = 0; cycle < 10000; ++cycle) {
        check(cycle, addChurned());
        swA_->pinIs("churn", Hardware::Gpio::PinId(9), 1, PinConfig::ActiveType(0), PinConfig::Direction(0), false);
        replaceHam(cycle % 2 ? "ham-a" : "ham-b");
        // Deferred, every other deletion comes before the bridge's own
        // creation record is even drained.
        if (GetParam() == Mode::deferred && cycle % 2) swA_->bridgeIs("churn2", false);
        swA_->bridgeDel("churn");
        swA_->bridgeDel("churn2");
        swA_->pinDel(Hardware::Gpio::PinId(9));
        if (cycle % 3 == 1) br0->hamDel();
        check(cycle, settle());
    }
    EXPECT_EQ(broken, "");
    EXPECT_EQ(difference(), "");
    EXPECT_EQ(Mirroring::strayStateMachines(link_.a, a_), "");
    EXPECT_EQ(Mirroring::strayStateMachines(link_.b, b_), "");
    EXPECT_EQ(Mirroring::filedOn(link_.a), filedA);
    EXPECT_EQ(Mirroring::filedOn(link_.b), filedB);
    EXPECT_EQ(live.grown(), 0);
}

// The headers of the messages A commits.
struct SentByA : Kiv::Testing::AttrLogPolicy {
    Kiv::NboAttrLog::Out const* out = nullptr;
    std::vector<Kiv::NboAttrLog::MsgHeader> headers;
    bool restartsRecord(Kiv::NboAttrLog::Out const& o, Kiv::NboAttrLog::MsgHeader const& h) override {
        if (&o == out) headers.push_back(h);
        return false;
    }
    long count(auto const& pick) const { return std::count_if(headers.begin(), headers.end(), pick); }
};

// A member deleted while its own values are still owed, and added again
// under its key before A has drained the deletion (deferred: one dirty key
// owes both, and no deletion goes) or after: nothing is sent for the gone
// member after its deletion, the deletion goes once, B binds its member to
// the new state machine, and the new member's values and later changes
// reach it.
TEST_P(MemberChurn, AMemberAddedAgainUnderItsKeyBindsOnThePeerAndMirrors) {
    Kiv::Ptr<Kiv::NboAttrLog::Out const> const outA(link_.a.out);
    Kiv::EntityId const swId = swA_->kivNboAttrLogSa(outA)->entityId();
    SentByA sent;
    sent.out = link_.a.out.ptr();
    Kiv::Testing::AttrLogPolicyScope const scope(sent);
    for (bool drainedBetween : {false, true}) {
        SCOPED_TRACE(drainedBetween ? "deletion drained first" : "deletion still owed");
        ASSERT_EQ(addChurned(), "");
        Kiv::Ptr<BridgeConfig> const old = swA_->bridge("churn");
        Kiv::EntityId const oldId = old->kivNboAttrLogSa(outA)->entityId();
        sent.headers.clear();
        swA_->bridgeDel("churn");
        if (drainedBetween) {
            ASSERT_EQ(settle(), "");
        }
        EXPECT_FALSE(old->kivNboAttrLogSa(outA)) << "the deleted member keeps a state machine on A";
        Kiv::Ptr<BridgeConfig> const again = swA_->bridgeIs("churn", true);
        again->resetBridgeIs(drainedBetween ? 7 : 9);
        ASSERT_EQ(settle(), "");
        EXPECT_EQ(sent.count([&](auto const& h) { return h.entityId == oldId; }), 0);
        bool const merged = GetParam() == Mode::deferred && !drainedBetween;
        EXPECT_EQ(sent.count([&](auto const& h) { return h.entityId == swId && h.attrId == -PcieSwitchConfig::Attr::bridge.id; }),
                  merged ? 0 : 1);
        EXPECT_EQ(difference(), "");
        auto const sa = again->kivNboAttrLogSa(outA);
        ASSERT_TRUE(sa);
        Kiv::Ptr<Kiv::StreamAdapter> const onB = link_.b.demux->reactor(sa->entityId());
        ASSERT_TRUE(onB);
        EXPECT_EQ(onB->kivNotifierEntity(), b_.configs->pcieSwitchConfig("sw0")->bridge("churn").ptr());
        again->enabledIs(!again->enabled());
        ASSERT_EQ(settle(), "");
        EXPECT_EQ(difference(), "");
        EXPECT_EQ(Mirroring::strayStateMachines(link_.a, a_), "");
        EXPECT_EQ(Mirroring::strayStateMachines(link_.b, b_), "");
        swA_->bridgeDel("churn");
        ASSERT_EQ(settle(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, MemberChurn, ::testing::Values(Mode::immediate, Mode::deferred),
                         [](auto const& info) { return info.param == Mode::immediate ? "Immediate" : "Deferred"; });

}  // namespace
