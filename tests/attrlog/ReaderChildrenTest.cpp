// The reader's creation records, element messages, deletions and sized
// envelopes, one peer receiving what the other's bytes say.
#include "attrlog/Reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Kiv/Demuxer.h"
#include "attrlog/StateMachines.h"
#include "attrlog/Testing.h"
#include "model/Model.h"
#include "neighbours/Smbus.h"
#include "runtime/AttrLogDispatch.h"
#include "runtime/AttrLogTesting.h"
#include "runtime/Loopback.h"
#include "runtime/Testing.h"
#include "tests/attrlog/Entities.h"
#include "tests/runtime/AttrLogFixture.h"
#include "tests/support/RecordingReactor.h"

namespace {

using namespace Hardware::PcieSwitch;
using AttrLogEntities::Wire;
using AttrLogEntities::failure;
using Bits = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;
using Bytes = std::vector<unsigned char>;
using Kiv::NboAttrLog::MsgHeader;
using Korrin::Testing::Log;
using Korrin::Testing::RecordingReactor;
namespace Flag = Kiv::StreamAdapterFlag;
namespace Ids = Kiv::EntityIds;

// Both helpers that attach state machines here, Receiver::bind and TwoPeers::mirror, pass this one
// flag set, so a mutation on a bound entity can produce output. That is what gives the checks for
// an absent echo their meaning.
constexpr std::uint32_t on = Flag::sendEnabled;
// The ids the peer's records give: its own end's (0).
constexpr Kiv::EntityId parentId = Ids::connectionId(0, 4);  // {0x10, 0}
constexpr Kiv::EntityId childId = Ids::connectionId(0, 2);   // {8, 0}

// The writers reached, in order (every writer reports to the probe).
std::vector<Kiv::AttributeId>& reached() {
    // A function-local static lets the probe's lambda, which captures nothing, store what it
    // hears. The list therefore outlives each test, and Probe's constructor must empty it first.
    static std::vector<Kiv::AttributeId> ids;
    return ids;
}
struct Probe {
    // Old ids are dropped before the new probe is installed, so a test sees only what was reached
    // during its own Probe's lifetime. Clear the list again by hand after any local setup that
    // also reaches a writer.
    Probe() {
        reached().clear();
        Testing::writerProbeIs([](Kiv::Entity::KivNboAttrLogSa const&, Kiv::AttributeId id) { reached().push_back(id); });
    }
    ~Probe() { Testing::writerProbeIs(nullptr); }
};

// Stands in for the runtime's decision on a present child whose record is equal. False, the
// default, makes the reader confirm the child and run its handler; true makes it replace the child
// with a fresh one.
struct Ephemeral : Kiv::Testing::AttrLogPolicy {
    bool answer = false;
    bool checkEphemeralEntityDeletion(Kiv::NboAttrLog::Demuxer const&, Kiv::Entity*, Kiv::EntityId const&,
                                      bool) override {
        return answer;
    }
};

// Passing 0 as the start position lets rfind match only at the beginning of a call's text, so a
// prefix such as "checkEphemeralEntityDeletion" is found whatever arguments follow it.
bool recorded(std::string const& prefix) {
    auto const calls = Kiv::Testing::attrLogCallRecord();
    return std::any_of(calls.begin(), calls.end(), [&](std::string const& c) { return c.rfind(prefix, 0) == 0; });
}

// The receiving peer: a demultiplexer (end 1) on connection b of a loopback
// pair whose rings start at the given offset; what a's output writes, or the
// bytes put in, reach b's input.
struct Receiver {
    // Declared first and so destroyed last: the demultiplexer and the state machines use this
    // pair's streams and must be gone before it.
    Kiv::NboAttrLog::LoopbackPair pair;
    Kiv::Ptr<Kiv::NboAttrLog::Demuxer> demux = Kiv::newPtr<Kiv::NboAttrLog::Demuxer>(Kiv::Name("b"), 1);
    Kiv::Ptr<Kiv::MsgChannel::Constrainer::KivEntry> entry = Kiv::newPtr<Kiv::MsgChannel::Constrainer::KivEntry>();
    std::vector<Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa>> bound;

    explicit Receiver(std::uint32_t capacity = Kiv::NboAttrLog::LoopbackPair::defaultCapacity,
                      std::uint32_t start = 0)
        : pair(capacity, start) {
        demux->connectionIs(pair.b());
    }
    // The state machines are detached from their entities first, while the demultiplexer still has
    // its connection; only then is the connection released. The members themselves are destroyed
    // after this body.
    ~Receiver() {
        for (auto const& sa : bound) sa->doRemountSelf(nullptr);
        demux->connectionIs(nullptr);
    }

    template <class T>
    Kiv::Entity::KivNboAttrLogSa& bind(Kiv::Ptr<T> const& e, Kiv::EntityId id = parentId) {
        // The state machine writes to outB, so anything it sends back turns up at inA, where a
        // test can look for an echo. It is then filed in the demultiplexer under id as a peer's
        // entity, the last argument being true.
        auto made = e->kivNboAttrLogSaIs(Bits(on), 1, pair.outB(), entry.ptr());
        made->doEntityIdIs(id, demux, true);
        // The destructor needs this hold to detach the state machine, and it also keeps the
        // returned reference valid for the Receiver's whole life.
        bound.push_back(made);
        return *made;
    }
    Kiv::Ptr<Kiv::NboAttrLog::In> in() const { return pair.inB(); }

    // A message from the peer: the header, the payload that write(out)
    // writes.
    template <class Write>
        requires std::is_invocable_v<Write&, Kiv::Ptr<Kiv::NboAttrLog::Out> const&>
    void send(MsgHeader const& h, Write&& write) const {
        // Writing to a's output is what makes the bytes arrive at b's input. The header has to be
        // set before messageBegin, and messageEnd must follow the payload, or deliver would find
        // no complete frame.
        Kiv::Ptr<Kiv::NboAttrLog::Out> const out = pair.outA();
        out->nextHeaderIs(h);
        out << Kiv::Connection::Out::messageBegin;
        write(out);
        out << Kiv::Connection::Out::messageEnd;
    }
    // The constraint on the template keeps a Wire out of it. Without that, a temporary or
    // non-const Wire would match the forwarding reference better than this overload and fail to
    // compile as a callable.
    void send(MsgHeader const& h, Wire const& payload) const {
        send(h, [&](auto const& out) {
            for (unsigned char const b : payload.b) out << b;
        });
    }
    // Hands the next frame to sa, in apply mode or explicitly; the bytes of
    // its payload left unread.
    std::uint32_t deliver(Kiv::Entity::KivNboAttrLogSa& sa, bool apply = true) const {
        // Bypasses the demultiplexer's routing: the frame goes to the sa given, whatever entity id
        // its header carries. Tests that need the routing itself call dispatchAll instead.
        Kiv::Ptr<Kiv::NboAttrLog::In> const input = in();
        if (input->frameBegin() != Kiv::NboAttrLog::In::messageFrame) {
            // The value returned after this failure matches no byte count that a test expects, so
            // a caller comparing the result fails as well.
            ADD_FAILURE() << "no message";
            return ~0u;
        }
        // The frame is closed by a destructor so that a handler that throws still leaves the input
        // at a frame boundary. The tests that send several refused messages through one Receiver
        // depend on this to read the next one.
        struct End {
            Kiv::Ptr<Kiv::NboAttrLog::In> in;
            ~End() { in->frameEnd(); }
        } const end{input};
        // The last argument selects the mode: null applies the message to the entity, while
        // passing the input itself asks for explicit handling, which leaves the entity's
        // collections alone.
        sa.handleAttrDeserialization(input->header().attrId, Kiv::StreamAdapter::deserializationDefault,
                                     input->payloadSize(), apply ? nullptr : input);
        // Evaluated before End's destructor closes the frame, so it counts what the handler left
        // of this payload: 8 when a whole child id is unread, 0 when everything was taken.
        return input->bytesAvailable();
    }
};

// The third and fourth numbers go together. These two helpers give 1 and 0 for payloads of varying
// length; the headers built in place give 0 and the payload's exact size, such as 2 for two single
// bytes or 4 for one u32.
MsgHeader record(Kiv::AttributeId attr) { return MsgHeader{parentId, attr, 1, 0, creationRecordKind, 0}; }
MsgHeader message(Kiv::AttributeId attr) { return MsgHeader{parentId, attr, 1, 0, 0, 0}; }

// The creation record's frame of child under attr, as the writer writes it,
// ending with childId.
template <class C>
auto recordOf(C const& child, bool named = true, Kiv::EntityId id = childId) {
    // The child is captured by reference and must live until the writer has run. A temporary, as
    // in recordOf(*pciHam("n")), is good enough only because send runs within the same full
    // expression.
    return [&child, named, id](auto const& out) {
        // Only a type that has a table takes the named argument; for the others the choice does
        // not exist, and the cast keeps the unused capture from drawing a warning.
        if constexpr (child_detail::HasTable<C>::value) {
            writeCreationBody(out, child, named);
        } else {
            (void)named;
            writeCreationBody(out, child);
        }
        // The id has to come last. The reader consumes the constructor values and, in explicit
        // mode, stops here with these 8 bytes unread.
        out << id;
    };
}

Kiv::Ptr<Fru::PciHam> pciHam(char const* name = "h") {
    // Apart from the name the values are fixed, so two calls with the same name give separate
    // objects with equal records. The tests of confirmation rely on that equality, and those of
    // replacement on a name that differs.
    return Kiv::newPtr<Fru::PciHam>(name, 0x10u, 0x2000u, Kiv::String8("f"), Kiv::Name("dev"), Kiv::String8("dir"),
                                    Inventory::PciAddress(0, 3, 0, 1), Inventory::PciId(0x10b5, 0x8608), true);
}

class ConfigRecorder : public RecordingReactor<BridgeConfig::Notifiee, unsigned char> {
public:
    using RecordingReactor::RecordingReactor;
    void onUpstreamPort(unsigned char id) override { heard("port " + std::to_string(id), id); }
    void onHam() override { heard("ham"); }
    void onNonTransparentHam(Kiv::Name name) override { heard(std::string("ntHam ") + name.string().charPtr()); }
};

// The caller must undo this with notifierIs(nullptr) while the entity and the recorder are both
// alive; each test here does so at its end or in its fixture's destructor.
template <class Reactor, class T>
void listen(Reactor& r, Kiv::Ptr<T> const& e) {
    r.isRegisteredNotifieeIs(true);
    r.notifierIs(Kiv::Ptr<Kiv::PtrInterface const>(e.ptr()));
}

// The documented envelopes, wherever they lie in the ring.
struct Vectors : ::testing::TestWithParam<std::uint32_t> {
    static constexpr std::uint32_t capacity = 128;
    // The order of these members matters: bind uses both the receiver and the config, so sa must
    // be initialized after them, and the probe comes last so that it hears nothing of the setup.
    Receiver r{capacity, GetParam()};
    Kiv::Ptr<BridgeConfig> config = Kiv::newPtr<BridgeConfig>("b", false);
    Kiv::Entity::KivNboAttrLogSa& sa = r.bind(config);
    Probe probe;

    // The bytes go straight into b's input, past the output's own framing, so the reader sees
    // exactly the recorded vector, header included.
    void put(Bytes const& bytes) const { r.in()->bytesEnq(bytes.data(), static_cast<std::uint32_t>(bytes.size())); }
};

TEST_P(Vectors, TheRecordSkipsWhatItDoesNotKnowAndLeavesTheChildIdToItsHandler) {
    put(AttrLogEntities::wireVector("envelope-record"));
    // Explicit mode reads up to the child id and stops, leaving its 8 bytes. The handler for 0x103
    // has run, yet no port was made.
    EXPECT_EQ(r.deliver(sa, false), 8u);
    EXPECT_FALSE(config->upstreamPort(3));
    EXPECT_EQ(reached(), std::vector<Kiv::AttributeId>{0x103});
    put(AttrLogEntities::wireVector("envelope-record"));
    r.deliver(sa);
    auto const port = config->upstreamPort(3);
    ASSERT_TRUE(port);
    // These follow the port id 3 in the record, in order: generation 2, four lanes, drive level 1,
    // de-emphasis 2 and equalization 3. The two bytes 0xaa and 0xbb after them belong to no known
    // field and must not disturb the child id that follows.
    EXPECT_EQ(std::vector<int>({port->generation(), port->numLanes(), port->serDesDriveLevel(), port->txDeEmphasis(),
                                port->rxEqualization()}),
              std::vector<int>({2, 4, 1, 2, 3}));
    // The flag must be down again once the mutator has returned. The malformed cases below make
    // the same check for a refusal that comes before any mutator.
    EXPECT_FALSE(sa.flag(Flag::entityReactorActive));
    EXPECT_EQ(r.entry->mode(), Kiv::MsgChannel::modeReferenceApplied);
}

TEST_P(Vectors, TheDeletionTakesItsCandidateAndSkipsNothing) {
    config->nonTransparentHamIs("h1", 0x10u, 0x2000u, Kiv::String8("f"), Kiv::Name("dev"), Kiv::String8("dir"),
                                Inventory::PciAddress(), Inventory::PciId(), false);
    // Adding the ham locally also reaches the writer for 0x105, which would otherwise be counted
    // as the deletion's.
    reached().clear();
    // The explicit round has to come first because it leaves the ham in place for the second round
    // to delete. Both reach the handler for 0x105 once.
    for (bool const apply : {false, true}) {
        put(AttrLogEntities::wireVector("envelope-deletion"));
        // The two bytes after the key stay unread in both modes. A deletion, unlike a creation
        // record, is not followed by a child id, so nothing requires the reader to move to the
        // element's end.
        EXPECT_EQ(r.deliver(sa, apply), 2u);
        EXPECT_EQ(config->nonTransparentHam("h1") == nullptr, apply);
        EXPECT_EQ(reached(), std::vector<Kiv::AttributeId>{0x105});
        reached().clear();
    }
}

TEST_P(Vectors, AnEnvelopeWithNoKnownCandidateGoesToTheBaseHandlerAsItCame) {
    attrlogtest::CallRecording const recording;
    for (bool const negative : {false, true}) {
        Bytes bytes = AttrLogEntities::wireVector("envelope-unknown");
        // The attribute id's low byte: 0x90, or 0x70 of -0x90.
        if (negative) {
            // With its three high bytes set to 0xff and the low one to 0x70, the big-endian id
            // reads 0xffffff70, which is -0x90 in two's complement.
            std::fill_n(bytes.begin() + 13, 3, 0xff);
            bytes[16] = 0x70;
        }
        for (bool const apply : {false, true}) {
            Kiv::Testing::attrLogCallRecordClear();
            put(bytes);
            r.deliver(sa, apply);
            // The length of 20 shows that the base handler gets the whole payload, envelope
            // offsets and candidates included, and not just the part after the header of the
            // envelope.
            EXPECT_TRUE(recorded(negative ? "doBaseKivNboAttrLogSaMsg 0xffffff70 len 20"
                                          : "doBaseKivNboAttrLogSaMsg 0x90 len 20"));
        }
    }
    EXPECT_TRUE(reached().empty());
}

// The second offset is 128 - 30 = 98. The unknown vector has its attribute id in bytes 13 to 16
// and a 20-byte payload after that, at least 37 bytes in all, so it crosses the ring's end and
// continues at the start.
INSTANTIATE_TEST_SUITE_P(RingOffsets, Vectors, ::testing::Values(0u, Vectors::capacity - 30));

// The envelope-record vector's payload with other offsets.
Wire envelopeRecord(unsigned idListEnd, unsigned payloadEnd, unsigned idBytes = 8) {
    // Offsets count from the payload's start. The candidates 0x1ff, 0x103 and 0x104 fill bytes 4
    // to 15, so a sound list end is 16. The u32 0x2a takes 16 to 19, the record 20 to 25 and two
    // extra bytes 26 and 27, so a sound element end is 28. The child id fills 28 to 35, which
    // makes 36 bytes.
    Wire w;
    w.u16(idListEnd).u16(payloadEnd).u32(0x1ff).u32(0x103).u32(0x104).u32(0x2a);
    w.u8(3).u8(2).u8(4).u8(1).u8(2).u8(3).u8(0xaa).u8(0xbb);
    Wire id;
    id.id(childId);
    // The id is built in a Wire of its own so that only its first idBytes are copied: 8 for a
    // whole id, 5 for a truncated one, 0 for none.
    w.b.insert(w.b.end(), id.b.begin(), id.b.begin() + idBytes);
    return w;
}

TEST(ChildReader, AMalformedEnvelopeIsRefusedBeforeAnyMutator) {
    struct Case {
        char const* what;
        Wire payload;
    };
    // Each case departs from the sound pair 16 and 28 in one respect. List end 3 lies before the
    // candidates' start at 4, and 14 falls inside the one at 12. 40 is past the 36 bytes of the
    // payload, and 22 cuts the record that runs from 20 to 25.
    Case const cases[] = {
        {"a list that ends before it starts", envelopeRecord(3, 28)},
        {"a list end off a candidate", envelopeRecord(14, 28)},
        {"a list end past the payload", envelopeRecord(40, 0)},
        {"an element end past the payload", envelopeRecord(16, 40)},
        {"an element end inside the record", envelopeRecord(16, 22)},
        {"a truncated child id", envelopeRecord(16, 28, 5)},
        {"no child id", envelopeRecord(16, 28, 0)},
    };
    Receiver r;
    auto const config = Kiv::newPtr<BridgeConfig>("b", false);
    auto& sa = r.bind(config);
    Log log;
    ConfigRecorder recorder(&log);
    listen(recorder, config);
    Probe const probe;
    for (auto const& c : cases) {
        // The message is addressed to the envelope's own attribute, 0x90; the port's 0x103 appears
        // only among the candidates inside.
        r.send(message(0x90), c.payload);
        EXPECT_NE(failure([&] { r.deliver(sa); }), "") << c.what;
        EXPECT_FALSE(config->upstreamPort(3)) << c.what;
        EXPECT_FALSE(sa.flag(Flag::entityReactorActive)) << c.what;
    }
    // Checked once after the loop, since neither list is cleared between cases: a single
    // notification or writer call from any of them would show here.
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(reached().empty());
    recorder.notifierIs(nullptr);
}

// A BridgeConfig on the receiving peer, its notifications recorded.
struct BridgeReader : ::testing::Test {
    Receiver r;
    Kiv::Ptr<BridgeConfig> config = Kiv::newPtr<BridgeConfig>("b", false);
    Kiv::Entity::KivNboAttrLogSa& sa = r.bind(config);
    Log log;
    ConfigRecorder recorder{&log};
    Probe probe;
    Ephemeral policy;
    // Must be declared after policy, which it refers to, so that the policy is in force only while
    // it exists.
    Kiv::Testing::AttrLogPolicyScope const scope{policy};
    attrlogtest::CallRecording const recording;

    BridgeReader() { listen(recorder, config); }
    // This body runs before the members are destroyed, so the recorder lets go of the config while
    // both still exist.
    ~BridgeReader() override { recorder.notifierIs(nullptr); }
    // Port id 3, drive level 1 and equalization 3 are fixed; only the values that tell an update
    // from a clash vary. A change of txDeEmphasis is applied in place, a change of numLanes forces
    // a new port.
    void port(unsigned generation, unsigned numLanes, unsigned txDeEmphasis, Kiv::EntityId id = childId) {
        Wire w;
        w.u8(3).u8(generation).u8(numLanes).u8(1).u8(txDeEmphasis).u8(3).id(id);
        r.send(record(0x103), w);
        r.deliver(sa);
        EXPECT_FALSE(sa.flag(Flag::entityReactorActive));
    }
    void clear() {
        log.clear();
        reached().clear();
        Kiv::Testing::attrLogCallRecordClear();
    }
};

TEST_F(BridgeReader, APortIsCreatedConfirmedUpdatedInPlaceOrRecreatedOnAClash) {
    // The demultiplexer is asked which state machine is filed under the id, and that one which
    // entity it serves. Both must agree: an id that leads to an older port's state machine gives
    // false.
    auto const servedBy = [&](Kiv::Ptr<BridgePort> const& p, Kiv::EntityId id = childId) {
        Kiv::Ptr<Kiv::StreamAdapter> const bound = r.demux->reactor(id);
        return bound && bound->kivNotifierEntity() == p.ptr();
    };
    // Reads what b wrote towards a, as pairs of entity id and attribute, so a failure shows which
    // state machine sent a frame.
    auto const sentBack = [&] {
        std::vector<std::pair<std::uint64_t, Kiv::AttributeId>> sent;
        for (auto const& f : Kiv::NboAttrLog::framesRead(r.pair.inA())) {
            sent.emplace_back(f.header.entityId.value(), f.header.attrId);
        }
        return sent;
    };
    using Sent = std::vector<std::pair<std::uint64_t, Kiv::AttributeId>>;
    port(2, 4, 0);
    auto const first = config->upstreamPort(3);
    ASSERT_TRUE(first);
    EXPECT_EQ(log, Log{"port 3"});
    // With no port 3 present there is nothing to compare the record with, so the runtime is not
    // asked. The second, equal record does ask it.
    EXPECT_FALSE(recorded("checkEphemeralEntityDeletion"));
    EXPECT_TRUE(servedBy(first));
    EXPECT_EQ(r.entry->mode(), Kiv::MsgChannel::modeReferenceApplied);
    // The same record: nothing notified, so the reader runs the handler.
    clear();
    port(2, 4, 0);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(recorded("checkEphemeralEntityDeletion 0x8 member"));
    EXPECT_EQ(reached(), std::vector<Kiv::AttributeId>{0x103});
    // A mutable value: the port's own mutator, the same port.
    clear();
    port(2, 4, 9);
    EXPECT_EQ(config->upstreamPort(3), first);
    EXPECT_EQ(first->txDeEmphasis(), 9);
    // The bridge's notifiees hear nothing, because the collection still holds the same port; only
    // an attribute of that port changed.
    EXPECT_TRUE(log.empty());
    // The port's own state machine hears it and, the value being the
    // peer's, sends nothing back.
    EXPECT_EQ(reached(), (std::vector<Kiv::AttributeId>{0x106, 0x103}));
    EXPECT_EQ(sentBack(), Sent{});
    ASSERT_TRUE(r.demux->reactor(childId));
    EXPECT_FALSE(r.demux->reactor(childId)->flag(Flag::suppressWrites));
    // Another numLanes (a new port on the peer, with a state machine of its
    // own): deleted and made again from the record, unreported.
    clear();
    Kiv::EntityId const newId = Ids::connectionId(0, 3);
    port(2, 8, 9, newId);
    auto const second = config->upstreamPort(3);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->numLanes(), 8);
    // Two notifications for one record: the old port's removal, then the new port's creation. A
    // notifiee of the config must expect to hear the removal half of a replacement.
    EXPECT_EQ(log, (Log{"port 3", "port 3"}));
    EXPECT_FALSE(first->parent());
    EXPECT_TRUE(servedBy(second, newId));
    EXPECT_TRUE(sentBack().empty());
}

// However the peer's messages take a port away, its state machine goes
// with it: the id is free for the port made again under it, which takes the
// later values, and the old port and its state machine are not kept alive.
TEST_F(BridgeReader, APortTakenAwayLeavesItsIdToThePortMadeAgainUnderIt) {
    // Each way must leave the old port out of the config, but need not leave the id empty: the
    // clash already puts a third port there, with 8 lanes, which the later record with 4 lanes
    // replaces in turn.
    struct Way {
        char const* name;
        std::function<void(BridgeReader&)> takeAway;
    };
    Way const ways[] = {
        {"a clash under the same id", [](BridgeReader& t) { t.port(2, 8, 0); }},
        {"the peer's deletion",
         [](BridgeReader& t) {
             // A negative attribute id asks for a deletion, and its payload is the key alone: port
             // 3.
             t.r.send(message(-0x103), Wire().u8(3));
             t.r.deliver(t.sa);
         }},
        {"a resync's end",
         [](BridgeReader& t) {
             // No record for port 3 arrives between the begin and the end, so the port is not
             // confirmed and the end of the transaction removes it.
             t.sa.handleAttrTransaction(0x103, Kiv::StreamAdapter::transactionBegin, 0);
             t.sa.handleAttrTransaction(0x103, Kiv::StreamAdapter::transactionEnd, 0);
         }},
    };
    Kiv::Ptr<Kiv::NboAttrLog::Out const> const out(r.pair.outB());
    for (Way const& way : ways) {
        SCOPED_TRACE(way.name);
        port(2, 4, 0);
        // Counted while the first port and its state machine exist but before gone adds a hold. If
        // all is released, the new pair replaces the old pair and only the held port remains
        // extra, hence live + 1 below.
        long const live = Kiv::Testing::liveObjectCount();
        Kiv::Ptr<BridgePort> const gone = config->upstreamPort(3);
        ASSERT_TRUE(gone);
        way.takeAway(*this);
        EXPECT_FALSE(gone->kivNboAttrLogSa(out));
        // The id may be free or may already serve another port; what it must not do is lead to the
        // one taken away.
        EXPECT_FALSE(r.demux->reactor(childId) && r.demux->reactor(childId)->kivNotifierEntity() == gone.ptr());
        port(2, 4, 0);
        auto const again = config->upstreamPort(3);
        ASSERT_TRUE(again);
        ASSERT_NE(again, gone);
        ASSERT_TRUE(r.demux->reactor(childId));
        EXPECT_EQ(r.demux->reactor(childId)->kivNotifierEntity(), again.ptr());
        // Addressed to the child's own id, not the parent's, and delivered through the
        // demultiplexer. The value 7 therefore reaches whichever port is now filed under that id;
        // the old one must stay at 0.
        r.send(MsgHeader{childId, 0x106, 0, 1, 0, 0}, Wire().u8(7));
        auto const report = Kiv::NboAttrLog::dispatchAll(*r.demux);
        EXPECT_EQ(report.delivered, 1u);
        EXPECT_EQ(again->txDeEmphasis(), 7);
        EXPECT_EQ(gone->txDeEmphasis(), 0);
        // The new port and its state machine in place of the old ones.
        EXPECT_EQ(Kiv::Testing::liveObjectCount(), live + 1) << "the test's own hold of the old port";
        // Removes the port and frees its id so that the next way starts from the same state.
        // Without this its first record would only confirm the port left here.
        config->upstreamPortDel(3);
        r.demux->reactorDel(childId);
        clear();
    }
}

TEST_F(BridgeReader, ExplicitModeChangesNoCollectionAndLeavesTheChildIdUnread) {
    Wire w;
    w.u8(3).u8(2).u8(4).u8(0).u8(0).u8(0).id(childId);
    r.send(record(0x103), w);
    EXPECT_EQ(r.deliver(sa, false), 8u);
    r.send(record(0x105), recordOf(*pciHam("n")));
    EXPECT_EQ(r.deliver(sa, false), 8u);
    r.send(record(0x104), recordOf(*pciHam()));
    EXPECT_EQ(r.deliver(sa, false), 8u);
    // Explicit mode still runs the three handlers, in the order in which the records were sent,
    // though no child is made and no notifiee hears anything.
    EXPECT_EQ(reached(), (std::vector<Kiv::AttributeId>{0x103, 0x105, 0x104}));
    EXPECT_EQ(config->upstreamPortMap().count(), 0u);
    EXPECT_EQ(config->nonTransparentHamMap().count(), 0u);
    EXPECT_FALSE(config->ham());
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(recorded("checkEphemeralEntityDeletion"));
}

// The owned children: made, confirmed (checkEphemeralEntityDeletion false:
// the handler), or made afresh (true).
template <class T>
struct OwnedCase;
template <>
struct OwnedCase<BridgeConfig> {
    // Attribute ids are numbered per entity type: 0x104 is the ham here, while 0x103, the upstream
    // port of this type, is the owned ham of NonTransparentDevice. Each case must carry its own
    // id.
    static constexpr Kiv::AttributeId id = 0x104;
    static Kiv::Ptr<BridgeConfig> make() { return Kiv::newPtr<BridgeConfig>("b", false); }
    static auto child() { return pciHam(); }
    static auto other() { return pciHam("h2"); }
    static auto current(BridgeConfig const& e) { return e.ham(); }
};
template <>
struct OwnedCase<NonTransparentDevice> {
    static constexpr Kiv::AttributeId id = 0x103;
    static Kiv::Ptr<NonTransparentDevice> make() { return Kiv::newPtr<NonTransparentDevice>("n"); }
    static auto child() { return pciHam(); }
    static auto other() { return pciHam("h2"); }
    static auto current(NonTransparentDevice const& e) { return e.deviceHam(); }
};
template <>
struct OwnedCase<PcieSwitchConfig> {
    static constexpr Kiv::AttributeId id = 0x102;
    static Kiv::Ptr<PcieSwitchConfig> make() { return Kiv::newPtr<PcieSwitchConfig>("s", nullptr, false); }
    // Only the name can vary, so other() differs from child() in that alone. The null device keeps
    // the record free of a reference that the receiver would have to resolve.
    static auto child(char const* name = "oham") {
        return Kiv::newPtr<SmbusOham::OhamDesc>(
            name, nullptr, Hardware::OvixAccelId(1), Hardware::SmbusId(2), Hardware::SmbusDeviceId(3),
            Hardware::SmbusAddrSize::addrSize16, true, Hardware::SmbusDelay::delay10ms,
            Hardware::SmbusDelay::delay1ms, false, Hardware::SmbusTimeout::timeout1s, Hardware::OvixAgentId(4));
    }
    static auto other() { return child("oham2"); }
    static auto current(PcieSwitchConfig const& e) { return e.ohamDesc(); }
};

template <class T>
struct OwnedChildReader : ::testing::Test {};
using OwnedTypes = ::testing::Types<BridgeConfig, NonTransparentDevice, PcieSwitchConfig>;
TYPED_TEST_SUITE(OwnedChildReader, OwnedTypes);

TYPED_TEST(OwnedChildReader, AnEqualRecordIsConfirmedOrMadeAfreshAsTheRuntimeAnswersAnotherReplaces) {
    using Case = OwnedCase<TypeParam>;
    Receiver r;
    auto const e = Case::make();
    auto& sa = r.bind(e);
    Ephemeral policy;
    Kiv::Testing::AttrLogPolicyScope const scope(policy);
    Probe const probe;
    auto const child = Case::child();
    r.send(record(Case::id), recordOf(*child));
    r.deliver(sa);
    auto const made = Case::current(*e);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name(), child->name());
    EXPECT_EQ(reached(), std::vector<Kiv::AttributeId>{Case::id});
    // False must be tried first: it leaves the child in place, still equal to made, so that the
    // second round can show it being replaced by a different object.
    for (bool const answer : {false, true}) {
        reached().clear();
        policy.answer = answer;
        r.send(record(Case::id), recordOf(*child));
        r.deliver(sa);
        // The pointer comparison is what separates the two answers, as the new child has the same
        // values as the one it replaces.
        EXPECT_EQ(Case::current(*e) == made, !answer);
        // Made afresh under the same id, which the one before left free.
        ASSERT_TRUE(r.demux->reactor(childId));
        EXPECT_EQ(r.demux->reactor(childId)->kivNotifierEntity(), Case::current(*e).ptr());
        // The reader's own call of the handler, or the clear and the new child.
        EXPECT_EQ(reached().size(), answer ? 2u : 1u);
        EXPECT_FALSE(sa.flag(Flag::entityReactorActive));
    }
    // Another child: it takes the place of the present one.
    reached().clear();
    auto const other = Case::other();
    // The new child gets a different id so that the old one can be seen to come free. Under the
    // same id a state machine left behind would go unnoticed.
    r.send(record(Case::id), recordOf(*other, true, Ids::connectionId(0, 3)));
    r.deliver(sa);
    ASSERT_TRUE(Case::current(*e));
    EXPECT_EQ(Case::current(*e)->name(), other->name());
    // One writer call where the fresh copy above took two: although policy.answer is still true, a
    // child that differs is put in place directly, without a clear first.
    EXPECT_EQ(reached().size(), 1u);
    EXPECT_FALSE(r.demux->reactor(childId)) << "the replaced child's state machine stays filed";
    // Cleared by the negative id, which reads nothing.
    r.send(message(-Case::id), [](auto const&) {});
    EXPECT_EQ(r.deliver(sa), 0u);
    EXPECT_FALSE(Case::current(*e));
    EXPECT_FALSE(r.demux->reactor(Ids::connectionId(0, 3))) << "the cleared child's state machine stays filed";
}

TEST(ChildReader, APresentPinIsKeptAsItIsAndLosesItsMark) {
    Receiver r;
    auto const status = Kiv::newPtr<PcieSwitchStatus>("st");
    auto& sa = r.bind(status);
    auto const pin = status->pinIs("a", Hardware::Gpio::PinId(5), 1);
    // The mark lets the test see that the record confirmed this pin, even though none of the pin's
    // values change.
    pin->kivMarkedForDeletionIs(true);
    Probe const probe;
    attrlogtest::CallRecording const recording;
    // Shares only the pin id 5 with the present pin; the name and the last argument differ. Pins
    // are matched by id, and unlike a bridge port a differing record does not lead to a new one.
    auto const other = Kiv::newPtr<Hardware::Gpio::PinStatus>("5", "other", Hardware::Gpio::PinId(5), 2);
    r.send(record(0x102), recordOf(*other));
    r.deliver(sa);
    Kiv::Testing::attrLogCallRecordingIs(false);
    EXPECT_EQ(status->pin(5), pin);
    EXPECT_EQ(pin->pinName(), Kiv::String8("a"));
    EXPECT_FALSE(pin->kivMarkedForDeletion());
    // Its state machine now serves the record's id.
    Kiv::Ptr<Kiv::StreamAdapter> const bound = r.demux->reactor(childId);
    EXPECT_TRUE(bound && bound->kivNotifierEntity() == pin.ptr());
    EXPECT_TRUE(recorded("checkEphemeralEntityDeletion 0x8 member"));
    EXPECT_EQ(reached(), std::vector<Kiv::AttributeId>{0x102});
}

// A present member whose constructor value differs: deleted and made again
// from the record, with no exception and no mark.
template <class T, class Present, class Lookup>
void clash(Kiv::AttributeId id, Wire const& body, Present const& present, Lookup const& lookup) {
    Receiver r;
    auto const e = AttrLogEntities::make<T>();
    auto& sa = r.bind(e);
    auto const old = present(*e);
    // Marked so that the check on the new member has something to prove: a member reused instead
    // of recreated, or one that inherited the mark, would still carry it.
    old->kivMarkedForDeletionIs(true);
    r.send(record(id), body);
    EXPECT_EQ(failure([&] { r.deliver(sa); }), "");
    auto const now = lookup(*e);
    ASSERT_TRUE(now);
    EXPECT_NE(now, old);
    EXPECT_FALSE(now->kivMarkedForDeletion());
    EXPECT_FALSE(old->parent());
}

TEST(ChildReader, AConstructorValueClashDeletesAndRecreatesFromTheRecord) {
    Wire bridge, config;
    // The key b1 matches the bridge already there, but the byte 1 says hotplug where that bridge
    // was made with false.
    bridge.str("b1").u8(1).id(childId);
    clash<PcieSwitchConfig>(
        0x105, bridge, [](PcieSwitchConfig& sw) { return sw.bridgeIs("b1", false); },
        [](PcieSwitchConfig const& sw) {
            auto const b = sw.bridge("b1");
            EXPECT_TRUE(b && b->hotplug());
            return b;
        });
    // The u64 of 0 is a null reference and agrees with the nullptr the present config was made
    // with, so the final byte, biosConfig, is the only clash.
    config.str("c1").u64(0).u8(1).id(childId);
    clash<PcieSwitchConfigDir>(
        0x102, config, [](PcieSwitchConfigDir& d) { return d.pcieSwitchConfigIs("c1", nullptr, false); },
        [](PcieSwitchConfigDir const& d) {
            auto const c = d.pcieSwitchConfig("c1");
            EXPECT_TRUE(c && c->biosConfig());
            return c;
        });
}

class SwitchRecorder : public RecordingReactor<PcieSwitchConfig::Notifiee, unsigned char> {
public:
    using RecordingReactor::RecordingReactor;
    void onUnusedPort(unsigned char port) override { heard("unused " + std::to_string(port), port); }
};

TEST(ChildReader, AnUnusedPortTwiceNotifiesOnceAndOnlyItsOwnMemberLosesTheMark) {
    Receiver r;
    auto const sw = Kiv::newPtr<PcieSwitchConfig>("s", nullptr, false);
    auto& sa = r.bind(sw);
    // A second member that no message names. It is marked below and must keep its mark throughout,
    // which shows that a message clears the mark by key and not for the whole collection.
    sw->unusedPortIs(7, 1);
    // The port must be in the map, as the entry is dereferenced without a check; the test calls
    // this for 3 only while it is present.
    auto const marked = [&](unsigned char port) { return sw->unusedPortMap()[port]->kivMarkedForDeletion(); };
    sw->unusedPortMap()[7]->kivMarkedForDeletionIs(true);
    Log log;
    SwitchRecorder recorder(&log);
    listen(recorder, sw);
    Wire w;
    w.u8(3).u8(5);
    for (int i = 0; i < 2; ++i) {
        // On the first pass port 3 does not exist yet, so there is nothing to mark. On the second
        // the equal value causes no notification, but the mark must still be cleared.
        if (i) sw->unusedPortMap()[3]->kivMarkedForDeletionIs(true);
        r.send(MsgHeader{parentId, 0x110, 0, 2, 0, 0}, w);
        EXPECT_EQ(r.deliver(sa), 0u);
        EXPECT_FALSE(marked(3));
    }
    EXPECT_EQ(log, Log{"unused 3"});
    EXPECT_EQ(sw->unusedPort(3), 5);
    // A notifiee removes 3 as it hears it: 7, which follows 3, keeps its mark.
    recorder.does = [&](unsigned char port) { sw->unusedPortDel(port); };
    Wire six;
    // The value must differ from the stored 5, because an equal one would notify nobody and the
    // hook would never remove the port.
    six.u8(3).u8(6);
    r.send(MsgHeader{parentId, 0x110, 0, 2, 0, 0}, six);
    r.deliver(sa);
    EXPECT_FALSE(sw->unusedPortMap()[3]);
    EXPECT_TRUE(marked(7));
    recorder.does = nullptr;
    recorder.notifierIs(nullptr);
}

class DeviceRecorder : public RecordingReactor<NonTransparentDevice::Notifiee, unsigned int> {
public:
    using RecordingReactor::RecordingReactor;
    void onCommandSequence(unsigned int id) override { heard("command " + std::to_string(id), id); }
};

TEST(ChildReader, ACommandTwiceNotifiesOnceAndItsMarkIsClear) {
    Receiver r;
    auto const nt = Kiv::newPtr<NonTransparentDevice>("n");
    auto& sa = r.bind(nt);
    Log log;
    DeviceRecorder recorder(&log);
    listen(recorder, nt);
    Wire w;
    // The first number, 3, is both the command's id and its key in the collection; the four
    // together equal NonTransparentCommand(3, 16, 1, 0).
    w.u32(3).u32(16).u32(1).u32(0);
    for (int i = 0; i < 2; ++i) {
        if (i) nt->commandSequence(3)->kivMarkedForDeletionIs(true);
        r.send(message(0x105), w);
        EXPECT_EQ(r.deliver(sa), 0u);
        ASSERT_TRUE(nt->commandSequence(3));
        EXPECT_FALSE(nt->commandSequence(3)->kivMarkedForDeletion());
    }
    EXPECT_EQ(log, Log{"command 3"});
    EXPECT_TRUE(nt->commandSequence(3)->command() == NonTransparentCommand(3, 16, 1, 0));
    // A notifiee removes the member as it hears it: nothing is left to clear.
    recorder.does = [&](unsigned int id) { nt->commandSequenceDel(id); };
    Wire changed;
    // Only the second number changes, from 16 to 17. That is enough to notify, which is what
    // triggers the removal from within the hook.
    changed.u32(3).u32(17).u32(1).u32(0);
    r.send(message(0x105), changed);
    r.deliver(sa);
    EXPECT_FALSE(nt->commandSequence(3));
    recorder.does = nullptr;
    recorder.notifierIs(nullptr);
}

// Deletions of keys that are not there, for every collection and owned child.
template <class T>
void deleteAbsent(Kiv::AttributeId id, Wire const& key) {
    Receiver r;
    auto const e = AttrLogEntities::make<T>();
    auto& sa = r.bind(e);
    Probe const probe;
    r.send(message(id), key);
    // The key is read in full even when it names nothing, so no bytes are left over and no
    // exception is raised.
    EXPECT_EQ(r.deliver(sa), 0u) << std::hex << id;
    EXPECT_TRUE(reached().empty()) << std::hex << id;
    EXPECT_FALSE(sa.flag(Flag::entityReactorActive));
}

TEST(ChildReader, DeletionsOfAbsentKeysChangeNothing) {
    // The key's form follows the collection: nothing for an owned child, one byte for ports and
    // pins, a string for members held by name, and a u32 for commands. The wrong form would leave
    // bytes unread or run short.
    Wire none, u8, name, u32;
    u8.u8(9);
    name.str("x");
    u32.u32(9);
    deleteAbsent<BridgeConfig>(-0x103, u8);
    deleteAbsent<BridgeConfig>(-0x104, none);
    deleteAbsent<BridgeConfig>(-0x105, name);
    deleteAbsent<PcieSwitchStatus>(-0x102, u8);
    deleteAbsent<PcieSwitchStatus>(-0x103, name);
    deleteAbsent<PcieSwitchConfig>(-0x102, none);
    deleteAbsent<PcieSwitchConfig>(-0x104, u8);
    deleteAbsent<PcieSwitchConfig>(-0x105, name);
    deleteAbsent<PcieSwitchConfig>(-0x10d, name);
    deleteAbsent<PcieSwitchConfig>(-0x110, u8);
    deleteAbsent<NonTransparentDevice>(-0x103, none);
    deleteAbsent<NonTransparentDevice>(-0x105, u32);
    deleteAbsent<PcieSwitchConfigDir>(-0x102, name);
    deleteAbsent<PcieSwitchStatusDir>(-0x102, name);
    deleteAbsent<StandalonePciBridgeConfigDir>(-0x102, name);
    deleteAbsent<StandalonePciBridgeStatusDir>(-0x102, name);
}

// An access descriptor's record, with the values given.
Wire ohamRecord(std::uint64_t device, unsigned accel, unsigned bus, std::uint32_t addrSize) {
    Wire w;
    // The values follow the constructor's order as used in OwnedCase: name, device, accelerator,
    // bus, device id, address size, then the fixed rest. The device travels as an entity id, with
    // 0 for none.
    w.str("oham").u64(device).u8(accel).u8(bus).u8(3).u32(addrSize).u8(1).u32(2).u32(1).u8(0).u32(3).u8(4);
    w.id(childId);
    return w;
}

TEST(ChildReader, AnAccessDescriptorsDeviceAndIdsAreCheckedInBothModes) {
    Receiver r;
    auto const sw = Kiv::newPtr<PcieSwitchConfig>("s", nullptr, false);
    auto& sa = r.bind(sw);
    auto const wrong = Kiv::newPtr<PcieSwitchStatus>("st");
    auto const device = Kiv::newPtr<Hardware::SmbusDevice>("dev");
    Kiv::EntityId const wrongId = Ids::connectionId(0, 0x50), deviceId = Ids::connectionId(0, 0x51);
    // Files both entities under ids the records can name. One is deliberately not an SmbusDevice,
    // so that its id resolves to an object and fails on the type, not on being unknown.
    r.demux->referenceIdIs(wrong.ptr(), wrongId);
    r.demux->referenceIdIs(device.ptr(), deviceId);
    struct Case {
        Wire payload;
        char const* refused;
        Kiv::MsgChannel::Mode mode;  // the entry's, after the refusal
    };
    // The mode shows how far the reader got. A device of the wrong type is refused while the entry
    // is still idle; the two range errors come after the device was resolved, even when it is
    // null. 0x80 is the first value above the limit 0x7f.
    Case const cases[] = {
        {ohamRecord(wrongId.value(), 1, 2, 1), "Entity is the wrong type", Kiv::MsgChannel::modeIdle},
        {ohamRecord(deviceId.value(), 0x80, 2, 1), "OvixAccelId::value > 0x7f not allowed",
         Kiv::MsgChannel::modeReferenceApplied},
        {ohamRecord(0, 1, 0x80, 1), "SmbusId::value > 0x7f not allowed", Kiv::MsgChannel::modeReferenceApplied},
    };
    for (auto const& c : cases) {
        for (bool const apply : {true, false}) {
            // The entry keeps its mode from one message to the next, so without this reset a case
            // that expects idle could see what an earlier one left.
            r.entry->modeIs(Kiv::MsgChannel::modeIdle);
            r.send(record(0x102), c.payload);
            EXPECT_EQ(failure([&] { r.deliver(sa, apply); }), c.refused);
            EXPECT_EQ(r.entry->mode(), c.mode) << c.refused;
            EXPECT_FALSE(sw->ohamDesc());
            EXPECT_FALSE(sa.flag(Flag::entityReactorActive));
        }
    }
    // A number that is no SmbusAddrSize: counted, the child made with it.
    unsigned const before = r.demux->unknownEnums();
    r.send(record(0x102), ohamRecord(deviceId.value(), 1, 2, 9));
    r.deliver(sa);
    ASSERT_TRUE(sw->ohamDesc());
    // The unknown number is kept as it came rather than replaced by a default. Code that switches
    // on this enum must therefore cope with values outside its enumerators.
    EXPECT_EQ(static_cast<unsigned>(sw->ohamDesc()->addrSize()), 9u);
    EXPECT_EQ(sw->ohamDesc()->device(), device);
    EXPECT_EQ(r.demux->unknownEnums(), before + 1);
}

TEST(ChildReader, AnUnknownDeviceTypeIsCountedAndStoredRaw) {
    Receiver r;
    auto const nt = Kiv::newPtr<NonTransparentDevice>("n");
    auto& sa = r.bind(nt);
    unsigned const before = r.demux->unknownEnums();
    Wire w;
    w.u32(99);
    r.send(MsgHeader{parentId, 0x106, 0, 4, 0, 0}, w);
    // Unlike the ids above, which are refused when out of range, an unknown enum number raises no
    // exception: it is stored and counted once.
    r.deliver(sa);
    EXPECT_EQ(static_cast<unsigned>(nt->type()), 99u);
    EXPECT_EQ(r.demux->unknownEnums(), before + 1);
}

}  // namespace

namespace {

// Two peers over one connection, each holding its own copy of the roots,
// filed under the same ids: a (end 0) hands out its own, b (end 1) takes
// them as a peer's.
struct TwoPeers : ::testing::Test {
    Kiv::NboAttrLog::LoopbackPair pair;
    Kiv::Ptr<Kiv::NboAttrLog::Demuxer> a = Kiv::newPtr<Kiv::NboAttrLog::Demuxer>(Kiv::Name("a"), 0);
    Kiv::Ptr<Kiv::NboAttrLog::Demuxer> b = Kiv::newPtr<Kiv::NboAttrLog::Demuxer>(Kiv::Name("b"), 1);
    std::vector<Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa>> roots;
    // Each mirrored pair takes the next number, so two roots never share an id and both peers know
    // a root by the same one.
    std::uint64_t next = 0x40;

    TwoPeers() {
        a->connectionIs(pair.a());
        b->connectionIs(pair.b());
    }
    ~TwoPeers() override {
        for (auto const& sa : roots) sa->doRemountSelf(nullptr);
        a->connectionIs(nullptr);
        b->connectionIs(nullptr);
    }
    template <class T>
    void mirror(Kiv::Ptr<T> const& onA, Kiv::Ptr<T> const& onB) {
        Kiv::EntityId const id = Ids::connectionId(0, next++);
        // The loop files one copy on each side under the one id. Only the flag differs: false on
        // a, whose entity is its own, and true on b, which treats it as a peer's.
        for (bool const peer : {false, true}) {
            auto const sa = (peer ? onB : onA)->kivNboAttrLogSaIs(Bits(on), 1, peer ? pair.outB() : pair.outA(), nullptr);
            sa->doEntityIdIs(id, peer ? b : a, peer);
            roots.push_back(sa);
        }
    }
    // What one peer sent, applied by the other; the frames it took.
    unsigned toB() { return delivered(*b); }
    unsigned toA() { return delivered(*a); }
    static unsigned delivered(Kiv::NboAttrLog::Demuxer& d) {
        auto const r = Kiv::NboAttrLog::dispatchAll(d);
        // The streamed front() is evaluated only when the expectation fails, that is, when the
        // list holds at least one failure, so it is never called on an empty list.
        EXPECT_TRUE(r.failures.empty()) << r.failures.front();
        EXPECT_EQ(r.skipped, 0u);
        return r.delivered;
    }
};

TEST_F(TwoPeers, ASwitchTreeMirrorsCreationChangeAndDeletionBothWaysWithNoEcho) {
    auto const swA = Kiv::newPtr<PcieSwitchConfig>("sw", nullptr, false);
    auto const swB = Kiv::newPtr<PcieSwitchConfig>("sw", nullptr, false);
    mirror(swA, swB);
    // Made on a: a bridge with a port, a ham and a non-transparent ham; a
    // device with its ham and a command; a pin, an unused port, the
    // access descriptor.
    auto const brA = swA->bridgeIs("br", false);
    brA->upstreamPortIs(3, 2, 4, 0, 0, 0);
    brA->hamIs("ham", 1, 2, "f", "dev", "dir", Inventory::PciAddress(0, 3, 0, 1), Inventory::PciId(1, 2), false);
    brA->nonTransparentHamIs("nh", 1, 2, "f", "dev", "dir", Inventory::PciAddress(), Inventory::PciId(), true);
    auto const ntA = swA->nonTransparentDeviceIs("nt");
    ntA->deviceHamIs("dh", 3, 4, "g", "dev", "dir", Inventory::PciAddress(), Inventory::PciId(), false);
    ntA->commandSequenceIs(NonTransparentCommand(3, 16, 1, 0));
    swA->pinIs("p", 2, 1, Hardware::Gpio::PinConfig::ActiveType::activeHigh,
               Hardware::Gpio::PinConfig::Direction::output, 1);
    swA->unusedPortIs(3, 5);
    swA->ohamDescIs("oham", nullptr, Hardware::OvixAccelId(1), Hardware::SmbusId(2), Hardware::SmbusDeviceId(3),
                    Hardware::SmbusAddrSize::addrSize16, true, Hardware::SmbusDelay::delay10ms,
                    Hardware::SmbusDelay::delay1ms, false, Hardware::SmbusTimeout::timeout1s,
                    Hardware::OvixAgentId(4));
    // One frame for each of the ten objects made above: bridge, port, two hams, device, its ham,
    // the command, pin, unused port and access descriptor. Values given at creation travel in
    // those records and cost no frame of their own.
    EXPECT_EQ(toB(), 10u);
    // Frames from b would arrive at inA. Nothing is there, so applying a's records did not make
    // b's state machines send them back.
    EXPECT_EQ(pair.inA()->bytesQueued(), 0u) << "echoed";
    auto const brB = swB->bridge("br");
    ASSERT_TRUE(brB);
    ASSERT_TRUE(brB->upstreamPort(3));
    EXPECT_EQ(brB->upstreamPort(3)->numLanes(), 4);
    ASSERT_TRUE(brB->ham());
    EXPECT_EQ(brB->ham()->name(), Kiv::Name("ham"));
    EXPECT_TRUE(brB->nonTransparentHam("nh"));
    auto const ntB = swB->nonTransparentDevice("nt");
    ASSERT_TRUE(ntB);
    ASSERT_TRUE(ntB->deviceHam());
    ASSERT_TRUE(ntB->commandSequence(3));
    EXPECT_EQ(ntB->commandSequence(3)->command().address(), 16u);
    ASSERT_TRUE(swB->pin(2));
    EXPECT_EQ(swB->pin(2)->defaultVal(), 1u);
    EXPECT_EQ(swB->unusedPort(3), 5);
    ASSERT_TRUE(swB->ohamDesc());

    // Changed on b, the children that a announced: back to a, no echo.
    brB->enabledIs(false);
    brB->upstreamPort(3)->txDeEmphasisIs(7);
    ntB->windowIs(9);
    ntB->commandSequenceIs(NonTransparentCommand(3, 17, 1, 0));
    swB->unusedPortIs(3, 6);
    EXPECT_EQ(toA(), 5u);
    EXPECT_EQ(pair.inB()->bytesQueued(), 0u) << "echoed";
    EXPECT_FALSE(brA->enabled());
    EXPECT_EQ(brA->upstreamPort(3)->txDeEmphasis(), 7);
    EXPECT_EQ(ntA->window(), 9);
    EXPECT_EQ(ntA->commandSequence(3)->command().address(), 17u);
    EXPECT_EQ(swA->unusedPort(3), 6);

    // Made on b and deleted on a.
    swB->bridgeIs("b2", true)->upstreamPortIs(1, 1, 2, 0, 0, 0);
    EXPECT_EQ(toA(), 2u);
    ASSERT_TRUE(swA->bridge("b2"));
    EXPECT_TRUE(swA->bridge("b2")->hotplug());
    EXPECT_TRUE(swA->bridge("b2")->upstreamPort(1));
    brA->upstreamPortDel(3);
    brA->hamDel();
    brA->nonTransparentHamDel("nh");
    ntA->deviceHamDel();
    ntA->commandSequenceDel(3);
    swA->pinDel(2);
    swA->unusedPortDel(3);
    swA->ohamDescDel();
    // The device goes after its ham and its command have been deleted, so each of those has a
    // frame of its own. Together with the other deletions that makes ten.
    swA->nonTransparentDeviceDel("nt");
    // Deletes on a what b created, so either peer may remove a member whichever of them made it.
    swA->bridgeDel("b2");
    EXPECT_EQ(toB(), 10u);
    EXPECT_EQ(pair.inA()->bytesQueued(), 0u) << "echoed";
    EXPECT_FALSE(brB->upstreamPort(3));
    EXPECT_FALSE(brB->ham());
    EXPECT_FALSE(brB->nonTransparentHam("nh"));
    // The local pointer keeps b's device usable after its parent has dropped it, so the test can
    // still see that its ham and command were removed.
    EXPECT_FALSE(ntB->deviceHam());
    EXPECT_FALSE(ntB->commandSequence(3));
    EXPECT_FALSE(swB->pin(2));
    EXPECT_EQ(swB->unusedPortMap().count(), 0u);
    EXPECT_FALSE(swB->ohamDesc());
    EXPECT_FALSE(swB->nonTransparentDevice("nt"));
    EXPECT_FALSE(swB->bridge("b2"));
}

TEST_F(TwoPeers, AStatusMirrorsPinsAndBridgesBothWays) {
    auto const stA = Kiv::newPtr<PcieSwitchStatus>("st");
    auto const stB = Kiv::newPtr<PcieSwitchStatus>("st");
    mirror(stA, stB);
    stA->pinIs("p", 4, 1);
    stA->bridgeIs("bs")->linkIs(true);
    // Three frames: the pin, the bridge and the link value, which is set after the bridge was made
    // and so travels as a separate message.
    EXPECT_EQ(toB(), 3u);
    ASSERT_TRUE(stB->pin(4));
    ASSERT_TRUE(stB->bridge("bs"));
    EXPECT_TRUE(stB->bridge("bs")->link());
    stB->bridge("bs")->generationIs(3);
    stB->pinIs("q", 5, 2);
    EXPECT_EQ(toA(), 2u);
    EXPECT_EQ(stA->bridge("bs")->generation(), 3);
    ASSERT_TRUE(stA->pin(5));
    EXPECT_EQ(stA->pin(5)->pinName(), Kiv::String8("q"));
    // The two deletions cross: each peer removes something before it has taken the other's
    // message. They name different members, so each side takes exactly one frame.
    stB->pinDel(4);
    stA->bridgeDel("bs");
    EXPECT_EQ(toA(), 1u);
    EXPECT_EQ(toB(), 1u);
    EXPECT_FALSE(stA->pin(4));
    EXPECT_FALSE(stB->bridge("bs"));
    // Both directions are added up at the very end, so a late echo of any step in this test, from
    // either peer, would show here.
    EXPECT_EQ(pair.inA()->bytesQueued() + pair.inB()->bytesQueued(), 0u) << "echoed";
}

}  // namespace
