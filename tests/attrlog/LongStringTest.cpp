#include "attrlog/LongString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Kiv/Demuxer.h"
#include "Kiv/NboAttrLogFlow.h"
#include "attrlog/StateMachines.h"
#include "attrlog/Testing.h"
#include "model/Model.h"
#include "runtime/AttrLogDispatch.h"
#include "runtime/AttrLogDrain.h"
#include "runtime/AttrLogTesting.h"
#include "runtime/Loopback.h"
#include "tests/attrlog/Entities.h"
#include "tests/support/CountingNew.h"

namespace {

using namespace Hardware::PcieSwitch;
using Bits = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;
using Kiv::NboAttrLog::FlowOut;
using Position = Kiv::String8::IteratorConst;
namespace Flag = Kiv::StreamAdapterFlag;

constexpr std::uint32_t on = Flag::sendEnabled;
constexpr Kiv::EntityId switchId = Kiv::EntityIds::unifiedId(1, 0x50);
constexpr Kiv::AttributeId upstreamBridge = PcieSwitchConfig::Attr::upstreamBridge.id;
constexpr Kiv::AttributeId cardName = PcieSwitchConfig::Attr::cardName.id;

// continueFlowOut: yes for the next `budget` questions, then no; the
// runtime's own answer (room for the largest message) while budget < 0.
struct Policy : Kiv::Testing::AttrLogPolicy {
    int budget = -1;
    bool flowIn = false;
    bool continueFlowOut(Kiv::StreamAdapter const& sa) override {
        if (budget < 0) return AttrLogPolicy::continueFlowOut(sa);
        if (budget == 0) return false;
        --budget;
        return true;
    }
    bool handlingFlowInFor(Kiv::StreamAdapter const&, Kiv::AttributeId) override { return flowIn; }
};

Kiv::Ptr<PcieSwitchConfig::KivNboAttrLogSa> bound(Kiv::Ptr<PcieSwitchConfig> const& sw,
                                                  Kiv::Ptr<Kiv::NboAttrLog::Out> const& out,
                                                  Kiv::Ptr<Kiv::NboAttrLog::Demuxer> const& demux) {
    auto made = sw->kivNboAttrLogSaIs(Bits(on), 1, out, nullptr);
    made->doEntityIdIs(switchId, demux, true);
    return Kiv::Ptr<PcieSwitchConfig::KivNboAttrLogSa>(static_cast<PcieSwitchConfig::KivNboAttrLogSa*>(made.ptr()));
}

// A switch configuration on end A of a pair and its mirror on end B, which
// applies what arrives; pieces of 4 bytes. B's ring takes a little more than
// 0xC000 bytes, so that a run without a record can begin while B has read
// everything, and a largest piece leaves less than a largest message free.
struct Strings : ::testing::Test {
    static constexpr std::uint32_t window = 0xC000 + 64;
    Policy policy;
    Kiv::Testing::AttrLogPolicyScope scope{policy};
    Kiv::NboAttrLog::LoopbackPair pair;
    Kiv::Ptr<Kiv::NboAttrLog::Demuxer> sender = Kiv::newPtr<Kiv::NboAttrLog::Demuxer>(Kiv::Name("sender"), 1);
    Kiv::Ptr<Kiv::NboAttrLog::Demuxer> receiver = Kiv::newPtr<Kiv::NboAttrLog::Demuxer>(Kiv::Name("receiver"), 0);
    Kiv::Ptr<PcieSwitchConfig> sw = Kiv::newPtr<PcieSwitchConfig>("sw", nullptr, false);
    Kiv::Ptr<PcieSwitchConfig> mirror = Kiv::newPtr<PcieSwitchConfig>("sw", nullptr, false);
    Kiv::Ptr<PcieSwitchConfig::KivNboAttrLogSa> sa;
    Kiv::Ptr<PcieSwitchConfig::KivNboAttrLogSa> peerSa;

    explicit Strings(std::uint32_t capacity = window) : pair(capacity) {
        sender->connectionIs(pair.a());
        receiver->connectionIs(pair.b());
        sa = bound(sw, pair.outA(), sender);
        peerSa = bound(mirror, pair.outB(), receiver);
        pair.outA()->pieceSizeIs(4);
    }
    ~Strings() override {
        sa->doRemountSelf(nullptr);
        peerSa->doRemountSelf(nullptr);
        sender->connectionIs(nullptr);
        receiver->connectionIs(nullptr);
    }

    Kiv::Ptr<PcieSwitchConfig::KivNboAttrLogSa::FlowOut> record() {
        sender->createFlowOut(Kiv::Ptr<Kiv::StreamAdapter>(sa.ptr()), Kiv::ConnectDesc::empty(), false,
                              deferralStart);
        return sa->flowOut();
    }
    void freeIs(std::uint32_t bytes) const { pair.outA()->freeSpaceIs(bytes); }
    std::uint32_t chunks() const { return pair.outA()->framesCommitted(); }
    // What has arrived, applied on B.
    PcieSwitchConfig const& peer() const {
        Kiv::NboAttrLog::dispatchAll(*receiver);
        return *mirror;
    }
    // The position parked for attr, left in place; empty when none.
    std::optional<Position> parked(Kiv::AttributeId attr) const {
        auto const fo = sa->flowOut();
        if (!fo || !attrlog_detail::holdsParkedRun(*fo, attr)) return std::nullopt;
        auto* cell = static_cast<Kiv::NboAttrLog::FlowOutCell<Position>*>(
            static_cast<Kiv::NboAttrLog::FlowCellHead*>(fo->valueIter()));
        return cell->value;
    }
};

TEST_F(Strings, WithARecordAChunkNeedsAWholeLargestMessageFree) {
    auto fo = record();
    sw->cardNameIs("abcdefghij");  // not draining: only marked
    EXPECT_EQ(chunks(), 0u);
    EXPECT_TRUE(fo->bit<cardName>());
    freeIs(32767);
    EXPECT_EQ(sa->handleAttrFlowOut(cardName), cardName);
    EXPECT_EQ(chunks(), 0u);
    ASSERT_TRUE(parked(cardName));
    EXPECT_EQ(parked(cardName)->position(), 0);  // a fresh run parks at 0
    EXPECT_TRUE(fo->bit<cardName>());
    freeIs(32768);
    EXPECT_EQ(sa->handleAttrFlowOut(cardName), 0);
    EXPECT_EQ(chunks(), 3u);
    EXPECT_FALSE(fo->valueIter());
    EXPECT_FALSE(fo->bit<cardName>());
    EXPECT_EQ(peer().cardName(), Kiv::String8("abcdefghij"));
}

TEST_F(Strings, WithoutARecordTheFirstChunkNeedsMoreThan0xBFFFFree) {
    freeIs(0xBFFF);
    sw->cardNameIs("abcdefghij");
    EXPECT_EQ(chunks(), 0u);
    auto fo = sa->flowOut();
    ASSERT_TRUE(fo);
    EXPECT_EQ(fo->startAttr(), deferralStart);
    EXPECT_EQ(fo->attrId(), cardName);
    EXPECT_EQ(fo->outstandingKeys(), 1u);
    EXPECT_TRUE(fo->bit<cardName>());
    ASSERT_TRUE(parked(cardName));
    EXPECT_EQ(parked(cardName)->position(), 0);
    sender->flowOutDel(sa.ptr());

    // More than 0xBFFF: one piece, then the rest is left to the drain.
    freeIs(0xC000);
    sw->cardNameIs("0123456789");
    EXPECT_EQ(chunks(), 1u);
    ASSERT_TRUE(parked(cardName));
    EXPECT_EQ(parked(cardName)->position(), 4);
    sender->flowOutDel(sa.ptr());

    // A value within one piece goes whole, leaving nothing.
    sw->cardNameIs("abc");
    EXPECT_EQ(chunks(), 2u);
    EXPECT_FALSE(sa->flowOut());
    EXPECT_EQ(peer().cardName(), Kiv::String8("abc"));

    // An output that is not ready takes nothing.
    pair.outA()->readyIs(false);
    freeIs(0x20000);
    EXPECT_FALSE(sa->kivHandleCardNameSerialize());
    EXPECT_EQ(chunks(), 2u);
}

TEST_F(Strings, AnEmptyValueIsOneChunk) {
    sw->upstreamBridgeIs("x");
    EXPECT_EQ(peer().upstreamBridge(), Kiv::String8("x"));
    auto fo = record();
    sw->upstreamBridgeIs("");
    std::uint32_t const before = chunks();
    EXPECT_EQ(sa->handleAttrFlowOut(upstreamBridge), 0);
    EXPECT_EQ(chunks(), before + 1);
    EXPECT_EQ(peer().upstreamBridge(), Kiv::String8());
}

// Largest pieces: each leaves less than a largest message free until B reads.
TEST_F(Strings, ARunParkedOverSeveralDrainsArrivesWholeAtItsEnd) {
    std::uint32_t const piece = pair.outA()->maxPieceSize();
    pair.outA()->pieceSizeIs(piece);
    std::string const text(2 * piece + 100, 'c');
    auto fo = record();
    sw->cardNameIs(Kiv::String8(text.c_str()));
    for (std::uint32_t n = 1; n <= 2; ++n) {
        Kiv::NboAttrLog::drainStep(*sender);
        EXPECT_EQ(chunks(), n);
        ASSERT_TRUE(parked(cardName));
        EXPECT_EQ(parked(cardName)->position(), static_cast<std::int32_t>(piece * n));
        EXPECT_EQ(peer().cardName(), Kiv::String8()) << n;
    }
    Kiv::NboAttrLog::drainStep(*sender);
    EXPECT_EQ(chunks(), 3u);
    EXPECT_EQ(peer().cardName(), Kiv::String8(text.c_str()));
    EXPECT_FALSE(fo->bit<cardName>());
    Kiv::NboAttrLog::drainAll(*sender);
    EXPECT_EQ(sender->flowOutCount(), 0u);
}

// The text changes while its run is parked: the old run ends, and then the
// new text goes from offset 0. Flow-controlled, the record is kept for it
// although the drain answered 0.
TEST_F(Strings, AChangeInTheMiddleOfARunEndsWithTheNewValue) {
    for (bool flowControlled : {false, true}) {
        SCOPED_TRACE(flowControlled);
        sa->flagIs(Flag::flowControlled, flowControlled);
        freeIs(0xC000);
        sw->cardNameIs(flowControlled ? "ABCDEFGHIJ" : "abcdefghij");  // one piece, then parked
        ASSERT_TRUE(parked(cardName));
        Kiv::String8 const next(flowControlled ? "NEW" : "new");
        sw->cardNameIs(next);  // marked: the run stays as it is
        EXPECT_EQ(parked(cardName)->position(), 4);
        Kiv::NboAttrLog::drainAll(*sender);
        EXPECT_EQ(peer().cardName(), next);
        EXPECT_EQ(sender->flowOutCount(), 0u);
    }
}

TEST_F(Strings, FlowControlledAParkedRunIsResumedNotStartedAgain) {
    sa->flagIs(Flag::flowControlled, true);
    freeIs(0xC000);
    sw->cardNameIs("abcdefghij");
    ASSERT_TRUE(parked(cardName));
    std::uint32_t const sent = chunks();
    sw->cardNameIs("klmnopqrst");   // would park a second position
    sw->upstreamBridgeIs("ub");     // would start a second run
    EXPECT_EQ(chunks(), sent);
    EXPECT_EQ(parked(cardName)->position(), 4);
    auto fo = sa->flowOut();
    EXPECT_TRUE(fo->bit<upstreamBridge>());
    Kiv::NboAttrLog::drainAll(*sender);
    EXPECT_EQ(peer().cardName(), Kiv::String8("klmnopqrst"));
    EXPECT_EQ(peer().upstreamBridge(), Kiv::String8("ub"));
}

TEST_F(Strings, EachTextResumesOnlyItsOwnRun) {
    auto fo = record();
    sw->cardNameIs("abcdefghij");
    policy.budget = 1;  // one piece
    EXPECT_EQ(sa->handleAttrFlowOut(cardName), cardName);
    ASSERT_TRUE(parked(cardName));
    sw->upstreamBridgeIs("UPSTREAM");
    // A drain begun again below cardName passes upstreamBridge first: it waits.
    policy.budget = 0;
    EXPECT_EQ(sa->handleAttrFlowOut(upstreamBridge), upstreamBridge);
    policy.budget = -1;
    EXPECT_EQ(chunks(), 1u);
    EXPECT_TRUE(fo->bit<upstreamBridge>());
    EXPECT_EQ(parked(cardName)->position(), 4);
    Kiv::NboAttrLog::drainAll(*sender);
    EXPECT_EQ(peer().cardName(), Kiv::String8("abcdefghij"));
    EXPECT_EQ(peer().upstreamBridge(), Kiv::String8("UPSTREAM"));
}

TEST_F(Strings, TheDrainCallsTheSendOnlyWhenItOwesSomething) {
    auto fo = record();
    policy.budget = 0;
    EXPECT_EQ(sa->handleAttrFlowOut(upstreamBridge), 0);  // clean, nothing else owed
    EXPECT_FALSE(fo->bit<upstreamBridge>());
    EXPECT_EQ(chunks(), 0u);
    freeIs(100);
    fo->bitIs<upstreamBridge>(true);
    policy.budget = 0;
    EXPECT_EQ(sa->handleAttrFlowOut(upstreamBridge), upstreamBridge);
    EXPECT_TRUE(fo->bit<upstreamBridge>());
    EXPECT_TRUE(parked(upstreamBridge));
}

// A ring of 64 KiB: after the first messages of a drain call, still more
// than 0xBFFF free for a text's first piece without a record.
struct WideStrings : Strings {
    WideStrings() : Strings(0x10000) {}
};

// Every writer deferred (flow-controlled with deferWrites; the texts by their
// own rule, the output too short for a first piece without a record), then
// drained with B reading after every drain call: the peer ends equal, and
// each attribute first arrives in ascending order.
TEST_F(WideStrings, EveryDeferredWriterDrainedInWindowsLeavesThePeerEqualInAscendingOrder) {
    sa->flagIs(Flag::flowControlled | Flag::deferWrites, true);
    pair.outA()->pieceSizeIs(pair.outA()->maxPieceSize());
    std::string const longText(100000, 'n');
    freeIs(0x8000);
    sw->cardNameIs(Kiv::String8(longText.c_str()));
    sw->upstreamBridgeIs("ub-0");
    sw->switchFamilyIs(PcieSwitchFamily::plx8700);
    sw->switchLocationIs(PcieSwitchLocation::plxOnFabriccard);
    sw->switchModelIs(PcieSwitchModel::plx8608);
    sw->configReadyIs(true);
    sw->inResetIs(false);
    sw->diagsModeIs(true);
    sw->unusedPortIs(3, 9);
    sw->unusedPortIs(7, 1);
    EXPECT_EQ(chunks(), 0u);
    pair.outA()->freeSpaceUnset();

    std::vector<Kiv::AttributeId> firstSeen;
    std::vector<std::vector<unsigned char>> ports;
    unsigned steps = 0;
    while (Kiv::NboAttrLog::drainStep(*sender) && ++steps < 1000) {
        auto const tap = Kiv::newPtr<Kiv::NboAttrLog::In>(0x10000);
        std::vector<unsigned char> const bytes = pair.inB()->queuedBytes();
        tap->bytesEnq(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        for (auto const& f : Kiv::NboAttrLog::framesRead(tap)) {
            Kiv::AttributeId const id = f.kind == Kiv::NboAttrLog::In::markerFrame ? f.marker.attrId : f.header.attrId;
            if (std::find(firstSeen.begin(), firstSeen.end(), id) == firstSeen.end()) firstSeen.push_back(id);
            if (id == PcieSwitchConfig::Attr::unusedPort.id) ports.push_back(f.payload);
        }
        peer();
    }
    EXPECT_EQ(sender->flowOutCount(), 0u);
    EXPECT_TRUE(std::is_sorted(firstSeen.begin(), firstSeen.end()));
    EXPECT_EQ(firstSeen, (std::vector<Kiv::AttributeId>{0x106, 0x107, 0x108, 0x109, 0x10a, 0x10b, 0x10e, 0x10f,
                                                        0x110}));
    PcieSwitchConfig const& p = peer();
    EXPECT_EQ(p.cardName(), Kiv::String8(longText.c_str()));
    EXPECT_EQ(p.upstreamBridge(), Kiv::String8("ub-0"));
    EXPECT_EQ(p.switchFamily(), PcieSwitchFamily::plx8700);
    EXPECT_EQ(p.switchLocation(), PcieSwitchLocation::plxOnFabriccard);
    EXPECT_EQ(p.switchModel(), PcieSwitchModel::plx8608);
    EXPECT_TRUE(p.configReady());
    EXPECT_FALSE(p.inReset());
    EXPECT_TRUE(p.diagsMode());
    // The peer's reader of element messages is not this one's: the decoder.
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    EXPECT_EQ(ports, (std::vector<std::vector<unsigned char>>{{3, 9}, {7, 1}}));
}

// The run shares the text: a park allocates its cell, a resumed run nothing.
TEST_F(Strings, ARunAllocatesOnlyTheCellItParksIn) {
    auto fo = record();
    std::string const text(400, 'q');
    sw->cardNameIs(Kiv::String8(text.c_str()));
    EXPECT_EQ(sa->handleAttrFlowOut(cardName), 0);  // once, for the output's own buffers
    peer();
    sw->cardNameIs(Kiv::String8(std::string(400, 'r').c_str()));
    policy.budget = 1;
    long const before = Kiv::Testing::globalNewCount();
    EXPECT_EQ(sa->handleAttrFlowOut(cardName), cardName);
    EXPECT_EQ(Kiv::Testing::globalNewCount() - before, 1);
    policy.budget = -1;
    long const resumed = Kiv::Testing::globalNewCount();
    EXPECT_EQ(sa->handleAttrFlowOut(cardName), 0);
    EXPECT_EQ(Kiv::Testing::globalNewCount() - resumed, 0);
    EXPECT_EQ(chunks(), 200u);
}

// The gate: false with nothing changed, or true with the reader's flag gone.
TEST_F(Strings, TheGateRefusesOrLetsThroughAsForEveryWriter) {
    struct Case {
        std::uint32_t flags;
        bool flowIn;
        bool expected;
    };
    for (Case const c : {Case{Flag::syncModePropagating | Flag::entityReactorActive, false, false},
                         Case{0, true, false}, Case{Flag::suppressWrites, false, true},
                         Case{Flag::resyncMark, false, true}, Case{Flag::entityReactorActive, true, true}}) {
        sa->flagIs(c.flags, true);
        policy.flowIn = c.flowIn;
        std::uint32_t const before = sa->flags();
        EXPECT_EQ(sa->kivHandleCardNameSerialize(), c.expected) << std::hex << c.flags;
        EXPECT_EQ(sa->flags(), c.expected ? before & ~Flag::entityReactorActive : before);
        sa->flagIs(c.flags, false);
    }
    policy.flowIn = false;
    sa->flagIs(Flag::sendEnabled, false);
    EXPECT_TRUE(sa->kivHandleCardNameSerialize());
    sa->flagIs(Flag::sendEnabled, true);
    EXPECT_EQ(chunks(), 0u);
    EXPECT_FALSE(sa->flowOut());
}

// The bytes of a run: its first piece at once, the rest from the drain; an
// empty value's one piece.
TEST(StringWire, ARunIsTheDocumentedPieces) {
    AttrLogEntities::End end{"wire"};
    auto const sw = AttrLogEntities::make<PcieSwitchConfig>();
    auto const sa = end.bind(sw, on, 5);
    end.pair.outA()->pieceSizeIs(4);
    sw->upstreamBridgeIs("abcdef");
    std::vector<unsigned char> expected = AttrLogEntities::wireVector("piece-first");
    EXPECT_EQ(end.pair.inB()->queuedBytes(), expected);
    Kiv::NboAttrLog::drainAll(*end.demux);
    for (unsigned char b : AttrLogEntities::wireVector("piece-last")) expected.push_back(b);
    EXPECT_EQ(end.pair.inB()->queuedBytes(), expected);
    sw->upstreamBridgeIs("");
    for (unsigned char b : AttrLogEntities::wireVector("piece-empty")) expected.push_back(b);
    EXPECT_EQ(end.pair.inB()->queuedBytes(), expected);
    sa->doRemountSelf(nullptr);
}

}  // namespace
