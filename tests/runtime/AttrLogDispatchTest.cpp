/*
 * Sends frames from one end of a linked pair to the other and checks where dispatchAll takes them:
 * to the state machine filed under the frame's entity id, to the skipped count when there is none,
 * or, for an orphan message, to the making of a new entity. The receiving state machine reads as
 * the ReadLog tells it and records there what it got. Each test writes its frames, calls deliver
 * on the output and then dispatches, in that order. The fixture owns the log and publishes it
 * through a global pointer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kiv/KivType.h"
#include "neighbours/AttrLogSa.h"
#include "runtime/AttrLogDispatch.h"
#include "runtime/AttrLogDrain.h"
#include "runtime/AttrLogMount.h"
#include "tests/runtime/AttrLogFixture.h"

namespace {

using attrlogtest::Link;
using Kiv::AttributeId;
using Kiv::EntityId;
using Kiv::String8;
using namespace Kiv::NboAttrLog;
using Bits = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;

// An entity whose state machine reads as its test scripts: how many payload
// bytes to take (all: -1), or to throw after taking them.
class Gadget : public Neighbours::AttrLogEntity<Gadget> {
public:
    // Defined further down, after the ReadLog that its handlers use.
    class KivNboAttrLogSa;
    explicit Gadget(Kiv::Name name) : AttrLogEntity(std::move(name)) {}
};

// Serves both as script and as record: take and raise steer the coming reads, while calls and
// markers collect what the handlers received.
struct ReadLog {
    struct Call {
        AttributeId id;
        unsigned len;
        std::vector<unsigned char> bytes;
    };
    std::vector<Call> calls;
    std::vector<std::string> markers;
    int take = -1;
    bool raise = false;
};

// The state machines are not constructed by the tests directly, so they find the log through this
// pointer. The handlers use it unchecked, so it must be set before anything is dispatched.
ReadLog* readLog = nullptr;

class Gadget::KivNboAttrLogSa : public Neighbours::EntityStateMachine<Gadget> {
public:
    using EntityStateMachine::EntityStateMachine;

    void handleAttrDeserialization(AttributeId id, DeserializationOptions, unsigned len,
                                   Kiv::Ptr<In> const& in) override {
        // Without an input argument, the reader goes to the input that belongs to its own output.
        Kiv::Ptr<In> input = in ? in : nboAttrLogOut()->reverseLog();
        ReadLog::Call call{id, len, {}};
        // A take of 2 on a four-byte payload leaves two bytes unread. A take of -1 relies on
        // bytesAvailable stopping at the end of the current frame, even with another frame queued
        // behind it.
        std::uint32_t const n = readLog->take < 0 ? input->bytesAvailable() : static_cast<std::uint32_t>(readLog->take);
        call.bytes.resize(n);
        input->nextBytes(call.bytes.data(), n);
        // Recorded before the throw, so a read that fails still counts as a call.
        readLog->calls.push_back(call);
        if (readLog->raise) throw Kiv::RangeException("reader refused", {});
    }
    void handleAttrTransaction(AttributeId id, AttrTransactionType type, unsigned arg) override {
        readLog->markers.push_back(Kiv::format("%x %u %u", id, type, arg).charPtr());
    }
    // The orphan message of a gadget: its type and name, and its id.
    void doSerializeOrphan() override {
        Kiv::Ptr<Out> out(nboAttrLogOut());
        // Addressed to the orphan channel, because the peer has no state machine under the
        // entity's own id yet.
        out->nextHeaderIs(MsgHeader{Kiv::EntityIds::orphanChannel, 0x88, 1, 0, 0, 0});
        out << Kiv::Connection::Out::messageBegin;
        out->currentPayloadSectionIs(Out::typeSection);
        // Must match the name under which the fixture registers GadgetType, or the peer cannot
        // find the type.
        out << Kiv::TypeId(String8("Test::Gadget"));
        out->currentPayloadSectionIs(Out::argumentSection);
        // GadgetType::newEntity reads this string back as the entity's name, so the two must
        // change together.
        out << notifier()->name().string();
        out->currentPayloadSectionIs(Out::entityIdSection);
        out << entityId();
        out << Kiv::Connection::Out::messageEnd;
        doThis();
    }
};

class GadgetType : public Kiv::KivType {
public:
    GadgetType() : KivType("Gadget", nullptr, nullptr, KivTypeFlags()) {}
    Kiv::Ptr<Kiv::Entity> newEntity(Kiv::Ptr<In> const& in, Bits, unsigned, Kiv::PtrInterface*) const override {
        return Kiv::newPtr<Gadget>(Kiv::Name(in->nextString()));
    }
};

struct DispatchTest : ::testing::Test {
    Link link;
    ReadLog log;
    Kiv::Ptr<GadgetType> type = Kiv::newPtr<GadgetType>();

    DispatchTest() {
        readLog = &log;
        // Each test registers its own type object under the name that the orphan message carries.
        Kiv::KivType::typeNodeIs(type.ptr(), "Test::Gadget");
    }
    // The pointer refers to a member of this fixture and must not outlive it.
    ~DispatchTest() override { readLog = nullptr; }

    // A gadget whose state machine on A's end is filed under id.
    Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> gadgetOnA(EntityId const& id) {
        auto g = Kiv::newPtr<Gadget>("g");
        // Kept by the fixture so that the gadget lives until the test ends, even where the caller
        // ignores the returned state machine.
        gadgets.push_back(g);
        auto sa = g->kivNboAttrLogSaIs(Bits(Kiv::StreamAdapterFlag::sendEnabled), 1, link.pair.outA(), nullptr);
        // This files the state machine with A's demultiplexer. Without it, frames for the id would
        // be counted as skipped.
        sa->doEntityIdIs(id, link.demuxA, true);
        return sa;
    }
    // B sends a message of payload bytes to id.
    void send(EntityId const& id, AttributeId attr, std::vector<unsigned char> const& payload) {
        Kiv::Ptr<Out> out = link.pair.outB();
        out->nextHeaderIs(MsgHeader{id, attr, 1, 0, 0, 0});
        out << Kiv::Connection::Out::messageBegin;
        // Bytes go out one by one with no length in front, so a vector of four gives a payload
        // length of 4.
        for (unsigned char b : payload) out << b;
        out << Kiv::Connection::Out::messageEnd;
        out->deliver();
    }
    std::vector<Kiv::Ptr<Gadget>> gadgets;
};

TEST_F(DispatchTest, EveryFrameEndsAtItsEndWhateverTheReaderTook) {
    EntityId const id = Kiv::EntityIds::connectionId(1, 1);
    gadgetOnA(id);
    struct Case {
        int take;
        bool raise;
    } const cases[] = {{0, false}, {2, false}, {-1, false}, {1, true}, {-1, true}};
    for (auto const& c : cases) {
        send(id, 0x105, {1, 2, 3, 4});
        send(id, 0x106, {9, 8, 7});
        // The log lasts across the cases, and the checks below index its calls from 0.
        log.calls.clear();
        // The first frame's reader follows the case; the second reads all of
        // its own frame, whatever the first left.
        log.take = c.take;
        log.raise = c.raise;
        // The limit of 1 leaves the second frame queued while the script changes. In the case that
        // takes 2, bytes 3 and 4 stay unread and have to be dropped before the next header is
        // read.
        auto const first = dispatchAll(*link.demuxA, 1);
        log.take = -1;
        log.raise = false;
        auto const second = dispatchAll(*link.demuxA);
        EXPECT_EQ(first.frames, 1u);
        // An exception from the reader ends up in the result and does not leave dispatchAll.
        EXPECT_EQ(first.failures.size(), c.raise ? 1u : 0u);
        ASSERT_EQ(log.calls.size(), 2u);
        EXPECT_EQ(log.calls[0].len, 4u);
        EXPECT_EQ(log.calls[1].id, 0x106);
        EXPECT_EQ(log.calls[1].bytes, (std::vector<unsigned char>{9, 8, 7})) << c.take << c.raise;
        EXPECT_EQ(second.frames, 1u);
    }
}

TEST_F(DispatchTest, AFrameForAnUnknownEntityIdIsSkippedWhole) {
    EntityId const known = Kiv::EntityIds::connectionId(1, 1);
    gadgetOnA(known);
    send(Kiv::EntityIds::connectionId(1, 2), 0x105, {1, 2, 3});
    send(known, 0x106, {5});
    auto const r = dispatchAll(*link.demuxA);
    // A skipped frame still counts as a frame: 2 is one skipped plus one delivered.
    EXPECT_EQ(r.frames, 2u);
    EXPECT_EQ(r.skipped, 1u);
    EXPECT_EQ(r.delivered, 1u);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].bytes, std::vector<unsigned char>{5});
}

TEST_F(DispatchTest, MarkersReachTheStateMachinesHandleAttrTransaction) {
    EntityId const id = Kiv::EntityIds::connectionId(1, 1);
    gadgetOnA(id);
    // Markers need no messageBegin and messageEnd around them, and one deliver covers all three.
    link.pair.outB()->transactionMarkerIs(TransactionMarker{id, 0x103, 0, 0});
    link.pair.outB()->transactionMarkerIs(TransactionMarker{id, 0x103, 2, 5});
    link.pair.outB()->transactionMarkerIs(TransactionMarker{Kiv::EntityIds::connectionId(1, 2), 0x103, 0, 0});
    link.pair.outB()->deliver();
    auto const r = dispatchAll(*link.demuxA);
    EXPECT_EQ(log.markers, (std::vector<std::string>{"103 0 0", "103 2 5"}));
    EXPECT_EQ(r.skipped, 1u);  // the marker for no state machine
}

TEST_F(DispatchTest, AMountedEntitysOrphanMessageMakesAndBindsItOnThePeer) {
    auto g = Kiv::newPtr<Gadget>("g7");
    Link& l = link;
    // B's end mounts; A's end receives.
    auto sa = mountOn(g, l.pair.outB());
    EXPECT_EQ(sa->entityId(), Kiv::EntityIds::connectionId(1, 1));
    EXPECT_TRUE(sa->isAnnounced());
    EXPECT_TRUE(sa->flowOut());  // its values are owed to the drain
    l.pair.outB()->deliver();
    auto const r = dispatchAll(*l.demuxA);
    EXPECT_EQ(r.delivered, 1u);
    EXPECT_TRUE(r.failures.empty()) << r.failures[0];
    Kiv::Ptr<Kiv::Entity> made = l.demuxA->entity(sa->entityId());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name(), Kiv::Name("g7"));
    // The peer's state machine was bound, not made: it owes nothing back.
    auto peerSa = made->kivNboAttrLogSa(Kiv::Ptr<Out const>(l.pair.outA()));
    ASSERT_TRUE(peerSa);
    // Looking up by entity id and asking the entity itself must lead to the same state machine.
    EXPECT_EQ(l.demuxA->reactor(sa->entityId()), peerSa);
    EXPECT_TRUE(peerSa->isBoundFromPeer());
    EXPECT_FALSE(peerSa->flowOut());
    // Messages to that id now reach it.
    send(sa->entityId(), 0x105, {4});
    dispatchAll(*l.demuxA);
    ASSERT_EQ(log.calls.size(), 1u);
}

TEST_F(DispatchTest, AnOrphanOfAnUnknownTypeIsRecordedAndTheNextFrameRead) {
    Kiv::Ptr<Out> out = link.pair.outB();
    out->nextHeaderIs(MsgHeader{Kiv::EntityIds::orphanChannel, 0x88, 1, 0, 0, 0});
    out << Kiv::Connection::Out::messageBegin;
    out->currentPayloadSectionIs(Out::typeSection);
    out << Kiv::TypeId(String8("Test::NoSuchType"));
    out << Kiv::Connection::Out::messageEnd;
    out->deliver();
    EntityId const id = Kiv::EntityIds::connectionId(1, 1);
    gadgetOnA(id);
    // Queued behind the orphan that fails, so its arrival shows that reading went on at the right
    // place.
    send(id, 0x105, {1});
    auto const r = dispatchAll(*link.demuxA);
    EXPECT_EQ(r.frames, 2u);
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(log.calls.size(), 1u);
}

}  // namespace
