/*
 * Checks how the collection state machines of the PCIe switch and bridge entities write their
 * elements, deletions and whole sends. Most tests bind an entity to one end of a loopback
 * connection, change the entity or call a writer directly, then read the frames back at the other
 * end. Policy scripts the runtime's answers while its scope object lives, so it is declared before
 * that scope. The whole-send tests revolve around the flow-out record, which holds the dirty keys,
 * the sent bit, the bookmark and the current attribute. A test wanting both markers creates that
 * record and puts it at the collection's attribute before sending. The last group runs two
 * connected peers and compares both trees once the exchange has settled.
 */
#include "attrlog/Collections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <concepts>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Kiv/Demuxer.h"
#include "attrlog/StateMachines.h"
#include "model/Model.h"
#include "runtime/AttrLogTesting.h"
#include "runtime/Loopback.h"
#include "runtime/AttrLogMount.h"
#include "runtime/Testing.h"
#include "tests/attrlog/Entities.h"
#include "tests/runtime/AttrLogFixture.h"
#include "tests/support/PeerLink.h"
#include "tests/support/TreeComparison.h"

namespace {

using namespace Hardware::PcieSwitch;
using AttrLogEntities::End;
using AttrLogEntities::Wire;
using AttrLogEntities::wireVector;
using Bits = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;
using Bytes = std::vector<unsigned char>;
using Kiv::NboAttrLog::DecodedFrame;
using Kiv::NboAttrLog::MsgHeader;
using Hardware::Gpio::PinId;
namespace Flag = Kiv::StreamAdapterFlag;

// The base flag word of most tests. On its own it gives what the case tables call immediate mode;
// adding flowControlled selects the other kind of deferral.
constexpr std::uint32_t on = Flag::sendEnabled;
constexpr unsigned char pendingBit = Kiv::NboAttrLog::FlowOut::pendingBit;

// The runtime's answers, scripted where set.
struct Policy : Kiv::Testing::AttrLogPolicy {
    // Empty means the base policy decides, so a test can refuse for a while and then call reset()
    // to get ordinary answers back. A scripted true does not replace room: the gate test shows a
    // write still deferred without it.
    std::optional<bool> prepare;
    // Answers for any adapter and any attribute, so while it is set every flow-in question is
    // answered alike.
    bool flowIn = false;
    // How many more restarts to request. Each ask decrements it, even past zero: with 2 the
    // answers are true, true, false, the count ends at -1 and restartAsks at 3.
    int restarts = 0;
    int restartAsks = 0;
    int continues = -1;  // continueFlowOut answers true this many times, then false; -1: the default
    std::function<void()> onPrepare;  // run at each prepareImmediateTransmission, before the answer
    bool prepareImmediateTransmission(Kiv::StreamAdapter const& sa, Kiv::AttributeId id, bool lacksRoom) override {
        // The hook runs before prepare is read, so it can still change the answer, the entity or
        // the state machine's output for the write that is asking.
        if (onPrepare) onPrepare();
        return prepare ? *prepare : AttrLogPolicy::prepareImmediateTransmission(sa, id, lacksRoom);
    }
    bool handlingFlowInFor(Kiv::StreamAdapter const&, Kiv::AttributeId) override { return flowIn; }
    // True lets a read-only refusal throw. False makes the refusal return, and the writer then
    // carries on and writes.
    bool readOnlyRaises = true;
    bool doThrowReadOnlyRaises(Kiv::StreamAdapter const&, Kiv::KivAttr const*) override { return readOnlyRaises; }
    std::function<void(MsgHeader const&)> onCommit;  // run at each message's token 3, before the answer
    bool restartsRecord(Kiv::NboAttrLog::Out const&, MsgHeader const& h) override {
        if (onCommit) onCommit(h);
        ++restartAsks;
        return restarts-- > 0;
    }
    std::function<void()> onContinue;  // run at each continueFlowOut, before the answer
    bool continueFlowOut(Kiv::StreamAdapter const& sa) override {
        if (onContinue) onContinue();
        // With 1 the first ask answers true and leaves 0, the second answers false, so a send
        // writes two members before it stops. Zero is not decremented, which keeps the refusal in
        // force until the test sets -1.
        if (continues < 0) return AttrLogPolicy::continueFlowOut(sa);
        if (continues == 0) return false;
        --continues;
        return true;
    }
};

// Builds the expected header for entity id 0x10, the id the tests pass to bind. Deletions use the
// negated attribute id. The unused-port messages show a fixed size without a variable part: port 5
// with value 2 is 0 and 2, and its deletion is 0 and 1.
MsgHeader header(Kiv::AttributeId attr, std::uint8_t variable, std::uint32_t fixed, std::uint32_t kind = 0) {
    return MsgHeader{Kiv::EntityId(0x10, 0), attr, variable, fixed, kind, 0};
}

// A frame in short: "begin 103", "end 103", "+105 br1" (a creation record,
// its first field: a name, or a port's or pin's byte) or "-105 br1".
std::string shortly(DecodedFrame const& f) {
    char attr[16];
    // A marker frame is described by its marker, not its header, so it is handled before the
    // header is read.
    if (f.kind == Kiv::NboAttrLog::In::markerFrame) {
        std::snprintf(attr, sizeof attr, "%x", static_cast<unsigned>(f.marker.attrId));
        static char const* const types[] = {"begin ", "abort ", "end "};
        // The remainder keeps a type of 3 or more within the three words: 4 would read as abort.
        return types[f.marker.type % 3] + std::string(attr);
    }
    std::int32_t const id = f.header.attrId;
    // Sign and magnitude are printed apart because %x on a negative id shows its two's complement:
    // -0x105 would come out as fffffefb instead of -105.
    std::snprintf(attr, sizeof attr, "%c%x", id < 0 ? '-' : '+', static_cast<unsigned>(id < 0 ? -id : id));
    Bytes const& p = f.payload;
    // Stays empty for an empty payload, in which case the result ends in the separating space.
    std::string key;
    // A string key is recognised by a four-byte big-endian length below 256 that fits the payload:
    // 0 0 0 3 followed by br1 needs 7 bytes. Otherwise the first byte is shown in decimal, so the
    // payload {3} gives 3. The form suits names and one-byte keys; command frames, keyed by a
    // 32-bit number, are compared by payload instead.
    if (p.size() >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p.size() >= 4u + p[3]) {
        key.assign(p.begin() + 4, p.begin() + 4 + p[3]);
    } else if (!p.empty()) {
        key = std::to_string(p[0]);
    }
    return std::string(attr) + " " + key;
}
std::vector<std::string> shortly(std::vector<DecodedFrame> const& frames) {
    std::vector<std::string> out;
    for (auto const& f : frames) out.push_back(shortly(f));
    return out;
}

// Takes the lines recorded so far and empties the record, so the next call returns only later
// ones. Recording itself stays as it was, on or off.
std::vector<std::string> callRecord() {
    auto lines = Kiv::Testing::attrLogCallRecord();
    Kiv::Testing::attrLogCallRecordClear();
    return lines;
}
bool recordedPrefix(std::vector<std::string> const& lines, std::string const& prefix) {
    // rfind with start position 0 can match only at the front of the line, which makes this a
    // prefix test and not a search.
    return std::any_of(lines.begin(), lines.end(), [&](std::string const& l) { return l.rfind(prefix, 0) == 0; });
}

// Creates a flow-out record for the state machine and moves it to the given attribute. The start
// decides what is owed: 0 leaves the whole collection to send, while 0x104, past the bridges'
// 0x103, counts them as sent and leaves only dirty keys. Returns null if no record was made.
template <class T>
Kiv::Ptr<typename T::KivNboAttrLogSa::FlowOut> recordAt(End& end, Kiv::Ptr<typename T::KivNboAttrLogSa> const& sa,
                                                         Kiv::AttributeId start, Kiv::AttributeId current) {
    end.demux->createFlowOut(Kiv::Ptr<Kiv::StreamAdapter>(sa.ptr()), Kiv::ConnectDesc::empty(), false, start);
    auto fo = sa->flowOut();
    if (fo) fo->attrIdIs(current);  // as a drain would before the collection's send
    return fo;
}

// Gives each device the same settings apart from its name, so the key alone tells the records
// apart. On a bound configuration the call also notifies the state machine, which writes the
// creation record.
Kiv::ValidPtr<Fru::PciHam> addHam(BridgeConfig& config, char const* name) {
    return config.nonTransparentHamIs(name, 0x10u, 0x2000u, Kiv::String8("f"), Kiv::Name("dev"), Kiv::String8("dir"),
                                      Inventory::PciAddress(0, 3, 0, 1), Inventory::PciId(0x10b5, 0x8608), true);
}

// The element writers by their names: a child collection's takes the key
// and the member (null: absent), a value map's the key, the value and
// whether it was deleted.
static_assert(requires(BridgeConfig::KivNboAttrLogSa& sa) {
    // The expressions in a requires clause are compiled but never run, so the null pointers reach
    // no writer. A changed key or member type breaks the build here.
    sa.kivHandleUpstreamPortSerializeSing(3, Kiv::Ptr<BridgePort>());
    sa.kivHandleNonTransparentHamSerializeSing(Kiv::Name("h"), Kiv::Ptr<Fru::PciHam>());
    { sa.kivHandleUpstreamPortSerializeColl() } -> std::same_as<bool>;
    { sa.kivHandleNonTransparentHamSerializeColl() } -> std::same_as<bool>;
});
static_assert(requires(PcieSwitchStatus::KivNboAttrLogSa& sa) {
    sa.kivHandlePinSerializeSing(PinId(1), Kiv::Ptr<Hardware::Gpio::PinStatus>());
    sa.kivHandleBridgeSerializeSing(Kiv::Name("b"), Kiv::Ptr<BridgeStatus>());
    sa.kivHandlePinSerializeColl();
});
static_assert(requires(PcieSwitchConfig::KivNboAttrLogSa& sa) {
    sa.kivHandlePinSerializeSing(PinId(1), Kiv::Ptr<Hardware::Gpio::PinConfig>());
    sa.kivHandleBridgeSerializeSing(Kiv::Name("b"), Kiv::Ptr<BridgeConfig>());
    sa.kivHandleNonTransparentDeviceSerializeSing(Kiv::Name("n"), Kiv::Ptr<NonTransparentDevice>());
    // The arguments are the port, its value and whether it was deleted. Unlike a child's writer,
    // which takes null for absence, a value map's writer needs the extra flag because any value
    // could be a real one.
    sa.kivHandleUnusedPortSerializeSing(5, 2, false);
    sa.kivHandleUnusedPortSerializeColl();
    sa.kivHandleNonTransparentDeviceSerializeColl();
});
static_assert(requires(NonTransparentDevice::KivNboAttrLogSa& sa) {
    // The key is passed beside the command even though the command carries its own number, because
    // a deletion must be written from the key alone.
    sa.kivHandleCommandSequenceSerializeSing(7u, NonTransparentCommand(), true);
    sa.kivHandleCommandSequenceSerializeColl();
});
// The four directories all key their single collection by name, whichever entity type the
// collection holds.
static_assert(requires(PcieSwitchConfigDir::KivNboAttrLogSa& sa, PcieSwitchStatusDir::KivNboAttrLogSa& st,
                       StandalonePciBridgeConfigDir::KivNboAttrLogSa& bc,
                       StandalonePciBridgeStatusDir::KivNboAttrLogSa& bs) {
    sa.kivHandlePcieSwitchConfigSerializeSing(Kiv::Name("s"), Kiv::Ptr<PcieSwitchConfig>());
    st.kivHandlePcieSwitchStatusSerializeSing(Kiv::Name("s"), Kiv::Ptr<PcieSwitchStatus>());
    bc.kivHandleBridgeConfigSerializeSing(Kiv::Name("s"), Kiv::Ptr<BridgeConfig>());
    bs.kivHandleBridgeStatusSerializeSing(Kiv::Name("s"), Kiv::Ptr<BridgeStatus>());
    st.kivHandlePcieSwitchStatusSerializeColl();
    bc.kivHandleBridgeConfigSerializeColl();
    bs.kivHandleBridgeStatusSerializeColl();
});
// Every collection's element and deletion messages, decoded, from a state
// machine with the id 0x10 in immediate mode with room.
TEST(ElementMessages, EveryCollectionWritesItsElementsAndDeletions) {
    // One row per collection and way of changing it. The headers fix the number and order of the
    // frames; the payload is checked for the last frame only.
    struct Case {
        char const* name;
        std::function<void(End&)> run;  // binds the owner and changes one element
        std::vector<MsgHeader> headers;
        Bytes payload;  // of the last message
        // Names a stored byte sequence to compare with the raw queue. Null skips that comparison
        // and leaves only the decoded one.
        char const* vector = nullptr;
    };
    // Encodes a name as the wire does, which is the whole payload of a deletion keyed by name.
    auto const str = [](char const* s) { return Wire().str(s).b; };
    std::vector<Case> const cases = {
        {"unusedPort set",
         [](End& end) {
             auto e = Kiv::newPtr<PcieSwitchConfig>("s", nullptr, false);
             auto sa = end.bind(e, on, 0x10);
             e->unusedPortIs(5, 2);
         },
         {header(0x110, 0, 2)}, {5, 2}, "message-unused-port"},
        {"unusedPort deleted",
         [](End& end) {
             auto e = Kiv::newPtr<PcieSwitchConfig>("s", nullptr, false);
             // Set before the state machine is bound, so it writes nothing and the deletion is the
             // one frame of this case.
             e->unusedPortIs(5, 2);
             auto sa = end.bind(e, on, 0x10);
             e->unusedPortDel(5);
         },
         {header(-0x110, 0, 1)}, {5}, "message-unused-port-delete"},
        {"commandSequence set",
         [](End& end) {
             auto e = Kiv::newPtr<NonTransparentDevice>("nt");
             auto sa = end.bind(e, on, 0x10);
             // The command's own first number is its key, so the payload begins with 7 once,
             // followed by 0x10, 1 and 2, and no separate key precedes it.
             e->commandSequenceIs(NonTransparentCommand(7, 0x10, 1, 2));
         },
         {header(0x105, 1, 0)}, Wire().u32(7).u32(0x10).u32(1).u32(2).b, "message-command"},
        {"commandSequence deleted",
         [](End& end) {
             auto e = Kiv::newPtr<NonTransparentDevice>("nt");
             // Also done before binding: the case expects the deletion alone, whose payload is the
             // four bytes of 7 without the rest of the command.
             e->commandSequenceIs(NonTransparentCommand(7, 0x10, 1, 2));
             auto sa = end.bind(e, on, 0x10);
             e->commandSequenceDel(7);
         },
         {header(-0x105, 1, 0)}, Wire().u32(7).b, "message-command-delete"},
        {"upstreamPort by u8",
         [](End& end) {
             auto e = Kiv::newPtr<BridgeConfig>("b", false);
             auto sa = end.bind(e, on, 0x10);
             // The port is created and deleted after binding, so two frames are expected. The
             // creation has the kind 0x97 in its header; the deletion leaves the kind 0 and
             // carries just the byte 3.
             e->upstreamPortIs(3, 1, 4, 0, 0, 0);
             e->upstreamPortDel(3);
         },
         {header(0x103, 1, 0, 0x97), header(-0x103, 1, 0)}, {3}, "message-port-delete"},
        {"nonTransparentHam by name",
         [](End& end) {
             auto e = Kiv::newPtr<BridgeConfig>("b", false);
             auto sa = end.bind(e, on, 0x10);
             addHam(*e, "h1");
             e->nonTransparentHamDel("h1");
         },
         {header(0x105, 1, 0, 0x97), header(-0x105, 1, 0)}, str("h1")},
        {"status pin by PinId",
         [](End& end) {
             auto e = Kiv::newPtr<PcieSwitchStatus>("ps");
             auto sa = end.bind(e, on, 0x10);
             // A pin is keyed on the wire by its id and not by its name: the deletion's payload is
             // the single byte 9, with no trace of reset.
             e->pinIs("reset", PinId(9), 1);
             e->pinDel(PinId(9));
         },
         {header(0x102, 1, 0, 0x97), header(-0x102, 1, 0)}, {9}},
        {"status bridge",
         [](End& end) {
             auto e = Kiv::newPtr<PcieSwitchStatus>("ps");
             auto sa = end.bind(e, on, 0x10);
             e->bridgeIs("br1");
             e->bridgeDel("br1");
         },
         {header(0x103, 1, 0, 0x97), header(-0x103, 1, 0)}, str("br1")},
        {"config pin by PinId",
         [](End& end) {
             auto e = Kiv::newPtr<PcieSwitchConfig>("s", nullptr, false);
             auto sa = end.bind(e, on, 0x10);
             e->pinIs("reset", PinId(4), 1, Hardware::Gpio::PinConfig::ActiveType::activeLow,
                      Hardware::Gpio::PinConfig::Direction::input, 0);
             e->pinDel(PinId(4));
         },
         {header(0x104, 1, 0, 0x97), header(-0x104, 1, 0)}, {4}},
        {"config bridge",
         [](End& end) {
             auto e = Kiv::newPtr<PcieSwitchConfig>("s", nullptr, false);
             auto sa = end.bind(e, on, 0x10);
             e->bridgeIs("br1", true);
             e->bridgeDel("br1");
         },
         {header(0x105, 1, 0, 0x97), header(-0x105, 1, 0)}, str("br1")},
        {"config nonTransparentDevice",
         [](End& end) {
             auto e = Kiv::newPtr<PcieSwitchConfig>("s", nullptr, false);
             auto sa = end.bind(e, on, 0x10);
             e->nonTransparentDeviceIs("nt0");
             e->nonTransparentDeviceDel("nt0");
         },
         {header(0x10d, 1, 0, 0x97), header(-0x10d, 1, 0)}, str("nt0")},
        {"switch configurations",
         [](End& end) {
             auto e = Kiv::newPtr<PcieSwitchConfigDir>("d");
             auto sa = end.bind(e, on, 0x10);
             e->pcieSwitchConfigIs("sw", nullptr, false);
             e->pcieSwitchConfigDel("sw");
         },
         {header(0x102, 1, 0, 0x97), header(-0x102, 1, 0)}, str("sw")},
        {"switch statuses",
         [](End& end) {
             auto e = Kiv::newPtr<PcieSwitchStatusDir>("d");
             auto sa = end.bind(e, on, 0x10);
             e->pcieSwitchStatusIs("ps");
             e->pcieSwitchStatusDel("ps");
         },
         {header(0x102, 1, 0, 0x97), header(-0x102, 1, 0)}, str("ps")},
        {"standalone bridge configurations",
         [](End& end) {
             auto e = Kiv::newPtr<StandalonePciBridgeConfigDir>("d");
             auto sa = end.bind(e, on, 0x10);
             e->bridgeConfigIs("bc", false);
             e->bridgeConfigDel("bc");
         },
         {header(0x102, 1, 0, 0x97), header(-0x102, 1, 0)}, str("bc")},
        {"standalone bridge statuses",
         [](End& end) {
             auto e = Kiv::newPtr<StandalonePciBridgeStatusDir>("d");
             auto sa = end.bind(e, on, 0x10);
             e->bridgeStatusIs("bs");
             e->bridgeStatusDel("bs");
         },
         {header(0x102, 1, 0, 0x97), header(-0x102, 1, 0)}, str("bs")},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new connection for each row, so frames left over from one case cannot be counted in
        // the next.
        End end("elements");
        c.run(end);
        // Copied before frames() reads the input, because reading takes the messages off the
        // queue.
        Bytes const queued = end.pair.inB()->queuedBytes();
        auto const frames = end.frames();
        // Fatal on purpose: the loop and back() below index into frames and need the expected
        // number of them.
        ASSERT_EQ(frames.size(), c.headers.size());
        for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].header, c.headers[i]);
        EXPECT_EQ(frames.back().payload, c.payload);
        if (c.vector) {
            Bytes const v = wireVector(c.vector);
            ASSERT_LE(v.size(), queued.size());
            // Only the tail of the queue is compared, since the vector holds the last message and
            // the port case has a creation in front of it. The size check above keeps the start
            // iterator inside the queue.
            EXPECT_TRUE(std::equal(v.begin(), v.end(), queued.end() - static_cast<long>(v.size())));
        }
    }
}

// A bridge configuration's state machine (id 0x10) writing upstreamPort.
struct PortWriter : ::testing::Test {
    // Declared first because the scope refers to it. Members are destroyed in reverse, so the
    // state machine and the connection go while the policy is still installed.
    Policy policy;
    Kiv::Testing::AttrLogPolicyScope scope{policy};
    End end{"ports"};
    Kiv::Ptr<BridgeConfig> config = Kiv::newPtr<BridgeConfig>("b", false);
    Kiv::Ptr<BridgeConfig::KivNboAttrLogSa> sa = end.bind(config, on, 0x10);
    // The call record is not part of the fixture, so it is switched off and emptied here even when
    // a test ends early on a fatal assertion.
    void TearDown() override {
        Kiv::Testing::attrLogCallRecordingIs(false);
        Kiv::Testing::attrLogCallRecordClear();
    }
};

// The element gate: written, marked or nothing, by the flags and the
// runtime's answers, for the deletion of port 3.
TEST_F(PortWriter, TheElementGateWritesDefersOrDoesNothing) {
    // Written means a frame goes out at once, deferred means key 3 is left in the dirty set with
    // no frame, and nothing means the notification causes no frame.
    enum class Outcome { nothing, written, deferred };
    struct Case {
        char const* name;
        std::uint32_t flags;
        bool room = true;
        std::optional<bool> prepare = std::nullopt;
        bool flowIn = false;
        bool dirtyBefore = false;  // a record holding key 3 exists before
        Outcome outcome = Outcome::nothing;
        bool dirtyAfter = false;
        bool reactorActiveAfter = false;
    };
    // The flow-controlled counterpart of the base word. Its rows differ from the immediate ones in
    // one respect visible in the table: writing with room leaves an already dirty key dirty.
    std::uint32_t const fc = on | Flag::flowControlled;
    // The rows run from refusals to writes. Immediate mode needs both the runtime's consent and
    // room: consent without room defers, and so does room without consent. A draining
    // flow-controlled output writes even without room, since the drain itself is then in charge.
    std::vector<Case> const cases = {
        {.name = "sync mode propagating", .flags = on | Flag::syncModePropagating | Flag::entityReactorActive,
         .reactorActiveAfter = true},
        {.name = "handling a flow-in", .flags = on, .flowIn = true},
        {.name = "suppressWrites", .flags = on | Flag::suppressWrites},
        {.name = "resyncMark", .flags = on | Flag::resyncMark},
        {.name = "sendEnabled clear", .flags = 0},
        {.name = "immediate with room", .flags = on, .dirtyBefore = true, .outcome = Outcome::written},
        {.name = "immediate without room, no record", .flags = on, .room = false, .outcome = Outcome::deferred,
         .dirtyAfter = true},
        {.name = "immediate refused", .flags = on, .prepare = false, .dirtyBefore = true,
         .outcome = Outcome::deferred, .dirtyAfter = true},
        {.name = "immediate told, but no room", .flags = on, .room = false, .prepare = true,
         .outcome = Outcome::deferred, .dirtyAfter = true},
        {.name = "flow-controlled with room keeps a dirty key", .flags = fc, .dirtyBefore = true,
         .outcome = Outcome::written, .dirtyAfter = true},
        {.name = "flow-controlled, deferWrites", .flags = fc | Flag::deferWrites, .outcome = Outcome::deferred,
         .dirtyAfter = true},
        {.name = "flow-controlled without room", .flags = fc, .room = false, .outcome = Outcome::deferred,
         .dirtyAfter = true},
        {.name = "draining without room", .flags = fc | Flag::drainingFlowOut, .room = false,
         .outcome = Outcome::written},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Hides the fixture's connection so that each row has its own state machine and record.
        // Only the fixture's policy is shared, and the lines below set both answers again for each
        // row.
        End end("gate");
        auto const cfg = Kiv::newPtr<BridgeConfig>("b", false);
        auto const s = end.bind(cfg, c.flags, 0x10);
        // The record starts past every attribute used here, so the dirty key is the one thing it
        // owes. A record created from 0 would owe the whole collection too.
        if (c.dirtyBefore) recordAt<BridgeConfig>(end, s, 0x7fffffff, 0)->kivIsDirtyIs<0x103>(3, true);
        policy.prepare = c.prepare;
        policy.flowIn = c.flowIn;
        end.roomIs(c.room);
        // The configuration has no port 3, so the notification is taken as a removal, and a
        // written frame is the deletion -0x103.
        s->onUpstreamPort(3);
        // Room is withheld for the writer's call alone; the checks below run with the output back
        // in its ordinary state.
        end.roomIs(true);
        auto const frames = end.frames();
        EXPECT_EQ(frames.size(), c.outcome == Outcome::written ? 1u : 0u);
        if (c.outcome == Outcome::written) {
            EXPECT_EQ(frames[0].header, header(-0x103, 1, 0));
        }
        auto const fo = s->flowOut();
        // No record means nothing is owed, so a missing flow-out counts as not dirty. The gate
        // makes a record only where it has something to defer.
        bool const dirty = fo && fo->dirtyKeys<0x103>()[3] != nullptr;
        EXPECT_EQ(dirty, c.dirtyAfter);
        // A flow-controlled deferral must also leave the record standing at the collection's
        // attribute, so that a drain reaches the key. Immediate rows are not held to that
        // position.
        if (c.outcome == Outcome::deferred && (c.flags & Flag::flowControlled)) {
            EXPECT_EQ(fo->attrId(), 0x103);
        }
        // The sync-mode row enters with the flag set and must keep it, as the gate turns back
        // before using it up. The other rows start without it and must not gain it.
        EXPECT_EQ(s->flag(Flag::entityReactorActive), c.reactorActiveAfter);
    }
}

TEST_F(PortWriter, AReadOnlyOutputRefusesWithTheCollectionsDescriptor) {
    // The policy's default raises the refusal, so the element writer and the whole send both throw
    // before a frame is written.
    sa->flagIs(Flag::readOnlySender, true);
    EXPECT_THROW(sa->onUpstreamPort(3), Kiv::InternalException);
    EXPECT_THROW(sa->kivHandleUpstreamPortSerializeColl(), Kiv::InternalException);
    EXPECT_TRUE(end.frames().empty());
    EXPECT_FALSE(sa->flag(Flag::entityReactorActive));
}

// A child's record restarted twice is written on the third try, once.
TEST_F(PortWriter, ARestartedRecordIsBegunAgainThenWrittenOnce) {
    policy.restarts = 2;
    config->upstreamPortIs(3, 1, 4, 0, 0, 0);
    // The answers run true, true, false for one message. The two abandoned attempts leave no bytes
    // behind, which the single frame below confirms.
    EXPECT_EQ(policy.restartAsks, 3);
    EXPECT_EQ(shortly(end.frames()), std::vector<std::string>{"+103 3"});
}

// An immediate write that fails keeps the key it took out of the set.
TEST_F(PortWriter, AFailedImmediateWriteKeepsTheDirtyKey) {
    recordAt<BridgeConfig>(end, sa, 0x7fffffff, 0)->kivIsDirtyIs<0x103>(3, true);
    // More restarts than the writer will attempt, so it gives up with an exception instead of
    // looping until they run out.
    policy.restarts = 1000;
    EXPECT_THROW(sa->onUpstreamPort(3), Kiv::AttrLogRecordException);
    // The immediate write removes key 3 from the dirty set before the record goes out. After the
    // exception the key must be back, or a later drain would find nothing to send for the port.
    EXPECT_TRUE(sa->flowOut()->kivIsDirty<0x103>(3));
    EXPECT_FALSE(sa->flag(Flag::entityReactorActive));
}

TEST_F(PortWriter, AMemberPresentIsAnnouncedAgainUnlessAnnouncedAndSettledEitherWay) {
    config->upstreamPortIs(3, 1, 4, 0, 0, 0);
    // Reads and drops the creation record, so that the next expectation sees only what the
    // repeated notification writes.
    end.frames();
    Kiv::Testing::attrLogCallRecordClear();
    Kiv::Testing::attrLogCallRecordingIs(true);
    // The state machine is not flagged childAnnounced, so an existing port is announced a second
    // time although the peer has its record.
    sa->onUpstreamPort(3);
    EXPECT_EQ(shortly(end.frames()), std::vector<std::string>{"+103 3"});
    // With these flags the port counts as announced and no frame is written. The child is still
    // settled, and the call record shows both steps, gathered over this notification and the one
    // before.
    sa->flagIs(Flag::childAnnounced | Flag::drainingFlowOut, true);
    sa->onUpstreamPort(3);
    EXPECT_TRUE(end.frames().empty());
    auto const lines = callRecord();
    EXPECT_TRUE(recordedPrefix(lines, "doFixChildFlags"));
    EXPECT_TRUE(recordedPrefix(lines, "doThis"));
    // A deletion takes the former member's state machine off the output
    // (its demultiplexer lets it go) and is written as the parent's own.
    auto const port = config->upstreamPort(3);
    Kiv::Ptr<Kiv::NboAttrLog::Out const> const out(end.pair.outA().ptr());
    // Read before the deletion, since afterwards there is no state machine to ask and the
    // demultiplexer lookup needs the old id.
    Kiv::EntityId const portId = port->kivNboAttrLogSa(out)->entityId();
    config->upstreamPortDel(3);
    EXPECT_FALSE(port->kivNboAttrLogSa(out));
    EXPECT_FALSE(end.demux->reactor(portId));
    EXPECT_EQ(shortly(end.frames()), std::vector<std::string>{"-103 3"});
}

// The bits a parent hands its children: the flag word masked with
// inheritedFlagsMask and the notification mask.
TEST(InheritedFlags, OnlyTheInheritedNotificationBitsPassDown) {
    EXPECT_EQ(Kiv::StreamAdapter::inheritedFlagsMask(), 0xFFFFC3CFu);
    // Both parents have sendEnabled, flowControlled and entityReactorActive, and none of these
    // reaches the child. readOnlySender passes in both rows, deferWrites only in the first, where
    // the parent has it.
    struct Case {
        std::uint32_t parent, child;
    } const cases[] = {
        {Flag::deferWrites | Flag::sendEnabled | Flag::drainingFlowOut | Flag::flowControlled | Flag::resyncMark |
             Flag::entityReactorActive | Flag::readOnlySender,
         Flag::deferWrites | Flag::readOnlySender},
        {Flag::sendEnabled | Flag::flowControlled | Flag::entityReactorActive | Flag::readOnlySender,
         Flag::readOnlySender},
    };
    for (auto const& c : cases) {
        End end("flags");
        auto const config = Kiv::newPtr<BridgeConfig>("b", false);
        auto const sa = end.bind(config, c.parent, 0x10);
        // Computed from the parent's state machine alone; no child has to exist for the bits to be
        // worked out.
        EXPECT_EQ(attrlog_detail::childBits(*sa).value(), c.child);
    }
}

// The value maps send nothing back while a peer's element is applied, and
// read nothing of the input.
TEST(ValueMapWriters, AppliedElementsAreNotEchoed) {
    // Two state machines share this connection under the ids 0x10 and 0x20, so a frame from either
    // would show up in the same input.
    End end("values");
    auto const sw = Kiv::newPtr<PcieSwitchConfig>("s", nullptr, false);
    auto const sa = end.bind(sw, on, 0x10);
    auto const nt = Kiv::newPtr<NonTransparentDevice>("nt");
    auto const ntSa = end.bind(nt, on, 0x20);
    // The flag says that a peer's element is being applied. The writer uses it up: this call
    // writes nothing and clears it, and a later call writes normally.
    sa->flagIs(Flag::entityReactorActive, true);
    sa->kivHandleUnusedPortSerializeSing(5, 2, false);
    EXPECT_FALSE(sa->flag(Flag::entityReactorActive));
    ntSa->flagIs(Flag::entityReactorActive, true);
    // The command is handed over directly and was never stored in the device. The writer stops at
    // the flag, so nothing depends on the map holding key 7.
    ntSa->kivHandleCommandSequenceSerializeSing(7, NonTransparentCommand(7, 1, 2, 3), false);
    EXPECT_FALSE(ntSa->flag(Flag::entityReactorActive));
    EXPECT_TRUE(end.frames().empty());
    // A deleted element's command is not written, whatever it holds.
    ntSa->kivHandleCommandSequenceSerializeSing(7, NonTransparentCommand(9, 9, 9, 9), true);
    auto const frames = end.frames();
    ASSERT_EQ(frames.size(), 1u);
    // The writer was given key 7 and a command numbered 9. The payload is the key alone, so none
    // of the 9s reaches the peer.
    EXPECT_EQ(frames[0].payload, Wire().u32(7).b);
}

// A peer's bridge record arriving on B for a switch status whose state
// machine (id 0x10) is on B's output, the reader applying it.
TEST(ElementBinding, TheNewMembersStateMachineTakesThePeersIdAndNothingIsWritten) {
    Kiv::NboAttrLog::LoopbackPair pair;
    auto const demux = Kiv::newPtr<Kiv::NboAttrLog::Demuxer>(Kiv::Name("binding"), 1);
    // The demultiplexer works on side B, where the peer's record arrives. Frames B might write
    // would appear at A's input, which is where the test looks for them.
    demux->connectionIs(pair.b());
    auto const status = Kiv::newPtr<PcieSwitchStatus>("ps");
    auto made = status->kivNboAttrLogSaIs(Bits(on | Flag::suppressWrites), 1, pair.outB(), nullptr);
    // Files the state machine under 0x10, the entity id in the header of the incoming record.
    made->doEntityIdIs(Kiv::EntityId(0x10, 0), demux, true);
    auto const sa = Kiv::Ptr<PcieSwitchStatus::KivNboAttrLogSa>(static_cast<PcieSwitchStatus::KivNboAttrLogSa*>(made.ptr()));
    // The message body is reduced to the child's id, 0x77, because binding the new member is the
    // step under test and the name is supplied by the call below.
    auto const in = pair.messageAToB(MsgHeader{Kiv::EntityId(0x10, 0), 0x103, 1, 0, 0x97, 0},
                                     [](Kiv::Ptr<Kiv::NboAttrLog::Out> const& o) { o << Kiv::EntityId(0x77, 0); });
    ASSERT_TRUE(in);
    // Remembers where the id begins, so the same bytes can be read once more after onBridge has
    // taken them.
    auto const at = in->readPosition();
    auto const bridge = status->newBridge("br1");
    // Made by hand with resyncMark set. The binding has to find this existing state machine, give
    // it the peer's id and clear the mark.
    auto const child = bridge->kivNboAttrLogSaIs(Bits(on | Flag::resyncMark), 1, pair.outB(), nullptr);
    // Puts the parent in the state of applying a peer's message. This tells onBridge to read the
    // child's id from the input instead of writing an announcement.
    sa->flagIs(Flag::entityReactorActive, true);
    sa->onBridge("br1");
    EXPECT_EQ(child->entityId(), Kiv::EntityId(0x77, 0));
    EXPECT_FALSE(child->flag(Flag::resyncMark));
    EXPECT_FALSE(sa->flag(Flag::entityReactorActive));
    // Goes back to the id that onBridge consumed, so the next call reads the same eight bytes
    // under the parent's own id.
    in->readPositionIs(at);
    EXPECT_EQ(in->nextEntityId(), Kiv::EntityId(0x10, 0));  // an even own id replaces the peer's
    EXPECT_TRUE(Kiv::NboAttrLog::framesRead(pair.inA()).empty());
    // Applying a removal writes and reads nothing.
    sa->flagIs(Flag::entityReactorActive, true);
    // No bridge has this name, so the notification stands for a removal. Having no child id to
    // read, it just uses up the flag.
    sa->onBridge("gone");
    EXPECT_FALSE(sa->flag(Flag::entityReactorActive));
    EXPECT_TRUE(Kiv::NboAttrLog::framesRead(pair.inA()).empty());
    // Takes the demultiplexer off the connection before the test's locals are destroyed.
    demux->connectionIs(nullptr);
}

// A switch directory whose output's connection has no demultiplexer: the
// state machine is filed in one, but a switch's status has no id there until
// that demultiplexer joins the connection.
struct Unavailable {
    // The policy and its scope come first, so they are still in place while the state machine,
    // directory and demultiplexer below are destroyed.
    Policy policy;
    Kiv::Testing::AttrLogPolicyScope scope{policy};
    Kiv::NboAttrLog::LoopbackPair pair;
    Kiv::Ptr<Kiv::NboAttrLog::Demuxer> demux = Kiv::newPtr<Kiv::NboAttrLog::Demuxer>(Kiv::Name("elsewhere"), 1);
    Kiv::Ptr<PcieSwitchConfigDir> dir = Kiv::newPtr<PcieSwitchConfigDir>("d");
    Kiv::Ptr<PcieSwitchConfigDir::KivNboAttrLogSa> sa;
    Kiv::Ptr<PcieSwitchStatus> status = Kiv::newPtr<PcieSwitchStatus>("st");
    explicit Unavailable(std::uint32_t flags = on) {
        auto made = dir->kivNboAttrLogSaIs(Bits(flags), 1, pair.outA(), nullptr);
        // Gives the directory itself an id through a demultiplexer that is not on the output's
        // connection. The directory can therefore write, but an id for a switch's status cannot be
        // had yet.
        made->doEntityIdIs(Kiv::EntityId(0x10, 0), demux, true);
        sa = Kiv::Ptr<PcieSwitchConfigDir::KivNboAttrLogSa>(static_cast<PcieSwitchConfigDir::KivNboAttrLogSa*>(made.ptr()));
    }
    // Two tests join the demultiplexer to the pair partway through, so it is taken off again here,
    // ahead of the pair's destruction.
    ~Unavailable() { demux->connectionIs(nullptr); }
    std::vector<std::string> frames() const { return shortly(Kiv::NboAttrLog::framesRead(pair.inB())); }
    // False both when the name is not in the dirty set and when there is no record at all.
    bool dirty(char const* name) const {
        auto const fo = sa->flowOut();
        return fo && fo->dirtyKeys<0x102>()[Kiv::Name(name)];
    }
};

TEST(ElementDeferral, AMissingIdKeepsTheKeyWithThePendingBitAndSettlesNothing) {
    Unavailable u;
    Kiv::Testing::attrLogCallRecordClear();
    Kiv::Testing::attrLogCallRecordingIs(true);
    // The status passed here has to be named by id in the switch's record. That id is missing, so
    // the record is abandoned and the name kept as a dirty key.
    u.dir->pcieSwitchConfigIs("sw", u.status, false);
    auto const lines = callRecord();
    Kiv::Testing::attrLogCallRecordingIs(false);
    // Settling belongs after a record that was written. Neither step may show here, or the child
    // would be treated as announced while the peer knows nothing of it.
    EXPECT_FALSE(recordedPrefix(lines, "doFixChildFlags"));
    EXPECT_FALSE(recordedPrefix(lines, "doThis"));
    EXPECT_TRUE(u.frames().empty());
    auto const fo = u.sa->flowOut();
    ASSERT_TRUE(fo);
    EXPECT_TRUE(u.dirty("sw"));
    // Masked so that other bits in the same word do not affect the check.
    EXPECT_EQ(fo->kivDataBits() & pendingBit, pendingBit);
    EXPECT_EQ(fo->attrId(), 0x102);
    EXPECT_FALSE(u.sa->flag(Flag::entityReactorActive));

    // Once the id can be given, a direct send writes the record; had the
    // child gone, its deletion.
    u.demux->connectionIs(u.pair.a());
    // Clears the pending bit by hand, since no drain runs in this test.
    fo->kivDataBitsIs(0);
    // The record that the deferral made owes the dirty name and not the whole collection, so the
    // send is a sweep: one creation record with no begin or end marker.
    EXPECT_TRUE(u.sa->kivHandlePcieSwitchConfigSerializeColl());
    EXPECT_EQ(u.frames(), std::vector<std::string>{"+102 sw"});
    EXPECT_FALSE(u.dirty("sw"));
}

// Names in a map's walk order.
template <class Map>
std::vector<std::string> walkOrder(Map const& map) {
    // The map's order need not be the order of insertion, so the tests derive their expected
    // sequences from this walk.
    std::vector<std::string> names;
    for (typename Map::IteratorConst it(&map); it; it.advance()) names.push_back(it.ptr()->name().string().charPtr());
    return names;
}

// A switch status's state machine (id 0x10) sending its bridges whole.
struct BridgeSend : ::testing::Test {
    Policy policy;
    Kiv::Testing::AttrLogPolicyScope scope{policy};
    End end{"send"};
    Kiv::Ptr<PcieSwitchStatus> status = Kiv::newPtr<PcieSwitchStatus>("ps");
    Kiv::Ptr<PcieSwitchStatus::KivNboAttrLogSa> sa;
    std::vector<std::string> order;
    void SetUp() override {
        // The bridges exist before the state machine is bound, so each test starts with an empty
        // input and decides itself when they are sent.
        for (char const* n : {"br0", "br1", "br2", "br3", "br4", "br5"}) status->newBridge(n);
        // Indexes in the tests below refer to this order. The third member sent is order[2],
        // whichever of the six names that is.
        order = walkOrder(status->bridgeMap());
        sa = end.bind(status, on, 0x10);
    }
    // Covers the half-open range: records(0, 2) gives the first two members, and records(2,
    // order.size()) the remaining four.
    std::vector<std::string> records(std::size_t from, std::size_t to) const {
        std::vector<std::string> r;
        for (std::size_t i = from; i < to; ++i) r.push_back("+103 " + order[i]);
        return r;
    }
    // Puts the markers around a list of records. The flags are separate because a send stopped
    // halfway has only a begin, and its resumption only an end. The end parameter hides the
    // fixture's connection here.
    std::vector<std::string> framed(std::vector<std::string> body, bool begin, bool end) const {
        if (begin) body.insert(body.begin(), "begin 103");
        if (end) body.push_back("end 103");
        return body;
    }
    // The record starts at 0, so the whole collection is owed, and it stands at 0x103, which the
    // end marker requires.
    Kiv::Ptr<PcieSwitchStatus::KivNboAttrLogSa::FlowOut> record() { return recordAt<PcieSwitchStatus>(end, sa, 0, 0x103); }
};

TEST_F(BridgeSend, AFullSendIsFramedInCollectionOrderThenSweepsTheVanishedKeys) {
    auto const fo = record();
    // This key names no member, so the sweep after the end marker writes it as a deletion.
    fo->kivIsDirtyIs<0x103>(Kiv::Name("gone"), true);
    // This key names a living member. Its record in the full send settles the key, so the sweep
    // does not repeat it: the frames are begin, six records, end and one deletion, nine in all.
    fo->kivIsDirtyIs<0x103>(Kiv::Name(order[2].c_str()), true);
    EXPECT_TRUE(sa->kivHandleBridgeSerializeColl());
    auto expected = framed(records(0, order.size()), true, true);
    expected.push_back("-103 gone");
    EXPECT_EQ(shortly(end.frames()), expected);
    // The bit records that the collection went out whole. A second send therefore has only dirty
    // keys to look at, and here none are left.
    EXPECT_TRUE(fo->bit<0x103>());
    EXPECT_EQ(fo->dirtyKeys<0x103>().count(), 0u);
    // Sent whole: only the sweep from now on.
    EXPECT_TRUE(sa->kivHandleBridgeSerializeColl());
    EXPECT_TRUE(end.frames().empty());
}

TEST_F(BridgeSend, AStopAfterMemberKResumesAtKPlusOneWithoutASecondBegin) {
    auto const fo = record();
    policy.continues = 1;  // refused after the second member
    // The policy agrees after the first member and refuses after the second, so the send returns
    // false with two records out and the begin marker unanswered.
    EXPECT_FALSE(sa->kivHandleBridgeSerializeColl());
    EXPECT_EQ(shortly(end.frames()), framed(records(0, 2), true, false));
    // The bookmark carries the attribute and the kind of key it holds. This lets another
    // collection's send recognise that it is not its own.
    EXPECT_EQ(Kiv::NboAttrLog::kivFlowOutBookmarkTag(*fo),
              (Kiv::NboAttrLog::FlowCellTag{0x103, Kiv::NboAttrLog::FlowCellKind::nameKey}));
    EXPECT_FALSE(fo->bit<0x103>());
    policy.continues = -1;
    EXPECT_TRUE(sa->kivHandleBridgeSerializeColl());
    // The send resumes at order[2] and writes four records. The begin marker already went with the
    // first part, so only the end marker is added.
    EXPECT_EQ(shortly(end.frames()), framed(records(2, order.size()), false, true));
    EXPECT_EQ(fo->bookmark(), nullptr);
}

// Immediate mode refusing a member keeps it back in the dirty-key set: the
// send stops at it, and the end marker, at which the peer deletes what it
// was not sent, goes only after it.
TEST_F(BridgeSend, AMemberKeptBackByImmediateModeHoldsTheEndMarkerBack) {
    auto const fo = record();
    // The refusal applies to members. The begin marker has gone out by the time the first member
    // asks, so it is the one frame of this attempt.
    policy.prepare = false;
    EXPECT_FALSE(sa->kivHandleBridgeSerializeColl());
    EXPECT_EQ(shortly(end.frames()), framed({}, true, false));
    // The refused member stays owed under its own key, and the sent bit stays clear because the
    // end marker is still due.
    EXPECT_TRUE(fo->kivIsDirty<0x103>(Kiv::Name(order[0].c_str())));
    EXPECT_FALSE(fo->bit<0x103>());
    policy.prepare.reset();
    EXPECT_TRUE(sa->kivHandleBridgeSerializeColl());
    // Nothing had been written after the begin marker, so the resumed send starts with order[0]
    // and includes all six members.
    EXPECT_EQ(shortly(end.frames()), framed(records(0, order.size()), false, true));
    EXPECT_EQ(fo->dirtyKeys<0x103>().count(), 0u);
}

// So does the sweep: true means nothing of the collection is left owed, and
// the key goes once the output takes it.
TEST_F(BridgeSend, AKeyTheSweepKeepsBackIsOwedUntilItGoes) {
    auto const fo = recordAt<PcieSwitchStatus>(end, sa, 0x104, 0x103);  // sent whole
    Kiv::Name const key(order[1].c_str());
    fo->kivIsDirtyIs<0x103>(key, true);
    policy.prepare = false;
    // The sweep finds one key and may not write it. It must answer false, because true would tell
    // the caller that the collection is finished.
    EXPECT_FALSE(sa->kivHandleBridgeSerializeColl());
    EXPECT_TRUE(end.frames().empty());
    EXPECT_TRUE(fo->kivIsDirty<0x103>(key));
    policy.prepare.reset();
    EXPECT_TRUE(sa->kivHandleBridgeSerializeColl());
    // A dirty key is resolved when it goes out: this bridge still exists, so the peer gets its
    // record and not a deletion.
    EXPECT_EQ(shortly(end.frames()), std::vector<std::string>{"+103 " + order[1]});
    EXPECT_FALSE(fo->kivIsDirty<0x103>(key));
}

TEST_F(BridgeSend, ARefusalAfterTheLastMemberEndsTheSendWithoutABookmark) {
    auto const fo = record();
    fo->kivIsDirtyIs<0x103>(Kiv::Name("gone"), true);
    // With six members this is 5: yes after each of the first five, no after the sixth. No member
    // is left to bookmark, so the end marker still goes, while the key gone waits for the next
    // send.
    policy.continues = static_cast<int>(order.size()) - 1;
    EXPECT_FALSE(sa->kivHandleBridgeSerializeColl());  // a dirty key is left
    EXPECT_EQ(shortly(end.frames()), framed(records(0, order.size()), true, true));
    EXPECT_TRUE(fo->bit<0x103>());
    EXPECT_EQ(fo->bookmark(), nullptr);
}

TEST_F(BridgeSend, ABookmarkedMemberDeletedMeanwhileResumesAtItsSuccessor) {
    auto const fo = record();
    // Stops after two members, which leaves the bookmark on order[2], the member deleted next.
    policy.continues = 1;
    EXPECT_FALSE(sa->kivHandleBridgeSerializeColl());
    end.frames();
    status->bridgeDel(Kiv::Name(order[2].c_str()));  // the bookmarked one: its deletion goes at once
    EXPECT_EQ(shortly(end.frames()), std::vector<std::string>{"-103 " + order[2]});
    policy.continues = -1;
    EXPECT_TRUE(sa->kivHandleBridgeSerializeColl());
    // The bookmarked member no longer exists, so the send continues with order[3]. Three records
    // and the end marker follow, without another begin.
    EXPECT_EQ(shortly(end.frames()), framed(records(3, order.size()), false, true));
}

TEST_F(BridgeSend, SkipFullSyncSendsTheEndMarkerAndTheSweepOnly) {
    auto const fo = record();
    // With this bit the members and the begin marker are left out. The end marker still closes the
    // collection and sets the sent bit, and the dirty key gets its record in the sweep.
    fo->kivDataBitsIs(Kiv::NboAttrLog::FlowOut::skipFullSyncBit);
    fo->kivIsDirtyIs<0x103>(Kiv::Name(order[1].c_str()), true);
    EXPECT_TRUE(sa->kivHandleBridgeSerializeColl());
    EXPECT_EQ(shortly(end.frames()), (std::vector<std::string>{"end 103", "+103 " + order[1]}));
    EXPECT_TRUE(fo->bit<0x103>());
}

// A member whose record the output keeps restarting past the shared bound
// leaves the send by exception: its key must stay owed, in the full send as
// in the sweep, or the peer never hears of it.
TEST_F(BridgeSend, AMemberWhoseWriteFailsStaysDirty) {
    // The two starts select the two paths: from 0 the key is met as a member of the full send,
    // from 0x104 it is met in the sweep.
    for (Kiv::AttributeId start : {0, 0x104}) {
        SCOPED_TRACE(start == 0 ? "full send" : "sweep");
        auto const fo = recordAt<PcieSwitchStatus>(end, sa, start, 0x103);
        Kiv::Name const key(order[0].c_str());
        fo->kivIsDirtyIs<0x103>(key, true);
        // Outlasts the retries the writer allows, so the first member's write ends in an exception
        // on either path.
        policy.restarts = 1000;
        EXPECT_THROW(sa->kivHandleBridgeSerializeColl(), Kiv::AttrLogRecordException);
        EXPECT_TRUE(fo->kivIsDirty<0x103>(key));
        policy.restarts = 0;
        // Drops what went out before the exception, such as the begin marker of the full send.
        end.frames();
        EXPECT_TRUE(sa->kivHandleBridgeSerializeColl());
        // On the full path the member's own record settles its key, so the end marker is last and
        // no sweep record follows. On the sweep path the member's record is the last frame.
        EXPECT_EQ(shortly(end.frames()).back(), start == 0 ? "end 103" : "+103 " + order[0]);
        EXPECT_FALSE(fo->kivIsDirty<0x103>(key));
        // Removes the record so that the second pass gets a new one with its own start, not the
        // one just completed.
        end.demux->flowOutDel(sa.ptr());
    }
}

TEST_F(BridgeSend, WithoutARecordEveryMemberGoesWithoutMarkers) {
    EXPECT_TRUE(sa->kivHandleBridgeSerializeColl());
    EXPECT_EQ(shortly(end.frames()), records(0, order.size()));
    // The send must not create a record for itself. Without one there is nothing to resume or mark
    // as sent, which is also why no markers are written.
    EXPECT_FALSE(sa->flowOut());
}

TEST_F(BridgeSend, AtAnotherAttributeTheMembersGoWithoutTheEndAndTheCollectionStaysOwed) {
    // The record owes the collection but stands at 0x104. The send writes the begin marker and the
    // members, yet leaves the end marker and the sent bit alone.
    auto const fo = recordAt<PcieSwitchStatus>(end, sa, 0, 0x104);
    EXPECT_TRUE(sa->kivHandleBridgeSerializeColl());
    EXPECT_EQ(shortly(end.frames()), framed(records(0, order.size()), true, false));
    EXPECT_FALSE(fo->bit<0x103>());
}

TEST_F(BridgeSend, TheGateAnswersWithoutWriting) {
    // The result tells the caller whether to come back: false keeps the collection owed, true
    // moves on although nothing was written. In the last row both a flow-in and a message being
    // applied hold, and the answer is true, so the message decides.
    struct Case {
        char const* name;
        std::uint32_t flags;
        bool flowIn;
        bool result;
    } const cases[] = {
        {"sync mode propagating", on | Flag::syncModePropagating, false, false},
        {"a flow-in of the attribute", on, true, false},
        {"sendEnabled clear", 0, false, true},
        {"suppressWrites", on | Flag::suppressWrites, false, true},
        {"resyncMark", on | Flag::resyncMark, false, true},
        {"applying a peer's message", on | Flag::entityReactorActive, true, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the whole flag word, so nothing carries over from the previous row, including a
        // flag the writer has cleared.
        sa->kiv_bitSetIs(Bits(c.flags));
        policy.flowIn = c.flowIn;
        EXPECT_EQ(sa->kivHandleBridgeSerializeColl(), c.result);
        EXPECT_TRUE(end.frames().empty());
    }
}

// Each member passes the element writer whole: on a read-only output whose
// refusal returns, the runtime is asked for the send and again for every
// member, and every member is still written.
TEST_F(BridgeSend, EachMemberAsksTheRuntimeAsItsElementWriterDoes) {
    policy.readOnlyRaises = false;
    // The refusal only returns under this policy, so the writers go on past it and the number of
    // questions can be counted.
    sa->flagIs(Flag::readOnlySender, true);
    Kiv::Testing::attrLogCallRecordClear();
    Kiv::Testing::attrLogCallRecordingIs(true);
    EXPECT_TRUE(sa->kivHandleBridgeSerializeColl());
    Kiv::Testing::attrLogCallRecordingIs(false);
    std::vector<std::string> const calls = Kiv::Testing::attrLogCallRecord();
    Kiv::Testing::attrLogCallRecordClear();
    for (char const* asked : {"doThrowReadOnly", "convertedToWritable", "handlingFlowInFor"}) {
        SCOPED_TRACE(asked);
        auto const n = std::count_if(calls.begin(), calls.end(),
                                     [&](std::string const& l) { return l.rfind(asked, 0) == 0; });
        // One question comes from the send's own gate and one from each of the six members, so
        // each kind of question must appear seven times.
        EXPECT_EQ(n, static_cast<long>(1 + order.size())) << "the send's gate and each member's";
    }
    EXPECT_EQ(shortly(end.frames()), records(0, order.size())) << "no record: no markers";
}

// The send counts its output once, but each member goes where the state
// machine's output is when its writer runs: moved to another output after
// member 2 (asked whether to go on), or while member 3's writer asks the
// runtime, the rest of the members, the end marker and the sweep's deletion
// go there.
struct BridgeSendMoved : BridgeSend, ::testing::WithParamInterface<bool> {};

TEST_P(BridgeSendMoved, EachMemberGoesToTheOutputTheStateMachineHasWhenItIsWritten) {
    auto const fo = record();
    fo->kivIsDirtyIs<0x103>(Kiv::Name("gone"), true);
    End other("other");
    // Counts the asks of whichever hook is installed. The move happens at exactly one of them, and
    // later asks leave the output alone.
    int asked = 0;
    auto const move = [&](int at) {
        if (++asked == at) sa->doRemountSelf(other.pair.outA());
    };
    if (GetParam()) {
        // The third ask comes from inside member 3's writer, when members 1 and 2 are already on
        // the first output. Member 3 must still go to the new one.
        policy.onPrepare = [&] { move(3); };
    } else {
        // The second ask follows member 2's record, so the output changes between two members.
        // Both variants leave the same two records on the old output.
        policy.onContinue = [&] { move(2); };
    }
    EXPECT_TRUE(sa->kivHandleBridgeSerializeColl());
    // The hooks refer to locals of this test, while the policy belongs to the fixture and lives
    // longer.
    policy.onPrepare = nullptr;
    policy.onContinue = nullptr;
    EXPECT_EQ(shortly(end.frames()), framed(records(0, 2), true, false));
    // The second output gets no begin marker, because the send wrote it once on the first. The
    // remaining four members, the end marker and the deletion follow the state machine.
    auto expected = framed(records(2, order.size()), false, true);
    expected.push_back("-103 gone");
    EXPECT_EQ(shortly(other.frames()), expected);
}
INSTANTIATE_TEST_SUITE_P(AfterMember2OrInMember3sWriter, BridgeSendMoved, ::testing::Bool());

// The announcement's own count holds a member's state machine until it is
// settled: one taken off the output while its record is committed, the
// demultiplexer's count going with it, still has its flags fixed, and is
// gone once the writer lets it go.
TEST_F(BridgeSend, AMembersStateMachineDroppedInItsRecordIsSettledOnTheAnnouncementsCount) {
    // The returned pointer is not needed. The record stays with the state machine, and creating it
    // is what makes this a full send with markers.
    record();
    Kiv::Ptr<Kiv::NboAttrLog::Out const> const out(end.pair.outA().ptr());
    // Keeps the bridge itself alive, so that at the end it can be asked whether its state machine
    // is gone.
    Kiv::Ptr<BridgeStatus> const dropped = status->bridge(Kiv::Name(order[1].c_str()));
    int committed = 0;
    policy.onCommit = [&](MsgHeader const& h) {
        // Counts commits of this collection only, and acts at the second, which belongs to
        // order[1].
        if (h.attrId != 0x103 || ++committed != 2) return;
        Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> csa = dropped->kivNboAttrLogSa(out);
        ASSERT_TRUE(csa);
        // Moving the child to no output while its record is being committed drops the other
        // references to its state machine. This local pointer goes at the end of the hook, leaving
        // the writer's own.
        csa->doRemountSelf(nullptr);
    };
    Kiv::Testing::attrLogCallRecordClear();
    Kiv::Testing::attrLogCallRecordingIs(true);
    EXPECT_TRUE(sa->kivHandleBridgeSerializeColl());
    Kiv::Testing::attrLogCallRecordingIs(false);
    policy.onCommit = nullptr;
    auto const calls = callRecord();
    // All six children must have their flags fixed, including the one dropped halfway. Five would
    // mean that its announcement was not settled.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](std::string const& l) { return l.rfind("doFixChildFlags", 0) == 0; }),
              static_cast<long>(order.size()));
    EXPECT_EQ(shortly(end.frames()), framed(records(0, order.size()), true, true));
    EXPECT_FALSE(dropped->kivNboAttrLogSa(out)) << "released with the writer's count";
}

// A member whose record needs an id not yet given sets the pending bit: it is
// bookmarked itself, and the first written when the send resumes.
TEST(PendingMember, IsBookmarkedItselfAndWrittenFirstOnResume) {
    Unavailable u;
    // Created without a status, so their records need no id that this set-up cannot supply.
    for (char const* n : {"a", "b", "c", "d"}) u.dir->newPcieSwitchConfig(n, nullptr, false);
    auto const order = walkOrder(u.dir->pcieSwitchConfigMap());
    // Replaces the second switch in walk order by one of the same name that has a status. The
    // expectations rely on the name keeping its place in the walk.
    u.dir->pcieSwitchConfigDel(Kiv::Name(order[1].c_str()));
    u.dir->newPcieSwitchConfig(order[1].c_str(), u.status, false);
    // Drops whatever the creations and the deletion wrote, so the send below starts from an empty
    // input.
    u.frames();
    u.demux->createFlowOut(Kiv::Ptr<Kiv::StreamAdapter>(u.sa.ptr()), Kiv::ConnectDesc::empty(), false, 0);
    auto const fo = u.sa->flowOut();
    fo->attrIdIs(0x102);
    // The first member goes out and the second cannot get its status id. Unlike a refusal after a
    // written member, where the bookmark moves to the next one, the bookmark stays on this member.
    EXPECT_FALSE(u.sa->kivHandlePcieSwitchConfigSerializeColl());
    EXPECT_EQ(u.frames(), (std::vector<std::string>{"begin 102", "+102 " + order[0]}));
    EXPECT_TRUE(u.dirty(order[1].c_str()));
    EXPECT_EQ(Kiv::NboAttrLog::kivFlowOutBookmarkTag(*fo).attr, 0x102);

    u.demux->connectionIs(u.pair.a());
    fo->kivDataBitsIs(0);  // as the drain does
    EXPECT_TRUE(u.sa->kivHandlePcieSwitchConfigSerializeColl());
    // The member that was held back comes first, then the two after it and the end marker. The
    // first member is not repeated and no second begin is written.
    EXPECT_EQ(u.frames(), (std::vector<std::string>{"+102 " + order[1], "+102 " + order[2], "+102 " + order[3],
                                                     "end 102"}));
    EXPECT_FALSE(u.dirty(order[1].c_str()));
}

// One record serves both of a bridge configuration's collections: a send
// interrupted in one leaves its bookmark to the other's send, whichever goes
// first. Nothing crashes, nothing is skipped, every member reaches the wire.
TEST(CrossCollectionBookmark, NeitherCollectionTakesTheOthersAndBothAreSentWhole) {
    for (bool portsFirst : {true, false}) {
        SCOPED_TRACE(portsFirst ? "ports stop first" : "hams stop first");
        // Created inside the loop so that each order starts with fresh answers, a fresh connection
        // and a fresh record.
        Policy policy;
        Kiv::Testing::AttrLogPolicyScope scope{policy};
        End end("cross");
        auto const config = Kiv::newPtr<BridgeConfig>("b", false);
        for (unsigned char id = 1; id <= 4; ++id) config->newUpstreamPort(id, 1, 4, 0, 0, 0);
        for (char const* n : {"h1", "h2", "h3", "h4"}) {
            config->nonTransparentHamIs(n, 0x10u, 0x2000u, Kiv::String8("f"), Kiv::Name("dev"),
                                        Kiv::String8("dir"), Inventory::PciAddress(0, 3, 0, 1),
                                        Inventory::PciId(0x10b5, 0x8608), true);
        }
        // Bound after the eight members exist, so none has been sent and both collections are owed
        // whole.
        auto const sa = end.bind(config, on, 0x10);
        // Both sends use this one record and therefore its single bookmark, which is what lets the
        // two collections get in each other's way.
        auto const fo = recordAt<BridgeConfig>(end, sa, 0, 0);
        // Moves the record to the attribute first, because a send at another attribute leaves out
        // the end marker and the sent bit.
        auto const send = [&](Kiv::AttributeId attr) {
            fo->attrIdIs(attr);
            return attr == 0x103 ? sa->kivHandleUpstreamPortSerializeColl()
                                 : sa->kivHandleNonTransparentHamSerializeColl();
        };
        Kiv::AttributeId const first = portsFirst ? 0x103 : 0x105;
        Kiv::AttributeId const second = portsFirst ? 0x105 : 0x103;
        policy.continues = 0;  // the first send stops after its first member
        EXPECT_FALSE(send(first));
        policy.continues = -1;
        // This collection meets a bookmark that belongs to the other one. Ports are keyed by
        // number and devices by name, so it must not use that bookmark as a place in its own map.
        EXPECT_TRUE(send(second));
        EXPECT_TRUE(send(first));
        EXPECT_EQ(fo->bookmark(), nullptr);
        EXPECT_TRUE(fo->bit<0x103>());
        EXPECT_TRUE(fo->bit<0x105>());

        // Each collection's last begin-end block holds all four of its members.
        auto const frames = shortly(end.frames());
        for (Kiv::AttributeId attr : {0x103, 0x105}) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(attr));
            // Searching from the back finds the last begin marker, in case the interrupted
            // collection was started over.
            auto const begin = std::find(frames.rbegin(), frames.rend(), "begin " + std::string(hex));
            ASSERT_NE(begin, frames.rend());
            // A set, so that a member sent twice within the block counts once and the total of
            // four really means four different members.
            std::set<std::string> members;
            // The base of a reverse iterator is the position just after the frame it refers to, so
            // the walk starts at the first frame inside the block.
            for (auto it = begin.base(); it != frames.end() && *it != "end " + std::string(hex); ++it) {
                if (it->rfind("+" + std::string(hex), 0) == 0) members.insert(*it);
            }
            EXPECT_EQ(members.size(), 4u) << hex;
        }
    }
}

// The switch-configuration directory's writer, by its gate's state: a
// message, a dirty name, or nothing.
TEST(DirectoryWriter, EachGateStateWritesMarksOrDoesNothing) {
    enum class Outcome { nothing, message, dirty };
    struct Case {
        char const* name;
        std::uint32_t flags;
        bool room;
        Outcome outcome;
    } const cases[] = {
        {"immediate with room", on, true, Outcome::message},
        {"immediate without room", on, false, Outcome::dirty},
        {"flow-controlled, deferWrites", on | Flag::flowControlled | Flag::deferWrites, true, Outcome::dirty},
        {"flow-controlled, draining", on | Flag::flowControlled | Flag::drainingFlowOut, false, Outcome::message},
        {"sync mode propagating", on | Flag::syncModePropagating, true, Outcome::nothing},
        {"suppressWrites", on | Flag::suppressWrites, true, Outcome::nothing},
        {"sendEnabled clear", 0, true, Outcome::nothing},
    };
    // The room and flags of a row are in place before the switch is added. Adding it is what
    // notifies the directory, so no writer is called directly here.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        End end("dir");
        auto const dir = Kiv::newPtr<PcieSwitchConfigDir>("d");
        auto const sa = end.bind(dir, c.flags, 0x10);
        end.roomIs(c.room);
        dir->pcieSwitchConfigIs("sw", nullptr, true);
        // Room is given back only after the change, so a name marked dirty shows that the writer
        // itself deferred.
        end.roomIs(true);
        auto const frames = end.frames();
        EXPECT_EQ(frames.size(), c.outcome == Outcome::message ? 1u : 0u);
        auto const fo = sa->flowOut();
        // The dirty set must hold the name in exactly the rows that expect it. A missing record
        // reads as not dirty.
        EXPECT_EQ(fo && fo->dirtyKeys<0x102>()[Kiv::Name("sw")], c.outcome == Outcome::dirty);
        EXPECT_FALSE(sa->flag(Flag::entityReactorActive));
    }
}

TEST(DirectoryWriter, ASwitchsRecordCarriesItsNameStatusIdAndBiosConfig) {
    End end("dir");
    auto const dir = Kiv::newPtr<PcieSwitchConfigDir>("d");
    auto const sa = end.bind(dir, on, 0x10);
    auto const status = Kiv::newPtr<PcieSwitchStatus>("st");
    auto const sw = dir->pcieSwitchConfigIs("sw", status, true);
    // Adding the switch must also have made its state machine on this output, since the record
    // announces that child's id.
    auto const childSa = sw->kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const>(end.pair.outA().ptr()));
    ASSERT_TRUE(childSa);
    // The status id is asked for the same output the record went to, because an entity has its id
    // per output.
    Kiv::EntityId const statusId =
        status->entityId(Kiv::Ptr<Kiv::NboAttrLog::Out const>(end.pair.outA().ptr()), true, true, true);
    auto frames = end.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].header, header(0x102, 1, 0, 0x97));
    Wire body;
    // The order is name, status id as eight bytes, the flag as one byte and the child's id.
    // Passing true to pcieSwitchConfigIs gives the byte 1.
    body.str("sw").u64(statusId.value()).u8(1).id(childSa->entityId());
    EXPECT_EQ(frames[0].payload, body.b);

    // Announced already: no second record.
    sa->flagIs(Flag::childAnnounced, true);
    sa->onPcieSwitchConfig("sw");
    EXPECT_TRUE(end.frames().empty());

    // A name left dirty without room: the record, or the deletion once the
    // switch is gone, when the collection is sent.
    sa->flagIs(Flag::childAnnounced, false);
    end.roomIs(false);
    sa->onPcieSwitchConfig("sw");
    end.roomIs(true);
    EXPECT_TRUE(end.frames().empty());
    auto const fo = sa->flowOut();
    ASSERT_TRUE(fo);
    // Puts the record at the collection's attribute, as a drain would. It owes just the dirty
    // name, so the send below writes one record and no markers.
    fo->attrIdIs(0x102);
    EXPECT_TRUE(sa->kivHandlePcieSwitchConfigSerializeColl());
    EXPECT_EQ(shortly(end.frames()), std::vector<std::string>{"+102 sw"});
    end.roomIs(false);
    // The same key is left dirty a second time, now for a switch that is gone. What the key turns
    // into depends on whether the member exists when the collection is sent.
    dir->pcieSwitchConfigDel("sw");
    end.roomIs(true);
    EXPECT_TRUE(sa->kivHandlePcieSwitchConfigSerializeColl());
    EXPECT_EQ(shortly(end.frames()), std::vector<std::string>{"-102 sw"});
}

// A member deleted, or a value or pin changed in place, while its own write
// asks the runtime (or, in one case, once its record is out, as the send asks
// to go on). The change's own writer tells the peer, so the member's record
// must not follow a deletion, and must carry what its key holds when it is
// written: a value changed in place keeps the map's version. A sends (the
// whole send of its initial sync or of a drain, or the replay of one
// member), B applies every frame; both trees end alike, and nothing on A
// serves a member that is gone. A value the element writer is handed as
// its key holds it is read again in its node as well.
struct ChangedInItsWrite : Kiv::Testing::AttrLogPolicy {
    enum class Member { bridge, unusedPort, commandSequence, pin };
    // The path by which the member's write is reached: the first send after mounting, a later
    // drain, a single notification, or a direct call to the element writer with the value.
    enum class Where { initialSync, drain, replay, handed };
    enum class Asked { prepare, continueAfter };
    enum class Change { itself, later, all, inPlace };  // deleted, but for inPlace

    // A member in its collection's order, and what the cases do to it.
    struct Ops {
        // inPlace is empty for bridges, and both callbacks below are empty for pins, because no
        // case asks for them.
        std::function<void()> del, inPlace;
        std::function<void(Kiv::StreamAdapter&)> replay, hand;  // hand: its element writer, handed it
    };

    Kiv::Ptr<PcieSwitchStatus> status = Kiv::newPtr<PcieSwitchStatus>("st");
    Kiv::Ptr<PcieSwitchConfig> config = Kiv::newPtr<PcieSwitchConfig>("sw", nullptr, false);
    // A child of the configuration, so command cases mount the configuration and the commands are
    // written by a state machine one level down.
    Kiv::Ptr<NonTransparentDevice> device = config->newNonTransparentDevice("nt");
    // Restricts the count to one entity, because other entities in the tree ask the same policy as
    // they are sent.
    Kiv::Entity const* writer = nullptr;  // whose member writes ask
    Kiv::AttributeId attr = 0;
    std::vector<Ops> members;
    Asked asked = Asked::prepare;
    Change change = Change::itself;
    int at = -1;  // the writer's asks of that kind before the one that changes; -1: none
    // Shows that the change really took place. Without it a case that never reached its moment
    // would pass with two equal trees.
    bool changed = false;
    // Keeps deleted bridges alive so that the test can ask each whether side A still has a state
    // machine for it.
    std::vector<Kiv::Ptr<BridgeStatus>> deleted;

    explicit ChangedInItsWrite(Member m) {
        using PC = Hardware::Gpio::PinConfig;
        switch (m) {
        case Member::bridge:
            for (char const* n : {"b0", "b1", "b2", "b3", "b4"}) status->newBridge(n);
            writer = status.ptr();
            attr = PcieSwitchStatus::Attr::bridge.id;
            // The names are copied before any callback runs, so deleting bridges later does not
            // disturb the list, and members[2] is the third one sent.
            for (std::string const& name : walkOrder(status->bridgeMap())) {
                members.push_back({[this, name] { deleted.push_back(status->bridgeDel(Kiv::Name(name.c_str()))); },
                                   nullptr, [name](Kiv::StreamAdapter& sa) {
                                       // The notification takes the key by address, so the key is
                                       // a local that lives for the whole call.
                                       Kiv::Name key(name.c_str());
                                       sa.doNotification(PcieSwitchStatus::Attr::bridge.id, &key);
                                   },
                                   nullptr});
            }
            break;
        case Member::unusedPort:
            for (unsigned char port = 1; port <= 5; ++port) config->unusedPortIs(port, port);
            writer = config.ptr();
            attr = PcieSwitchConfig::Attr::unusedPort.id;
            for (PcieSwitchConfig::UnusedPortMap::IteratorConst it(&config->unusedPortMap()); it; it.advance()) {
                unsigned char const port = it->key();
                // Each port starts with its own number as value, and the in-place change sets the
                // top bit: port 3 goes from 3 to 0x83, so an outdated record is easy to tell
                // apart.
                members.push_back({[this, port] { config->unusedPortDel(port); },
                                   [this, port] { config->unusedPortIs(port, 0x80 | port); },
                                   [this, port](Kiv::StreamAdapter& sa) {
                                       unsigned char key = port;
                                       sa.doNotification(attr, &key);
                                   },
                                   [this, port](Kiv::StreamAdapter& sa) {
                                       // The value is read from the map before the writer is
                                       // entered. By the time the runtime is asked it is the old
                                       // one, so the writer has to read the node again.
                                       static_cast<PcieSwitchConfig::KivNboAttrLogSa&>(sa)
                                           .kivHandleUnusedPortSerializeSing(port, config->unusedPort(port), false);
                                   }});
            }
            break;
        case Member::commandSequence:
            for (unsigned id = 1; id <= 5; ++id) device->commandSequenceIs(NonTransparentCommand(id, id, 0, 0));
            writer = device.ptr();
            attr = NonTransparentDevice::Attr::commandSequence.id;
            for (unsigned id = 1; id <= 5; ++id) {
                // The change keeps the command's number, and so its key, and replaces the third
                // field: command 3 goes from 3, 3, 0, 0 to 3, 3, 0x77, 0.
                members.push_back({[this, id] { device->commandSequenceDel(id); },
                                   [this, id] { device->commandSequenceIs(NonTransparentCommand(id, id, 0x77, 0)); },
                                   [this, id](Kiv::StreamAdapter& sa) {
                                       unsigned key = id;
                                       sa.doNotification(attr, &key);
                                   },
                                   [this, id](Kiv::StreamAdapter& sa) {
                                       // The command is taken from the node before the call, so
                                       // this case also hands over what the key held before the
                                       // change.
                                       static_cast<NonTransparentDevice::KivNboAttrLogSa&>(sa)
                                           .kivHandleCommandSequenceSerializeSing(
                                               id, device->commandSequence(id)->command(), false);
                                   }});
            }
            break;
        case Member::pin:
            for (std::uint8_t id = 1; id <= 5; ++id) {
                // The last argument is the default value, 0 here. The in-place change passes 9 for
                // it and keeps the other arguments the same.
                config->pinIs("p", PinId(id), 1, PC::ActiveType::activeLow, PC::Direction::input, 0);
            }
            writer = config.ptr();
            attr = PcieSwitchConfig::Attr::pin.id;
            for (PcieSwitchConfig::PinMap::IteratorConst it(&config->pinMap()); it; it.advance()) {
                PinId const id = it->pin()->id();
                // The node's own pinIs: another default value replaces the
                // pin the node holds, the map unchanged.
                members.push_back({[this, id] { config->pinDel(id); },
                                   [this, id] {
                                       config->pinMap()[id]->pinIs(Kiv::Name(Hardware::Gpio::valueToStrep(id)), "p",
                                                                   id, 1, PC::ActiveType::activeLow,
                                                                   PC::Direction::input, 9);
                                   },
                                   nullptr, nullptr});
            }
            break;
        }
    }
    void act(Kiv::StreamAdapter const& sa) {
        // Asks from other entities leave the count alone. With 2 the first two asks of the writer
        // lower it to 1 and 0, the third acts and leaves -1, which disarms it, so the change
        // happens once.
        if (sa.kivNotifierEntity() != writer || at < 0 || at-- > 0) return;
        changed = true;
        switch (change) {
        case Change::itself: members[2].del(); break;
        case Change::later: members.back().del(); break;
        case Change::all:
            for (Ops const& m : members) m.del();
            break;
        case Change::inPlace: members[2].inPlace(); break;
        }
    }
    bool prepareImmediateTransmission(Kiv::StreamAdapter const& sa, Kiv::AttributeId id, bool lacksRoom) override {
        // The writing entity asks about its other attributes as well, so the attribute must match
        // before an ask is counted. The change then happens before the base policy answers.
        if (asked == Asked::prepare && id == attr) act(sa);
        return AttrLogPolicy::prepareImmediateTransmission(sa, id, lacksRoom);
    }
    bool continueFlowOut(Kiv::StreamAdapter const& sa) override {
        // This question carries no attribute, so it is limited by the writing entity alone.
        if (asked == Asked::continueAfter) act(sa);
        return AttrLogPolicy::continueFlowOut(sa);
    }
};

TEST(ChangedInItsWrite, TheMembersRecordCarriesWhatItsKeyHoldsWhenWritten) {
    using D = ChangedInItsWrite;
    using M = D::Member;
    using W = D::Where;
    using A = D::Asked;
    using C = D::Change;
    struct Case {
        char const* name;
        M member;
        W where;
        A asked;
        C change;
    } const cases[] = {
        {"initial sync, in member 3's write: member 3 deleted", M::bridge, W::initialSync, A::prepare, C::itself},
        {"initial sync, in member 3's write: a later member deleted", M::bridge, W::initialSync, A::prepare,
         C::later},
        {"initial sync, in member 3's write: every member deleted", M::bridge, W::initialSync, A::prepare, C::all},
        {"initial sync, after member 3's record: member 3 deleted", M::bridge, W::initialSync, A::continueAfter,
         C::itself},
        {"drain's whole send, in member 3's write: member 3 deleted", M::bridge, W::drain, A::prepare, C::itself},
        {"drain's whole send, in member 3's write: every member deleted", M::bridge, W::drain, A::prepare, C::all},
        {"replay of member 3, in its write: member 3 deleted", M::bridge, W::replay, A::prepare, C::itself},
        {"replay of member 3, in its write: every member deleted", M::bridge, W::replay, A::prepare, C::all},
        {"initial sync, in the third port's write: its value changed", M::unusedPort, W::initialSync, A::prepare,
         C::inPlace},
        {"drain's whole send, in the third port's write: its value changed", M::unusedPort, W::drain, A::prepare,
         C::inPlace},
        {"drain's whole send, in the third port's write: that port deleted", M::unusedPort, W::drain, A::prepare,
         C::itself},
        {"replay of the third port, in its write: its value changed", M::unusedPort, W::replay, A::prepare,
         C::inPlace},
        {"the third port's value handed to its writer, in its write: the value changed", M::unusedPort, W::handed,
         A::prepare, C::inPlace},
        {"initial sync, in command 3's write: the command changed", M::commandSequence, W::initialSync, A::prepare,
         C::inPlace},
        {"drain's whole send, in command 3's write: the command changed", M::commandSequence, W::drain, A::prepare,
         C::inPlace},
        {"drain's whole send, in command 3's write: every command deleted", M::commandSequence, W::drain,
         A::prepare, C::all},
        {"replay of command 3, in its write: the command changed", M::commandSequence, W::replay, A::prepare,
         C::inPlace},
        {"command 3 handed to its writer, in its write: the command changed", M::commandSequence, W::handed,
         A::prepare, C::inPlace},
        {"initial sync, in the third pin's write: the pin replaced in its node", M::pin, W::initialSync, A::prepare,
         C::inPlace},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken outside the inner block, so the final count is read after the policy, the peers
        // and both trees have been destroyed.
        peerlink::LiveObjects const live;
        {
            // Declared before the scope and the peers, so the entities and the callbacks outlive
            // the connection that uses them.
            D policy(c.member);
            Kiv::Testing::AttrLogPolicyScope scope(policy);
            attrlogtest::Link peers;
            policy.asked = c.asked;
            policy.change = c.change;
            // Armed before mounting, because the initial sync is the send to be disturbed. The
            // other paths are armed later, once both sides agree.
            if (c.where == W::initialSync) policy.at = 2;
            Kiv::Ptr<Kiv::Entity> const root =
                c.member == M::bridge ? Kiv::Ptr<Kiv::Entity>(policy.status) : Kiv::Ptr<Kiv::Entity>(policy.config);
            auto const sa = Kiv::NboAttrLog::mountOn(root, peers.pair.outA());
            peerlink::Exchange link(*peers.demuxA, *peers.demuxB);
            // Exchanges frames until neither side has more, which completes the initial sync. For
            // the other paths this is the undisturbed starting point.
            link.settle();
            // Commands are written by the device's own state machine, the other collections by
            // that of the mounted root.
            Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> const writerSa =
                c.member == M::commandSequence
                    ? policy.device->kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const>(peers.pair.outA().ptr()))
                    : sa;
            ASSERT_TRUE(writerSa);
            if (c.where == W::drain) {
                // Owed whole again: the drain sends it between markers.
                peers.demuxA->createFlowOut(Kiv::Ptr<Kiv::StreamAdapter>(writerSa.ptr()), Kiv::ConnectDesc::empty(),
                                            false, 0);
                // Armed only now, so that the third member of this second whole send is the one
                // changed.
                policy.at = 2;
                link.settle();
            }
            if (c.where == W::replay || c.where == W::handed) {
                // Replay and direct call write one member, so the very first ask is the one to act
                // on.
                policy.at = 0;
                (c.where == W::replay ? policy.members[2].replay : policy.members[2].hand)(*writerSa);
                link.settle();
            }
            // An empty refusal means that side B accepted each frame it was given, including those
            // sent around the change.
            EXPECT_EQ(link.refusal(), "");
            EXPECT_TRUE(policy.changed);
            // Finds B's copy of the root under the id that A's state machine has. The pointer is
            // checked before the tree comparison uses it.
            Kiv::Ptr<Kiv::StreamAdapter> const made = peers.demuxB->reactor(sa->entityId());
            Kiv::Entity* const b = made ? made->kivNotifierEntity() : nullptr;
            ASSERT_TRUE(b);
            Mirroring::TreeComparison cmp;
            if (c.member == M::bridge) {
                ASSERT_TRUE(dynamic_cast<PcieSwitchStatus*>(b));
                cmp.add(*policy.status, *dynamic_cast<PcieSwitchStatus*>(b));
            } else {
                ASSERT_TRUE(dynamic_cast<PcieSwitchConfig*>(b));
                cmp.add(*policy.config, *dynamic_cast<PcieSwitchConfig*>(b));
            }
            // Each change during a write has its own message. If the member's record carried an
            // old value or followed its deletion, B would end with a different tree.
            EXPECT_EQ(cmp.firstDifference(), "");
            for (auto const& bridge : policy.deleted) {
                EXPECT_FALSE(bridge->kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const>(peers.pair.outA().ptr())))
                    << bridge->name().string().charPtr() << " is gone, but A serves it";
            }
            EXPECT_EQ(peerlink::remountAllFiled(*peers.demuxA, *peers.demuxB), 0u);
        }
        // Everything made in the inner block must be gone by now, so a state machine held on to by
        // an interrupted write would show up as an extra object.
        EXPECT_EQ(live.added(), 0);
    }
}

}  // namespace
