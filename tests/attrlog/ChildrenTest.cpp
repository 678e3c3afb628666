/*
 * Exercises how a parent's attribute log state machine makes, reuses, announces and drops a
 * child's state machine, and how a peer's record gives such a child its id. Where End is used, it
 * binds a parent under a chosen id, a setter or adapter call writes to output A, and end.frames()
 * reads the records back and so empties the queue for the next check. Expected payloads are built
 * by hand in a Wire, with the child state machine's id last. Binding turns the direction round: a
 * message arrives on B and onHam applies it. The call recording outlives a test, so its users
 * clear it.
 */
#include "attrlog/Children.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Kiv/Demuxer.h"
#include "attrlog/StateMachines.h"
#include "model/Model.h"
#include "neighbours/Smbus.h"
#include "runtime/AttrLogTesting.h"
#include "runtime/Loopback.h"
#include "tests/attrlog/Entities.h"

namespace {

using namespace Hardware::PcieSwitch;
using AttrLogEntities::End;
using AttrLogEntities::Restarts;
using AttrLogEntities::Wire;
using Bits = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;
using Bytes = std::vector<unsigned char>;
using Kiv::NboAttrLog::MsgHeader;
namespace Flag = Kiv::StreamAdapterFlag;

constexpr std::uint32_t on = Flag::sendEnabled;

// The expected bytes in hamBody repeat these values by hand, so a change to one has to be made in
// the other.
Kiv::Ptr<Fru::PciHam> ham(char const* name, char const* deviceName = "dev") {
    return Kiv::newPtr<Fru::PciHam>(name, 0x10u, 0x2000u, Kiv::String8("f"), Kiv::Name(deviceName),
                                    Kiv::String8("dir"), Inventory::PciAddress(0, 3, 0, 1),
                                    Inventory::PciId(0x10b5, 0x8608), true);
}
Wire hamBody(std::string const& name, std::string const& deviceName = "dev") {
    Wire w;
    w.str(name).u32(0x10).u32(0x2000).str("f").str(deviceName).str("dir");
    // PciAddress(0, 3, 0, 1) goes out as the 32-bit value 0x00000300 followed by a 16-bit 1, then
    // come the two halves of the PciId and the flag as one byte.
    w.u32(0x00000300).u16(1).u16(0x10b5).u16(0x8608).u8(1);
    return w;
}

Kiv::Ptr<SmbusOham::OhamDesc> ohamDesc(Kiv::Ptr<Hardware::SmbusDevice> const& device) {
    return Kiv::newPtr<SmbusOham::OhamDesc>(
        "oham", device, Hardware::OvixAccelId(1), Hardware::SmbusId(2), Hardware::SmbusDeviceId(3),
        Hardware::SmbusAddrSize::addrSize16, true, Hardware::SmbusDelay::delay10ms, Hardware::SmbusDelay::delay1ms,
        false, Hardware::SmbusTimeout::timeout1s, Hardware::OvixAgentId(4));
}
Wire ohamBody(std::uint64_t device) {
    Wire w;
    // Enumerators take four bytes, flags and the small ids one byte: addrSize16 is 1, delay10ms is
    // 2, delay1ms is 1 and timeout1s is 3. The device is written as its 64-bit id, with 0 for a
    // null device.
    w.str("oham").u64(device).u8(1).u8(2).u8(3).u32(1).u8(1).u32(2).u32(1).u8(0).u32(3).u8(4);
    return w;
}

// One case: make the child under its attribute of a fresh parent (id
// 0x10); give the body expected before the child state machine's id.
struct BodyCase {
    char const* name;
    // Compared with the header's attribute id only. The id that run gives to make is a separate
    // template argument, so the two must be changed together.
    Kiv::AttributeId attr;
    // Fills in the Wire with the child's arguments and returns the id of the state machine it
    // made. The test appends that id, since it is not known before the child exists.
    std::function<Kiv::EntityId(End&, Wire&)> run;
};

// Makes C's child under T's attribute id on end and returns the child state
// machine's id.
template <class T, Kiv::AttributeId id, class C>
Kiv::EntityId make(End& end, Kiv::Ptr<T> const& parent, Kiv::Ptr<C> const& child) {
    // The parent is bound with sendEnabled alone. Without childAnnounced in the bits passed on,
    // the call below writes a creation record as well as making the state machine.
    auto const sa = end.bind(parent, on, 0x10);
    auto const csa = childAdapterIs<T, id>(*sa, Bits(on), child, 1, sa->msgChannel());
    EXPECT_TRUE(csa);
    // A null result becomes a default id, which the test's isNull check reports, so a failed case
    // does not dereference null here.
    return csa ? csa->entityId() : Kiv::EntityId();
}

std::vector<BodyCase> const bodyCases = {
    {"port", 0x103,
     [](End& e, Wire& w) {
         // The port's name, 3, is not part of the record: the body is just the six numbers, one
         // byte each, in constructor order.
         w.u8(3).u8(2).u8(4).u8(5).u8(6).u8(7);
         return make<BridgeConfig, 0x103>(e, Kiv::newPtr<BridgeConfig>("b", false),
                                          Kiv::newPtr<BridgePort>("3", 3, 2, 4, 5, 6, 7));
     }},
    {"hardware access", 0x104,
     [](End& e, Wire& w) {
         w = hamBody("ham");
         return make<BridgeConfig, 0x104>(e, Kiv::newPtr<BridgeConfig>("b", false), ham("ham"));
     }},
    {"hardware access, empty names", 0x103,
     [](End& e, Wire& w) {
         // Empty names still take their place in the body as empty strings; no field is left out.
         w = hamBody("", "");
         return make<NonTransparentDevice, 0x103>(e, Kiv::newPtr<NonTransparentDevice>("nt"), ham("", ""));
     }},
    {"pin status", 0x102,
     [](End& e, Wire& w) {
         // The child's own name, 7, is not written. The body starts with the reset label and then
         // gives the pin id and the last argument.
         w.str("reset").u8(7).u8(1);
         return make<PcieSwitchStatus, 0x102>(
             e, Kiv::newPtr<PcieSwitchStatus>("s"),
             Kiv::newPtr<Hardware::Gpio::PinStatus>("7", Kiv::String8("reset"), Hardware::Gpio::PinId(7), 1));
     }},
    {"pin config", 0x104,
     [](End& e, Wire& w) {
         // activeHigh and output both travel as the 32-bit value 1, and the last argument follows
         // in four bytes.
         w.str("reset").u8(7).u8(2).u32(1).u32(1).u32(0xdeadbeef);
         return make<PcieSwitchConfig, 0x104>(
             e, Kiv::newPtr<PcieSwitchConfig>("s", nullptr, false),
             Kiv::newPtr<Hardware::Gpio::PinConfig>("7", Kiv::String8("reset"), Hardware::Gpio::PinId(7), 2,
                                                    Hardware::Gpio::PinConfig::ActiveType::activeHigh,
                                                    Hardware::Gpio::PinConfig::Direction::output, 0xdeadbeefu));
     }},
    {"access descriptor", 0x102,
     [](End& e, Wire& w) {
         auto const device = Kiv::newPtr<Hardware::SmbusDevice>("dev");
         // The device needs an id on this output before a record can name it. Bound as 0x30, it
         // appears in the body as the 64-bit value 0x30.
         e.bind(device, on, 0x30);
         w = ohamBody(0x30);
         return make<PcieSwitchConfig, 0x102>(e, Kiv::newPtr<PcieSwitchConfig>("s", nullptr, false),
                                              ohamDesc(device));
     }},
    {"access descriptor, null device", 0x102,
     [](End& e, Wire& w) {
         w = ohamBody(0);
         return make<PcieSwitchConfig, 0x102>(e, Kiv::newPtr<PcieSwitchConfig>("s", nullptr, false),
                                              ohamDesc(nullptr));
     }},
    {"bridge config", 0x105,
     [](End& e, Wire& w) {
         w.str("br1").u8(1);
         return make<PcieSwitchConfig, 0x105>(e, Kiv::newPtr<PcieSwitchConfig>("s", nullptr, false),
                                              Kiv::newPtr<BridgeConfig>("br1", true));
     }},
    {"switch config", 0x102,
     [](End& e, Wire& w) {
         auto const status = Kiv::newPtr<PcieSwitchStatus>("st");
         // As with the device above, the status is bound first so that the record can refer to it,
         // here as 0x50.
         e.bind(status, on, 0x50);
         w.str("sw").u64(0x50).u8(1);
         return make<PcieSwitchConfigDir, 0x102>(e, Kiv::newPtr<PcieSwitchConfigDir>("d"),
                                                 Kiv::newPtr<PcieSwitchConfig>("sw", status, true));
     }},
    {"switch config, null status", 0x102,
     [](End& e, Wire& w) {
         w.str("sw").u64(0).u8(0);
         return make<PcieSwitchConfigDir, 0x102>(e, Kiv::newPtr<PcieSwitchConfigDir>("d"),
                                                 Kiv::newPtr<PcieSwitchConfig>("sw", nullptr, false));
     }},
    {"name", 0x10d,
     [](End& e, Wire& w) {
         // For this child the name is the whole argument list, so the body is one string and then
         // the id.
         w.str("nt1");
         return make<PcieSwitchConfig, 0x10d>(e, Kiv::newPtr<PcieSwitchConfig>("s", nullptr, false),
                                              Kiv::newPtr<NonTransparentDevice>("nt1"));
     }},
    {"name, empty", 0x102,
     [](End& e, Wire& w) {
         w.str("");
         return make<StandalonePciBridgeStatusDir, 0x102>(e, Kiv::newPtr<StandalonePciBridgeStatusDir>("d"),
                                                          Kiv::newPtr<BridgeStatus>(""));
     }},
};

TEST(CreationRecord, EachBodyDecodesAsTheChildsArgumentsThenItsStateMachinesId) {
    for (BodyCase const& c : bodyCases) {
        SCOPED_TRACE(c.name);
        End end{"children"};
        Wire body;
        Kiv::EntityId const childId = c.run(end, body);
        EXPECT_FALSE(childId.isNull());
        body.id(childId);
        auto const frames = end.frames();
        // A fatal check, because the lines below index the first frame. It also shows that binding
        // the helper entities in some cases adds no record of its own.
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].header, (MsgHeader{Kiv::EntityId(0x10, 0), c.attr, 1, 0, 0x97, 0}));
        EXPECT_EQ(frames[0].payload, body.b);
    }
}

// Takes the recorded lines and clears the record, so a later call sees just what was recorded in
// between.
std::vector<std::string> callRecord() {
    auto lines = Kiv::Testing::attrLogCallRecord();
    Kiv::Testing::attrLogCallRecordClear();
    return lines;
}
// Matches whole lines. A line that carries further text after the call's name needs a prefix
// search instead, as in the doFixChildFlags check.
bool recorded(std::vector<std::string> const& lines, std::string const& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A switch configuration's state machine (id 0x10) and one of its bridges.
struct Family : ::testing::Test {
    // Members are built in this order and destroyed in reverse: policy has to exist before scope
    // is given it, and end and sw before sa is bound from them.
    Restarts policy;
    Kiv::Testing::AttrLogPolicyScope scope{policy};
    End end{"children"};
    Kiv::Ptr<PcieSwitchConfig> sw = Kiv::newPtr<PcieSwitchConfig>("s", nullptr, false);
    Kiv::Ptr<PcieSwitchConfig::KivNboAttrLogSa> sa = end.bind(sw, on, 0x10);
    Kiv::Ptr<BridgeConfig> br = Kiv::newPtr<BridgeConfig>("br1", false);
    Kiv::Ptr<Kiv::NboAttrLog::Out const> out() const { return Kiv::Ptr<Kiv::NboAttrLog::Out const>(end.pair.outA().ptr()); }
    // Passes the bits through unchanged, so each test decides by childAnnounced whether a record
    // is due. Calling it again for the same bridge returns the state machine it already has.
    Kiv::Ptr<BridgeConfig::KivNboAttrLogSa> announce(std::uint32_t bits) {
        return sa->bridgeNboAttrLogAdapterIs(Bits(bits), br, 1, end.pair.outA(), sa->msgChannel());
    }
    // Runs even when a fatal check has left the test body early, so recording is not left switched
    // on for the following test.
    void TearDown() override {
        Kiv::Testing::attrLogCallRecordingIs(false);
        Kiv::Testing::attrLogCallRecordClear();
    }
};

TEST_F(Family, MakingActivatesInitialisesAndAnnouncesTheNewStateMachine) {
    Kiv::Testing::attrLogCallRecordClear();
    Kiv::Testing::attrLogCallRecordingIs(true);
    auto const csa = announce(on);
    ASSERT_TRUE(csa);
    // Looked at before end.frames(), which would take the bytes out of the queue.
    EXPECT_EQ(end.pair.inB()->queuedBytes(), AttrLogEntities::wireVector("message-creation-bridge"));
    EXPECT_TRUE(recorded(callRecord(), "kivOnInit"));
    EXPECT_TRUE(csa->hasNotificationActive());
    // The new state machine is registered with the bridge for this output, which is how later
    // calls find it again instead of making a second one.
    EXPECT_EQ(br->kivNboAttrLogSa(out()).ptr(), csa.ptr());
    auto const frames = end.frames();
    ASSERT_EQ(frames.size(), 1u);
    Wire body;
    body.str("br1").u8(0).id(csa->entityId());
    EXPECT_EQ(frames[0].payload, body.b);
}

TEST_F(Family, AnAnnouncedChildIsAdoptedSilentlyWithTheParentsBitsAndItsOwnOuterOnes) {
    auto const csa = announce(on);
    end.frames();
    // Set on the child alone and absent from the bits passed below. It must survive the adoption,
    // while the other bits are replaced by the parent's.
    csa->flagIs(Flag::flowControlled, true);
    std::uint32_t const bits = on | Flag::childAnnounced | Flag::suppressWrites | Flag::entityReactorActive |
                               Flag::syncModePropagating;
    EXPECT_EQ(announce(bits).ptr(), csa.ptr());
    EXPECT_TRUE(end.frames().empty());
    // The parent's message bits do not outlive the call.
    EXPECT_EQ(csa->flags(), (bits & ~parentMessageBits) | Flag::flowControlled);
}

TEST_F(Family, AChildNotAnnouncedIsAnnouncedAgainWithItsId) {
    auto const csa = announce(on);
    end.frames();
    // These bits lack childAnnounced, so each call writes a record. Both return the existing state
    // machine, hence the two payloads are equal down to the id.
    EXPECT_EQ(announce(on).ptr(), csa.ptr());
    EXPECT_EQ(announce(on).ptr(), csa.ptr());
    auto const frames = end.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].payload, frames[1].payload);
    Wire body;
    body.str("br1").u8(0).id(csa->entityId());
    EXPECT_EQ(frames[1].payload, body.b);
}

// A state machine of another class registered for a ham.
struct Foreign : Neighbours::EntityStateMachine<Fru::PciHam> {
    using EntityStateMachine::EntityStateMachine;
};

TEST(FamilyOfAnOwnedChild, AStateMachineOfAnotherClassCountsAsNone) {
    End end{"children"};
    auto const config = Kiv::newPtr<BridgeConfig>("b", false);
    // The parent itself is bound with no bits at all. The record expected at the end comes from a
    // call that is given sendEnabled in its own bits.
    auto const sa = end.bind(config, 0, 0x10);
    auto const h = ham("ham");
    auto const foreign = Kiv::newPtr<Foreign>(Bits(on), h, 1, end.pair.outA(), nullptr);
    auto const csa = sa->hamNboAttrLogAdapterIs(Bits(on), h, 1, end.pair.outA(), sa->msgChannel());
    ASSERT_TRUE(csa);
    // The classes differ, so the addresses are compared as void pointers. A different address
    // shows that the foreign state machine was not taken for the ham's own kind.
    EXPECT_NE(static_cast<void*>(csa.ptr()), static_cast<void*>(foreign.ptr()));
    EXPECT_EQ(end.frames().size(), 1u);
}

TEST_F(Family, DelRemountsOnNoOutputAndTheAccessorsHoldNothing) {
    // A null child and a child that has no state machine on this output both give a null result.
    EXPECT_FALSE(sa->bridgeNboAttrLogAdapterDel(nullptr));
    EXPECT_FALSE(sa->bridgeNboAttrLogAdapterDel(br));
    auto const csa = announce(on);
    Kiv::Testing::attrLogCallRecordClear();
    Kiv::Testing::attrLogCallRecordingIs(true);
    // The removed state machine is returned and csa still holds it, so the pointers can be
    // compared after the bridge has lost its registration.
    EXPECT_EQ(sa->bridgeNboAttrLogAdapterDel(br).ptr(), csa.ptr());
    EXPECT_TRUE(recorded(callRecord(), "doRemountSelf null"));
    EXPECT_FALSE(br->kivNboAttrLogSa(out()));
    EXPECT_FALSE(sa->bridgeNboAttrLogAdapter(br));
    // The cast selects the const accessor, which must find nothing either.
    EXPECT_FALSE(static_cast<PcieSwitchConfig::KivNboAttrLogSa const&>(*sa).bridgeNboAttrLogAdapter(br));
}

TEST_F(Family, NoChildOrNoOutputMakesNothing) {
    EXPECT_FALSE(sa->bridgeNboAttrLogAdapterIs(Bits(on), nullptr, 1, end.pair.outA(), nullptr));
    auto const loose = Kiv::newPtr<PcieSwitchConfig>("loose", nullptr, false);
    // This parent has no output of its own. Although the call below supplies one, nothing is made:
    // the parent must be mounted before it can have children there.
    auto const unmounted = Kiv::newPtr<PcieSwitchConfig::KivNboAttrLogSa>(Bits(on), loose, 1, nullptr, nullptr);
    EXPECT_FALSE(unmounted->bridgeNboAttrLogAdapterIs(Bits(on), br, 1, end.pair.outA(), nullptr));
    EXPECT_FALSE(br->kivNboAttrLogSa(out()));
    EXPECT_TRUE(end.frames().empty());
}

TEST_F(Family, RecordsNamingAnEntityBeginAgainFromTheHeader) {
    auto const dir = Kiv::newPtr<PcieSwitchConfigDir>("d");
    auto const dsa = end.bind(dir, on, 0x30);
    // The policy asks for one restart and then lets the record through, so it is asked twice: once
    // for the attempt thrown away and once for the one that is kept. A single frame shows that no
    // part of the first attempt reached the output.
    policy.restarts = 1;
    auto const csa = dsa->pcieSwitchConfigNboAttrLogAdapterIs(Bits(on), sw, 1, end.pair.outA(), nullptr);
    ASSERT_TRUE(csa);
    EXPECT_EQ(policy.asks, 2);
    auto const frames = end.frames();
    ASSERT_EQ(frames.size(), 1u);
    Wire body;
    body.str("s").u64(0).u8(0).id(csa->entityId());
    EXPECT_EQ(frames[0].payload, body.b);

    policy.restarts = 1;
    // The counter adds up over records, so it is set back before the second one is counted.
    policy.asks = 0;
    // Here the setter on the entity starts the write: sw's state machine reacts to the change and
    // sends the record under 0x102.
    sw->ohamDescIs("oham", nullptr, Hardware::OvixAccelId(1), Hardware::SmbusId(2), Hardware::SmbusDeviceId(3),
                   Hardware::SmbusAddrSize::addrSize16, true, Hardware::SmbusDelay::delay10ms,
                   Hardware::SmbusDelay::delay1ms, false, Hardware::SmbusTimeout::timeout1s,
                   Hardware::OvixAgentId(4));
    EXPECT_EQ(policy.asks, 2);
    auto const again = end.frames();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].header.attrId, 0x102);
    Wire oham = ohamBody(0);
    // The setter returns no state machine, so the child's id is looked up through the descriptor's
    // registration on this output.
    oham.id(sw->ohamDesc()->kivNboAttrLogSa(out())->entityId());
    EXPECT_EQ(again[0].payload, oham.b);
}

TEST_F(Family, ARecordRestartedBeyondTheSharedBoundIsGivenUpWhole) {
    // Far more restarts than the limit allows. The policy is asked once for the first attempt and
    // once for each permitted restart, which gives the limit plus one, and then the record is
    // dropped with no bytes left behind.
    policy.restarts = 1000;
    sw->ohamDescIs("oham", nullptr, Hardware::OvixAccelId(1), Hardware::SmbusId(2), Hardware::SmbusDeviceId(3),
                   Hardware::SmbusAddrSize::addrSize16, true, Hardware::SmbusDelay::delay10ms,
                   Hardware::SmbusDelay::delay1ms, false, Hardware::SmbusTimeout::timeout1s,
                   Hardware::OvixAgentId(4));
    EXPECT_EQ(policy.asks, static_cast<int>(Kiv::attrLogRecordRestartLimit) + 1);
    EXPECT_TRUE(end.frames().empty());
    // Giving up must still clear the reactor bit, just as a completed write does.
    EXPECT_FALSE(sa->flag(Flag::entityReactorActive));
}

// A bridge configuration's state machine (id 0x10) writing its ham.
struct HamWriter : ::testing::Test {
    End end{"children"};
    Kiv::Ptr<BridgeConfig> config = Kiv::newPtr<BridgeConfig>("b", false);
    Kiv::Ptr<BridgeConfig::KivNboAttrLogSa> sa = end.bind(config, on, 0x10);
    void setHam() {
        config->hamIs("ham", 0x10u, 0x2000u, Kiv::String8("f"), Kiv::Name("dev"), Kiv::String8("dir"),
                      Inventory::PciAddress(0, 3, 0, 1), Inventory::PciId(0x10b5, 0x8608), true);
    }
    // Finds the ham's state machine by output. It reads config->ham(), so a ham has to be set
    // first.
    Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> hamSa() const {
        return config->ham()->kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const>(end.pair.outA().ptr()));
    }
    void TearDown() override {
        Kiv::Testing::attrLogCallRecordingIs(false);
        Kiv::Testing::attrLogCallRecordClear();
    }
};

TEST_F(HamWriter, SettingItWritesOneRecordOfItsNineArguments) {
    Kiv::Testing::attrLogCallRecordClear();
    Kiv::Testing::attrLogCallRecordingIs(true);
    setHam();
    auto const lines = callRecord();
    // A search by prefix, since the recorded line goes on after the call's name.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](std::string const& l) { return l.rfind("doFixChildFlags", 0) == 0; }));
    // This line is recorded when the child is told that it is announced, which the next two tests
    // bring about. In an ordinary write it must be absent.
    EXPECT_FALSE(recorded(lines, "doThis"));
    auto const frames = end.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].header, (MsgHeader{Kiv::EntityId(0x10, 0), 0x104, 1, 0, 0x97, 0}));
    Wire body = hamBody("ham");
    body.id(hamSa()->entityId());
    EXPECT_EQ(frames[0].payload, body.b);
    // The bit is set while the state machine reacts to a change and has to be clear again once the
    // record is out.
    EXPECT_FALSE(sa->flag(Flag::entityReactorActive));
}

TEST_F(HamWriter, WhileDrainingTheChildIsToldItIsAnnounced) {
    // With output draining, the same setter also marks the new child as announced, visible both in
    // the call record and in the child's flag.
    sa->flagIs(Flag::drainingFlowOut, true);
    Kiv::Testing::attrLogCallRecordClear();
    Kiv::Testing::attrLogCallRecordingIs(true);
    setHam();
    EXPECT_TRUE(recorded(callRecord(), "doThis"));
    EXPECT_TRUE(hamSa()->isAnnounced());
}

TEST_F(HamWriter, InSyncModeTwoTheChildIsToldItIsAnnounced) {
    sa->syncModeIs(Kiv::StreamAdapter::syncModeResync);
    // Reads away whatever the change of mode has queued, so that the one frame counted at the end
    // belongs to the ham.
    end.frames();
    Kiv::Testing::attrLogCallRecordClear();
    Kiv::Testing::attrLogCallRecordingIs(true);
    setHam();
    EXPECT_TRUE(recorded(callRecord(), "doThis"));
    EXPECT_EQ(end.frames().size(), 1u);
}

TEST_F(HamWriter, ARestartedRecordIsWrittenAgainWhole) {
    Restarts policy;
    Kiv::Testing::AttrLogPolicyScope scope{policy};
    policy.restarts = 2;
    setHam();
    // Two restarts make three asks: attempts one and two are discarded and the third is sent. One
    // frame in the queue means that the discarded attempts left nothing.
    EXPECT_EQ(policy.asks, 3);
    auto const frames = end.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].header.attrId, 0x104);
}

TEST_F(HamWriter, FlowControlledWithDeferredWritesMarksTheAttribute) {
    // With both bits set the change is remembered instead of written: no bytes go out, and the
    // flow-out object holds the attribute id and the dirty bit that loggedMask gives for 0x104.
    sa->flagIs(Flag::flowControlled | Flag::deferWrites, true);
    setHam();
    EXPECT_TRUE(end.frames().empty());
    auto const fo = sa->flowOut();
    ASSERT_TRUE(fo);
    EXPECT_EQ(fo->attrId(), 0x104);
    EXPECT_TRUE(fo->kivDirtyBitSet0().bit(loggedMask<BridgeConfig>(0x104)));
    // Deferring also ends the reaction, so the bit is cleared here as after a real write.
    EXPECT_FALSE(sa->flag(Flag::entityReactorActive));
}

TEST_F(HamWriter, SyncModePropagatingLeavesEverythingAsItWas) {
    // The reactor bit is set beforehand to show that the handler leaves it alone in this mode. In
    // the other cases above the bit ends up clear.
    sa->flagIs(Flag::syncModePropagating | Flag::entityReactorActive, true);
    setHam();
    EXPECT_TRUE(end.frames().empty());
    EXPECT_TRUE(sa->flag(Flag::entityReactorActive));
}

TEST(DeviceHamWriter, ClearingItWritesTheNegativeIdWithNothingBetweenTheTokens) {
    End end{"children"};
    auto const nt = Kiv::newPtr<NonTransparentDevice>("nt");
    // Set before the state machine is bound, so no record of the setting exists and the single
    // frame below is the deletion.
    nt->deviceHamIs("ham", 0x10u, 0x2000u, Kiv::String8("f"), Kiv::Name("dev"), Kiv::String8("dir"),
                    Inventory::PciAddress(0, 3, 0, 1), Inventory::PciId(0x10b5, 0x8608), true);
    auto const sa = end.bind(nt, on, 0x40);
    nt->deviceHamDel();
    auto const frames = end.frames();
    ASSERT_EQ(frames.size(), 1u);
    // A deletion is written as the negated attribute id, -0x103, with the remaining header fields
    // zero and no payload.
    EXPECT_EQ(frames[0].header, (MsgHeader{Kiv::EntityId(0x40, 0), -0x103, 0, 0, 0, 0}));
    EXPECT_TRUE(frames[0].payload.empty());
}

// An output whose connection has no demultiplexer: the state machine is
// filed in one, but nothing has an id on the output.
TEST(OhamDescWriter, AMissingIdDefersWithThePendingBitAndLeavesNoPartialMessage) {
    Kiv::NboAttrLog::LoopbackPair pair;
    auto const demux = Kiv::newPtr<Kiv::NboAttrLog::Demuxer>(Kiv::Name("elsewhere"), 1);
    auto const sw = Kiv::newPtr<PcieSwitchConfig>("s", nullptr, false);
    auto made = sw->kivNboAttrLogSaIs(Bits(on), 1, pair.outA(), nullptr);
    // The id is filed in a demultiplexer that is not connected to this output, so the state
    // machine can write, while looking up the device's id for the output finds none.
    made->doEntityIdIs(Kiv::EntityId(0x10, 0), demux, true);
    auto const sa = Kiv::Ptr<PcieSwitchConfig::KivNboAttrLogSa>(static_cast<PcieSwitchConfig::KivNboAttrLogSa*>(made.ptr()));
    sw->ohamDescIs("oham", Kiv::newPtr<Hardware::SmbusDevice>("dev"), Hardware::OvixAccelId(1), Hardware::SmbusId(2),
                   Hardware::SmbusDeviceId(3), Hardware::SmbusAddrSize::addrSize16, true,
                   Hardware::SmbusDelay::delay10ms, Hardware::SmbusDelay::delay1ms, false,
                   Hardware::SmbusTimeout::timeout1s, Hardware::OvixAgentId(4));
    EXPECT_TRUE(Kiv::NboAttrLog::framesRead(pair.inB()).empty());
    // framesRead reports whole messages. The raw queue is checked as well, because a header or
    // half a body left there would corrupt the next record.
    EXPECT_TRUE(pair.inB()->queuedBytes().empty());
    auto const fo = sa->flowOut();
    ASSERT_TRUE(fo);
    // The attribute is marked dirty so that the record can be written later, and pendingBit in the
    // same flow-out object tells this wait from ordinary flow control.
    EXPECT_TRUE(fo->kivDirtyBitSet0().bit(loggedMask<PcieSwitchConfig>(0x102)));
    EXPECT_EQ(fo->kivDataBits() & Kiv::NboAttrLog::FlowOut::pendingBit, Kiv::NboAttrLog::FlowOut::pendingBit);
    EXPECT_FALSE(sa->flag(Flag::entityReactorActive));
}

// A peer's ham record arriving on B for a bridge configuration whose state
// machine (id own) is on B's output, the reader applying it.
struct Binding {
    Kiv::NboAttrLog::LoopbackPair pair;
    Kiv::Ptr<Kiv::NboAttrLog::Demuxer> demux = Kiv::newPtr<Kiv::NboAttrLog::Demuxer>(Kiv::Name("binding"), 1);
    Kiv::Ptr<BridgeConfig> config = Kiv::newPtr<BridgeConfig>("b", false);
    Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> sa;
    Kiv::Ptr<Kiv::NboAttrLog::In> in;
    // Where the id begins in the input, saved before anything is read, so that idInInput can
    // return to it.
    Kiv::Connection::In::Position at = 0;

    Binding(std::uint32_t own, std::uint32_t capacity = Kiv::NboAttrLog::LoopbackPair::defaultCapacity,
            std::uint32_t start = 0)
        : pair(capacity, start) {
        demux->connectionIs(pair.b());
        // The ham is set before config has a state machine, so this change writes no record to the
        // output.
        config->hamIs("ham", 0x10u, 0x2000u, Kiv::String8("f"), Kiv::Name("dev"), Kiv::String8("dir"),
                      Inventory::PciAddress(0, 3, 0, 1), Inventory::PciId(0x10b5, 0x8608), true);
        sa = config->kivNboAttrLogSaIs(Bits(on), 1, pair.outB(), nullptr);
        sa->doEntityIdIs(Kiv::EntityId(own, 0), demux, true);
        in = pair.messageAToB(MsgHeader{Kiv::EntityId(own, 0), 0x104, 1, 0, 0x97, 0},
                              [](Kiv::Ptr<Kiv::NboAttrLog::Out> const& o) { o << Kiv::EntityId(0x77, 0); });
        at = in ? in->readPosition() : 0;
    }
    // The body of a destructor runs before the members are destroyed, so the demultiplexer lets go
    // of the connection while pair is still whole.
    ~Binding() { demux->connectionIs(nullptr); }
    Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> hamSa() const {
        return config->ham()->kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const>(pair.outB().ptr()));
    }
    void apply() {
        // Stands in for the reader, which applies a message with this bit set. onHam is then
        // called directly, and the bit makes it take an id from the input instead of writing a
        // record.
        sa->flagIs(Flag::entityReactorActive, true);
        static_cast<BridgeConfig::KivNboAttrLogSa&>(*sa).onHam();
    }
    // The id in the input where the peer's began, read again.
    Kiv::EntityId idInInput() const {
        // The current position is saved and put back, so looking at the id does not change what
        // the tests see as consumed.
        auto const after = in->readPosition();
        in->readPositionIs(at);
        Kiv::EntityId const id = in->nextEntityId();
        in->readPositionIs(after);
        return id;
    }
};

TEST(OwnedChildBinding, TheChildTakesThePeersIdAndAnEvenOwnIdReplacesItInTheInput) {
    // The second start is 34. The sum leaves 27 bytes ahead of the id, which puts it at 61, three
    // bytes short of the capacity of 64, so an eight-byte id crosses the end of the buffer and
    // both reading and replacing it have to cope with the split.
    for (std::uint32_t const start : {0u, 64u - 5u - 22u - 3u}) {
        SCOPED_TRACE(start);
        Binding b(0x10, 64, start);
        ASSERT_TRUE(b.in);
        // The child's state machine exists beforehand with resyncMark set. Applying the message
        // must reuse it, give it the peer's id and clear the mark.
        auto const child = b.config->ham()->kivNboAttrLogSaIs(Bits(on | Flag::resyncMark), 1, b.pair.outB(), nullptr);
        b.sa->flagIs(Flag::readOnlySender, true);
        b.apply();
        EXPECT_EQ(b.hamSa().ptr(), child.ptr());
        EXPECT_EQ(child->entityId(), Kiv::EntityId(0x77, 0));
        EXPECT_FALSE(child->flag(Flag::resyncMark));
        EXPECT_EQ(b.in->bytesAvailable(), 0u);
        // The own id 0x10 is even, so it now stands in the input where the peer's 0x77 was. The
        // replacement is made in place, and the input still counts as fully read.
        EXPECT_EQ(b.idInInput(), Kiv::EntityId(0x10, 0));
        EXPECT_FALSE(b.sa->flag(Flag::entityReactorActive));
        // Nothing may go back to the peer as a result of applying its message.
        EXPECT_TRUE(Kiv::NboAttrLog::framesRead(b.pair.inA()).empty());
    }
}

TEST(OwnedChildBinding, AnOddOwnIdLeavesTheInputAsItCame) {
    Binding b(0x11);
    ASSERT_TRUE(b.in);
    b.apply();
    // No state machine was made for the ham in advance, so this one was made by the apply itself.
    ASSERT_TRUE(b.hamSa());
    EXPECT_EQ(b.hamSa()->entityId(), Kiv::EntityId(0x77, 0));
    // 0x11 is odd, so the child takes 0x77 as before but the bytes in the input stay as they were.
    EXPECT_EQ(b.idInInput(), Kiv::EntityId(0x77, 0));
}

TEST(OwnedChildBinding, WithoutAChildOnlyTheReactorBitGoes) {
    Binding b(0x10);
    // Kept in a local because hamDel takes the ham away from config, and hamSa() would then have
    // no ham to ask.
    auto const ham = b.config->ham();
    b.config->hamDel();
    b.apply();
    EXPECT_FALSE(ham->kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const>(b.pair.outB().ptr())));
    // The eight bytes of the id are still unread: without a child the handler does not touch the
    // input.
    EXPECT_EQ(b.in->bytesAvailable(), 8u);
    EXPECT_FALSE(b.sa->flag(Flag::entityReactorActive));
}

// The descriptors' childAttrLogIs, on a bridge configuration's state machine
// (id 0x10) with the bits 0x400, bit 20, suppressWrites and entityReactorActive set.
struct Descriptor : ::testing::Test {
    End end{"children"};
    Kiv::Ptr<PcieSwitchConfig> sw = Kiv::newPtr<PcieSwitchConfig>("s", nullptr, false);
    Kiv::Ptr<BridgeConfig> config = sw->bridgeIs("br1", false);
    Kiv::Ptr<BridgeConfig::KivNboAttrLogSa> sa;
    void SetUp() override {
        // Set before the state machine is bound, so the ham starts with no state machine on this
        // output and the tests see the first one made.
        config->hamIs("ham", 0x10u, 0x2000u, Kiv::String8("f"), Kiv::Name("dev"), Kiv::String8("dir"),
                      Inventory::PciAddress(0, 3, 0, 1), Inventory::PciId(0x10b5, 0x8608), true);
        sa = end.bind(config, on, 0x10);
        sa->flagIs(0x400 | Flag::flowControlled | Flag::entityReactorActive | Flag::childAnnounced | Flag::suppressWrites, true);
    }
    // Builds the attribute description the descriptor receives. Name and id are given separately,
    // which lets a test pair a near-miss name with a valid id.
    static Kiv::Ptr<Kiv::KivAttr const> attr(char const* name, Kiv::AttributeId id) {
        return Kiv::Ptr<Kiv::KivAttr const>(Kiv::newPtr<Kiv::KivAttr>(Kiv::Name(name), id).ptr());
    }
    Kiv::Ptr<Kiv::NboAttrLog::Out const> out() const { return Kiv::Ptr<Kiv::NboAttrLog::Out const>(end.pair.outA().ptr()); }
};

TEST_F(Descriptor, HamReachesTheParentsMakerWithTheMaskedBits) {
    // The fixture sets childAnnounced. It is cleared here because with it the ham would be adopted
    // silently and there would be no frame to check.
    sa->flagIs(Flag::childAnnounced, false);
    BridgeConfig::_fwkType()->childAttrLogIs(attr("ham", 0x104), Kiv::Ptr<Kiv::PtrInterface>(config->ham().ptr()),
                                             end.pair.outA());
    auto const child = config->ham()->kivNboAttrLogSa(out());
    ASSERT_TRUE(child);
    // Bits that describe what the parent is doing at the moment must not pass to the child,
    // whereas suppressWrites, checked next, does.
    EXPECT_EQ(child->flags() & (0x400 | Flag::flowControlled | Flag::entityReactorActive | Flag::syncModePropagating), 0u);
    EXPECT_TRUE(child->flag(Flag::suppressWrites));
    EXPECT_EQ(child->msgChannel(), sa->msgChannel());
    auto const frames = end.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].header.attrId, 0x104);
}

TEST_F(Descriptor, OtherNamesAndNearMissesMakeNothing) {
    auto const nt = sw->nonTransparentDeviceIs("nt1");
    // Empties the queue, so that the check for no frames below covers just the calls that follow.
    end.frames();
    auto const swSa = end.bind(sw, on, 0x20);
    Kiv::Ptr<Kiv::PtrInterface> const ham(config->ham().ptr());
    PcieSwitchConfig::_fwkType()->childAttrLogIs(attr("status", 0x103), Kiv::Ptr<Kiv::PtrInterface>(config.ptr()),
                                                 end.pair.outA());
    // Names are compared with case: Bridge with a capital and the right id 0x105 still matches
    // nothing.
    PcieSwitchConfig::_fwkType()->childAttrLogIs(attr("Bridge", 0x105), Kiv::Ptr<Kiv::PtrInterface>(config.ptr()),
                                                 end.pair.outA());
    NonTransparentDevice::_fwkType()->childAttrLogIs(attr("commandSequence", 0x104),
                                                     Kiv::Ptr<Kiv::PtrInterface>(nt.ptr()), end.pair.outA());
    // A child of another type, and a parent of another type.
    PcieSwitchConfig::_fwkType()->childAttrLogIs(attr("bridge", 0x105), ham, end.pair.outA());
    BridgeConfig::_fwkType()->childAttrLogIs(attr("ham", 0x104), Kiv::Ptr<Kiv::PtrInterface>(nt.ptr()),
                                             end.pair.outA());
    EXPECT_TRUE(end.frames().empty());
    // None of the calls above may have replaced the state machine already registered for config.
    EXPECT_EQ(config->kivNboAttrLogSa(out()).ptr(), sa.ptr());
    // The same call with the right name and type does write a record, which shows that the silence
    // above came from the mismatches. swSa was bound without childAnnounced, so config is
    // announced although it already has a state machine.
    PcieSwitchConfig::_fwkType()->childAttrLogIs(attr("bridge", 0x105), Kiv::Ptr<Kiv::PtrInterface>(config.ptr()),
                                                 end.pair.outA());
    auto const frames = end.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].header, (MsgHeader{Kiv::EntityId(0x20, 0), 0x105, 1, 0, 0x97, 0}));
}

// A bridge made while its switch's state machine applies a peer's message:
// its new state machine's resync, which runs in its constructor, is not the
// peer's, so the ports and hams it has not announced yet stay.
TEST_F(Descriptor, AChildMadeWhileItsParentAppliesKeepsItsUnannouncedMembers) {
    auto const bridge = sw->bridgeIs("br2", false);
    // The ports and the ham are added while the bridge has no state machine, so none of them has
    // been announced when the resync runs.
    bridge->upstreamPortIs(1, 2, 4, 0, 0, 0);
    bridge->upstreamPortIs(2, 2, 4, 0, 0, 0);
    bridge->nonTransparentHamIs("nt", 0x10u, 0x2000u, Kiv::String8("f"), Kiv::Name("dev"), Kiv::String8("dir"),
                                Inventory::PciAddress(0, 3, 0, 1), Inventory::PciId(0x10b5, 0x8608), true);
    auto const swSa = end.bind(sw, on, 0x20);
    end.frames();
    // Set by hand to imitate a peer's message being applied. If the child inherited it, its resync
    // would treat the unannounced members as ones the peer no longer has.
    swSa->flagIs(Flag::entityReactorActive, true);
    PcieSwitchConfig::_fwkType()->childAttrLogIs(attr("bridge", 0x105), Kiv::Ptr<Kiv::PtrInterface>(bridge.ptr()),
                                                 end.pair.outA());
    swSa->flagIs(Flag::entityReactorActive, false);
    auto const child = bridge->kivNboAttrLogSa(out());
    ASSERT_TRUE(child);
    EXPECT_FALSE(child->flag(Flag::entityReactorActive));
    // Both ports and the ham must outlive the making of the state machine.
    EXPECT_EQ(bridge->upstreamPortMap().count(), 2u);
    EXPECT_EQ(bridge->nonTransparentHamMap().count(), 1u);
}

TEST(DescriptorPins, PinIsThePinTypeOfTheParentsKind) {
    End end{"children"};
    auto const status = Kiv::newPtr<PcieSwitchStatus>("st");
    auto const config = Kiv::newPtr<PcieSwitchConfig>("s", nullptr, false);
    auto const pinStatus = status->pinIs("reset", Hardware::Gpio::PinId(7), 1);
    auto const pinConfig = config->pinIs("reset", Hardware::Gpio::PinId(7), 2,
                                         Hardware::Gpio::PinConfig::ActiveType::activeHigh,
                                         Hardware::Gpio::PinConfig::Direction::output, 0xdeadbeefu);
    end.bind(status, on, 0x10);
    end.bind(config, on, 0x20);
    end.frames();
    // The id 0x102 is passed for both parents, yet the configuration's pin is recorded under 0x104
    // below. The name and the parent's type choose the attribute, not the id in the description.
    auto const pin = [] { return Kiv::Ptr<Kiv::KivAttr const>(Kiv::newPtr<Kiv::KivAttr>(Kiv::Name("pin"), 0x102).ptr()); };
    // A configuration pin offered to the status type is refused because of its type, although the
    // name pin is known there.
    PcieSwitchStatus::_fwkType()->childAttrLogIs(pin(), Kiv::Ptr<Kiv::PtrInterface>(pinConfig.ptr()), end.pair.outA());
    EXPECT_TRUE(end.frames().empty());
    PcieSwitchStatus::_fwkType()->childAttrLogIs(pin(), Kiv::Ptr<Kiv::PtrInterface>(pinStatus.ptr()), end.pair.outA());
    PcieSwitchConfig::_fwkType()->childAttrLogIs(pin(), Kiv::Ptr<Kiv::PtrInterface>(pinConfig.ptr()), end.pair.outA());
    auto const frames = end.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].header.attrId, 0x102);
    EXPECT_EQ(frames[1].header.attrId, 0x104);
    // Just the size is compared: the encoded arguments plus eight bytes for the child's id, whose
    // value is not looked up here.
    EXPECT_EQ(frames[1].payload.size(), Wire().str("reset").u8(7).u8(2).u32(1).u32(1).u32(0xdeadbeef).b.size() + 8);
}

}  // namespace
