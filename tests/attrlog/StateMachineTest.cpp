/*
 * Tests the state machines that write an entity's changes to an attribute log, mostly once per
 * entity type through a typed suite. A test makes an entity, asks its hook for a state machine on
 * one end of a loopback pair, and then checks the entity's notifiee list, the recorded runtime
 * calls, the writer calls a probe collects, or global counts of allocations and live objects. The
 * state machine is not in the notifiee list itself: an adapter stands there for it and passes
 * notifications on. Because the recorded calls and the counts are global, a baseline has to be
 * taken right before the step it measures. Later tests cover throwing writers, weak references,
 * shared allocation blocks and state machines of a foreign class.
 */
#include "attrlog/StateMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "Kiv/Demuxer.h"
#include "Kiv/Exception.h"
#include "attrlog/StateMachines.h"
#include "tests/attrlog/Entities.h"
#include "attrlog/Testing.h"
#include "model/Model.h"
#include "runtime/AttrLogMount.h"
#include "runtime/AttrLogTesting.h"
#include "runtime/Loopback.h"
#include "runtime/Testing.h"
#include "tests/runtime/AttrLogFixture.h"
#include "tests/support/CountingNew.h"

namespace {

using namespace Hardware::PcieSwitch;
using Bits = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;
using Out = Kiv::NboAttrLog::Out;
using Sa = Kiv::Entity::KivNboAttrLogSa;
namespace Flag = Kiv::StreamAdapterFlag;

constexpr std::uint32_t countMask = Kiv::PtrInterface::countMask;
// The bits that the hook may change on a state machine it finds again. Those outside, 0x05700000,
// must keep their value whatever the caller asks for.
constexpr std::uint32_t notificationMask = 0xFA8FFFFF;

// Lookups take a pointer to a const output while the pairs hand out non-const ones. This goes
// through the raw pointer, so both name the same object and the lookup can match by identity.
Kiv::Ptr<Out const> key(Kiv::Ptr<Out> const& out) { return Kiv::Ptr<Out const>(out.ptr()); }

using AttrLogEntities::make;

// A reactor that is no state machine's: it stands behind the adapters.
template <class T>
struct Plain : T::Notifiee {
    // Registers itself and attaches to the entity in its constructor, so making one is enough to
    // put it in the list, where listOf shows it as null.
    explicit Plain(Kiv::Ptr<T> const& e) {
        this->isRegisteredNotifieeIs(true);
        this->notifierIs(Kiv::Ptr<Kiv::PtrInterface const>(e.ptr()));
    }
};

// What the entity's notifiee list holds, from the head: the state machine
// each adapter serves, or null for any other reactor.
template <class T>
std::vector<Kiv::PtrInterface::NotifieeConst*> listOf(T const& e) {
    std::vector<Kiv::PtrInterface::NotifieeConst*> reactors;
    // Follows the list's own links, so the result keeps the order of the list. Two adapters in
    // front of a plain reactor give two state machines and then a null.
    for (auto* n = e.notifiees().head(); n; n = n->fwkNext()) {
        // The reactor behind an entry may be null, which is why it is tested before it is asked
        // whether it is a stream adapter.
        auto* r = n->kivRawReactor();
        reactors.push_back(r && r->isStreamAdapter() ? r : nullptr);
    }
    return reactors;
}

using AttrLogEntities::WriterCalls;
using attrlogtest::CallRecording;

// The recorded runtime calls that begin with prefix.
std::vector<std::string> recordedCalls(std::string const& prefix) {
    std::vector<std::string> out;
    for (auto const& l : Kiv::Testing::attrLogCallRecord()) {
        // With a start position of 0, rfind can match at the front of the string alone, so this is
        // a prefix test that doesn't search the rest of the line.
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
}

// A loopback pair whose ends have demultiplexers of their own names.
struct Link {
    // Declared first, so it is destroyed last: the demultiplexers go while both connections still
    // exist.
    Kiv::NboAttrLog::LoopbackPair pair;
    Kiv::Ptr<Kiv::NboAttrLog::Demuxer> demuxA;
    Kiv::Ptr<Kiv::NboAttrLog::Demuxer> demuxB;
    // The suffixes keep the two names apart: "lookupA" gives "lookupAa" and "lookupAb". Tests with
    // two links at once pass different base names for the same reason.
    explicit Link(char const* name)
        : demuxA(Kiv::newPtr<Kiv::NboAttrLog::Demuxer>(Kiv::Name((std::string(name) + "a").c_str()), 0)),
          demuxB(Kiv::newPtr<Kiv::NboAttrLog::Demuxer>(Kiv::Name((std::string(name) + "b").c_str()), 1)) {
        demuxA->connectionIs(pair.a());
        demuxB->connectionIs(pair.b());
    }
    // Runs before the members are destroyed, so each demultiplexer is detached from its connection
    // before either of them goes.
    ~Link() {
        demuxA->connectionIs(nullptr);
        demuxB->connectionIs(nullptr);
    }
};

using AttrLogEntities::EntityTypes;

template <class T>
class StateMachineTest : public ::testing::Test {};
// Instantiates each TYPED_TEST below once per type in the list. Tables keyed by type name in the
// tests need an entry for a type added there.
TYPED_TEST_SUITE(StateMachineTest, EntityTypes);

TYPED_TEST(StateMachineTest, AdaptersStandAtTheHeadNewestFirstAndEachOutputFindsItsOwn) {
    using T = TypeParam;
    Kiv::NboAttrLog::LoopbackPair first, second;  // no demultiplexers
    auto e = make<T>();
    // Made before the state machines, yet expected last in the list, since adapters are put in at
    // the head.
    auto plain = Kiv::newPtr<Plain<T>>(e);
    EXPECT_TRUE(e->kivHasAttrLogInterface());

    auto onA = e->kivNboAttrLogSaIs(Bits(Flag::sendEnabled), 1, first.outA(), nullptr);
    auto onB = e->kivNboAttrLogSaIs(Bits(Flag::sendEnabled), 1, second.outA(), nullptr);
    EXPECT_NE(dynamic_cast<typename T::KivNboAttrLogSa*>(onA.ptr()), nullptr);
    // The second state machine made comes first: onB, onA, then the null that stands for the plain
    // reactor.
    EXPECT_EQ(listOf(*e), (std::vector<Kiv::PtrInterface::NotifieeConst*>{onB.ptr(), onA.ptr(), nullptr}));
    // The state machine knows its entity but isn't registered with it. Its adapter is, and so
    // takes the place in the list.
    EXPECT_FALSE(onA->isRegisteredNotifiee());
    EXPECT_EQ(onA->kivNotifierEntity(), e.ptr());
    auto* adapter = static_cast<typename T::KivNboAttrLogSa&>(*onA).adapter();
    EXPECT_EQ(adapter->referenceWord(), 0x20000001u);  // held by its state machine alone, active
    EXPECT_EQ(adapter->kiv_bitSet().value(), 0x4000000u);
    EXPECT_TRUE(adapter->isWeakReference());

    // B's state machine comes first in the walk; A's input has no
    // demultiplexer, and A's state machine is still found behind it.
    EXPECT_EQ(e->kivNboAttrLogSa(key(second.outA())), onB);
    EXPECT_EQ(e->kivNboAttrLogSa(key(first.outA())), onA);
    EXPECT_EQ(static_cast<T const&>(*e).kivNboAttrLogSa(key(first.outA())), onA);
    // Asking again with an output that is already served returns the existing state machine. The
    // count below stays at 3, two adapters and the plain reactor, so no second adapter was added.
    EXPECT_EQ(e->kivNboAttrLogSaIs(Bits(Flag::sendEnabled), 1, first.outA(), nullptr), onA);
    EXPECT_EQ(e->notifiees().count(), 3u);
    // The other end of the same pair is a different output, and no state machine was made on it.
    EXPECT_FALSE(e->kivNboAttrLogSa(key(first.outB())));
}

TYPED_TEST(StateMachineTest, LookupThroughTheDemultiplexerFindsTheStateMachineFiledThere) {
    using T = TypeParam;
    for (auto kind : {Kiv::NboAttrLog::EntityIdKind::connection, Kiv::NboAttrLog::EntityIdKind::unified}) {
        Link a("lookupA"), b("lookupB");
        auto e = make<T>();
        // Unlike the bare hook with a pair that has no demultiplexer, mounting also files the
        // state machine under an entity id, so this lookup has a demultiplexer to go through. Both
        // kinds of id must lead to the same result.
        auto onA = Kiv::NboAttrLog::mountOn(e, a.pair.outA(), Bits(Flag::sendEnabled), kind);
        auto onB = Kiv::NboAttrLog::mountOn(e, b.pair.outA(), Bits(Flag::sendEnabled), kind);
        EXPECT_EQ(e->kivNboAttrLogSa(key(a.pair.outA())), onA);
        EXPECT_EQ(e->kivNboAttrLogSa(key(b.pair.outA())), onB);
        EXPECT_EQ(e->kivNboAttrLogSaIs(Bits(Flag::sendEnabled), 1, a.pair.outA(), nullptr), onA);
        EXPECT_EQ(e->notifiees().count(), 2u);
        // Takes both out of their demultiplexers before the links are torn down at the end of the
        // pass.
        e->kivNboAttrLogSaDel(key(a.pair.outA()));
        e->kivNboAttrLogSaDel(key(b.pair.outA()));
    }
}

TYPED_TEST(StateMachineTest, TheHookReflagsTheStateMachineItMadeAndWeakOnesCountNothing) {
    using T = TypeParam;
    Kiv::NboAttrLog::LoopbackPair pair;
    auto e = make<T>();
    // The reference word holds state bits besides the count, so it is masked before any
    // comparison.
    std::uint32_t const count = e->referenceWord() & countMask;
    CallRecording recording;
    {
        std::uint32_t const bits = Flag::sendEnabled | Flag::weakReactor;
        auto sa = e->kivNboAttrLogSaIs(Bits(bits), 1, pair.outA(), nullptr);
        EXPECT_EQ(e->referenceWord() & countMask, count);
        EXPECT_TRUE(sa->hasNotificationActive());
        std::uint32_t const before = sa->kiv_bitSet().value();
        // A different third argument, 7 in place of 1, makes no new state machine: the output
        // alone decides which one is found, and equal bits leave its own unchanged.
        EXPECT_EQ(e->kivNboAttrLogSaIs(Bits(bits), 7, pair.outA(), nullptr), sa);
        EXPECT_EQ(sa->kiv_bitSet().value(), before);
        // Asks for every bit at once to show which are taken: those in the mask are set, less the
        // two that belong to a message being applied, and those outside the mask stay as before.
        EXPECT_EQ(e->kivNboAttrLogSaIs(Bits(0xFFFFFFFF), 1, pair.outA(), nullptr), sa);
        // The bits of a message being applied are not taken on.
        EXPECT_EQ(sa->kiv_bitSet().value(),
                  (before | notificationMask) & ~(Flag::entityReactorActive | Flag::syncModePropagating));
        // Asking for none clears what lies in the mask and leaves the rest, so weakness or
        // activity outside the mask can't be lost this way.
        EXPECT_EQ(e->kivNboAttrLogSaIs(Bits(0), 1, pair.outA(), nullptr), sa);
        EXPECT_EQ(sa->kiv_bitSet().value(), before & ~notificationMask);

        // Without the weak flag the state machine holds a counted reference to its entity, so the
        // count goes up by exactly one. The weak one above left it alone.
        auto counted = e->kivNboAttrLogSaIs(Bits(Flag::sendEnabled), 1, pair.outB(), nullptr);
        EXPECT_EQ(e->referenceWord() & countMask, count + 1);
        // A null output must be refused by an exception. Reaching the next statement is the
        // failure, and the message is checked as well as the type.
        try {
            e->kivNboAttrLogSaIs(Bits(0), 1, nullptr, nullptr);
            ADD_FAILURE() << "a null output is refused";
        } catch (Kiv::RangeException const& x) {
            EXPECT_EQ(x.message(), "null ValidPtr");
        }
    }
    // Both state machines went out of scope with the block, so the counted reference is given back
    // and both adapters have left the list.
    EXPECT_EQ(e->referenceWord() & countMask, count);
    EXPECT_EQ(e->notifiees().count(), 0u);
    EXPECT_TRUE(recordedCalls("kivOnInit").empty());
}

TYPED_TEST(StateMachineTest, EveryLoggedHandlerReachesItsWriterAndNoOther) {
    using T = TypeParam;
    // The writers of each type, after onIsNondestructing, in slot order.
    static std::map<std::string, std::vector<Kiv::AttributeId>> const writers = {
        {"BridgePort", {0x105, 0x106, 0x107, 0x108}},
        {"BridgeConfig", {0x102, 0x103, 0x104, 0x105, 0x106, 0x108, 0x109, 0x10a}},
        {"BridgeStatus", {0x102, 0x103, 0x104, 0x105, 0x106}},
        {"PcieSwitchStatus", {0x102, 0x103, 0x104, 0x105}},
        {"NonTransparentDevice", {0x102, 0x103, 0x104, 0x105, 0x106}},
        {"PcieSwitchConfig",
         {0x102, 0x104, 0x105, 0x106, 0x107, 0x108, 0x109, 0x10a, 0x10b, 0x10d, 0x10e, 0x10f, 0x110}},
        {"PcieSwitchConfigDir", {0x102}},
        {"PcieSwitchStatusDir", {0x102}},
        {"StandalonePciBridgeConfigDir", {0x102}},
        {"StandalonePciBridgeStatusDir", {0x102}},
    };
    Kiv::NboAttrLog::LoopbackPair pair;
    auto e = make<T>();
    auto made = e->kivNboAttrLogSaIs(Bits(Flag::sendEnabled), 1, pair.outA(), nullptr);
    auto* sa = static_cast<typename T::KivNboAttrLogSa*>(made.ptr());
    // Calls go through the entity's reactor interface, the one the table's handler pointers are
    // applied to, and so reach the writers by way of the adapter.
    typename T::NotifieeConst& adapter = *sa->adapter();
    WriterCalls probe;
    adapter.onIsNondestructing();
    forEachAttribute<T>([&](auto const& row) {
        using Row = std::remove_cvref_t<decltype(row)>;
        // Rows without a handler hold a null pointer constant, which can't be called. The test is
        // made at compile time so that the call isn't instantiated for them.
        if constexpr (!std::is_null_pointer_v<decltype(row.handler)>) {
            // A handler of a plain attribute takes no argument and one of a keyed attribute takes
            // its key. A default key will do, since the probe is compared by attribute id and
            // state machine.
            if constexpr (std::is_void_v<typename Row::Key>) {
                (adapter.*row.handler)();
            } else {
                (adapter.*row.handler)(typename Row::Key{});
            }
        }
    });
    // The nondestructing handler was called by hand before the loop, so its id must stand first in
    // the expected order.
    std::vector<Kiv::AttributeId> expected{isNondestructingId};
    std::string const name = T::_fwkType()->name().string().charPtr();
    // A type that is missing from the table makes at() throw, so the test fails for it and can't
    // pass unnoticed.
    auto const& own = writers.at(name);
    expected.insert(expected.end(), own.begin(), own.end());
    EXPECT_EQ(probe.ids(), expected);
    for (auto const& c : probe.calls) EXPECT_EQ(c.first, sa);

    // An entity's own change takes the same road.
    probe.calls.clear();
    // Goes through a real setter and not a direct handler call, which shows that the adapter is
    // truly registered. The probe was emptied first, so exactly one call is expected.
    e->isNondestructingIs(true);
    EXPECT_EQ(probe.ids(), std::vector<Kiv::AttributeId>{isNondestructingId});
    e->isNondestructingIs(false);
}

TYPED_TEST(StateMachineTest, ADestroyedStateMachineHearsNothingAndLeavesNothing) {
    using T = TypeParam;
    auto cycle = [] {
        Link link("teardown");
        auto e = make<T>();
        auto sa = Kiv::NboAttrLog::mountOn(e, link.pair.outA());
        Kiv::EntityId const id = sa->entityId();
        EXPECT_EQ(link.demuxA->reactor(id), sa);
        // Deleting returns the state machine it unfiled. The test still holds a reference, so the
        // object lives on while the demultiplexer no longer knows it.
        EXPECT_EQ(e->kivNboAttrLogSaDel(key(link.pair.outA())), sa);
        EXPECT_FALSE(link.demuxA->reactor(id));
        // Unfiled, it is still found by its output until it goes.
        EXPECT_EQ(e->kivNboAttrLogSa(key(link.pair.outA())), sa);
        WriterCalls probe;
        // Drops the last reference. The adapter has to leave the entity's list at once, or the
        // changes below would reach a state machine that is gone.
        sa = nullptr;
        EXPECT_EQ(e->notifiees().count(), 0u);
        EXPECT_FALSE(e->kivNboAttrLogSa(key(link.pair.outA())));
        e->isNondestructingIs(true);
        e->isNondestructingIs(false);
        EXPECT_TRUE(probe.calls.empty());
        // The output is free again after the teardown, so the hook can make a new state machine on
        // it, and the list holds that one alone.
        auto again = e->kivNboAttrLogSaIs(Bits(Flag::sendEnabled), 1, link.pair.outA(), nullptr);
        EXPECT_EQ(listOf(*e), std::vector<Kiv::PtrInterface::NotifieeConst*>{again.ptr()});
    };
    cycle();  // makes what the process makes once (the demultiplexer manager)
    // Taken after a first full run, so objects made once per process are already counted. A
    // difference after the second run is then a leak of the cycle itself.
    long const live = Kiv::Testing::liveObjectCount();
    cycle();
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
}

TYPED_TEST(StateMachineTest, NoStateMachineNoFind) {
    using T = TypeParam;
    Link link("none");
    auto e = make<T>();
    EXPECT_FALSE(e->kivNboAttrLogSa(key(link.pair.outA())));
    // A null key is a legal question to a lookup and finds nothing here, whereas the hook that
    // makes state machines throws on a null output.
    EXPECT_FALSE(e->kivNboAttrLogSa(nullptr));
    EXPECT_FALSE(e->kivNboAttrLogSaDel(key(link.pair.outA())));
    EXPECT_FALSE(e->kivNboAttrLogSaForMsgChannel(nullptr));
}

// The constructor's resync transactions, by type: the resync attributes in
// call order.
TYPED_TEST(StateMachineTest, TheConstructorOpensOrClosesTheResyncTransactionsInOrder) {
    using T = TypeParam;
    // Types with an empty list must make no resync call in any case below, so they are listed and
    // not left out; at() would throw for a missing name.
    static std::map<std::string, std::vector<std::string>> const resync = {
        {"BridgePort", {}},
        {"BridgeConfig", {"0x103", "0x104", "0x105"}},
        {"BridgeStatus", {}},
        {"PcieSwitchStatus", {"0x102", "0x103"}},
        {"NonTransparentDevice", {"0x103", "0x105"}},
        {"PcieSwitchConfig", {"0x102", "0x104", "0x105", "0x10d", "0x110"}},
        {"PcieSwitchConfigDir", {"0x102"}},
        {"PcieSwitchStatusDir", {"0x102"}},
        {"StandalonePciBridgeConfigDir", {"0x102"}},
        {"StandalonePciBridgeStatusDir", {"0x102"}},
    };
    std::string const name = T::_fwkType()->name().string().charPtr();
    // The resync calls are expected with entityReactorActive set. One case below leaves it out to
    // show that sending alone starts none.
    std::uint32_t const active = Flag::sendEnabled | Flag::entityReactorActive;
    struct Case {
        std::uint32_t bits;
        unsigned demuxState;
        bool withDemux;
        unsigned syncMode;
        char const* type;  // of every call; null: no call
    };
    // Sync mode 2 expects type "0", and modes 0 and 1 expect type "2". Demultiplexer state 2, a
    // missing active flag or a missing demultiplexer expects no call. For example, the fourth case
    // on BridgeConfig expects "handleAttrTransaction 0x103 2 0", then the same for 0x104 and
    // 0x105.
    for (Case const c : {Case{active, 0, true, 2, "0"}, Case{active, 1, true, 2, "0"}, Case{active, 0, true, 0, "2"},
                         Case{active, 1, true, 1, "2"}, Case{active, 2, true, 2, nullptr},
                         Case{Flag::sendEnabled, 0, true, 2, nullptr}, Case{active, 0, false, 2, nullptr}}) {
        struct StartIn : Kiv::Testing::AttrLogPolicy {
            unsigned mode = 0;
            unsigned syncModeAtConstruction() override { return mode; }
        } policy;
        policy.mode = c.syncMode;
        // Has to be in force when the state machine is constructed, because that is when the sync
        // mode is asked for.
        Kiv::Testing::AttrLogPolicyScope scope(policy);
        Link link("resync");
        Kiv::NboAttrLog::LoopbackPair bare;
        // Set before the state machine is made, as its constructor is what reacts to the state.
        link.demuxA->stateIs(c.demuxState);
        auto e = make<T>();
        // Starts after the entity is made, so that the calls compared are those of the state
        // machine's construction.
        CallRecording recording;
        auto sa = e->kivNboAttrLogSaIs(Bits(c.bits), 1, c.withDemux ? link.pair.outA() : bare.outA(), nullptr);
        std::vector<std::string> expected;
        // With a null type the expected list stays empty, so a single transaction call is enough
        // to fail the case.
        if (c.type) {
            for (auto const& id : resync.at(name)) expected.push_back("handleAttrTransaction " + id + " " + c.type + " 0");
        }
        EXPECT_EQ(recordedCalls("handleAttrTransaction"), expected)
            << name << " state " << c.demuxState << " bits " << c.bits << " sync mode " << c.syncMode;
    }
}

TYPED_TEST(StateMachineTest, NotificationStateAndZombieMarksSettleBetweenStateMachineAndAdapter) {
    using T = TypeParam;
    Kiv::NboAttrLog::LoopbackPair pair;
    auto e = make<T>();
    auto plain = Kiv::newPtr<Plain<T>>(e);
    auto made = e->kivNboAttrLogSaIs(Bits(Flag::sendEnabled), 1, pair.outA(), nullptr);
    auto* sa = static_cast<typename T::KivNboAttrLogSa*>(made.ptr());
    auto* adapter = sa->adapter();

    // Switching off from the state machine's side switches the adapter off too and takes it out of
    // the list, leaving the plain reactor.
    sa->hasNotificationActiveIs(false);
    EXPECT_FALSE(sa->hasNotificationActive());
    EXPECT_FALSE(adapter->hasNotificationActive());
    EXPECT_EQ(listOf(*e), std::vector<Kiv::PtrInterface::NotifieeConst*>{nullptr});
    // Works in the other direction as well: waking the adapter wakes its state machine, and the
    // adapter goes back to the head of the list.
    adapter->hasNotificationActiveIs(true);  // from the adapter's side
    EXPECT_TRUE(sa->hasNotificationActive());
    EXPECT_EQ(listOf(*e), (std::vector<Kiv::PtrInterface::NotifieeConst*>{sa, nullptr}));

    // Marking for deletion spreads to both partners and silences both, as if notification had been
    // switched off.
    sa->kivDoZombieReactors(true);
    EXPECT_TRUE(adapter->kivMarkedForDeletion());
    EXPECT_TRUE(sa->kivMarkedForDeletion());
    EXPECT_FALSE(adapter->hasNotificationActive());
    EXPECT_FALSE(sa->hasNotificationActive());
    sa->kivDoZombieReactors(true);  // the same mark again: nothing
    EXPECT_FALSE(adapter->hasNotificationActive());

    sa->kivDoZombieReactors(false);
    EXPECT_FALSE(adapter->kivMarkedForDeletion());
    EXPECT_FALSE(sa->kivMarkedForDeletion());
    EXPECT_TRUE(adapter->hasNotificationActive());
    EXPECT_FALSE(sa->hasNotificationActive());  // unmarking wakes the adapter only
    // The adapter is back at the head although its state machine still reports itself inactive, so
    // the two states can differ after unmarking.
    EXPECT_EQ(listOf(*e).front(), sa);
}

TEST(StateMachineLookupTest, TheMessageChannelPeerIsAnotherUnifiedStateMachineOnAUnifiedInput) {
    for (auto kind : {Kiv::NboAttrLog::EntityIdKind::connection, Kiv::NboAttrLog::EntityIdKind::unified}) {
        Link a("channelA"), b("channelB");
        // Both inputs accept unified ids in either pass, so the kind of id used for mounting is
        // the one thing that differs between the passes.
        a.pair.inA()->unifiedEntityIdsIs(true);
        b.pair.inA()->unifiedEntityIdsIs(true);
        auto status = Kiv::newPtr<BridgeStatus>("st");
        auto onA = Kiv::NboAttrLog::mountOn(status, a.pair.outA(), Bits(Flag::sendEnabled), kind);
        auto onB = Kiv::NboAttrLog::mountOn(status, b.pair.outA(), Bits(Flag::sendEnabled), kind);
        bool const unified = kind == Kiv::NboAttrLog::EntityIdKind::unified;
        // The peer is the other state machine, not the one asked about: A gives B and B gives A.
        // Under connection ids there is no peer.
        EXPECT_EQ(status->kivNboAttrLogSaForMsgChannel(onA), unified ? onB : nullptr);
        EXPECT_EQ(status->kivNboAttrLogSaForMsgChannel(onB), unified ? onA : nullptr);
        // Without an output of its own, a state machine is found for none.
        EXPECT_EQ(status->kivNboAttrLogSa(nullptr), unified ? onB : nullptr);
        status->kivNboAttrLogSaDel(key(a.pair.outA()));
        status->kivNboAttrLogSaDel(key(b.pair.outA()));
    }
}

// A state machine whose writer throws.
class ThrowingStatusSa : public BridgeStatus::KivNboAttrLogSa {
public:
    using KivNboAttrLogSa::KivNboAttrLogSa;
    // The throw happens inside the notification of a link change, so it tests what the adapter
    // does with a failing writer.
    void onLink() override { throw Kiv::RangeException("refused", Kiv::Exception::IdBitArray()); }
};

struct LinkListener : BridgeStatus::Notifiee {
    explicit LinkListener(Kiv::Ptr<BridgeStatus> const& e) {
        isRegisteredNotifieeIs(true);
        notifierIs(Kiv::Ptr<Kiv::PtrInterface const>(e.ptr()));
    }
    void onLink() override { ++heard; }
    // Counts the calls, so that a handler skipped and a handler run twice would both show.
    int heard = 0;
};

TEST(StateMachineFailureTest, AThrowingWriterIsReportedWithItsIdAndTheOthersStillHear) {
    Kiv::NboAttrLog::LoopbackPair pair;
    auto status = Kiv::newPtr<BridgeStatus>("st");
    // Made before the state machine, so it stands behind the adapter in the list. It hears the
    // change after the throw, which shows that the walk goes on.
    auto listener = Kiv::newPtr<LinkListener>(status);
    // Constructed directly, because the entity's hook would make the entity's own class and not
    // this one.
    auto sa = Kiv::newPtr<ThrowingStatusSa>(Bits(Flag::sendEnabled), status, 1, pair.outA(), nullptr);
    status->linkIs(true);
    // The exception doesn't come out of the setter. What remains of it is the id of the attribute
    // whose writer failed.
    EXPECT_EQ(sa->lastNotificationException(), BridgeStatus::Attr::link.id);
    EXPECT_EQ(listener->heard, 1);
}

TEST(StateMachineFailureTest, AWeakStateMachineLetsGoOfAnEntityThatGoes) {
    Kiv::NboAttrLog::LoopbackPair pair;
    long const live = Kiv::Testing::liveObjectCount();
    // Declared outside the block so that it outlives the entity, which is the situation under
    // test.
    Kiv::Ptr<Sa> sa;
    {
        auto status = Kiv::newPtr<BridgeStatus>("st");
        // The weak flag is essential: a counting state machine would keep the entity alive, and
        // resetting the last outside reference would destroy nothing.
        sa = status->kivNboAttrLogSaIs(Bits(Flag::sendEnabled | Flag::weakReactor), 1, pair.outA(), nullptr);
        CallRecording recording;
        status = nullptr;  // the last reference: the adapter relays code 5's notification
        EXPECT_EQ(recordedCalls("onZeroReferences").size(), 1u);
    }
    // Both ways of asking for the entity must give null, or the surviving state machine would hold
    // a dangling pointer.
    EXPECT_EQ(sa->kivNotifierEntity(), nullptr);
    EXPECT_FALSE(static_cast<BridgeStatus::KivNboAttrLogSa&>(*sa).notifier());
    sa = nullptr;
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
}

TEST(StateMachineFailureTest, AStatusChangeAndTheWholeCollectionHandlersStayOutOfTheLog) {
    Kiv::NboAttrLog::LoopbackPair pair;
    auto config = make<PcieSwitchConfig>();
    auto sa = config->kivNboAttrLogSaIs(Bits(Flag::sendEnabled), 1, pair.outA(), nullptr);
    WriterCalls probe;
    config->statusIs(Kiv::newPtr<PcieSwitchStatus>("st"));
    auto& adapter = *static_cast<PcieSwitchConfig::KivNboAttrLogSa&>(*sa).adapter();
    PcieSwitchConfig::NotifieeConst& reactor = adapter;
    // The handlers without a key stand for the collection as a whole. They are called by hand
    // here, and neither may reach a writer.
    reactor.onBridgekivImmediate();
    reactor.onBridge();
    EXPECT_TRUE(probe.calls.empty());
    // A change to a single member does reach its writer, which also proves that the probe was
    // listening during the silent steps above.
    config->bridgeIs("br0", false);
    EXPECT_EQ(probe.ids(), std::vector<Kiv::AttributeId>{PcieSwitchConfig::Attr::bridge.id});
}

TEST(StateMachinePerformanceTest, AdaptersAddNoAllocationToAChange) {
    auto allocationsOfAChange = [](int machines) {
        auto status = Kiv::newPtr<BridgeStatus>("st");
        auto plain = Kiv::newPtr<Plain<BridgeStatus>>(status);  // one snapshot per change either way
        std::vector<Kiv::NboAttrLog::LoopbackPair> pairs(static_cast<std::size_t>(machines));
        // Keeps the state machines alive through the measured change; otherwise they would be gone
        // before it and the count would prove nothing.
        std::vector<Kiv::Ptr<Sa>> held;
        for (auto const& pair : pairs) {
            // Not sending: what a write costs is the writers' to show.
            held.push_back(status->kivNboAttrLogSaIs(Bits(0), 1, pair.outA(), nullptr));
        }
        // Read after all the setup, so the difference covers the setter and its notifications
        // alone.
        long const before = Kiv::Testing::globalNewCount();
        status->resetBridgeIs(7);
        return Kiv::Testing::globalNewCount() - before;
    };
    // Two state machines and none must cost the same single allocation, so the adapters themselves
    // add nothing.
    EXPECT_EQ(allocationsOfAChange(2), 1);
    EXPECT_EQ(allocationsOfAChange(0), 1);

    Kiv::NboAttrLog::LoopbackPair pair;
    auto pcieStatus = Kiv::newPtr<PcieSwitchStatus>("ps");
    auto sa = pcieStatus->kivNboAttrLogSaIs(Bits(0), 1, pair.outA(), nullptr);  // not sending, as above
    PcieSwitchStatus::NotifieeConst& adapter = *static_cast<PcieSwitchStatus::KivNboAttrLogSa&>(*sa).adapter();
    // Built before the count is read, so that making the string isn't charged to the handler.
    Kiv::Name const name("br0");
    long const before = Kiv::Testing::globalNewCount();
    adapter.onBridge(name);  // the key is passed on as a counted copy
    EXPECT_EQ(Kiv::Testing::globalNewCount(), before);
}

// The allocations a record of T's makes for itself, by T's table: its maps'
// bucket arrays, the pending-abort map's that every record has and one for
// the dirty-key set of each collection.
template <class T>
constexpr long recordAllocations() {
    long n = 1;
    // Adds one for each keyed row in the table. PcieSwitchStatus has two collections, so its sum
    // is 1 + 2 = 3.
    forEachAttribute<T>([&](auto const& row) { n += isKeyed(std::remove_cvref_t<decltype(row)>::kind) ? 1 : 0; });
    return n;
}
static_assert(recordAllocations<BridgeStatus>() == 1, "a bridge status has no collection");
static_assert(recordAllocations<PcieSwitchStatus>() == 3, "a switch status has its pins and its bridges");

// The same, counted, for a record made apart.
template <class T>
long recordAllocationsCounted() {
    long const before = Kiv::Testing::globalNewCount();
    auto const apart = Kiv::newPtr<FlowOutRecord<T>>(nullptr, nullptr, Kiv::ConnectDesc::empty(), false, 0);
    // Takes off the block of the record itself. For PcieSwitchStatus 4 allocations are seen, and 3
    // remain to compare with the computed number.
    return Kiv::Testing::globalNewCount() - before - 1;  // its own block
}

// A state machine, its adapter and its record are one allocation, freed by
// the last of them to go: an adapter held past its state machine (as a
// notification's snapshot holds it) hears nothing more and frees the block
// when it goes, and so does a record held past it. A second adapter or
// record of the same state machine is made apart.
TEST(StateMachinePerformanceTest, AStateMachineItsAdapterAndItsRecordAreOneAllocationFreedByTheLastToGo) {
    using StatusSa = BridgeStatus::KivNboAttrLogSa;
    Kiv::NboAttrLog::LoopbackPair pair;
    auto status = Kiv::newPtr<BridgeStatus>("st");
    long const live = Kiv::Testing::liveObjectCount();
    long before = Kiv::Testing::globalNewCount();
    auto sa = Kiv::newPtr<StatusSa>(Bits(Flag::sendEnabled), status, 1, pair.outA(), nullptr);
    EXPECT_EQ(Kiv::Testing::globalNewCount(), before + 1);

    // Stands in for a snapshot that still holds the adapter while the state machine goes.
    Kiv::Ptr<BridgeStatus::NotifieeConst> held(sa->adapter());
    sa = nullptr;
    // The adapter must forget its state machine even though it is still held, and must leave the
    // list, so the change that follows finds no one to call.
    EXPECT_EQ(held->kivRawReactor(), nullptr);
    EXPECT_TRUE(listOf(*status).empty());
    status->linkIs(true);
    held = nullptr;
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);

    sa = Kiv::newPtr<StatusSa>(Bits(Flag::sendEnabled), status, 1, pair.outA(), nullptr);
    before = Kiv::Testing::globalNewCount();
    // The place in the shared block is taken by the first adapter, so this one costs an
    // allocation. Both serve the same state machine, which therefore appears twice in the list.
    auto second = StatusSa::KivNboAttrLogSaAdapter_::KivNboAttrLogSaAdapter_Is(status, sa);
    EXPECT_EQ(Kiv::Testing::globalNewCount(), before + 1);
    EXPECT_EQ(listOf(*status), (std::vector<Kiv::PtrInterface::NotifieeConst*>{sa.ptr(), sa.ptr()}));
    // Cuts the second adapter off from its state machine before it is released. The first adapter
    // must remain in the list.
    second->kivReactorAdapterIs(nullptr);
    second = nullptr;
    EXPECT_EQ(listOf(*status), std::vector<Kiv::PtrInterface::NotifieeConst*>{sa.ptr()});

    // A record's own allocations are its maps' bucket arrays; in its place
    // it adds no block of its own.
    EXPECT_EQ(recordAllocationsCounted<PcieSwitchStatus>(), recordAllocations<PcieSwitchStatus>());
    constexpr long inPlace = recordAllocations<BridgeStatus>();
    before = Kiv::Testing::globalNewCount();
    // The first record fits into the state machine's block. One allocation is expected, for its
    // pending-abort map, as BridgeStatus has no collections.
    auto record = sa->flowOutIs(pair.outA(), Kiv::ConnectDesc::empty(), false, 0);
    EXPECT_EQ(Kiv::Testing::globalNewCount(), before + inPlace);
    before = Kiv::Testing::globalNewCount();
    // The first record is still in its place, so this one needs a block of its own: 1 + 1 = 2
    // allocations.
    auto another = sa->flowOutIs(pair.outA(), Kiv::ConnectDesc::empty(), false, 0);
    EXPECT_EQ(Kiv::Testing::globalNewCount(), before + inPlace + 1);
    another = nullptr;
    record = nullptr;  // its place serves again
    before = Kiv::Testing::globalNewCount();
    record = sa->flowOutIs(pair.outA(), Kiv::ConnectDesc::empty(), false, 0);
    EXPECT_EQ(Kiv::Testing::globalNewCount(), before + inPlace);
    // The record now outlives its state machine, so the block has to stay until the next line
    // drops the record. The live count then returns to its starting value.
    sa = nullptr;
    record = nullptr;
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
}

// A state machine behind another base of its object has no block to share: its adapter and its record
// are made apart, and every part goes cleanly in either order.
struct Tagged {
    // Makes this a polymorphic base with contents of its own, so it takes up the start of an
    // object that derives from it first.
    virtual ~Tagged() = default;
    long tag = 0;
};
// The order of the bases matters: with Tagged first, the state machine part doesn't begin where
// the allocated block begins.
class TaggedStatusSa : public Tagged, public BridgeStatus::KivNboAttrLogSa {
public:
    using KivNboAttrLogSa::KivNboAttrLogSa;
};

TEST(StateMachinePerformanceTest, AStateMachineWithoutABlockAtItsStartMakesItsPartsApart) {
    Kiv::NboAttrLog::LoopbackPair pair;
    auto status = Kiv::newPtr<BridgeStatus>("st");
    long const live = Kiv::Testing::liveObjectCount();
    // Each order of release gets its own pass, and the live count must come back to the same
    // baseline after both.
    for (bool const recordFirst : {true, false}) {
        SCOPED_TRACE(recordFirst ? "the record goes first" : "the state machine goes first");
        long const before = Kiv::Testing::globalNewCount();
        auto sa = Kiv::newPtr<TaggedStatusSa>(Bits(Flag::sendEnabled), status, 1, pair.outA(), nullptr);
        EXPECT_EQ(Kiv::Testing::globalNewCount(), before + 2) << "the object and its adapter apart";
        // Flips the value and doesn't set a fixed one, since the entity is shared by both passes
        // and the second would otherwise set what is already there.
        status->linkIs(!status->link());
        constexpr long own = recordAllocations<BridgeStatus>();
        long const made = Kiv::Testing::globalNewCount();
        auto record = sa->flowOutIs(pair.outA(), Kiv::ConnectDesc::empty(), false, 0);
        EXPECT_EQ(Kiv::Testing::globalNewCount(), made + own + 1) << "and its record";
        // In the other pass the record outlives its state machine by one statement. Resetting it
        // again below does nothing when it has already gone.
        if (recordFirst) record = nullptr;
        sa = nullptr;
        record = nullptr;
        EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
    }
}

// A state machine of a class the entity type does not make, with an adapter
// of its own on the entity.
class ForeignSa : public Sa {
public:
    ForeignSa(Kiv::Ptr<BridgeStatus> const& e, Kiv::Ptr<Out> const& out) : Sa(Bits(Flag::sendEnabled), 1, out, nullptr) {
        // Kept out of the notifiee list, like the state machines the hook makes. ForeignAdapter is
        // registered in its place.
        isRegisteredNotifieeIs(false);
        notifierIs(Kiv::Ptr<Kiv::PtrInterface const>(e.ptr()));
    }
};

struct ForeignAdapter : BridgeStatus::Notifiee {
    ForeignAdapter(Kiv::Ptr<BridgeStatus> const& e, ForeignSa* sa) : sa(sa) {
        isRegisteredNotifieeIs(true);
        notifierIs(Kiv::Ptr<Kiv::PtrInterface const>(e.ptr()));
    }
    Kiv::Ptr<Kiv::PtrInterface::NotifieeConst> kivReactor() const override {
        return Kiv::Ptr<Kiv::PtrInterface::NotifieeConst>(sa);
    }
    // This and kivReactor are how a lookup on the entity gets from the adapter in the list to the
    // state machine behind it.
    Kiv::PtrInterface::NotifieeConst* kivRawReactor() const override { return sa; }
    // Not counted, so the state machine must outlive the adapter. The test declares it first, and
    // it is therefore destroyed after the adapter.
    ForeignSa* sa;
};

TEST(StateMachineForeignTest, AStateMachineOfAnotherClassIsUnfiledAndReplaced) {
    Link link("foreign");
    auto status = Kiv::newPtr<BridgeStatus>("st");
    auto foreign = Kiv::newPtr<ForeignSa>(status, link.pair.outA());
    auto adapter = Kiv::newPtr<ForeignAdapter>(status, foreign.ptr());
    Kiv::EntityId const id(0, 8);
    // Files the foreign state machine by hand, so that there is an entry in the demultiplexer for
    // the hook to clear.
    foreign->doEntityIdIs(id, link.demuxA, false);
    // These two are preconditions. If the foreign one can't be found by id and by output, the
    // replacement below would show nothing, so the test stops here.
    ASSERT_EQ(link.demuxA->reactor(id), foreign);
    ASSERT_EQ(status->kivNboAttrLogSa(key(link.pair.outA())), foreign);

    // The output already has a state machine, but not of the class this entity makes. The hook
    // doesn't return it: it takes it out of the demultiplexer and makes one of its own.
    auto own = status->kivNboAttrLogSaIs(Bits(Flag::sendEnabled), 1, link.pair.outA(), nullptr);
    EXPECT_NE(own, foreign);
    EXPECT_NE(dynamic_cast<BridgeStatus::KivNboAttrLogSa*>(own.ptr()), nullptr);
    EXPECT_FALSE(link.demuxA->reactor(id));
    EXPECT_EQ(status->kivNboAttrLogSa(key(link.pair.outA())), own);
    // Takes the foreign adapter out of service while the state machine behind its raw pointer is
    // still alive.
    adapter->isRegisteredNotifieeIs(false);
}

}  // namespace
