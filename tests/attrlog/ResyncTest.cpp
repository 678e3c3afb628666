// Resync transactions and sync mode: a peer's markers and re-sent members
// through the dispatch and the readers, per kind of collection; the passes,
// their cap, the flow-in step and the long strings.
#include "attrlog/Resync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "Kiv/Demuxer.h"
#include "Kiv/NboAttrLogFlow.h"
#include "attrlog/StateMachines.h"
#include "model/Model.h"
#include "runtime/AttrLogDispatch.h"
#include "runtime/AttrLogDrain.h"
#include "runtime/AttrLogTesting.h"
#include "tests/attrlog/Entities.h"
#include "tests/attrlog/Hears.h"
#include "tests/runtime/AttrLogFixture.h"
#include "tests/support/CountingNew.h"

namespace {

using namespace Hardware::PcieSwitch;
using AttrLogEntities::End;
using Bits = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;
using attrlogtest::Hears;
using attrlogtest::keyText;
using attrlogtest::Log;
using namespace attrlogtest::hears;
using Kiv::StreamAdapter;
namespace Flag = Kiv::StreamAdapterFlag;

// Passed as the flags argument whenever these tests make or bind a state machine, so each one
// starts with sending enabled.
constexpr std::uint32_t on = Flag::sendEnabled;
// In the call record and in captured marker frames these three print as numbers: begin is 0, abort
// is 1, end is 2. Later expectations are spelt that way, so "0x102 2 0" is an end on attribute
// 0x102 with argument 0.
constexpr auto beginMarker = StreamAdapter::transactionBegin;
constexpr auto abortMarker = StreamAdapter::transactionAbort;
constexpr auto endMarker = StreamAdapter::transactionEnd;

// The recorded runtime calls that begin with prefix.
std::vector<std::string> recordedCalls(std::string const& prefix) {
    // Searching backwards from position 0 can match at the very start only, which makes rfind a
    // plain prefix test. The lines keep the order in which they were recorded, and the
    // expectations compare that order too.
    std::vector<std::string> out;
    for (auto const& l : Kiv::Testing::attrLogCallRecord()) {
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
}


// An entity can have a state machine on several outputs, so a lookup needs the output as its key.
// This one is the end's own side, the A half of the loopback pair; the peer's writes go through
// the B half.
Kiv::Ptr<Kiv::NboAttrLog::Out const> outOf(End const& e) { return Kiv::Ptr<Kiv::NboAttrLog::Out const>(e.pair.outA().ptr()); }

// One collection of the table: its parent mirrored on the end's output with
// members "1", "2", "3" (or k1, k2, k3), each entity among them with a state
// machine, and a reactor that hears the collection.
struct Collection {
    // Labels the failures, and one test also picks its expectation by searching this text, so a
    // renamed kind can change what is expected of it.
    char const* kind = nullptr;
    Kiv::AttributeId id = 0;
    // The reactor keeps a raw pointer to this log. Holding it through a shared pointer leaves its
    // address fixed while the Collection is moved into the vector, and declaring it before the
    // reactor means the reactor is destroyed first.
    std::shared_ptr<Log> heard = std::make_shared<Log>();
    Kiv::Ptr<Kiv::PtrInterface> parent;
    Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> sa;
    Kiv::Ptr<Kiv::PtrInterface> reactor;
    // Reads the keys afresh from the live map at each call, as text and in the map's own order.
    std::function<Log()> members;
    // The peer's re-sending of the member, through the reader.
    std::function<void(std::string const&)> resend;
    // A member added locally, then without a state machine on the output.
    std::function<void(std::string const&)> add;
};

// What the peer sends again for member m of attribute id: the value
// element, or the creation record with the member's state machine's id.
template <class T, Kiv::AttributeId id, class M>
void sendAgain(End& e, Kiv::StreamAdapter const& sa, M const& m) {
    // Everything is written on the peer's half of the pair, so that it arrives at this end's
    // demultiplexer as real input and passes through the reader under test.
    Kiv::Ptr<Kiv::NboAttrLog::Out> const out = e.pair.outB();
    // An unused port is a bare key and value with no entity behind it, so there is no creation
    // record to write: the message is framed by hand as header, key, value.
    if constexpr (std::is_same_v<M, PcieSwitchConfig::KivUnusedPort>) {
        out->nextHeaderIs(Kiv::NboAttrLog::MsgHeader{sa.entityId(), id, 0, 2, 0, 0});
        out << Kiv::Connection::Out::messageBegin << m.key() << m.value() << Kiv::Connection::Out::messageEnd;
    } else if constexpr (std::is_same_v<M, NonTransparentDevice::KivCommandSequence>) {
        // Also a value element, but its message body is the command alone, with no separate key
        // written before it.
        out->nextHeaderIs(Kiv::NboAttrLog::MsgHeader{sa.entityId(), id, 0, 16, 0, 0});
        out << Kiv::Connection::Out::messageBegin;
        out << m.command();
        out << Kiv::Connection::Out::messageEnd;
    } else {
        // Pin maps hold an element that refers to the pin, while the other entity maps yield the
        // entity itself. The lambda returns a reference in both cases, so the record is written
        // for the live entity and not for a copy.
        auto const& child = [&]() -> auto const& {
            if constexpr (requires { m.pin(); }) {
                return *m.pin();
            } else {
                return m;
            }
        }();
        // The member must already have a state machine on this end's output, as mirror() gives it,
        // because the pointer is dereferenced for the record. A member made through
        // Collection::add has had its own taken off and cannot be re-sent this way.
        auto const csa = child.kivNboAttrLogSa(outOf(e));
        writeCreationRecord(sa, out, id, child, *csa, ChildRow<T, id>::named);
    }
}

// The peer re-sends the member of that key: its reader clears the element
// mark, and the parent's keyed writer, re-binding the member's state machine
// from the record, its resyncMark.
// f(member, key) for every member of the map, in its order.
template <class Map, class F>
void eachMember(Map const& map, F const& f) {
    using W = MapWalk<Map>;
    // The key is taken from the member through W::keyOf and not from the iterator, so one loop
    // serves maps that are keyed and walked differently.
    for (auto it = W::first(map); W::current(it); it.advance()) f(*W::current(it), W::keyOf(*W::current(it)));
}

template <class T, Kiv::AttributeId id, class Map>
void resendIn(End& e, Kiv::StreamAdapter const& sa, Map const& map, std::string const& key) {
    // eachMember has no early exit, so this flag turns the rest of the walk into no-ops once the
    // member is found. Dispatch waits until the walk is over, since the reader may touch the very
    // map being walked.
    bool sent = false;
    eachMember(map, [&](auto const& m, auto const& k) {
        if (sent || keyText(k) != key) return;
        sent = true;
        sendAgain<T, id>(e, sa, m);
    });
    // Exactly one delivery is expected: an unknown key sends nothing and gives 0, and input left
    // over from an earlier step would give more. Either way the test fails here, near the cause.
    auto const r = Kiv::NboAttrLog::dispatchAll(*e.demux);
    EXPECT_EQ(r.delivered, 1u);
    for (auto const& f : r.failures) ADD_FAILURE() << f;
}

template <class Map>
Log keysIn(Map const& map) {
    // The order is whatever the map walk gives, so callers that compare several keys sort the
    // result first.
    Log keys;
    eachMember(map, [&](auto const&, auto const& k) { keys.push_back(keyText(k)); });
    return keys;
}

// The member's state machine on the end's output, bound to a peer's id as
// a creation record binds it (the demultiplexer holds it).
void mirror(End& e, Kiv::Entity& member, unsigned n) {
    // Binds the state machine directly, without passing a creation record through the reader. The
    // number n has to be unique on this demultiplexer, because the state machine is filed there
    // under the connection id built from it.
    auto const csa = member.kivNboAttrLogSaIs(Bits(on), 1, e.pair.outA(), nullptr);
    csa->doEntityIdIs(Kiv::EntityIds::connectionId(0, n), e.demux, true);
}

// Takes the member's state machine off the output (it goes with the last
// reference).
void offTheOutput(End& e, Kiv::Entity& member) {
    // Does nothing when the member has no state machine on this output, which is the case for one
    // that was never announced. The local reference lasts until the end of the statement, so the
    // object outlives its own remount.
    if (auto const csa = member.kivNboAttrLogSa(outOf(e))) csa->doRemountSelf(nullptr);
}

// Each parent and its members are mirrored under ids of their own.
unsigned parentsMirrored = 0;

template <class T, Kiv::AttributeId id, class Reactor, class MapOf, class Add>
Collection collectionOf(End& e, char const* kind, MapOf mapOf, Add addMember) {
    // The first parent gets base 0x100, its members 0x101 to 0x103 and itself 0x400; the second
    // gets 0x200, 0x201 to 0x203 and 0x800. Parent numbers are multiples of 0x400 and member
    // numbers end in 1 to 3, so the two never coincide. The counter runs on across tests and is
    // not reset.
    unsigned const base = 0x100 * ++parentsMirrored;
    Collection c;
    c.kind = kind;
    c.id = id;
    auto const parent = AttrLogEntities::make<T>();
    c.parent = parent;
    // The parent is bound before it has members, so its writer reacts to each one as it is added.
    // Those frames are read off at the end of this function, otherwise a test would take them for
    // its own traffic.
    c.sa = e.bind(parent, on, base * 4);
    // Attached before the members are added, so the log can already hold their arrival. Tests that
    // check it clear it first.
    c.reactor = Kiv::newPtr<Reactor>(parent, c.heard.get());
    for (unsigned n = 1; n <= 3; ++n) {
        // addMember returns the entity, or a plain int for a value element. The type test is made
        // at compile time, so mirror() is not even instantiated for collections whose members have
        // no state machine.
        auto&& member = addMember(*parent, n);
        if constexpr (!std::is_same_v<std::remove_cvref_t<decltype(member)>, int>) mirror(e, *member, base + n);
    }
    c.members = [parent, mapOf] { return keysIn(mapOf(*parent)); };
    // The lambdas below hold the parent by reference count, but the state machine and the End by
    // raw pointer. They stay valid while the Collection keeps c.sa and the End outlives it, as it
    // does in the tests, which declare the End first.
    Kiv::StreamAdapter const* const sa = c.sa.ptr();
    End* const at = &e;
    c.resend = [at, parent, mapOf, sa](std::string const& key) { resendIn<T, id>(*at, *sa, mapOf(*parent), key); };
    c.add = [at, parent, addMember](std::string const& key) {
        // Just the last character of the key becomes the member's number, so a key has to end in a
        // digit: both "9" and "k9" add member 9.
        auto&& member = addMember(*parent, static_cast<unsigned>(std::stoul(key.substr(key.size() - 1))));
        // The writer announced it with a state machine of its own: gone.
        if constexpr (!std::is_same_v<std::remove_cvref_t<decltype(member)>, int>) offTheOutput(*at, *member);
        else static_cast<void>(at);  // a value element has no state machine of its own
    };
    // What the parent's writer sent of its members.
    e.frames();
    return c;
}

// Keep n to a single digit where keyName() is used, since that compares the last character alone:
// "k11" would be taken for member 1.
Kiv::Name nameOf(unsigned n) { return Kiv::Name(("k" + std::to_string(n)).c_str()); }

// All hams get the same attribute values and differ in name alone, so nothing but the key can tell
// a deleted one from a kept one.
Kiv::ValidPtr<Fru::PciHam> addHam(BridgeConfig& b, unsigned n) {
    return b.nonTransparentHamIs(nameOf(n), 0x10u, 0x2000u, Kiv::String8("f"), Kiv::Name("dev"), Kiv::String8("dir"),
                                 Inventory::PciAddress(0, 3, 0, 1), Inventory::PciId(0x10b5, 0x8608), true);
}

std::vector<Collection> everyCollection(End& e) {
    using Gpio = Hardware::Gpio::PinConfig;
    // Each call makes a parent of its own, even where a type appears again: the four
    // PcieSwitchConfig collections sit on four separate objects. A transaction on one attribute
    // therefore cannot disturb another entry's members or log.
    std::vector<Collection> all;
    all.push_back(collectionOf<BridgeConfig, 0x103, HearsPorts>(
        e, "bridge ports", [](BridgeConfig& b) -> auto& { return b.upstreamPortMap(); },
        [](BridgeConfig& b, unsigned n) { return b.upstreamPortIs(static_cast<unsigned char>(n), 1, 4, 0, 0, 0); }));
    all.push_back(collectionOf<BridgeConfig, 0x105, HearsHams>(
        e, "hams", [](BridgeConfig& b) -> auto& { return b.nonTransparentHamMap(); }, addHam));
    all.push_back(collectionOf<PcieSwitchStatus, 0x102, HearsStatusPins>(
        e, "status pins", [](PcieSwitchStatus& s) -> auto& { return s.pinMap(); },
        [](PcieSwitchStatus& s, unsigned n) { return s.pinIs("p", Hardware::Gpio::PinId(static_cast<std::uint8_t>(n)), 1); }));
    all.push_back(collectionOf<PcieSwitchStatus, 0x103, HearsStatusBridges>(
        e, "bridge statuses", [](PcieSwitchStatus& s) -> auto& { return s.bridgeMap(); },
        [](PcieSwitchStatus& s, unsigned n) { return s.bridgeIs(nameOf(n)); }));
    all.push_back(collectionOf<NonTransparentDevice, 0x105, HearsCommands>(
        e, "command nodes", [](NonTransparentDevice& d) -> auto& { return d.commandSequenceMap(); },
        [](NonTransparentDevice& d, unsigned n) {
            d.commandSequenceIs(NonTransparentCommand(n, 0x100, 7, 0));
            // The int tells collectionOf that this is a value element, so it neither mirrors the
            // member nor takes a state machine off the output.
            return 0;
        }));
    all.push_back(collectionOf<PcieSwitchConfig, 0x104, HearsConfigPins>(
        e, "config pins", [](PcieSwitchConfig& s) -> auto& { return s.pinMap(); },
        [](PcieSwitchConfig& s, unsigned n) {
            return s.pinIs("p", Hardware::Gpio::PinId(static_cast<std::uint8_t>(n)), 1, Gpio::ActiveType::activeHigh,
                           Gpio::Direction::output, 0u);
        }));
    all.push_back(collectionOf<PcieSwitchConfig, 0x105, HearsConfigBridges>(
        e, "bridges", [](PcieSwitchConfig& s) -> auto& { return s.bridgeMap(); },
        [](PcieSwitchConfig& s, unsigned n) { return s.bridgeIs(nameOf(n), false); }));
    all.push_back(collectionOf<PcieSwitchConfig, 0x10d, HearsDevices>(
        e, "non-transparent devices", [](PcieSwitchConfig& s) -> auto& { return s.nonTransparentDeviceMap(); },
        [](PcieSwitchConfig& s, unsigned n) { return s.nonTransparentDeviceIs(nameOf(n)); }));
    all.push_back(collectionOf<PcieSwitchConfig, 0x110, HearsUnusedPorts>(
        e, "unused ports", [](PcieSwitchConfig& s) -> auto& { return s.unusedPortMap(); },
        [](PcieSwitchConfig& s, unsigned n) {
            s.unusedPortIs(static_cast<unsigned char>(n), 9);
            return 0;
        }));
    all.push_back(collectionOf<PcieSwitchConfigDir, 0x102, HearsSwitchConfigs>(
        e, "switch configurations", [](PcieSwitchConfigDir& d) -> auto& { return d.pcieSwitchConfigMap(); },
        [](PcieSwitchConfigDir& d, unsigned n) { return d.pcieSwitchConfigIs(nameOf(n), nullptr, false); }));
    all.push_back(collectionOf<PcieSwitchStatusDir, 0x102, HearsSwitchStatuses>(
        e, "switch statuses", [](PcieSwitchStatusDir& d) -> auto& { return d.pcieSwitchStatusMap(); },
        [](PcieSwitchStatusDir& d, unsigned n) { return d.pcieSwitchStatusIs(nameOf(n)); }));
    all.push_back(collectionOf<StandalonePciBridgeConfigDir, 0x102, HearsBridgeConfigs>(
        e, "standalone bridge configurations",
        [](StandalonePciBridgeConfigDir& d) -> auto& { return d.bridgeConfigMap(); },
        [](StandalonePciBridgeConfigDir& d, unsigned n) { return d.bridgeConfigIs(nameOf(n), true); }));
    all.push_back(collectionOf<StandalonePciBridgeStatusDir, 0x102, HearsBridgeStatuses>(
        e, "standalone bridge statuses",
        [](StandalonePciBridgeStatusDir& d) -> auto& { return d.bridgeStatusMap(); },
        [](StandalonePciBridgeStatusDir& d, unsigned n) { return d.bridgeStatusIs(nameOf(n)); }));
    return all;
}

std::string keyName(Collection const& c, unsigned n) {
    // Finds the key as the map spells it by its last digit, so n = 2 gives "k2" in a named
    // collection and "2" in a numbered one. With no such member it returns the bare digit, and a
    // following re-send then fails its delivery count.
    Log const keys = c.members();
    std::string const digit = std::to_string(n);
    for (auto const& k : keys) {
        if (k.back() == digit[0]) return k;
    }
    return digit;
}

// The peer's transaction marker, through the dispatch.
void marker(End& e, Kiv::StreamAdapter const& sa, Kiv::AttributeId id, StreamAdapter::AttrTransactionType type) {
    // Goes over the wire form, unlike the tests that call handleAttrTransaction directly, so it
    // also covers how the dispatch finds the state machine by entity id. The count of 1 requires
    // the input to have been empty before.
    Kiv::NboAttrLog::TransactionMarker m;
    m.entityId = sa.entityId();
    m.attrId = id;
    m.type = static_cast<std::uint8_t>(type);
    m.argument = 0;
    e.pair.outB()->transactionMarkerIs(m);
    EXPECT_EQ(Kiv::NboAttrLog::dispatchAll(*e.demux).delivered, 1u);
}

TEST(Resync, ABeginThenAPartialResendThenAnEndDeletesExactlyTheMembersNotResent) {
    End e("resync");
    for (Collection& c : everyCollection(e)) {
        // The keys are looked up while all three members exist; after the end marker the second
        // could no longer be found.
        std::string const first = keyName(c, 1), second = keyName(c, 2), third = keyName(c, 3);
        c.heard->clear();
        marker(e, *c.sa, c.id, beginMarker);
        c.resend(first);
        c.resend(third);
        marker(e, *c.sa, c.id, endMarker);
        // Sorted because the walk order belongs to the map. The keys differ in their last digit,
        // so first comes before third in text order as well.
        Log left = c.members();
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (Log{first, third})) << c.kind;
        EXPECT_EQ(*c.heard, Log{second}) << c.kind << ": the other notifiee hears the deletion once";
        EXPECT_FALSE(c.sa->flag(Flag::entityReactorActive)) << c.kind;
        EXPECT_TRUE(e.frames().empty()) << c.kind << ": a deletion is sent back";

        // Everything re-sent: nothing goes.
        marker(e, *c.sa, c.id, beginMarker);
        // The second transaction runs on the two survivors. It shows that the first left no stale
        // mark behind, and the log stays at the one deletion already heard.
        c.resend(first);
        c.resend(third);
        marker(e, *c.sa, c.id, endMarker);
        EXPECT_EQ(c.members().size(), 2u) << c.kind;
        EXPECT_EQ(c.heard->size(), 1u) << c.kind;
        EXPECT_EQ(e.demux->flowInCount(), 0u) << c.kind << ": the begin's flow-in goes with its end";
    }
}

// Tells apart the two rules by which an end chooses what to delete: a mark kept on the element, or
// the child's state machine on this output. With no begin nothing is marked, so the added member
// is lost under the second rule alone.
TEST(Resync, AnEndWithoutABeginDeletesOnlyTheMembersWithoutAStateMachine) {
    End e("resync");
    for (Collection& c : everyCollection(e)) {
        c.add("9");  // a local member the peer never announced
        std::size_t const before = c.members().size();
        c.heard->clear();
        c.sa->handleAttrTransaction(c.id, endMarker, 0);
        // Searching for "pin" catches both the status pins and the config pins; with command nodes
        // and unused ports that makes four kinds marked on the element. Those stay at 4 members,
        // while the others drop from 4 to 3.
        bool const marked = std::string(c.kind).find("pin") != std::string::npos ||
                            std::string(c.kind) == "command nodes" || std::string(c.kind) == "unused ports";
        // Element-marked members are deleted only when marked; the others
        // when they have no state machine on the output.
        EXPECT_EQ(c.members().size(), marked ? before : before - 1) << c.kind;
        EXPECT_EQ(c.heard->size(), marked ? 0u : 1u) << c.kind;
    }
}

// A member this side made while its parent's state machine was marked (by
// an open transaction of the grandparent's) is held, not yet announced: news
// to the peer, it outlives the parent's own collection end, and goes once the
// mark does.
TEST(Resync, AMemberMadeUnderItsParentsMarkOutlivesTheParentsOwnEndAndGoesAfterIt) {
    End e("resync");
    for (Collection& c : everyCollection(e)) {
        // Set by hand, this stands in for the grandparent's open transaction. It has to be on
        // before the member is added, because that is when the writer decides to hold the
        // announcement.
        c.sa->flagIs(Flag::resyncMark, true);
        c.add("9");
        std::string const made = keyName(c, 9);
        EXPECT_TRUE(e.frames().empty()) << c.kind << ": held under the mark";
        marker(e, *c.sa, c.id, beginMarker);
        marker(e, *c.sa, c.id, endMarker);
        EXPECT_EQ(c.members(), Log{made}) << c.kind << ": the three not sent again go, the one held stays";
        c.sa->flagIs(Flag::resyncMark, false);
        // Clearing the flag sends nothing by itself. The held writes must first be handed back,
        // and the drain then puts them on the output, so the three steps are needed in this order.
        releaseHeldWrites(*c.sa);
        Kiv::NboAttrLog::drainAll(*e.demux);
        bool announced = false;
        for (auto const& f : e.frames()) announced |= f.header.attrId == c.id;
        EXPECT_TRUE(announced) << c.kind << ": the held member goes once the mark does";
    }
}

// A collection owed whole when a mark comes waits under it: the drain, which
// can send none of it meanwhile, stops instead of coming back to it for ever,
// and the whole collection goes once the mark does.
TEST(Resync, ACollectionOwedWholeUnderAMarkWaitsWithoutSpinningTheDrainAndGoesAfterIt) {
    End e("resync");
    for (Collection& c : everyCollection(e)) {
        // Empties whatever the setup still owes, so that the frames and step counts below come
        // from the whole send requested next.
        Kiv::NboAttrLog::drainAll(*e.demux);
        e.frames();
        e.demux->createFlowOut(Kiv::Ptr<Kiv::StreamAdapter>(c.sa.ptr()), Kiv::ConnectDesc::empty(), false, c.id);
        c.sa->flagIs(Flag::resyncMark, true);
        // The drain's return value is the measure here: a handful of steps means that it gave up
        // on the blocked collection, where coming back to it again and again would push the count
        // past the bound.
        EXPECT_LT(Kiv::NboAttrLog::drainAll(*e.demux), 10u) << c.kind;
        EXPECT_TRUE(e.frames().empty()) << c.kind;
        c.sa->flagIs(Flag::resyncMark, false);
        releaseHeldWrites(*c.sa);
        EXPECT_LT(Kiv::NboAttrLog::drainAll(*e.demux), 10u) << c.kind;
        Log markers;
        unsigned members = 0;
        for (auto const& f : e.frames()) {
            // Frames for other attributes are ignored. Markers are kept as a list because their
            // order matters, while members are just counted, since the bool adds 0 or 1.
            if (f.kind == Kiv::NboAttrLog::In::markerFrame && f.marker.attrId == c.id) markers.push_back(std::to_string(f.marker.type));
            members += f.kind == Kiv::NboAttrLog::In::messageFrame && f.header.attrId == c.id;
        }
        EXPECT_EQ(markers, (Log{"0", "2"})) << c.kind << ": begin and end";
        EXPECT_EQ(members, 3u) << c.kind;
    }
}

// The record checks that abort and an unknown type still reach the base handler. The three members
// surviving both calls, and then all going at the end, shows that neither call deletes members or
// clears the marks set by the begin.
TEST(Resync, AnAbortWalksWithoutEffectAndAnEndAfterItDeletesWhatIsStillMarked) {
    End e("resync");
    for (Collection& c : everyCollection(e)) {
        c.heard->clear();
        Kiv::Testing::attrLogCallRecordClear();
        Kiv::Testing::attrLogCallRecordingIs(true);
        c.sa->handleAttrTransaction(c.id, beginMarker, 0);
        c.sa->handleAttrTransaction(c.id, abortMarker, 0);
        // 7 is none of the three named types; the handler has to accept it without deleting
        // anything.
        c.sa->handleAttrTransaction(c.id, static_cast<StreamAdapter::AttrTransactionType>(7), 0);
        EXPECT_EQ(c.members().size(), 3u) << c.kind;
        c.sa->handleAttrTransaction(c.id, endMarker, 0);
        Kiv::Testing::attrLogCallRecordingIs(false);
        EXPECT_TRUE(c.members().empty()) << c.kind;
        EXPECT_EQ(c.heard->size(), 3u) << c.kind;
        char id[8];
        // The "#" flag adds the 0x prefix, so 0x105 prints as five characters and fits the buffer
        // with its terminator. The text must match the record's own spelling of the id.
        std::snprintf(id, sizeof id, "%#x", static_cast<unsigned>(c.id));
        std::string const base = std::string("handleAttrTransaction ") + id;
        EXPECT_EQ(recordedCalls("handleAttrTransaction"),
                  (Log{base + " 0 0", base + " 1 0", base + " 7 0", base + " 2 0"}))
            << c.kind;
    }
}

// The owned children: marked at a begin, never deleted.
TEST(Resync, AnOwnedChildIsMarkedAtABeginAndKeptAtTheEnd) {
    End e("owned");
    auto const config = Kiv::newPtr<BridgeConfig>("b", false);
    auto const device = Kiv::newPtr<NonTransparentDevice>("d");
    auto const sw = Kiv::newPtr<PcieSwitchConfig>("s", nullptr, false);
    // The parents are bound before their children are set, so each child gets a state machine on
    // this output from the parent's writer. The later lookup through outOf(e) relies on that.
    auto const configSa = e.bind(config, on, 0x10);
    auto const deviceSa = e.bind(device, on, 0x20);
    auto const swSa = e.bind(sw, on, 0x30);
    config->hamIs("ham", 0x10u, 0x2000u, Kiv::String8("f"), Kiv::Name("dev"), Kiv::String8("dir"),
                  Inventory::PciAddress(0, 3, 0, 1), Inventory::PciId(0x10b5, 0x8608), true);
    device->deviceHamIs("ham", 0x10u, 0x2000u, Kiv::String8("f"), Kiv::Name("dev"), Kiv::String8("dir"),
                        Inventory::PciAddress(0, 3, 0, 1), Inventory::PciId(0x10b5, 0x8608), true);
    sw->ohamDescIs("oham", nullptr, Hardware::OvixAccelId(1), Hardware::SmbusId(2), Hardware::SmbusDeviceId(3),
                   Hardware::SmbusAddrSize::addrSize16, true, Hardware::SmbusDelay::delay10ms,
                   Hardware::SmbusDelay::delay1ms, false, Hardware::SmbusTimeout::timeout1s, Hardware::OvixAgentId(4));
    struct Owned {
        char const* kind;
        Kiv::Entity::KivNboAttrLogSa* sa;
        Kiv::AttributeId id;
        // Reads the child from its parent anew at each call. The check after the end marker thus
        // compares identity: a child that was deleted and made again would fail, not just a
        // missing one.
        std::function<Kiv::Entity*()> child;
    };
    for (Owned const& o : {Owned{"ham", configSa.ptr(), 0x104, [&]() -> Kiv::Entity* { return config->ham().ptr(); }},
                           Owned{"deviceHam", deviceSa.ptr(), 0x103, [&]() -> Kiv::Entity* { return device->deviceHam().ptr(); }},
                           Owned{"ohamDesc", swSa.ptr(), 0x102, [&]() -> Kiv::Entity* { return sw->ohamDesc().ptr(); }}}) {
        Kiv::Entity* const child = o.child();
        ASSERT_TRUE(child) << o.kind;
        auto const csa = child->kivNboAttrLogSa(outOf(e));
        ASSERT_TRUE(csa) << o.kind;
        o.sa->handleAttrTransaction(o.id, beginMarker, 0);
        EXPECT_TRUE(csa->flag(Flag::resyncMark)) << o.kind;
        o.sa->handleAttrTransaction(o.id, endMarker, 0);
        EXPECT_EQ(o.child(), child) << o.kind << ": an owned child is never deleted";
        EXPECT_TRUE(csa->flag(Flag::resyncMark)) << o.kind << ": it stays silent until announced again";
    }
}

// A directory of three statuses with state machines, and a reactor.
struct Directory : ::testing::Test {
    // The order of these fields matters: the end and the log come first and so are destroyed last,
    // after the reactor, which holds a raw pointer to the log.
    End e{"dir"};
    Log heard;
    Kiv::Ptr<StandalonePciBridgeStatusDir> dir = Kiv::newPtr<StandalonePciBridgeStatusDir>("d");
    Kiv::Ptr<StandalonePciBridgeStatusDir::KivNboAttrLogSa> sa = e.bind(dir, on, 0x10);
    Kiv::Ptr<HearsBridgeStatuses> reactor = Kiv::newPtr<HearsBridgeStatuses>(dir, &heard);
    Directory() {
        // The children take numbers 1 to 3, clear of the directory's own 0x10. The log is emptied
        // afterwards, so tests see just the events that they cause.
        for (unsigned n = 1; n <= 3; ++n) mirror(e, *dir->bridgeStatusIs(nameOf(n)), n);
        heard.clear();
    }
    // A child the writer announced, taken off the output again.
    void withoutStateMachine(Kiv::Ptr<BridgeStatus> const& child) { offTheOutput(e, *child); }
};

// The reactor changes the map while the end is walking it. If k1 goes first, its notification
// deletes k3 from inside; when k2 goes, it asks for k1 again, which is already gone. Each original
// key must still be heard exactly once, whatever order the walk takes.
TEST_F(Directory, ANotifieeThatDeletesAnotherMemberDuringADeletionDeletesNoMemberTwice) {
    bool added = false;
    reactor->does = [&](Kiv::Name const& k) {
        if (k == nameOf(1) || k == nameOf(2)) dir->bridgeStatusDel(k == nameOf(1) ? nameOf(3) : nameOf(1));
        // And one it adds once, behind or ahead of the walk, without a state machine.
        if (!added) {
            // Set before the add, so that a notification raised from inside the add cannot add k8
            // again.
            added = true;
            withoutStateMachine(dir->bridgeStatusIs(nameOf(8)));
        }
    };
    sa->handleAttrTransaction(0x102, beginMarker, 0);
    sa->handleAttrTransaction(0x102, endMarker, 0);
    EXPECT_EQ(dir->bridgeStatusMap().count(), 0u);
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (Log{"k1", "k2", "k3", "k8", "k8"})) << "k8 added once, deleted once";
}

// A deleted child's state machine on another output, filed here under the
// child's unified id, leaves this demultiplexer too, after the child's own
// state machine on this output (the newest, at the head of its list).
TEST_F(Directory, AnEndAlsoReleasesADeletedChildsStateMachineFiledHereFromAnotherOutput) {
    Kiv::NboAttrLog::LoopbackPair other;
    // The order below decides which state machine is the newer: the first is taken off, the one on
    // the other output is made next, and mirror() then gives the child its state machine here.
    auto const child = dir->bridgeStatusIs(nameOf(7));
    withoutStateMachine(child);
    auto const elsewhere = child->kivNboAttrLogSaIs(Bits(on), 1, other.outA(), nullptr);
    mirror(e, *child, 7);
    Kiv::EntityId const unified = Kiv::NboAttrLog::unifiedEntityIdIs(child.ptr());
    elsewhere->doEntityIdIs(unified, e.demux, true);
    // The two must be different objects filed under different ids, the unified one and connection
    // id 7. Otherwise the checks after the end could pass with one of them never released.
    ASSERT_EQ(e.demux->reactor(unified), elsewhere);
    auto const own = child->kivNboAttrLogSa(outOf(e));
    ASSERT_TRUE(own && own != elsewhere);

    sa->handleAttrTransaction(0x102, beginMarker, 0);
    for (unsigned n = 1; n <= 3; ++n) {
        // Clearing the mark by hand has the effect of a re-send. k1 to k3 are kept that way, and
        // k7, still marked, is the one member for the end to delete.
        dir->bridgeStatus(nameOf(n))->kivNboAttrLogSa(outOf(e))->flagIs(Flag::resyncMark, false);
    }
    sa->handleAttrTransaction(0x102, endMarker, 0);
    EXPECT_FALSE(dir->bridgeStatus(nameOf(7)));
    EXPECT_EQ(dir->bridgeStatusMap().count(), 3u);
    // own and elsewhere are held by local references, so both can still be asked for their output
    // after the child is gone.
    EXPECT_EQ(own->nboAttrLogOut(), nullptr);
    EXPECT_FALSE(e.demux->reactor(Kiv::EntityIds::connectionId(0, 7)));
    EXPECT_FALSE(e.demux->reactor(unified)) << "the other output's state machine is still filed here";
    EXPECT_EQ(elsewhere->nboAttrLogOut(), nullptr);
}

// Every deleted child comes back without a state machine, which makes it deletable again, so the
// passes could never settle. The end has to stop with an exception that names the collection and
// the number of passes.
TEST_F(Directory, ANotifieeThatReaddsWhatTheEndDeletesIsStoppedByThePassCap) {
    unsigned added = 0;
    reactor->does = [&](Kiv::Name const& k) {
        // A notification arrives for additions too. The lookup lets the reactor act just when the
        // child is really gone, so putting it back does not trigger another add.
        if (!dir->bridgeStatus(k)) {
            ++added;
            withoutStateMachine(dir->bridgeStatusIs(k));  // back
        }
    };
    sa->handleAttrTransaction(0x102, beginMarker, 0);
    try {
        sa->handleAttrTransaction(0x102, endMarker, 0);
        FAIL() << "no refusal";
    } catch (Kiv::InternalException const& x) {
        std::string const what = x.what();
        EXPECT_NE(what.find("bridgeStatus"), std::string::npos) << what;
        EXPECT_NE(what.find("5 passes"), std::string::npos) << what;
    }
    // The flag must be reset on the way out through the exception as well, or the state machine
    // would go on behaving as if it were applying a peer's change.
    EXPECT_FALSE(sa->flag(Flag::entityReactorActive));
    // There are three members, so more than three re-additions proves that at least a second pass
    // took place.
    EXPECT_GT(added, 3u);
}

// The same for a whole send cut short before the mark came: its bookmark
// would keep the drain coming back; the send begins afresh after the mark.
TEST_F(Directory, AWholeSendCutShortBeforeAMarkWaitsWithoutSpinningTheDrainAndBeginsAgainAfterIt) {
    struct StopsSends : Kiv::Testing::AttrLogPolicy {
        // Refusing to continue stops the send at its first check, which leaves it with a bookmark
        // in mid-collection. The scope below limits this to one call, so later drains run to their
        // end.
        bool continueFlowOut(Kiv::StreamAdapter const&) override { return false; }
    } stops;
    Kiv::NboAttrLog::drainAll(*e.demux);
    e.frames();
    e.demux->createFlowOut(Kiv::Ptr<Kiv::StreamAdapter>(sa.ptr()), Kiv::ConnectDesc::empty(), false, 0x102);
    {
        Kiv::Testing::AttrLogPolicyScope const scope(stops);
        EXPECT_FALSE(sa->kivHandleBridgeStatusSerializeColl());
    }
    ASSERT_EQ(e.frames().size(), 2u) << "the begin marker and one member";
    sa->flagIs(Flag::resyncMark, true);
    EXPECT_LT(Kiv::NboAttrLog::drainAll(*e.demux), 10u);
    EXPECT_TRUE(e.frames().empty());
    sa->flagIs(Flag::resyncMark, false);
    releaseHeldWrites(*sa);
    Kiv::NboAttrLog::drainAll(*e.demux);
    Log sent;
    for (auto const& f : e.frames()) {
        sent.push_back(f.kind == Kiv::NboAttrLog::In::markerFrame ? "marker " + std::to_string(f.marker.type) : "member");
    }
    // Had the send resumed at its bookmark, there would be no new begin marker and just the two
    // remaining members. Starting afresh repeats the marker and sends all three.
    EXPECT_EQ(sent, (Log{"marker 0", "member", "member", "member", "marker 2"}));
}

// Keys held under a mark leave the record and come back as they are, by
// either path that holds them: a resync costs no allocation per key owed.
TEST_F(Directory, KeysHeldUnderAMarkAndReleasedCostNoAllocationPerKey) {
    constexpr unsigned keys = 256;
    std::vector<Kiv::Name> names;
    // The names are built before counting starts, so the cost of their strings is not charged to
    // the hold and release. No child has any of these names: the keys stand for members already
    // removed.
    for (unsigned i = 0; i < keys; ++i) names.emplace_back(("gone" + std::to_string(i)).c_str());
    e.demux->createFlowOut(Kiv::Ptr<Kiv::StreamAdapter>(sa.ptr()), Kiv::ConnectDesc::empty(), false, 0x7fffffff);
    auto const fo = sa->flowOut();
    auto const byWriter = [&] {
        for (Kiv::Name const& name : names) sa->kivHandleBridgeStatusSerializeSing(name, nullptr);
    };
    struct Hold {
        char const* by;
        std::function<void()> hold;
    };
    for (Hold const& h : {Hold{"the element writer", byWriter},
                          Hold{"the whole send", [&] { sa->kivHandleBridgeStatusSerializeColl(); }}}) {
        // Filling the record may allocate, so it comes before the count is read. In the second
        // round the keys are still there from the first release, and marking them again leaves the
        // total at 256.
        for (Kiv::Name const& name : names) fo->kivIsDirtyIs<0x102>(name, true);
        long const before = Kiv::Testing::globalNewCount();
        sa->flagIs(Flag::resyncMark, true);
        h.hold();
        EXPECT_EQ(fo->dirtyKeys<0x102>().count(), 0u) << h.by << ": held out of the record";
        sa->flagIs(Flag::resyncMark, false);
        releaseHeldWrites(*sa);
        long const allocations = Kiv::Testing::globalNewCount() - before;
        EXPECT_EQ(fo->dirtyKeys<0x102>().count(), keys) << h.by << ": owed again";
        // The bound is 256 / 8 = 32 allocations for holding and releasing 256 keys. A fixed
        // overhead fits under it, while even one allocation per key would be eight times too many.
        EXPECT_LT(allocations, static_cast<long>(keys / 8)) << h.by;
    }
}

TEST_F(Directory, SyncModeTwoThenAnotherModeWhileApplyingOpensThenClosesTheResync) {
    Kiv::Testing::attrLogCallRecordClear();
    Kiv::Testing::attrLogCallRecordingIs(true);
    // The propagation to the attributes needs this flag set at the moment of the call, so the test
    // sets it before each of the two mode changes.
    sa->flagIs(Flag::entityReactorActive, true);
    sa->syncModeIs(StreamAdapter::syncModeResync);
    for (unsigned n = 1; n <= 3; ++n) {
        EXPECT_TRUE(dir->bridgeStatus(nameOf(n))->kivNboAttrLogSa(outOf(e))->flag(Flag::resyncMark));
    }
    // With k2 unmarked, the second mode change closes the transaction and deletes k1 and k3. The
    // record shows the modes as 2 and then 1, and the matching begin and end on 0x102.
    dir->bridgeStatus(nameOf(2))->kivNboAttrLogSa(outOf(e))->flagIs(Flag::resyncMark, false);  // re-sent
    sa->flagIs(Flag::entityReactorActive, true);
    sa->syncModeIs(StreamAdapter::syncModeSynced);
    Kiv::Testing::attrLogCallRecordingIs(false);
    EXPECT_EQ(keysIn(dir->bridgeStatusMap()), Log{"k2"});
    EXPECT_EQ(recordedCalls("syncModeIs"), (Log{"syncModeIs 2", "syncModeIs 1"}));
    EXPECT_EQ(recordedCalls("handleAttrTransaction"),
              (Log{"handleAttrTransaction 0x102 0 0", "handleAttrTransaction 0x102 2 0"}));
}

// syncModeIs by type: with entityReactorActive and the demultiplexer in
// state 0 or 1, a begin (mode 2) or an end on every resync attribute in
// order; otherwise the mode alone.
template <class T>
struct SyncModeResync : ::testing::Test {};
TYPED_TEST_SUITE(SyncModeResync, AttrLogEntities::EntityTypes);
TYPED_TEST(SyncModeResync, OpensOrClosesTheResyncListOnlyWhileApplyingInStateZeroOrOne) {
    using T = TypeParam;
    // This may be empty for a type without resync attributes; the expected list is then empty in
    // all five cases, and just the stored mode is checked.
    static constexpr auto ids = resyncAttributes<T>();
    struct Case {
        bool active;
        unsigned state;
        bool withDemux;
        bool calls;
    };
    // The first two cases differ in state alone and both make calls. Each of the other three
    // breaks one condition: state 2, the flag off, or an output without a demultiplexer.
    for (Case const c : {Case{true, 0, true, true}, Case{true, 1, true, true}, Case{true, 2, true, false},
                         Case{false, 0, true, false}, Case{true, 0, false, false}}) {
        End e("sync");
        Kiv::NboAttrLog::LoopbackPair bare;
        e.demux->stateIs(c.state);
        auto const entity = AttrLogEntities::make<T>();
        auto made = entity->kivNboAttrLogSaIs(Bits(on), 1, c.withDemux ? e.pair.outA() : bare.outA(), nullptr);
        if (c.withDemux) made->doEntityIdIs(Kiv::EntityId(0x10, 0), e.demux, true);
        Kiv::Testing::attrLogCallRecordClear();
        Kiv::Testing::attrLogCallRecordingIs(true);
        // The first mode opens and the second closes, so the record has the begins of all the ids
        // in order, followed by all their ends, which is how the expected list is built.
        for (auto const mode : {StreamAdapter::syncModeResync, StreamAdapter::syncModeNone}) {
            made->flagIs(Flag::entityReactorActive, c.active);
            made->syncModeIs(mode);
            // Checked in every case: the mode is stored even when no transaction results from it.
            EXPECT_EQ(made->syncMode(), mode);
        }
        Kiv::Testing::attrLogCallRecordingIs(false);
        Log expected;
        if (c.calls) {
            for (char const* type : {" 0 0", " 2 0"}) {
                for (Kiv::AttributeId const id : ids) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "%#x", static_cast<unsigned>(id));
                    expected.push_back(std::string("handleAttrTransaction ") + hex + type);
                }
            }
        }
        EXPECT_EQ(recordedCalls("handleAttrTransaction"), expected)
            << "active " << c.active << " state " << c.state << " demux " << c.withDemux;
        made->flagIs(Flag::entityReactorActive, false);
    }
}

// The flow-in step and the string ids, on a switch configuration (id 0x10).
struct FlowIn : ::testing::Test {
    End e{"flowin"};
    Kiv::Ptr<PcieSwitchConfig> sw = Kiv::newPtr<PcieSwitchConfig>("s", nullptr, false);
    Kiv::Ptr<PcieSwitchConfig::KivNboAttrLogSa> sa = e.bind(sw, on, 0x10);
    // Declared last so that it starts after the binding above, which keeps the setup out of the
    // record. The tests of this fixture do not switch recording on themselves.
    attrlogtest::CallRecording recording;

    // Null when nothing is open for this entity, which is how the tests see that a flow-in was
    // freed or never made.
    Kiv::Ptr<Kiv::NboAttrLog::FlowIn> flowIn() const { return e.demux->flowIn(sa->entityId()); }
    // A piece of a long string parked under attr, as the reader parks it.
    void park(Kiv::AttributeId attr) const {
        // flowInIs supplies the flow-in to park on, so no begin is needed first and no handler
        // call gets into the record. The 4 is the length of "part".
        Kiv::NboAttrLog::kivFlowInIteratorIs(e.demux->flowInIs(sa->entityId()).ptr(), attr,
                                             Kiv::String8::Iterator(Kiv::String8("part"), 4));
    }
    Log bases() const { return recordedCalls("handleAttrTransaction"); }
};

// One flow-in serves the entity and keeps the attribute of the first begin, 0x105. The end for
// 0x104 therefore leaves it unhandled, and the end for 0x105 marks it. The local reference fi lets
// the test read that mark even after the demultiplexer has dropped the object.
TEST_F(FlowIn, ABeginMakesTheFlowInOnceAndAnEndOfItsAttributeMarksItHandled) {
    sa->handleAttrTransaction(0x105, beginMarker, 0);
    auto const fi = flowIn();
    ASSERT_TRUE(fi);
    EXPECT_EQ(fi->aid(), 0x105);
    sa->handleAttrTransaction(0x104, beginMarker, 0);
    EXPECT_EQ(flowIn()->aid(), 0x105) << "a second begin leaves the attribute";
    sa->handleAttrTransaction(0x104, endMarker, 0);
    EXPECT_FALSE(fi->handlingTransaction());
    sa->handleAttrTransaction(0x105, endMarker, 0);
    EXPECT_TRUE(fi->handlingTransaction());
}

TEST_F(FlowIn, AnAbortOrAPropagatedSyncModeMakesNoFlowIn) {
    sa->handleAttrTransaction(0x105, abortMarker, 0);
    EXPECT_FALSE(flowIn());
    sa->flagIs(Flag::syncModePropagating, true);
    sa->handleAttrTransaction(0x105, beginMarker, 0);
    sa->flagIs(Flag::syncModePropagating, false);
    EXPECT_FALSE(flowIn());
    // Both calls still reach the base handler: for a collection id the propagating flag suppresses
    // the flow-in alone.
    EXPECT_EQ(bases().size(), 2u);
}

// For a string id the attribute has to match the parked piece. The end or abort of 0x106 finds a
// piece of 0x109 and stops before the base handler; the one for 0x109 frees the piece and goes on
// to it.
TEST_F(FlowIn, AnAbortOrEndOfAParkedStringFreesItOtherwiseNothingHappens) {
    for (auto const type : {abortMarker, endMarker}) {
        park(0x109);
        sa->handleAttrTransaction(0x106, type, 0);
        EXPECT_TRUE(flowIn() && flowIn()->iter()) << "another attribute's piece stays";
        EXPECT_TRUE(bases().empty()) << "nor is the base handler called";
        sa->handleAttrTransaction(0x109, type, 0);
        EXPECT_FALSE(flowIn());
        EXPECT_EQ(bases().size(), 1u);
        // Each round expects a record that starts empty, so the call made for the abort must not
        // carry over into the round for the end.
        Kiv::Testing::attrLogCallRecordClear();
    }
}

TEST_F(FlowIn, ABeginOnAStringMakesItsFlowInUnlessASyncModeIsPropagated) {
    sa->flagIs(Flag::syncModePropagating, true);
    sa->handleAttrTransaction(0x106, beginMarker, 0);
    sa->flagIs(Flag::syncModePropagating, false);
    EXPECT_FALSE(flowIn());
    // Unlike a collection id, a string id under the propagating flag skips the base handler as
    // well as the flow-in.
    EXPECT_TRUE(bases().empty());
    sa->handleAttrTransaction(0x106, beginMarker, 0);
    ASSERT_TRUE(flowIn());
    EXPECT_EQ(flowIn()->aid(), 0x106);
    EXPECT_EQ(bases(), Log{"handleAttrTransaction 0x106 0 0"});
    // Any other type acts as a begin on a string: the base handler decides.
    park(0x106);
    sa->handleAttrTransaction(0x106, static_cast<StreamAdapter::AttrTransactionType>(5), 0);
    EXPECT_EQ(bases().back(), "handleAttrTransaction 0x106 5 0");
}

// The port added here is never re-sent, yet it outlives a full begin and end: 0x10b is not the id
// of the unused ports' collection, which is 0x110, so nothing is marked or deleted.
TEST_F(FlowIn, ASingularIdHasTheFlowInStepAndTheBaseOnly) {
    sw->unusedPortIs(1, 2);
    sa->handleAttrTransaction(0x10b, beginMarker, 0);
    sa->handleAttrTransaction(0x10b, endMarker, 0);
    EXPECT_EQ(sw->unusedPortMap().count(), 1u);
    EXPECT_EQ(bases(), (Log{"handleAttrTransaction 0x10b 0 0", "handleAttrTransaction 0x10b 2 0"}));
    EXPECT_FALSE(flowIn()) << "the base handler lets the end's flow-in go";
}

TEST(Resync, WithoutADemultiplexerTheFlowInStepIsSkippedAndTheRestRuns) {
    // This pair has no End around it, so the state machine is never given an entity id or a
    // demultiplexer to look up a flow-in with.
    Kiv::NboAttrLog::LoopbackPair bare;
    auto const dir = Kiv::newPtr<PcieSwitchStatusDir>("d");
    auto const sa = dir->kivNboAttrLogSaIs(Bits(on), 1, bare.outA(), nullptr);
    dir->pcieSwitchStatusIs("x");
    // Started after the child is added, so the record holds the two transaction calls alone.
    attrlogtest::CallRecording recording;
    sa->handleAttrTransaction(0x102, beginMarker, 0);
    sa->handleAttrTransaction(0x102, endMarker, 0);
    EXPECT_EQ(dir->pcieSwitchStatusMap().count(), 0u) << "a child without a state machine goes";
    EXPECT_EQ(recordedCalls("handleAttrTransaction").size(), 2u);
}

// A port and a bridge status have no resync attribute: the base alone.
TEST(Resync, TypesWithoutResyncAttributesRunTheBaseHandlerAlone) {
    End e("base");
    auto const port = AttrLogEntities::make<BridgePort>();
    auto const status = AttrLogEntities::make<BridgeStatus>();
    auto const portSa = e.bind(port, on, 0x10);
    auto const statusSa = e.bind(status, on, 0x20);
    attrlogtest::CallRecording recording;
    // A begin would normally open a flow-in. The count staying at 0 while both calls are recorded
    // shows that these types go straight to the base handler.
    portSa->handleAttrTransaction(0x102, beginMarker, 0);
    statusSa->handleAttrTransaction(0x103, beginMarker, 0);
    EXPECT_EQ(e.demux->flowInCount(), 0u);
    EXPECT_EQ(recordedCalls("handleAttrTransaction").size(), 2u);
}

}  // namespace

