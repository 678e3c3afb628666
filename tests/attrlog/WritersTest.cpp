/*
 * Drives the attribute-log writers of several entities' state machines over a loopback output and
 * checks the frames, the dirty bits in the flow-out record and the adapter's flags. A test
 * installs its Policy through AttrLogPolicyScope before binding an entity, so the scripted answers
 * hold from the start. It then changes the entity, which reaches the writer by notification, or
 * calls the writer itself, which lets an exception out to the test. End::frames() takes what it
 * returns, so a later call shows just what was written since.
 */
#include "attrlog/Writers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Kiv/Demuxer.h"
#include "attrlog/StateMachines.h"
#include "model/Model.h"
#include "neighbours/PciDevice.h"
#include "runtime/AttrLogTesting.h"
#include "runtime/Loopback.h"
#include "tests/attrlog/Entities.h"
#include "tests/support/CountingNew.h"

namespace {

using namespace Hardware::PcieSwitch;
using AttrLogEntities::End;
using AttrLogEntities::wireVector;
using Bits = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;
using Bytes = std::vector<unsigned char>;
using Kiv::NboAttrLog::MsgHeader;
namespace Flag = Kiv::StreamAdapterFlag;

// With flowControlled absent this selects immediate mode: a write goes out at once, and a record
// is made only if the value has to be deferred.
constexpr std::uint32_t on = Flag::sendEnabled;

// The runtime's answers, scripted where set; the defaults otherwise.
struct Policy : Kiv::Testing::AttrLogPolicy {
    bool flowIn = false;
    bool writable = false;
    bool readOnlyRaises = true;
    // Left empty, the question goes to the base policy, so a test can tell an unscripted answer
    // from a scripted refusal.
    std::optional<bool> prepare;
    int restarts = 0;  // -1: always
    // Counts questions, not restarts, so the final "no" is included: one restart gives 2.
    int restartAsks = 0;
    // Filled before the answer is given, so it keeps the order of the refusals whether or not they
    // raise.
    std::vector<std::string> readOnlyRefused;

    bool handlingFlowInFor(Kiv::StreamAdapter const&, Kiv::AttributeId) override { return flowIn; }
    bool convertedToWritable(Kiv::StreamAdapter const&, bool) override { return writable; }
    // The base answer depends on room: unscripted, a write without room is deferred, while a
    // scripted true sends it all the same.
    bool prepareImmediateTransmission(Kiv::StreamAdapter const& sa, Kiv::AttributeId id, bool lacksRoom) override {
        return prepare ? *prepare : AttrLogPolicy::prepareImmediateTransmission(sa, id, lacksRoom);
    }
    bool doThrowReadOnlyRaises(Kiv::StreamAdapter const&, Kiv::KivAttr const* attr) override {
        readOnlyRefused.push_back(attr ? attr->name().string().charPtr() : "null");
        return readOnlyRaises;
    }
    bool restartsRecord(Kiv::NboAttrLog::Out const&, MsgHeader const&) override {
        ++restartAsks;
        if (restarts == 0) return false;
        // A positive count runs down to 0 and then answers no; -1 is never changed, so the
        // restarts go on until the writer itself gives up.
        if (restarts > 0) --restarts;
        return true;
    }
};

// The expectations here pair variable 0 with a payload size, such as 4 for a 32-bit value, or
// variable 1 with a fixed size of 0.
MsgHeader header(std::uint32_t id, Kiv::AttributeId attr, std::uint8_t variable, std::uint32_t fixed) {
    return MsgHeader{Kiv::EntityId(id, 0), attr, variable, fixed, 0, 0};
}

// A BridgeConfig state machine with id 0x10, immediate mode, room.
struct ConfigWriter : ::testing::Test {
    Policy policy;
    // Must stand after policy, which it refers to, and before sa, so that binding already sees the
    // scripted answers. Destruction runs in reverse, so the scope outlives the state machine.
    Kiv::Testing::AttrLogPolicyScope scope{policy};
    End end{"config"};
    Kiv::Ptr<BridgeConfig> config = Kiv::newPtr<BridgeConfig>("br1", false);
    Kiv::Ptr<BridgeConfig::KivNboAttrLogSa> sa = end.bind(config, on, 0x10);
};

TEST_F(ConfigWriter, TheTypicalRoadEndsInTheDocumentedFrame) {
    // A new BridgeConfig starts enabled; setting false is therefore a real change, and the
    // notification runs the writer.
    config->enabledIs(false);
    // The raw bytes are compared first because end.frames() takes them off the queue.
    EXPECT_EQ(end.pair.inB()->queuedBytes(), wireVector("message-enabled-change"));
    auto const frames = end.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].header, header(0x10, 0x106, 0, 1));
    EXPECT_EQ(frames[0].payload, Bytes{0});
    EXPECT_FALSE(sa->flag(Flag::entityReactorActive));
}

// The gate over its flags and the runtime's answers, exit by exit.
TEST(WritersTest, TheGateWritesDefersOrDoesNothing) {
    // Deferred means that no frame goes out but the record exists with the attribute's bit set;
    // nothing means that no record was made either.
    enum class Outcome { nothing, written, deferred };
    struct Case {
        char const* name;
        std::uint32_t flags;
        bool flowIn = false;
        bool writable = false;
        std::optional<bool> prepare = std::nullopt;
        // Whether the output has room when the value changes. Immediate mode can be told to send
        // without it, and flow-controlled mode does so while draining.
        bool room = true;
        bool record = false;  // a record with the bit set exists before
        Outcome outcome = Outcome::nothing;
        bool bitAfter = false;
        // True just for the sync-mode exit, which leaves before the flag is cleared. The other
        // cases that start with entityReactorActive end with it clear.
        bool reactorActiveAfter = false;
    };
    std::uint32_t const fc = on | Flag::flowControlled;
    // The two modes treat the bit differently after a write. With a record whose bit is set, "G7
    // written, bit cleared" ends with it clear, while "G8 room" sends the same frame and keeps it
    // set.
    std::vector<Case> const cases = {
        {.name = "G1 sync mode propagating", .flags = on | Flag::syncModePropagating | Flag::entityReactorActive, .reactorActiveAfter = true},
        {.name = "G2 handling a flow-in", .flags = on, .flowIn = true},
        {.name = "G2 skipped while applying a peer's value", .flags = on | Flag::entityReactorActive, .flowIn = true},
        {.name = "G3 suppressWrites", .flags = on | Flag::suppressWrites | Flag::entityReactorActive},
        {.name = "G3 resyncMark", .flags = on | Flag::resyncMark},
        {.name = "G3 sendEnabled clear", .flags = 0},
        {.name = "G3 a value received", .flags = on | Flag::entityReactorActive, .record = true, .bitAfter = true},
        {.name = "G5 read-only made writable", .flags = on | Flag::readOnlySender, .writable = true, .outcome = Outcome::written},
        {.name = "G7 written, bit cleared", .flags = on, .record = true, .outcome = Outcome::written},
        {.name = "G7 refused, no record", .flags = on, .prepare = false, .outcome = Outcome::deferred, .bitAfter = true},
        {.name = "G7 refused, record", .flags = on, .prepare = false, .record = true, .outcome = Outcome::deferred, .bitAfter = true},
        {.name = "G7 no room", .flags = on, .room = false, .outcome = Outcome::deferred, .bitAfter = true},
        {.name = "G7 no room, told", .flags = on, .prepare = true, .room = false, .outcome = Outcome::written},
        {.name = "G8 room", .flags = fc, .record = true, .outcome = Outcome::written, .bitAfter = true},
        {.name = "G8 room, no record", .flags = fc, .outcome = Outcome::written},
        {.name = "G8 deferWrites", .flags = fc | Flag::deferWrites, .outcome = Outcome::deferred, .bitAfter = true},
        {.name = "G8 no room", .flags = fc, .room = false, .outcome = Outcome::deferred, .bitAfter = true},
        {.name = "G8 draining without room", .flags = fc | Flag::drainingFlowOut, .room = false, .outcome = Outcome::written},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Policy policy;
        policy.flowIn = c.flowIn;
        policy.writable = c.writable;
        policy.prepare = c.prepare;
        Kiv::Testing::AttrLogPolicyScope scope(policy);
        End end("gate");
        auto config = Kiv::newPtr<BridgeConfig>("br1", false);
        // Bound with plain sendEnabled whatever the case asks for, so that binding and making the
        // record run alike for all rows; the case's own flags go in afterwards.
        auto sa = end.bind(config, on, 0x10);
        if (c.record) {
            end.demux->createFlowOut(Kiv::Ptr<Kiv::StreamAdapter>(sa.ptr()), Kiv::ConnectDesc::empty(), false,
                                     0x7fffffff);
            // Marks the value as owed, as an earlier deferral would have done, so that bitAfter
            // can show whether the writer cleared, kept or ignored it.
            sa->flowOut()->bitIs<0x106>(true);
        }
        // Replaces the whole set instead of adding to it: the row with flags 0 really loses the
        // sendEnabled it was bound with.
        sa->kiv_bitSetIs(Bits(c.flags));
        end.roomIs(c.room);
        config->enabledIs(false);
        auto const frames = end.frames();
        EXPECT_EQ(frames.size(), c.outcome == Outcome::written ? 1u : 0u);
        auto const fo = sa->flowOut();
        // A record is there if the case made one or the writer had to defer; writing or staying
        // silent must not create one.
        EXPECT_EQ(static_cast<bool>(fo), c.record || c.outcome == Outcome::deferred);
        if (fo) {
            EXPECT_EQ(fo->template bit<0x106>(), c.bitAfter);
            // A record made for a flow-controlled deferral owes nothing else.
            if (!c.record && (c.flags & Flag::flowControlled)) {
                // 0x20 is the bit of attribute 0x106. With it masked out, what remains must be
                // exactly the synced mask, so a fresh record claims no other value as owed.
                EXPECT_EQ(fo->kivDirtyBitSet0().word & ~0x20u, fo->syncedMask());
                EXPECT_EQ(fo->attrId(), 0x106);
            }
        }
        EXPECT_EQ(sa->flag(Flag::entityReactorActive), c.reactorActiveAfter);
        // Deferring is an ordinary outcome and must not be reported as a failed notification.
        EXPECT_EQ(sa->lastNotificationException(), 0);
    }
}

TEST_F(ConfigWriter, AReadOnlyOutputRefusesWithTheAttributesDescriptor) {
    sa->flagIs(Flag::readOnlySender, true);
    // Called directly the refusal propagates; from the entity's loop it is
    // reported with the attribute's id.
    sa->flagIs(Flag::flowControlled, true);
    // resetBridge is refused here although flowControlled is set, so the read-only check comes
    // before the choice between writing and deferring.
    EXPECT_THROW(sa->onResetBridge(), Kiv::InternalException);
    config->isNondestructingIs(true);
    // The entity's loop catches the refusal and stores the attribute's id, 6 for isNondestructing.
    // The next refusal overwrites it with 0x106.
    EXPECT_EQ(sa->lastNotificationException(), 6);
    config->enabledIs(false);
    EXPECT_EQ(sa->lastNotificationException(), 0x106);
    EXPECT_EQ(policy.readOnlyRefused, (std::vector<std::string>{"resetBridge", "isNondestructing", "enabled"}));
    EXPECT_TRUE(end.frames().empty());
    // A refused value is not owed: had the refusal come after the deferral, a record would be left
    // behind.
    EXPECT_FALSE(sa->flowOut());
    EXPECT_FALSE(sa->flag(Flag::entityReactorActive));
    config->isNondestructingIs(false);  // a nondestructing entity is never freed
}

// A write that the output refuses by exception in immediate mode leaves the
// value owed in the record, as it was: the next drain sends it.
TEST_F(ConfigWriter, AFailedImmediateWriteKeepsTheDirtyBit) {
    end.demux->createFlowOut(Kiv::Ptr<Kiv::StreamAdapter>(sa.ptr()), Kiv::ConnectDesc::empty(), false, 0x7fffffff);
    sa->flowOut()->bitIs<0x106>(true);
    // With endless restarts the writer reaches its limit and throws, which stands in for an output
    // that fails halfway through a message.
    policy.restarts = -1;
    EXPECT_THROW(sa->onEnabled(), Kiv::AttrLogRecordException);
    // The bit may be cleared only after the message is complete; clearing it earlier would lose
    // the value on this path.
    EXPECT_TRUE(sa->flowOut()->bit<0x106>());
    EXPECT_TRUE(end.frames().empty());
    policy.restarts = 0;
    sa->onEnabled();
    EXPECT_EQ(end.frames().size(), 1u);
    EXPECT_FALSE(sa->flowOut()->bit<0x106>());
}

TEST_F(ConfigWriter, NoOutputNothingHappens) {
    // Takes the output away from the state machine, so the writer has nowhere to send or defer to.
    sa->doRemountSelf(nullptr);
    sa->flagIs(Flag::entityReactorActive, true);
    sa->onEnabled();
    EXPECT_FALSE(sa->flag(Flag::entityReactorActive));
    // The first call could have been silent because the flag marked a received value. This one
    // runs with the flag clear, so the absent output alone keeps it quiet.
    sa->onEnabled();
    EXPECT_TRUE(end.frames().empty());
    EXPECT_FALSE(sa->flowOut());
}

// Each value type's message: header sizes and payload bytes.
TEST(WritersTest, EachValueTypeHasItsHeaderAndPayload) {
    Policy policy;
    Kiv::Testing::AttrLogPolicyScope scope(policy);
    End end("values");
    auto port = Kiv::newPtr<BridgePort>("p", 1, 2, 4, 0, 0, 0);
    auto config = Kiv::newPtr<BridgeConfig>("b", false);
    auto device = Kiv::newPtr<NonTransparentDevice>("n");
    auto sw = Kiv::newPtr<PcieSwitchConfig>("s", nullptr, false);
    auto status = Kiv::newPtr<PcieSwitchStatus>("t");
    // All five state machines share one output, and the distinct ids let a frame's header tell
    // which of them wrote it.
    auto portSa = end.bind(port, on, 0x10);
    auto configSa = end.bind(config, on, 0x20);
    auto deviceSa = end.bind(device, on, 0x30);
    auto swSa = end.bind(sw, on, 0x40);
    auto statusSa = end.bind(status, on, 0x50);

    port->serDesDriveLevelIs(11);
    // A name travels as a four-byte length, high byte first, then its characters: br7 gives 0, 0,
    // 0, 3 and three letters. The empty name that follows is the length 0 alone.
    port->upstreamBridgeIs(Kiv::Name("br7"));
    port->upstreamBridgeIs(Kiv::Name());
    // Four different bytes make the order visible: the payload must be 1, 2, 3, 4, not the
    // reverse.
    config->resetBridgeIs(0x01020304);
    config->pciAddressIs(Inventory::PciAddress(0x12, 3, 4, 5));
    device->typeIs(static_cast<Inventory::NonTransparentDeviceType>(77));
    // A negative number shows that an enum goes out as four bytes in two's complement: -2 becomes
    // ff ff ff fe.
    sw->switchModelIs(static_cast<PcieSwitchModel>(-2));
    status->inServiceIs(true);
    status->isNondestructingIs(true);
    status->kivMarkedForDeletionIs(true);  // the resync's element mark
    // Called by hand while the mark is set. It must give a second, identical frame for attribute
    // 6, so the mark neither stops the writer nor alters the value.
    statusSa->onIsNondestructing();
    status->kivMarkedForDeletionIs(false);

    struct Expected {
        MsgHeader header;
        Bytes payload;
    };
    // The expected bytes come from streaming the same address through a separate pair, so this row
    // checks that the writer sends the address's own encoding and nothing around it.
    Bytes address;
    {
        Kiv::NboAttrLog::LoopbackPair scratch;
        auto const out = scratch.outA();
        // The header has to be set before messageBegin. Its ids don't matter here, as only the
        // payload is kept.
        out->nextHeaderIs(header(1, 1, 1, 0));
        out << Kiv::Connection::Out::messageBegin;
        out << Inventory::PciAddress(0x12, 3, 4, 5);
        out << Kiv::Connection::Out::messageEnd;
        address = Kiv::NboAttrLog::framesRead(scratch.inB()).at(0).payload;
    }
    std::vector<Expected> const expected = {
        {header(0x10, 0x105, 0, 1), {11}},
        {header(0x10, 0x108, 1, 0), {0, 0, 0, 3, 'b', 'r', '7'}},
        {header(0x10, 0x108, 1, 0), {0, 0, 0, 0}},
        {header(0x20, 0x108, 0, 4), {1, 2, 3, 4}},
        {header(0x20, 0x102, 1, 0), address},
        {header(0x30, 0x106, 1, 0), {0, 0, 0, 77}},
        {header(0x40, 0x10a, 1, 0), {0xff, 0xff, 0xff, 0xfe}},
        {header(0x50, 0x104, 0, 1), {1}},
        {header(0x50, 6, 0, 1), {1}},
        {header(0x50, 6, 0, 1), {1}},
    };
    auto const frames = end.frames();
    // Stops the test on a wrong count, since the loop below indexes expected by the frames'
    // positions.
    ASSERT_EQ(frames.size(), expected.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].header, expected[i].header) << i;
        EXPECT_EQ(frames[i].payload, expected[i].payload) << i;
    }
    status->isNondestructingIs(false);  // a nondestructing entity is never freed
}

TEST(WritersTest, TwoOutputsWriteTheSameChangeUnderTheirOwnIds) {
    Policy policy;
    Kiv::Testing::AttrLogPolicyScope scope(policy);
    End a("twoA"), b("twoB");
    auto config = Kiv::newPtr<BridgeConfig>("b", false);
    auto onA = a.bind(config, on, 0x10);
    auto onB = b.bind(config, on, 0x20);
    // A value received on A is applied: A stays silent, B writes it.
    onA->flagIs(Flag::entityReactorActive, true);
    config->isNtPortIs(true);
    EXPECT_TRUE(a.frames().empty());
    EXPECT_FALSE(onA->flag(Flag::entityReactorActive));
    config->isNtPortIs(false);
    EXPECT_EQ(a.frames().size(), 1u);
    auto const onBFrames = b.frames();
    // B was not the source, so it has both changes, true and then false.
    ASSERT_EQ(onBFrames.size(), 2u);
    EXPECT_EQ(onBFrames[0].header, header(0x20, 0x109, 0, 1));
    EXPECT_EQ(onBFrames[0].payload, Bytes{1});
}

TEST_F(ConfigWriter, ADeferredValueGoesWithItsLatestValueAndDefersWithoutAllocating) {
    sa->flagIs(Flag::flowControlled | Flag::deferWrites, true);
    // The first deferral makes the record, which may allocate, so it is done before the counting
    // starts.
    config->resetBridgeIs(1);
    ASSERT_TRUE(sa->flowOut());
    // The notification's own snapshot is the baseline: the same changes
    // while the state machine writes nothing at all.
    auto allocations = [&](unsigned from) {
        long const before = Kiv::Testing::globalNewCount();
        // Consecutive values differ from one another and from the value before, so all 24 calls
        // are real changes. Starting at 26 the last one is 49, the value that the drain below must
        // send.
        for (unsigned v = from; v < from + 24; ++v) config->resetBridgeIs(v);
        return Kiv::Testing::globalNewCount() - before;
    };
    sa->flagIs(Flag::suppressWrites, true);
    long const baseline = allocations(100);
    sa->flagIs(Flag::suppressWrites, false);
    EXPECT_EQ(allocations(26), baseline);
    EXPECT_TRUE(end.frames().empty());
    // One bit, 0x40, stands for resetBridge however often it changed, beside the 0x14 that the
    // flow-controlled record holds already.
    EXPECT_EQ(sa->flowOut()->kivDirtyBitSet0().word, 0x14u | 0x40u);

    // What the drain does for the bit: the writer again, draining.
    sa->flagIs(Flag::drainingFlowOut, true);
    sa->onResetBridge();
    auto const frames = end.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payload, (Bytes{0, 0, 0, 49}));
    EXPECT_TRUE(sa->flowOut()->template bit<0x108>());  // kept in flow-controlled mode
}

struct PciDeviceWriter : ::testing::Test {
    Policy policy;
    Kiv::Testing::AttrLogPolicyScope scope{policy};
    End end{"pcidevice"};
    Kiv::Ptr<BridgeStatus> status = Kiv::newPtr<BridgeStatus>("st");
    Kiv::Ptr<BridgeStatus::KivNboAttrLogSa> sa = end.bind(status, on, 0x10);
    // Not yet known to the output, so it has no id there until a test asks for one.
    Kiv::Ptr<Hardware::PciDeviceConfig> device = Kiv::newPtr<Hardware::PciDeviceConfig>(Kiv::Name("dev"));
};

TEST_F(PciDeviceWriter, NullIsZeroAndAnEntityIsItsIdHere) {
    // The reference is still null and nothing has changed, so the writer is called directly. Null
    // goes out as eight zero bytes.
    sa->onPciDevice();
    // Gives the device its id on this output before it is referenced; without this step the write
    // below would be deferred, as in the next test.
    Kiv::EntityId const id = device->entityId(Kiv::Ptr<Kiv::NboAttrLog::Out const>(end.pair.outA().ptr()), true, true, true);
    status->pciDeviceIs(device);
    auto const frames = end.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].header, header(0x10, 0x106, 1, 0));
    EXPECT_EQ(frames[0].payload, Bytes(8, 0));
    Bytes idBytes;
    // Takes the 64-bit id from its top byte down, shift 56 first and 0 last, to match the order on
    // the wire.
    for (int shift = 56; shift >= 0; shift -= 8) idBytes.push_back(static_cast<unsigned char>(id.value() >> shift));
    EXPECT_EQ(frames[1].payload, idBytes);
}

TEST_F(PciDeviceWriter, AnEntityWithoutAnIdDefersWithThePendingBit) {
    status->pciDeviceIs(device);
    EXPECT_TRUE(end.frames().empty());
    auto fo = sa->flowOut();
    ASSERT_TRUE(fo);
    // In immediate mode a record made by a deferral starts with no other bits, so the word is
    // exactly the attribute's own.
    EXPECT_EQ(fo->kivDirtyBitSet0().word, 0x20u);
    EXPECT_EQ(fo->kivDataBits() & Kiv::NboAttrLog::FlowOut::pendingBit, Kiv::NboAttrLog::FlowOut::pendingBit);
    EXPECT_EQ(fo->attrId(), 0x106);
    EXPECT_EQ(sa->lastNotificationException(), 0);
    EXPECT_FALSE(sa->flag(Flag::entityReactorActive));
}

TEST_F(PciDeviceWriter, ARestartRewritesTheWholeMessageUpToTheBound) {
    policy.restarts = 1;
    sa->onPciDevice();
    // The first attempt is asked about and restarted, the second is asked about and accepted. One
    // frame comes out, so the abandoned attempt leaves no bytes behind.
    EXPECT_EQ(policy.restartAsks, 2);
    auto const frames = end.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payload, Bytes(8, 0));

    policy.restarts = -1;
    policy.restartAsks = 0;
    EXPECT_THROW(sa->onPciDevice(), Kiv::AttrLogRecordException);
    // The limit counts restarts allowed, and one more request makes the writer throw: a limit of 3
    // would give 4 questions.
    EXPECT_EQ(policy.restartAsks, static_cast<int>(Kiv::attrLogRecordRestartLimit) + 1);
    EXPECT_TRUE(end.frames().empty());
    EXPECT_FALSE(sa->flag(Flag::entityReactorActive));
}

// Once the output's buffers have grown, an immediate write allocates nothing
// beyond the notification's own snapshot.
TEST_F(ConfigWriter, AnImmediateWriteAddsNoAllocation) {
    auto allocations = [&](unsigned v) {
        long const before = Kiv::Testing::globalNewCount();
        config->resetBridgeIs(v);
        return Kiv::Testing::globalNewCount() - before;
    };
    sa->flagIs(Flag::suppressWrites, true);
    long const baseline = allocations(1);
    sa->flagIs(Flag::suppressWrites, false);
    allocations(2);  // the output's first message grows its buffers
    for (unsigned v = 3; v < 8; ++v) EXPECT_EQ(allocations(v), baseline) << v;
    // The value 1 was suppressed; 2 and then 3 to 7 were written, which makes six.
    EXPECT_EQ(end.frames().size(), 6u);
}

}  // namespace
