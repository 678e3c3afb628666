/*
 * Drives the reader half of the attribute-log state machines over in-memory connections and checks
 * what a received message does to an entity. A peer binds a state machine to an entity and files
 * it under an id; a message written at one end is then either dispatched by the other end's
 * demultiplexer or handed straight to the state machine's handler. With a null last argument the
 * handler applies the value to the entity, and with the input stream there it consumes the message
 * explicitly and leaves the entity as it was. Fixtures share one set of peers, so each message has
 * to be closed with frameEnd before the next is begun.
 */
#include "attrlog/Reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "Kiv/Demuxer.h"
#include "Kiv/Dir.h"
#include "attrlog/StateMachines.h"
#include "attrlog/Testing.h"
#include "model/Model.h"
#include "neighbours/PciDevice.h"
#include "runtime/AttrLogDispatch.h"
#include "runtime/AttrLogTesting.h"
#include "runtime/Loopback.h"
#include "tests/attrlog/Entities.h"

namespace {

using namespace Hardware::PcieSwitch;
using Bits = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;
using Bytes = std::vector<unsigned char>;
using Kiv::NboAttrLog::MsgHeader;
namespace Flag = Kiv::StreamAdapterFlag;

constexpr std::uint32_t on = Flag::sendEnabled;
// The id both peers file their state machine under: unified, so that a sync
// mode reaches every demultiplexer.
constexpr Kiv::EntityId sharedId = Kiv::EntityIds::unifiedId(1, 0x40);

// One peer's end of a connection: its demultiplexer, output and input.
struct Peer {
    // The out and in pointers are the connection's own streams, cast without a run-time check, so
    // a Peer must be given a connection whose streams really are of the NboAttrLog kind.
    Kiv::Ptr<Kiv::NboAttrLog::Demuxer> demux;
    Kiv::Ptr<Kiv::NboAttrLog::Out> out;
    Kiv::Ptr<Kiv::NboAttrLog::In> in;
    Peer(std::string const& name, Kiv::Ptr<Kiv::Connection> const& c, unsigned end)
        : demux(Kiv::newPtr<Kiv::NboAttrLog::Demuxer>(Kiv::Name(name.c_str()), end)) {
        // The demultiplexer is given the connection first, and the destructor takes it away again,
        // so that it does not keep a connection past the Peer's life.
        demux->connectionIs(c);
        out = Kiv::Ptr<Kiv::NboAttrLog::Out>(static_cast<Kiv::NboAttrLog::Out*>(c->out().ptr()));
        in = Kiv::Ptr<Kiv::NboAttrLog::In>(static_cast<Kiv::NboAttrLog::In*>(c->in().ptr()));
    }
    ~Peer() { demux->connectionIs(nullptr); }

    // Has the entity make its state machine for this peer's output and then files that under id on
    // this peer's demultiplexer. The cast back to T's own type relies on kivNboAttrLogSaIs making
    // exactly that type. Binding one entity through two peers gives it two state machines, which
    // is how a change read on one connection comes to be written on another.
    template <class T>
    Kiv::Ptr<typename T::KivNboAttrLogSa> bind(Kiv::Ptr<T> const& e, std::uint32_t bits = on,
                                               Kiv::EntityId id = sharedId,
                                               Kiv::PtrInterface* entry = nullptr) const {
        auto made = e->kivNboAttrLogSaIs(Bits(bits), 1, out, entry);
        made->doEntityIdIs(id, demux, true);
        return Kiv::Ptr<typename T::KivNboAttrLogSa>(static_cast<typename T::KivNboAttrLogSa*>(made.ptr()));
    }
    Kiv::NboAttrLog::DispatchReport dispatch() const { return Kiv::NboAttrLog::dispatchAll(*demux); }
};

// Two peers over a loopback pair, and the second peer's second connection,
// on which its state machine writes what it applied onwards.
struct Peers {
    // Both pairs are declared before the peers because the peers' initialisers take connections
    // from them. Members are destroyed in reverse, so the peers let go of their connections while
    // the pairs still exist. What b2 writes is read at onward.inB().
    Kiv::NboAttrLog::LoopbackPair pair;
    Kiv::NboAttrLog::LoopbackPair onward;
    Peer a{"a", pair.a(), 0};
    Peer b{"b", pair.b(), 1};
    Peer b2{"b2", onward.a(), 1};
};

// Callers that send a value of fixed size pass variable 0 and the byte count, such as (0, 1) for a
// bool or (0, 4) for a 32-bit number. The defaults, variable 1 and fixed 0, serve the other
// messages.
MsgHeader header(Kiv::AttributeId attr, std::uint8_t variable = 1, std::uint32_t fixed = 0,
                 Kiv::EntityId id = sharedId) {
    return MsgHeader{id, attr, variable, fixed, 0, 0};
}

// A value unlike v, of v's type.
template <class V>
V changed(V const& v) {
    // The result has to differ from v, or the mutator would have nothing to announce and the tests
    // would wait for a message in vain.
    if constexpr (std::is_same_v<V, bool>) {
        return !v;
    } else if constexpr (std::is_enum_v<V>) {
        // Keeps to the numbers 0 and 1: 0 becomes 1 and anything else becomes 0, so two calls in a
        // row, as for the two directions, still give a change each time.
        return static_cast<V>(static_cast<int>(v) == 0 ? 1 : 0);
    } else if constexpr (std::is_same_v<V, Kiv::Name>) {
        return Kiv::Name(v.string() + "x");
    } else if constexpr (std::is_same_v<V, Inventory::PciAddress>) {
        return Inventory::PciAddress(v.domain() + 1, v.bus() + 2, 3, 4);
    } else {
        // The cast brings the sum back to V's width. For an unsigned 8-bit value 250 + 7 = 257
        // wraps to 1, which is still unlike 250.
        return static_cast<V>(v + 7);
    }
}

// The singular values that go as one message: every row but the long
// strings, references and constants.
template <class Row>
constexpr bool isPlainValue() {
    // Known at compile time, so that a test can discard the body for other rows with if constexpr.
    // Code that calls a mutator is then never instantiated for a row that has none.
    return (Row::kind == AttributeKind::value || Row::kind == AttributeKind::parameter) &&
           !std::is_same_v<typename Row::Value, Kiv::String8>;
}

// The typed tests below run once for each entity type in the list; a new type joins by being added
// there, provided AttrLogEntities::make can build it.
template <class T>
struct Mirror : ::testing::Test {};
using Mirrored = ::testing::Types<BridgePort, BridgeConfig, BridgeStatus, PcieSwitchStatus, PcieSwitchConfig>;
TYPED_TEST_SUITE(Mirror, Mirrored);

// Walks the type's attribute rows and changes each plain value first at one end and then at the
// other. Entity eb is bound on both of b's connections, so one change at a must show up in eb and
// also as a frame on the onward pair.
TYPED_TEST(Mirror, EveryValueReachesThePeerWithNoEchoAndGoesOnwardsOnItsOtherConnection) {
    using T = TypeParam;
    Peers p;
    auto const ea = AttrLogEntities::make<T>();
    auto const eb = AttrLogEntities::make<T>();
    auto const saA = p.a.bind(ea);
    auto const saB = p.b.bind(eb);
    auto const saB2 = p.b2.bind(eb);
    unsigned rows = 0;
    forEachAttribute<T>([&](auto const& row) {
        using Row = std::remove_cvref_t<decltype(row)>;
        if constexpr (isPlainValue<Row>()) {
            // Counts the rows really exercised, for the check after the loop.
            ++rows;
            // Each direction in turn: a to b, then b back to a.
            for (bool const fromA : {true, false}) {
                auto const& from = fromA ? ea : eb;
                auto const& to = fromA ? eb : ea;
                auto const& reader = fromA ? p.b : p.a;
                auto const& sender = fromA ? p.a : p.b;
                ((*from).*row.mutator)(changed(((*from).*row.accessor)()));
                // One change must make exactly one message. Zero would mean that the sender did
                // not write it, and two that it wrote it twice.
                auto const r = reader.dispatch();
                EXPECT_EQ(r.delivered, 1u) << row.name;
                EXPECT_TRUE(r.failures.empty()) << row.name << ": " << (r.failures.empty() ? "" : r.failures[0]);
                EXPECT_TRUE(((*to).*row.accessor)() == ((*from).*row.accessor)()) << row.name;
                // An echo would be written by the reader and wait in the input of the peer that
                // made the change, so that queue has to be empty.
                EXPECT_EQ(sender.in->bytesQueued(), 0u) << row.name << ": the reader echoed";
                // The guard is raised while a value is applied; left set, it would make the next
                // delivery to this state machine fail.
                EXPECT_FALSE((fromA ? saB : saA)->flag(Flag::entityReactorActive));
            }
            // What b applied from a, then b's own change, went onwards on
            // b's other connection.
            auto const frames = Kiv::NboAttrLog::framesRead(p.onward.inB());
            ASSERT_EQ(frames.size(), 2u) << row.name;
            EXPECT_EQ(frames[0].header.attrId, row.id);
            EXPECT_EQ(frames[1].header.attrId, row.id);
        }
    });
    // Without this, a type whose rows were all filtered out would pass with nothing tested.
    EXPECT_GT(rows, 0u);
}

// Applying a value equal to the one held makes no change, so no notification runs that could clear
// the guard along the way. The handler has to clear it itself, and nothing may go out on the
// onward connection.
TYPED_TEST(Mirror, AnUnchangedValueNotifiesNothingAndClearsTheGuard) {
    using T = TypeParam;
    Peers p;
    auto const eb = AttrLogEntities::make<T>();
    auto const saB = p.b.bind(eb);
    auto const saB2 = p.b2.bind(eb);
    forEachAttribute<T>([&](auto const& row) {
        using Row = std::remove_cvref_t<decltype(row)>;
        if constexpr (isPlainValue<Row>()) {
            // The peer sends the value b holds already.
            auto const in = p.pair.messageAToB(header(row.id), [&](auto const& out) {
                attrlog_detail::ValueWire<typename Row::Value>::write(out, ((*eb).*row.accessor)());
            });
            ASSERT_TRUE(in);
            // The handler is called directly, without the demultiplexer, so the test must also end
            // the frame by hand before the next row's message is begun.
            saB->handleAttrDeserialization(row.id, Kiv::StreamAdapter::deserializationDefault, in->payloadSize(),
                                           nullptr);
            in->frameEnd();
            EXPECT_FALSE(saB->flag(Flag::entityReactorActive)) << row.name;
            EXPECT_EQ(p.onward.inB()->bytesQueued(), 0u) << row.name << ": notified";
        }
    });
}

// A BridgePort, a BridgeConfig and a BridgeStatus on b, with a frame maker.
struct ReaderTest : ::testing::Test {
    // Tests that bind further state machines on b use ids other than sharedId, because sa already
    // holds that one there.
    Peers p;
    Kiv::Ptr<BridgeStatus> status = Kiv::newPtr<BridgeStatus>("st");
    Kiv::Ptr<BridgeStatus::KivNboAttrLogSa> sa = p.b.bind(status);

    // Ends the message when the scope is left, also when the handler raises. Tests that expect a
    // failure can therefore send another message straight afterwards.
    struct FrameEnd {
        Kiv::Ptr<Kiv::NboAttrLog::In> in;
        ~FrameEnd() { in->frameEnd(); }
    };
    // Begins a message from a to b and hands it to sa in apply mode.
    template <class Sa, class Write>
    void deliver(Sa const& to, MsgHeader const& h, Write&& write) {
        // The payload is written at a's end and read from b's input. A failed ASSERT here returns
        // from deliver alone, and the calling test carries on.
        auto const in = p.pair.messageAToB(h, write);
        ASSERT_TRUE(in);
        FrameEnd const end{in};
        to->handleAttrDeserialization(h.attrId, Kiv::StreamAdapter::deserializationDefault, in->payloadSize(),
                                      nullptr);
    }
    // The same message consumed in explicit mode; returns the bytes left.
    template <class Sa, class Write>
    std::uint32_t explicitly(Sa const& to, MsgHeader const& h, Write&& write) {
        auto const in = p.pair.messageAToB(h, write);
        // ASSERT cannot be used in a function that returns a value, so a missing message gives
        // ~0u, which matches none of the byte counts the tests expect.
        if (!in) return ~0u;
        FrameEnd const end{in};
        to->handleAttrDeserialization(h.attrId, Kiv::StreamAdapter::deserializationDefault, in->payloadSize(), in);
        // The count is taken before end is destroyed, so it shows what the handler itself left
        // unread.
        return in->bytesAvailable();
    }
    static std::string failure(std::function<void()> const& f) { return AttrLogEntities::failure(f); }
};

// Setting the flag by hand stands in for a delivery in progress. The refused call must leave the
// flag alone, since it belongs to the outer delivery, and must not touch link.
TEST_F(ReaderTest, ASecondDeliveryWhileTheFlagIsSetIsRefusedAndTheFlagKept) {
    sa->flagIs(Flag::entityReactorActive, true);
    auto const what = failure([&] { deliver(sa, header(0x103, 0, 1), [](auto const& out) { out << true; }); });
    EXPECT_EQ(what, "entity reactor is already active");
    EXPECT_TRUE(sa->flag(Flag::entityReactorActive));
    EXPECT_FALSE(status->link());
}

TEST_F(ReaderTest, ADeliveryFromInsideANotificationOfTheFirstIsRefused) {
    // Another notifiee of the entity, which the adapter precedes, delivers a
    // second message while the first is being applied (as a port's notifiee
    // would during upstreamPortIs).
    struct Nested : BridgeStatus::Notifiee {
        std::function<void()> during;
        void onLink() override { during(); }
    };
    auto const nested = Kiv::newPtr<Nested>();
    std::string what;
    nested->during = [&] {
        // The writer cleared the flag; the frame of the first still owns it.
        sa->flagIs(Flag::entityReactorActive, true);
        // No second message is begun for this call: the refusal has to come before anything is
        // read, so the length of 1 is never used.
        what = failure([&] {
            sa->handleAttrDeserialization(0x105, Kiv::StreamAdapter::deserializationDefault, 1, nullptr);
        });
    };
    nested->isRegisteredNotifieeIs(true);
    nested->notifierIs(Kiv::Ptr<Kiv::PtrInterface const>(status.ptr()));
    deliver(sa, header(0x103, 0, 1), [](auto const& out) { out << true; });
    EXPECT_EQ(what, "entity reactor is already active");
    // The refusal of the inner call does not disturb the outer one, which still applies link and
    // clears the flag on its way out.
    EXPECT_TRUE(status->link());
    EXPECT_FALSE(sa->flag(Flag::entityReactorActive));
    // The callback refers to locals of this test, so the notifiee is detached before they go out
    // of scope, while status lives on in the fixture.
    nested->notifierIs(nullptr);
}

// A runtime policy with two separate permissions, both refused at first. The test switches on one
// at a time to show that either is enough to let a write through a read-only proxy.
struct ReadOnly : Kiv::Testing::AttrLogPolicy {
    bool remoteOk = false;
    bool writable = false;
    bool readOnlyRemoteOk(Kiv::StreamAdapter const&, Kiv::AttributeId) override { return remoteOk; }
    bool convertedToWritable(Kiv::StreamAdapter const&, bool) override { return writable; }
};

TEST_F(ReaderTest, AReadOnlyProxyRefusesUnlessTheRuntimeAllows) {
    ReadOnly policy;
    Kiv::Testing::AttrLogPolicyScope const scope(policy);
    sa->flagIs(Flag::readOnlyProxy, true);
    // An attribute, the sync mode message 0x87 and the id 0x200 must all be refused with the same
    // text, so the check has to come before the handler tells ids apart.
    for (Kiv::AttributeId const id : {0x103, 0x87, 0x200}) {
        auto const what = failure([&] { deliver(sa, header(id, 0, 4), [](auto const& out) { out << 1u; }); });
        EXPECT_EQ(what, std::string("write-update from readonly proxy: ") + status->fullName().charPtr() +
                            " peerName: a");
        EXPECT_FALSE(status->link());
        EXPECT_FALSE(sa->flag(Flag::entityReactorActive));
    }
    policy.remoteOk = true;
    deliver(sa, header(0x103, 0, 1), [](auto const& out) { out << true; });
    EXPECT_TRUE(status->link());
    // With the first permission withdrawn, the second has to carry the write alone. Sending false
    // after the true above makes the new value visible.
    policy.remoteOk = false;
    policy.writable = true;
    deliver(sa, header(0x103, 0, 1), [](auto const& out) { out << false; });
    EXPECT_FALSE(status->link());
}

// Entity ids are filed on b's demultiplexer in advance, one for an entity of the wrong type and
// one for a proper device. The message then carries just the 64-bit id, and the reader must look
// it up, check the type and tell the channel entry before it changes pciDevice.
TEST_F(ReaderTest, TheEntityReferenceIsCheckedForItsTypeAndItsEntityInBothModes) {
    auto const entry = Kiv::newPtr<Kiv::MsgChannel::Constrainer::KivEntry>();
    auto const other = Kiv::newPtr<BridgeStatus>("other");
    auto const device = Kiv::newPtr<Hardware::PciDeviceConfig>("dev");
    auto const st = Kiv::newPtr<BridgeStatus>("st2");
    auto const sa2 = p.b.bind(st, on, Kiv::EntityIds::unifiedId(1, 0x41), entry.ptr());
    Kiv::EntityId const wrongId = Kiv::EntityIds::connectionId(0, 0x50);
    Kiv::EntityId const deviceId = Kiv::EntityIds::connectionId(0, 0x51);
    p.b.demux->referenceIdIs(other.ptr(), wrongId);
    p.b.demux->referenceIdIs(device.ptr(), deviceId);
    auto const h = header(0x106, 1, 0, sa2->entityId());
    auto const ref = [](Kiv::EntityId id) { return [id](auto const& out) { out << static_cast<unsigned long long>(id.value()); }; };
    // Wrong type: refused before any change, the entry untouched.
    EXPECT_EQ(failure([&] { deliver(sa2, h, ref(wrongId)); }), "Entity is the wrong type");
    EXPECT_EQ(failure([&] { explicitly(sa2, h, ref(wrongId)); }), "Entity is the wrong type");
    // The entry still being idle shows that the type check precedes the step that moves the entry
    // to modeReferenceApplied.
    EXPECT_EQ(entry->mode(), Kiv::MsgChannel::modeIdle);
    EXPECT_FALSE(st->pciDevice());
    // A good one: the entry in mode 1, then the reference applied.
    deliver(sa2, h, ref(deviceId));
    EXPECT_EQ(st->pciDevice(), device);
    EXPECT_EQ(entry->mode(), Kiv::MsgChannel::modeReferenceApplied);
    // Back to idle, so that the refusals that follow can be seen to leave the entry untouched.
    entry->modeIs(Kiv::MsgChannel::modeIdle);
    // An id that names nothing on the connection: refused, the value kept.
    Kiv::EntityId const unknownId = Kiv::EntityIds::connectionId(0, 0x52);
    std::string const unknown =
        Kiv::format("Entity id 0x%llx names no entity on this connection", static_cast<unsigned long long>(unknownId.value()))
            .charPtr();
    EXPECT_EQ(failure([&] { deliver(sa2, h, ref(unknownId)); }), unknown);
    EXPECT_EQ(failure([&] { explicitly(sa2, h, ref(unknownId)); }), unknown);
    EXPECT_EQ(st->pciDevice(), device);
    EXPECT_EQ(entry->mode(), Kiv::MsgChannel::modeIdle);
    EXPECT_FALSE(sa2->flag(Flag::entityReactorActive));
    // 0 is null.
    deliver(sa2, h, ref(Kiv::EntityId()));
    EXPECT_FALSE(st->pciDevice());
    EXPECT_EQ(entry->mode(), Kiv::MsgChannel::modeReferenceApplied);
    st->pciDeviceIs(nullptr);
    sa2->doRemountSelf(nullptr);
}

// Explicit consumption has to use up the payload without storing it. Some ids are simply read and
// dropped, while 0x108 also runs a handler that answers with the entity's current value.
TEST_F(ReaderTest, ExplicitModeRunsTheHandlerAndLeavesTheEntity) {
    // The trailing nines differ from the 3 that is sent, so a value applied by mistake would show
    // in serDesDriveLevel.
    auto const port = Kiv::newPtr<BridgePort>("p", 1, 2, 4, 9, 9, 9);
    auto const portSa = p.b.bind(port, on, Kiv::EntityIds::unifiedId(1, 0x42));
    auto const u8 = [](auto const& out) { out << static_cast<unsigned char>(3); };
    for (Kiv::AttributeId const id : {0x105, 0x106, 0x107}) {
        EXPECT_EQ(explicitly(portSa, header(id, 0, 1, portSa->entityId()), u8), 0u);
    }
    // Read and dropped, no handler: nothing goes out.
    EXPECT_EQ(p.pair.inA()->bytesQueued(), 0u);
    EXPECT_EQ(port->serDesDriveLevel(), 9);
    // 0x108 runs the handler, which sends the port's own value.
    port->upstreamBridgeIs("mine");
    // Setting the name has itself queued a frame for a. It is read and thrown away here, so that
    // the single frame found later can only be the handler's answer.
    Kiv::NboAttrLog::framesRead(p.pair.inA());
    EXPECT_EQ(explicitly(portSa, header(0x108, 1, 0, portSa->entityId()),
                         [](auto const& out) { out << Kiv::String8("theirs"); }),
              0u);
    EXPECT_EQ(port->upstreamBridge(), Kiv::Name("mine"));
    auto const frames = Kiv::NboAttrLog::framesRead(p.pair.inA());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].header.attrId, 0x108);
    portSa->doRemountSelf(nullptr);
}

// Sends each id a two-byte payload of 7 and looks for the base handler in the call record. The
// port keeps its id of 1, so a constant is not overwritten by a message.
TEST_F(ReaderTest, ConstantsAndIdsWithoutARowGoToTheBaseHandler) {
    Kiv::Testing::attrLogCallRecordingIs(true);
    auto const port = Kiv::newPtr<BridgePort>("p", 1, 2, 4, 0, 0, 0);
    auto const portSa = p.b.bind(port, on, Kiv::EntityIds::unifiedId(1, 0x43));
    for (Kiv::AttributeId const id : {0x102, 0x103, 0x104, 0x90, -0x90, -0x105}) {
        // Cleared for each id, otherwise the call made for the first id would satisfy the check
        // for all the others.
        Kiv::Testing::attrLogCallRecordClear();
        deliver(portSa, header(id, 0, 2, portSa->entityId()), [](auto const& out) { out << std::uint16_t{7}; });
        auto const calls = Kiv::Testing::attrLogCallRecord();
        // rfind with position 0 can match at the start alone, so this asks whether the recorded
        // line begins with the handler's name.
        bool const base = std::find_if(calls.begin(), calls.end(), [](std::string const& c) {
                              return c.rfind("doBaseKivNboAttrLogSaMsg", 0) == 0;
                          }) != calls.end();
        EXPECT_TRUE(base) << std::hex << id;
    }
    // The recording is set through a free function and not through the fixture, so it has to be
    // switched off again by hand.
    Kiv::Testing::attrLogCallRecordingIs(false);
    EXPECT_EQ(port->id(), 1);
    portSa->doRemountSelf(nullptr);
}

}  // namespace

namespace {

// A PcieSwitchConfig on b with a message-channel entry.
struct SwitchReader : ReaderTest {
    // entry and sw must stay declared before swSa, whose initialiser uses both.
    Kiv::Ptr<Kiv::MsgChannel::Constrainer::KivEntry> entry = Kiv::newPtr<Kiv::MsgChannel::Constrainer::KivEntry>();
    Kiv::Ptr<PcieSwitchConfig> sw = Kiv::newPtr<PcieSwitchConfig>("sw", nullptr, false);
    Kiv::Ptr<PcieSwitchConfig::KivNboAttrLogSa> swSa =
        p.b.bind(sw, on, Kiv::EntityIds::unifiedId(1, 0x44), entry.ptr());
    // Takes the state machine down while the entry, the entity and the peers still exist.
    ~SwitchReader() override { swSa->doRemountSelf(nullptr); }

    MsgHeader h(Kiv::AttributeId id) const { return header(id, 1, 0, swSa->entityId()); }
    // The record of a half-received value is kept by entity id, not by attribute. One entity can
    // thus have one parked value at a time, and the result is null when there is none.
    Kiv::Ptr<Kiv::NboAttrLog::FlowIn> record() const { return p.b.demux->flowIn(swSa->entityId()); }
    // cardName's first piece of four, its run going on from cardRun.
    Kiv::String8 const card{"abcdefgh"};
    // Must follow card, which it walks over. It keeps its position between messages: with pieces
    // of four the first message carries "abcd" and the next "efgh".
    Kiv::String8::IteratorConst cardRun{card};
    void firstCardPiece() {
        // The piece size stays set on a's output, so nextCardPiece is cut to four bytes as well.
        p.pair.outA()->pieceSizeIs(4);
        nextCardPiece();
    }
    // cardName's next piece, from where cardRun stopped.
    void nextCardPiece() {
        deliver(swSa, h(0x109), [&](auto const& out) { out << cardRun; });
    }
    // Whether cardName's record is parked, waiting for its next piece.
    bool cardParked() const { return record() && record()->aid() == 0x109; }
    // The value in pieces of pieceSize bytes, one message each, with check()
    // after each but the last.
    void sendPieces(Kiv::AttributeId id, char const* value, std::uint32_t pieceSize,
                    std::function<void()> const& check = [] {}) {
        p.pair.outA()->pieceSizeIs(pieceSize);
        Kiv::String8 const text(value);
        Kiv::String8::IteratorConst run(text);
        // The loop sends before it tests, so even an empty value makes one message. For
        // "abcdefghij" in pieces of 4 it sends "abcd", "efgh" and "ij", and check runs after the
        // first two.
        do {
            deliver(swSa, h(id), [&](auto const& out) { out << run; });
            if (!run.eot()) check();
        } while (!run.eot());
    }
};

// A number the enum does not know, here 7, is kept as it came and adds one to the demultiplexer's
// count. The known number 2 is stored without moving the count.
TEST_F(SwitchReader, AnUnknownEnumNumberIsCountedAndStoredRaw) {
    unsigned const before = p.b.demux->unknownEnums();
    deliver(swSa, h(0x108), [](auto const& out) { out << 7u; });
    EXPECT_EQ(static_cast<int>(sw->switchLocation()), 7);
    EXPECT_EQ(p.b.demux->unknownEnums(), before + 1);
    deliver(swSa, h(0x108), [](auto const& out) { out << 2u; });
    EXPECT_EQ(sw->switchLocation(), plxOnLinecard);
    EXPECT_EQ(p.b.demux->unknownEnums(), before + 1);
}

TEST_F(SwitchReader, ExplicitModeOnTheLongStringsReadsNothingAndRunsTheHandler) {
    // Static so that the probe can reach it without a capture; it is cleared first because its
    // contents outlive one run of the test.
    static std::vector<Kiv::AttributeId> reached;
    reached.clear();
    Testing::writerProbeIs([](Kiv::Entity::KivNboAttrLogSa const&, Kiv::AttributeId id) { reached.push_back(id); });
    for (Kiv::AttributeId const id : {0x106, 0x109}) {
        entry->modeIs(Kiv::MsgChannel::modeIdle);
        // The payload of "abc" is 7 bytes, three of text and four more, so 7 left over means that
        // nothing was read. The next message is still found because frameEnd closes this one.
        EXPECT_EQ(explicitly(swSa, h(id), [](auto const& out) { out << Kiv::String8("abc"); }), 7u);
        EXPECT_EQ(entry->mode(), Kiv::MsgChannel::modeReferenceApplied);
    }
    Testing::writerProbeIs(nullptr);
    EXPECT_EQ(reached, (std::vector<Kiv::AttributeId>{0x106, 0x109}));
    EXPECT_EQ(sw->cardName(), Kiv::String8());
    // A value consumed in explicit mode: the handler, the entity unchanged.
    EXPECT_EQ(explicitly(swSa, h(0x10b), [&](auto const& out) { out << !sw->configReady(); }), 0u);
    EXPECT_FALSE(sw->configReady());
}

TEST_F(SwitchReader, StatusIsSkippedByItsLengthAndAnOverLongLengthRefused) {
    for (bool const apply : {true, false}) {
        auto const in = p.pair.messageAToB(h(0x103), [](auto const& out) {
            for (unsigned i = 0; i < 12; ++i) out << static_cast<unsigned char>(i);
        });
        ASSERT_TRUE(in);
        FrameEnd const end{in};
        // The length argument decides how far to skip, not the size of the message: 12 bytes were
        // written and 9 are skipped, which leaves 3 in both modes.
        swSa->handleAttrDeserialization(0x103, Kiv::StreamAdapter::deserializationDefault, 9,
                                        apply ? nullptr : in);
        EXPECT_EQ(in->bytesAvailable(), 3u);
    }
    // A length past the message: refused, nothing read.
    for (Kiv::AttributeId const id : {0x103, 0x109}) {
        auto const in = p.pair.messageAToB(h(id), [](auto const& out) { out << Kiv::String8("ab"); });
        ASSERT_TRUE(in);
        FrameEnd const end{in};
        auto const what = failure([&] {
            // One byte more than the message holds is enough to be refused. The check must precede
            // reading, since the whole payload is expected to be available afterwards.
            swSa->handleAttrDeserialization(id, Kiv::StreamAdapter::deserializationDefault, in->payloadSize() + 1,
                                            nullptr);
        });
        EXPECT_NE(what.find("past the end of the message"), std::string::npos) << what;
        EXPECT_EQ(in->bytesAvailable(), in->payloadSize());
        EXPECT_FALSE(swSa->flag(Flag::entityReactorActive));
    }
    EXPECT_EQ(sw->cardName(), Kiv::String8());
}

// The entity must not see a partial text: cardName stays empty until the last piece is in, and
// then changes once to the whole value. Ten bytes in pieces of 4 give two parked states before the
// final "ij".
TEST_F(SwitchReader, ALongStringInPiecesParksUnderItsIdUntilTheLast) {
    unsigned pieces = 0;
    sendPieces(0x109, "abcdefghij", 4, [&] {
        ++pieces;
        auto const r = record();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->aid(), 0x109);
        EXPECT_EQ(sw->cardName(), Kiv::String8());
    });
    EXPECT_EQ(pieces, 2u);
    EXPECT_EQ(sw->cardName(), Kiv::String8("abcdefghij"));
    EXPECT_FALSE(record());
    EXPECT_EQ(entry->mode(), Kiv::MsgChannel::modeReferenceApplied);
    // One message: no record ever.
    sendPieces(0x106, "whole", 64, [] { ADD_FAILURE() << "not one message"; });
    EXPECT_EQ(sw->upstreamBridge(), Kiv::String8("whole"));
    EXPECT_FALSE(record());
    // Length 0: the empty value.
    deliver(swSa, h(0x109), [](auto const&) {});
    EXPECT_EQ(sw->cardName(), Kiv::String8());
    EXPECT_EQ(p.b.demux->flowInCount(), 0u);
}

// A message of length 0 carries no piece: while a value is parked it reads
// nothing and changes nothing, whichever text it is of.
TEST_F(SwitchReader, AnEmptyMessageWhileAValueIsParkedChangesNothing) {
    // Both texts get a value first, because an empty message taken for an empty string would
    // otherwise change nothing that could be seen.
    sendPieces(0x109, "old", 64);
    sendPieces(0x106, "up", 64);
    firstCardPiece();
    for (Kiv::AttributeId const id : {0x109, 0x106}) {
        deliver(swSa, h(id), [](auto const&) {});
        EXPECT_EQ(sw->cardName(), Kiv::String8("old")) << std::hex << id;
        EXPECT_EQ(sw->upstreamBridge(), Kiv::String8("up")) << std::hex << id;
        EXPECT_TRUE(cardParked()) << std::hex << id;
    }
    // The parked value goes on where it stopped.
    nextCardPiece();
    EXPECT_EQ(sw->cardName(), card);
    EXPECT_FALSE(record());
}

// Follows one parked value through three intrusions: a later piece of another text, a first piece
// of another text, and its own rest arriving after the record has gone.
TEST_F(SwitchReader, PiecesOfTwoStringsAreNeverJoined) {
    firstCardPiece();
    ASSERT_TRUE(record());
    // A continuing piece of another value: dropped, the parked one kept.
    Kiv::String8 const other("ABCDEFGH");
    // Starting at offset 4 makes this "EFGH", a piece that can only continue a value and cannot
    // begin one.
    Kiv::String8::IteratorConst otherRun(other, 4);
    deliver(swSa, h(0x106), [&](auto const& out) { out << otherRun; });
    EXPECT_EQ(sw->upstreamBridge(), Kiv::Name());
    EXPECT_TRUE(cardParked());
    // A first piece of another value starts it afresh and frees the parked.
    Kiv::String8 const up("xy");
    Kiv::String8::IteratorConst upRun(up);
    // "xy" fits into one piece of four, so this first piece is also the last: it is applied at
    // once and leaves no record of its own.
    deliver(swSa, h(0x106), [&](auto const& out) { out << upRun; });
    EXPECT_EQ(sw->upstreamBridge(), Kiv::Name("xy"));
    EXPECT_FALSE(record());
    // cardName's rest alone is dropped too: nothing parked to continue.
    EXPECT_NE(failure([&] { nextCardPiece(); }), "");
    EXPECT_EQ(sw->cardName(), Kiv::String8());
    EXPECT_FALSE(record());
}

// An offset of 0 normally starts a value afresh and frees the parked one. The piece therefore has
// to be read and checked in full before the record is touched, or a broken message would cost the
// value already half received.
TEST_F(SwitchReader, AMalformedPieceLeavesTheParkedValueAsItWas) {
    firstCardPiece();
    ASSERT_TRUE(record());
    // Pieces cut short after an offset of 0: refused, whichever text they
    // are of.
    std::function<void(Kiv::Ptr<Kiv::NboAttrLog::Out> const&)> const malformed[] = {
        [](auto const& out) { out << 0u; },
        [](auto const& out) { out << 0u << 8u << static_cast<unsigned char>(4); },
        [](auto const& out) { out << 0u << 8u << 4u << static_cast<unsigned char>('x'); },
    };
    for (Kiv::AttributeId const id : {0x106, 0x109}) {
        for (auto const& write : malformed) {
            EXPECT_NE(failure([&] { deliver(swSa, h(id), write); }), "") << std::hex << id;
            EXPECT_TRUE(cardParked()) << std::hex << id;
        }
    }
    // The parked value goes on where it stopped.
    nextCardPiece();
    EXPECT_EQ(sw->cardName(), card);
    EXPECT_FALSE(record());
    // A continuation with nothing parked leaves no record behind it either.
    Kiv::Ptr<Kiv::NboAttrLog::FlowIn> const made = p.b.demux->flowInIs(swSa->entityId());
    Kiv::String8 const other("ABCDEFGH");
    Kiv::String8::IteratorConst otherRest(other, 4);
    EXPECT_NE(failure([&] { deliver(swSa, h(0x106), [&](auto const& out) { out << otherRest; }); }), "");
    EXPECT_FALSE(made->iter());
    EXPECT_EQ(made->aid(), 0);
    p.b.demux->flowInDel(swSa->entityId());
}

// A state machine that notes the propagating flag at each syncModeIs.
struct Watching : BridgeStatus::KivNboAttrLogSa {
    using KivNboAttrLogSa::KivNboAttrLogSa;
    std::vector<bool> seen;
    void syncModeIs(SyncMode m) override {
        // Noted before the base class runs, so it shows the flag as it was when the call arrived.
        seen.push_back(flag(Kiv::StreamAdapterFlag::syncModePropagating));
        KivNboAttrLogSa::syncModeIs(m);
    }
};

struct SyncMode : ReaderTest {
    Kiv::Ptr<Kiv::MsgChannel::Constrainer::KivEntry> entry = Kiv::newPtr<Kiv::MsgChannel::Constrainer::KivEntry>();
    Kiv::Ptr<BridgeStatus> st = Kiv::newPtr<BridgeStatus>("synced");
    Kiv::Ptr<BridgeStatus> elsewhere = Kiv::newPtr<BridgeStatus>("elsewhere");
    std::vector<Kiv::Ptr<Watching>> watching;

    // The reader on b, the same entity on b2, another under the same id on a.
    Kiv::Ptr<Watching> watch(Peer const& peer, Kiv::Ptr<BridgeStatus> const& e, Kiv::EntityId id,
                             Kiv::PtrInterface* ent = nullptr) {
        // Constructed directly and not through Peer::bind, which would have the entity make its
        // ordinary state machine instead of a Watching.
        auto const w = Kiv::newPtr<Watching>(Bits(on), e, 1, peer.out, ent);
        w->doEntityIdIs(id, peer.demux, true);
        // Kept so that the destructor, or the test between two passes, can take down all state
        // machines made here.
        watching.push_back(w);
        return w;
    }
    ~SyncMode() override {
        for (auto const& w : watching) w->doRemountSelf(nullptr);
    }
    void syncMessage(Kiv::Ptr<Watching> const& reader, std::uint32_t mode) {
        deliver(reader, header(0x87, 0, 4, reader->entityId()), [mode](auto const& out) { out << mode; });
    }
};

// Runs the same message under a unified id and under an id of one connection. Under the first,
// both state machines of st are called once with the propagating flag set; under the second, none
// is called. The channel entry reaches modeSynced either way.
TEST_F(SyncMode, AnOddIdReachesEveryStateMachineOfTheEntityUnderIt) {
    for (bool const odd : {true, false}) {
        // b and b2 take ids of end 0.
        Kiv::EntityId const id = odd ? Kiv::EntityIds::unifiedId(1, 0x60) : Kiv::EntityIds::connectionId(0, 0x60);
        auto const reader = watch(p.b, st, id, entry.ptr());
        auto const other = watch(p.b2, st, id);
        // The stranger must stay untouched for a different reason in each pass: first it has the
        // same id but belongs to another entity, then it has another id on b2.
        auto const stranger = watch(odd ? p.a : p.b2, elsewhere, odd ? id : Kiv::EntityIds::connectionId(0, 0x61));
        entry->modeIs(Kiv::MsgChannel::modeIdle);
        syncMessage(reader, 2);
        std::vector<bool> const expected = odd ? std::vector<bool>{true} : std::vector<bool>{};
        EXPECT_EQ(reader->seen, expected);
        EXPECT_EQ(other->seen, expected);
        EXPECT_TRUE(stranger->seen.empty());
        for (auto const& w : watching) EXPECT_FALSE(w->flag(Flag::syncModePropagating));
        EXPECT_EQ(entry->mode(), Kiv::MsgChannel::modeSynced);
        // Taken down here and not just in the destructor, so that the second pass binds st afresh
        // on b and b2.
        for (auto const& w : watching) w->doRemountSelf(nullptr);
        watching.clear();
    }
}

// Mode 3 is refused before it is passed on: no state machine records a call and the entry stays
// idle.
TEST_F(SyncMode, AnInvalidModeRaisesBeforeAnyStateMachine) {
    auto const reader = watch(p.b, st, Kiv::EntityIds::unifiedId(1, 0x61), entry.ptr());
    EXPECT_NE(failure([&] { syncMessage(reader, 3); }), "");
    EXPECT_TRUE(reader->seen.empty());
    EXPECT_EQ(entry->mode(), Kiv::MsgChannel::modeIdle);
}

struct TestDir : Kiv::Dir {
    using Dir::Dir;
};

// The reader looks at the entity's parent when mode 1 arrives, and if that is a Kiv::Dir it sets
// the sync state of the entity's entry there to 3.
TEST_F(SyncMode, ModeOneHandsADirectoryParentsEntryThree) {
    auto const dir = Kiv::newPtr<TestDir>("dir");
    st->parentIs(dir);
    auto const filed = dir->entryIs(st);
    auto const reader = watch(p.b, st, Kiv::EntityIds::connectionId(0, 0x62));
    syncMessage(reader, 1);
    EXPECT_EQ(filed->syncState(), 3u);
    EXPECT_FALSE(reader->flag(Flag::entityReactorActive));
    // Under a model directory (not a Kiv::Dir) no entry is called.
    auto const statusDir = Kiv::newPtr<PcieSwitchStatusDir>("sd");
    // Reset so that a call would show as 3 again. The entry remains filed in dir although the
    // parent changes, which proves that the parent is what the reader follows.
    filed->syncStateIs(0);
    st->parentIs(statusDir);
    syncMessage(reader, 1);
    EXPECT_EQ(filed->syncState(), 0u);
    st->parentIs(nullptr);
    dir->entryDel(st->name());
}

}  // namespace

namespace {

// An envelope: idListEnd, payloadEnd, candidates, then the given tail.
struct Envelope {
    // Both ends count from the start of the payload. The two 16-bit numbers take 4 bytes and each
    // candidate takes 4 more, so the list ends at 4 with none, at 12 with two and at 16 with
    // three. A payloadEnd of 0 is accepted as no end given.
    std::uint16_t idListEnd;
    std::uint16_t payloadEnd;
    std::vector<int> candidates;
    unsigned tail;  // bytes after the list
};

std::string baseCall() {
    for (auto const& line : Kiv::Testing::attrLogCallRecord()) {
        // Cuts the recorded line before " len", so callers compare the handler and the id without
        // the message length.
        if (line.rfind("doBaseKivNboAttrLogSaMsg", 0) == 0) return line.substr(0, line.find(" len"));
    }
    return "none";
}

TEST_F(SwitchReader, AnEnvelopeTakesTheFirstCandidateOfTheSetOrGoesToTheBaseHandler) {
    struct Case {
        Kiv::AttributeId id;
        Envelope e;
        char const* base;
    };
    // In the second case 0x106 is passed over and -0x105 is taken, with four zero bytes as an
    // empty name. In the third, -0x104 stands before -0x105 and wins, so a single byte of tail is
    // enough. Where no candidate fits, or there is none, the base handler gets the envelope's own
    // id.
    Case const cases[] = {
        {0x90, {12, 0, {0x107, 0x10b}, 4}, "doBaseKivNboAttrLogSaMsg 0x90"},
        // Taken and read as the deletion: an empty name, a pin id.
        {-0x90, {12, 0, {0x106, -0x105}, 4}, "none"},
        {-0x90, {16, 0, {0x1ff, -0x104, -0x105}, 1}, "none"},
        {0x90, {4, 0, {}, 4}, "doBaseKivNboAttrLogSaMsg 0x90"},
    };
    Kiv::Testing::attrLogCallRecordingIs(true);
    for (auto const& c : cases) {
        Kiv::Testing::attrLogCallRecordClear();
        deliver(swSa, h(c.id), [&](auto const& out) {
            out << c.e.idListEnd << c.e.payloadEnd;
            for (int const id : c.e.candidates) out << id;
            for (unsigned i = 0; i < c.e.tail; ++i) out << static_cast<unsigned char>(0);
        });
        EXPECT_EQ(baseCall(), c.base) << std::hex << c.id;
    }
    Kiv::Testing::attrLogCallRecordingIs(false);
}

TEST_F(SwitchReader, AMalformedEnvelopeIsRefusedBeforeAnything) {
    // The list starts at 4, so an end of 6 falls in the middle of the first candidate. The third
    // message is 4 + 4 + 8 = 16 bytes long, short of 40, and the last is 4 + 8 + 8 = 20, short of
    // 60. An element end of 8 lies before the list's end at 12.
    Envelope const cases[] = {
        {3, 0, {}, 8},             // before the list's start
        {6, 0, {0x107}, 8},        // off a candidate boundary
        {40, 0, {0x107}, 8},       // past the message
        {12, 8, {0x107, 0x10b}, 8},  // element ends inside the ids
        {12, 60, {0x107, 0x10b}, 8}, // element ends past the message
    };
    Kiv::Testing::attrLogCallRecordingIs(true);
    for (auto const& e : cases) {
        Kiv::Testing::attrLogCallRecordClear();
        auto const what = failure([&] {
            deliver(swSa, h(0x90), [&](auto const& out) {
                out << e.idListEnd << e.payloadEnd;
                for (int const id : e.candidates) out << id;
                for (unsigned i = 0; i < e.tail; ++i) out << static_cast<unsigned char>(0);
            });
        });
        EXPECT_NE(what.find("malformed envelope"), std::string::npos) << e.idListEnd << " " << e.payloadEnd;
        // No base call and a clear guard show that the refusal leaves the state machine ready for
        // the next message.
        EXPECT_EQ(baseCall(), "none");
        EXPECT_FALSE(swSa->flag(Flag::entityReactorActive));
    }
    Kiv::Testing::attrLogCallRecordingIs(false);
}

TEST_F(SwitchReader, TheSkipToTheEnvelopeEndOnlyMovesForward) {
    auto const in = p.pair.messageAToB(h(0x104), [](auto const& out) {
        for (unsigned i = 0; i < 16; ++i) out << static_cast<unsigned char>(i);
    });
    ASSERT_TRUE(in);
    FrameEnd const end{in};
    // Filled by position, so the order of ReadContext's fields matters here. The envelope end is
    // the final 12 in a payload of 16 bytes, and consumed() counts from the bytes available now.
    reader_detail::ReadContext c{*swSa, 0x104, 16, in, true, nullptr, nullptr, in->bytesAvailable(), 12};
    // Moves to 4, so the first skip has 8 bytes to pass over before it reaches 12.
    in->nextU32();
    reader_detail::skipToEnvelopeEnd(c);
    EXPECT_EQ(c.consumed(), 12u);
    reader_detail::skipToEnvelopeEnd(c);  // at the end: nothing moves
    EXPECT_EQ(c.consumed(), 12u);
    // Two bytes past the end, at 14. A skip would now have to go back, so it raises and leaves the
    // position where it was.
    in->nextU16();
    EXPECT_NE(failure([&] { reader_detail::skipToEnvelopeEnd(c); }), "");
    EXPECT_EQ(c.consumed(), 14u);
}

}  // namespace
