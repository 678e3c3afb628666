// Lifetimes of the entity, its state machine with its adapter and a child's
// state machine: every order of a few steps of each kind's life
// (tests/support/StateMachineLifecycle.h), each with every frame applied by
// the peer, ending with the peer's tree equal where it still mirrors, nothing
// filed and no counted object left; and one test per fault that the walk
// first found.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/attrlog/Entities.h"
#include "tests/attrlog/Hears.h"
#include "tests/support/CountingNew.h"
#include "tests/support/StateMachineLifecycle.h"

namespace {

using namespace Hardware::PcieSwitch;
using lifecycle::World;
namespace Flag = Kiv::StreamAdapterFlag;
using Bits = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;
using Sa = Kiv::Entity::KivNboAttrLogSa;

lifecycle::Options const failing{&Kiv::Testing::globalNewFailsAfter};

// Runs every sequence of length 1 to depth over the steps, after the
// prefix; the first faults, each with its sequence.
struct Walk {
    std::vector<unsigned char> prefix;
    std::vector<unsigned char> steps;
    unsigned depth;
};

unsigned walk(Walk const& w, std::vector<std::string>& faults) {
    unsigned sequences = 0;
    std::vector<unsigned char> seq = w.prefix;
    auto const go = [&](auto const& self, unsigned left) -> void {
        if (left == 0) return;
        for (unsigned char s : w.steps) {
            seq.push_back(s);
            ++sequences;
            std::string const fault = lifecycle::run(seq.data(), seq.size(), failing);
            if (!fault.empty() && faults.size() < 5) {
                faults.push_back(lifecycle::describe(seq.data(), seq.size()) + ": " + fault);
            }
            self(self, left - 1);
            seq.pop_back();
        }
    };
    go(go, w.depth);
    return sequences;
}

struct Kind {
    char const* name;
    Walk walk;
};

void PrintTo(Kind const& k, std::ostream* os) { *os << k.name; }

class Lifecycle : public ::testing::TestWithParam<Kind> {};

TEST_P(Lifecycle, EveryOrderLeavesNothingFiledAndNothingAlive) {
    unsigned char const warm[] = {World::mount};
    lifecycle::run(warm, 1);  // what the process makes once (the demultiplexer manager)
    std::vector<std::string> faults;
    unsigned const sequences = walk(GetParam().walk, faults);
    for (auto const& f : faults) ADD_FAILURE() << f;
    std::printf("%s: %u sequences\n", GetParam().name, sequences);
}

using W = World;
INSTANTIATE_TEST_SUITE_P(
    Kinds, Lifecycle,
    ::testing::Values(
        // The entity: mirrored or not, counted or weakly, and let go in any order.
        Kind{"entity",
             {{},
              {W::mount, W::mountWeak, W::failedMount, W::configOff, W::configOn, W::configZombie, W::configChange,
               W::configRelease, W::configUnfile, W::configDrop, W::drain, W::roomToggle, W::peerApply},
              3}},
        // The state machine with its adapter.
        Kind{"stateMachine",
             {{},
              {W::mount, W::mountWeak, W::failedMount, W::configOff, W::configOn, W::configZombie, W::configUnzombie,
               W::configRemount, W::configChange, W::configRelease, W::configDrop, W::roomToggle, W::drain,
               W::peerApply},
              4}},
        // A child's state machine, under a mirrored parent.
        Kind{"childStateMachine",
             {{W::mount},
              {W::addPort, W::failedAddPort, W::portHold, W::portOff, W::portOn, W::portZombie, W::portUnzombie,
               W::portRemount, W::portChange, W::portRelease, W::portDrop, W::configRemount, W::configDrop,
               W::mountWeak, W::drain, W::roomToggle, W::peerApply},
              3}}),
    [](auto const& info) { return std::string(info.param.name); });

// The faults, each alone.

// A constructor whose resync end never settles throws after a change heard
// inside it was deferred: the record the demultiplexer made holds the
// half-built state machine, and the next drain would reach freed memory.
TEST(LifecycleFault, AFailedConstructionLeavesNoRecordNoAdapterAndNoCount) {
    AttrLogEntities::End e("failed");
    auto config = Kiv::newPtr<BridgeConfig>("b", false);
    config->upstreamPortIs(3, 1, 4, 0, 0, 0);
    auto readder = Kiv::newPtr<lifecycle::PortReadder>(config);
    readder->armed = true;
    std::uint32_t const count = config->referenceWord() & Kiv::PtrInterface::countMask;
    e.roomIs(false);
    EXPECT_THROW(config->kivNboAttrLogSaIs(Bits(Flag::sendEnabled | Flag::entityReactorActive), 1, e.pair.outA(),
                                           nullptr),
                 Kiv::InternalException);
    e.roomIs(true);
    EXPECT_EQ(e.demux->flowOutCount(), 0u);
    EXPECT_EQ(e.demux->reactorCount(), 0u);
    EXPECT_EQ(config->notifiees().count(), 1u) << "the readder alone";
    EXPECT_EQ(config->referenceWord() & Kiv::PtrInterface::countMask, count);
    EXPECT_FALSE(config->kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const>(e.pair.outA().ptr())));
    if (Kiv::Ptr<BridgePort> const port = config->upstreamPort(3)) {
        EXPECT_FALSE(port->kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const>(e.pair.outA().ptr())))
            << "the child state machines the construction made go with it";
        EXPECT_EQ(port->notifiees().count(), 0u);
    }
    Kiv::NboAttrLog::drainAll(*e.demux);
    readder->isRegisteredNotifieeIs(false);
}

// A weak state machine whose adapter is off the list does not hear its
// entity go: in every order of death, notification and zombie marking, it
// must never be left pointing at it.
TEST(LifecycleFault, AWeakStateMachineOffTheListKeepsItsEntityUntilItIsHeardAgain) {
    enum Off { notificationOff, zombie };
    for (Off const off : {notificationOff, zombie}) {
        for (bool const backOn : {false, true}) {
            SCOPED_TRACE(std::string(off == zombie ? "zombie" : "notification off") +
                         (backOn ? ", then back" : ", then released"));
            long const live = Kiv::Testing::liveObjectCount();
            {
                Kiv::NboAttrLog::LoopbackPair pair;
                auto status = Kiv::newPtr<BridgeStatus>("st");
                Kiv::Ptr<Sa> sa = status->kivNboAttrLogSaIs(Bits(Flag::sendEnabled | Flag::weakReactor), 1, pair.outA(),
                                                    nullptr);
                if (off == zombie) {
                    sa->kivDoZombieReactors(true);
                } else {
                    sa->hasNotificationActiveIs(false);
                }
                BridgeStatus* const raw = status.ptr();
                status = nullptr;  // kept by the state machine while unheard
                EXPECT_EQ(sa->kivNotifierEntity(), raw);
                if (backOn) {
                    if (off == zombie) {
                        sa->kivDoZombieReactors(false);  // the adapter back in the list
                    } else {
                        sa->hasNotificationActiveIs(true);
                    }
                    EXPECT_EQ(sa->kivNotifierEntity(), nullptr) << "heard again, the entity went";
                }
                sa = nullptr;
            }
            EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
        }
    }
}

// The framework's remount drops the demultiplexer's reference, the last one;
// the state machine then releases its children's.
TEST(LifecycleFault, ARemountThatDropsTheLastReferenceStillReleasesTheChildren) {
    long live = 0;
    {
        AttrLogEntities::End e("remount");
        auto config = Kiv::newPtr<BridgeConfig>("b", false);
        config->upstreamPortIs(3, 1, 4, 0, 0, 0);
        Sa* raw = Kiv::NboAttrLog::mountOn(config, e.pair.outA()).ptr();  // filed: the demultiplexer holds it
        ASSERT_EQ(e.demux->reactorCount(), 2u) << "the bridge and its port";
        live = Kiv::Testing::liveObjectCount();
        raw->doRemountSelf(nullptr);
        EXPECT_EQ(e.demux->reactorCount(), 0u);
        EXPECT_EQ(config->notifiees().count(), 0u);
        EXPECT_EQ(config->upstreamPort(3)->notifiees().count(), 0u);
        EXPECT_LT(Kiv::Testing::liveObjectCount(), live);
    }
}

// The hook's entityReactorActive opens the constructor's resync and goes:
// the peer's next message is applied, not refused as one arriving while
// another is applied, and the next change is written.
TEST(LifecycleFault, TheHookClearsEntityReactorActiveOnceItHasMadeOrReflaggedItsStateMachine) {
    for (bool const reflag : {false, true}) {
        SCOPED_TRACE(reflag ? "re-flagged" : "made");
        AttrLogEntities::End e("hook");
        auto status = Kiv::newPtr<BridgeStatus>("st");
        std::uint32_t const active = Flag::sendEnabled | Flag::entityReactorActive;
        auto sa = status->kivNboAttrLogSaIs(Bits(reflag ? Flag::sendEnabled : active), 1, e.pair.outA(), nullptr);
        if (reflag) {
            EXPECT_EQ(status->kivNboAttrLogSaIs(Bits(active), 1, e.pair.outA(), nullptr), sa);
        }
        sa->doEntityIdIs(Kiv::EntityId(0x10, 0), e.demux, true);
        EXPECT_FALSE(sa->flag(Flag::entityReactorActive));
        // The peer's value of link: applied.
        Kiv::Ptr<Kiv::NboAttrLog::Out> const out = e.pair.outB();
        out->nextHeaderIs(Kiv::NboAttrLog::MsgHeader{Kiv::EntityId(0x10, 0), BridgeStatus::Attr::link.id, 0, 1, 0, 0});
        out << Kiv::Connection::Out::messageBegin << true << Kiv::Connection::Out::messageEnd;
        Kiv::Ptr<Kiv::NboAttrLog::In> const in = e.pair.inA();
        ASSERT_EQ(in->frameBegin(), Kiv::NboAttrLog::In::messageFrame);
        std::string const refused = AttrLogEntities::failure([&] {
            sa->handleAttrDeserialization(BridgeStatus::Attr::link.id, Kiv::StreamAdapter::deserializationDefault,
                                          in->payloadSize(), nullptr);
        });
        in->frameEnd();
        EXPECT_EQ(refused, "");
        EXPECT_TRUE(status->link());
        EXPECT_TRUE(e.frames().empty()) << "nothing echoed";
        // This side's own change: written.
        status->linkIs(false);
        EXPECT_EQ(e.frames().size(), 1u) << "the change is written";
    }
}

}  // namespace

// Sequences the fuzz program found, each ending with nothing filed.
TEST(LifecycleFault, FoundSequencesLeaveNothingFiled) {
    unsigned char const warm[] = {World::mount};
    lifecycle::run(warm, 1);
    std::vector<std::vector<unsigned char>> const found = {
        // Unfiled, then mounted again: the mount files it once more, so its
        // record is reached through the demultiplexer when its adapter is off.
        {W::mountWeak, W::configUnfile, W::mount, W::configOff},
        {W::mount, W::configUnfile, W::mount, W::configOff},
        {W::mount, W::configUnfile, W::mount, W::configZombie},
        {W::mountWeak, W::configUnfile, W::mount, W::configZombie},
        // Unfiled, then a change deferred for want of room: no record is
        // made for a state machine the demultiplexer no longer reaches.
        {W::mount, W::roomToggle, W::configUnfile, W::configChange, W::configDrop},
        // Mounted again, the same root's orphan under the same id: the peer's
        // entity stands for it still.
        {W::mount, W::mount},
        // A weak root unfiled and let go, its entity mounted again: its port
        // keeps its state machine and id, and is announced under the new root.
        {W::mountWeak, W::configRelease, W::configUnfile, W::mountWeak},
    };
    for (auto const& seq : found) {
        EXPECT_EQ(lifecycle::run(seq.data(), seq.size(), failing), "") << lifecycle::describe(seq.data(), seq.size());
    }
}

// A weak root's entity goes: its state machine and its children's leave the
// output with it, not when the connection goes.
TEST(LifecycleFault, AWeakRootsEntityTakesItsChildrenStateMachinesWithIt) {
    {
        AttrLogEntities::End e("weakRoot");
        long const live = Kiv::Testing::liveObjectCount();
        auto config = Kiv::newPtr<BridgeConfig>("b", false);
        config->upstreamPortIs(3, 1, 4, 0, 0, 0);
        Kiv::NboAttrLog::mountOn(config, e.pair.outA(), Bits(Flag::sendEnabled | Flag::weakReactor));
        ASSERT_EQ(e.demux->reactorCount(), 2u) << "the bridge and its port";
        config = nullptr;
        EXPECT_EQ(e.demux->reactorCount(), 0u);
        EXPECT_EQ(e.demux->flowOutCount(), 0u);
        EXPECT_EQ(Kiv::Testing::liveObjectCount(), live) << "the port and both state machines gone too";
    }
}

// A child whose state machine's adapter is off its list (notification off,
// zombie) still has that state machine on the output: the parent's
// whole-collection send reuses it, and the hook finds it, rather than making
// a second one under a new id.
TEST(LifecycleFault, AStateMachineOffItsListIsFoundThroughItsEntityAndReused) {
    for (bool const zombie : {false, true}) {
        SCOPED_TRACE(zombie ? "zombie" : "notification off");
        AttrLogEntities::End e("unheard");
        auto config = Kiv::newPtr<BridgeConfig>("b", false);
        config->upstreamPortIs(3, 1, 4, 0, 0, 0);
        Kiv::Ptr<BridgePort> const port = config->upstreamPort(3);
        auto const sa = Kiv::NboAttrLog::mountOn(config, e.pair.outA());
        Kiv::NboAttrLog::drainAll(*e.demux);
        Kiv::Ptr<Kiv::NboAttrLog::Out const> const key(e.pair.outA().ptr());
        Kiv::Ptr<Sa> const portSa = port->kivNboAttrLogSa(key);
        ASSERT_TRUE(portSa);
        if (zombie) {
            portSa->kivDoZombieReactors(true);
        } else {
            portSa->hasNotificationActiveIs(false);
        }
        EXPECT_EQ(port->kivNboAttrLogSa(key), portSa);
        static_cast<BridgeConfig::KivNboAttrLogSa&>(*sa).kivHandleUpstreamPortSerializeColl();
        Kiv::NboAttrLog::drainAll(*e.demux);
        EXPECT_EQ(e.demux->reactorCount(), 2u) << "the bridge and its port, once";
        EXPECT_EQ(port->kivNboAttrLogSa(key), portSa);
        EXPECT_EQ(port->kivNboAttrLogSaIs(Bits(Flag::sendEnabled), 1, e.pair.outA(), nullptr), portSa);
        EXPECT_EQ(e.demux->reactorCount(), 2u);
        sa->doRemountSelf(nullptr);
        EXPECT_EQ(e.demux->reactorCount(), 0u) << "the port's released with the bridge's";
    }
}

// A construction failing at each allocation in turn: the child state
// machines it made go with it, one that was there before stays.
TEST(LifecycleFault, AFailedConstructionTakesTheChildStateMachinesItMadeAlong) {
    for (bool const before : {false, true}) {
        long failedAt = 0;  // the allocations the construction failed at before it went through
        long n = 0;
        for (; n < 60; ++n) {
            SCOPED_TRACE((before ? "the port's made before, failing after " : "failing after ") + std::to_string(n));
            AttrLogEntities::End e("failedChildren");
            auto config = Kiv::newPtr<BridgeConfig>("b", false);
            config->upstreamPortIs(3, 1, 4, 0, 0, 0);
            Kiv::Ptr<BridgePort> const port = config->upstreamPort(3);
            Kiv::Ptr<Kiv::NboAttrLog::Out const> const key(e.pair.outA().ptr());
            Kiv::Ptr<Sa> const existing =
                before ? Kiv::NboAttrLog::mountOn(port, e.pair.outA()) : Kiv::Ptr<Sa>();
            auto readder = Kiv::newPtr<lifecycle::PortReadder>(config);
            readder->armed = true;
            bool failed = false;
            Kiv::Testing::globalNewFailsAfter(n);
            try {
                config->kivNboAttrLogSaIs(Bits(Flag::sendEnabled | Flag::entityReactorActive), 1, e.pair.outA(),
                                          nullptr);
            } catch (std::bad_alloc const&) {
                failed = true;
            } catch (Kiv::Exception const&) {
                failed = true;
            }
            Kiv::Testing::globalNewFailsAfter(-1);
            readder->isRegisteredNotifieeIs(false);
            if (!failed) break;
            ++failedAt;
            EXPECT_FALSE(config->kivNboAttrLogSa(key));
            for (auto const& p : {port, config->upstreamPort(3)}) {
                if (p) {
                    EXPECT_EQ(p->kivNboAttrLogSa(key), p == port ? existing : nullptr);
                }
            }
            EXPECT_EQ(e.demux->reactorCount(), before && config->upstreamPort(3) == port ? 1u : 0u);
        }
        SCOPED_TRACE(before ? "the port's made before" : "the port's made with it");
        EXPECT_GT(failedAt, 0) << "no allocation failure reached the construction";
        EXPECT_LT(n, 60) << "the construction never went through";
    }
}

// A whole send and a resync reach a member's state machine through the head
// of the member's list: with the member on two connections, the head is the
// newer connection's, then one released (on no output), then none; the
// older connection's send and resync take its own state machine in each.
TEST(LifecycleFault, AMembersStateMachineOnAnotherConnectionAtItsHeadIsNotTakenForThisOnes) {
    enum class Newer { onItsOutput, released, gone };
    for (Newer const newer : {Newer::onItsOutput, Newer::released, Newer::gone}) {
        SCOPED_TRACE(static_cast<int>(newer));
        AttrLogEntities::End first("first"), second("second");
        auto config = Kiv::newPtr<BridgeConfig>("b", false);
        config->upstreamPortIs(3, 1, 4, 0, 0, 0);
        Kiv::Ptr<BridgePort> const port = config->upstreamPort(3);
        Kiv::Ptr<Kiv::NboAttrLog::Out const> const one(first.pair.outA().ptr()), two(second.pair.outA().ptr());
        auto const sa = Kiv::NboAttrLog::mountOn(config, first.pair.outA());
        Kiv::NboAttrLog::drainAll(*first.demux);
        Kiv::Ptr<Sa> const portSa = port->kivNboAttrLogSa(one);
        ASSERT_TRUE(portSa);
        Kiv::Ptr<Sa> secondSa = Kiv::NboAttrLog::mountOn(config, second.pair.outA());
        Kiv::NboAttrLog::drainAll(*second.demux);
        Kiv::Ptr<Sa> newerPortSa = port->kivNboAttrLogSa(two);
        ASSERT_TRUE(newerPortSa);
        ASSERT_NE(newerPortSa, portSa);
        if (newer != Newer::onItsOutput) newerPortSa->doRemountSelf(nullptr);
        if (newer == Newer::gone) {
            secondSa->doRemountSelf(nullptr);
            secondSa = nullptr;
            newerPortSa = nullptr;
        }
        Kiv::NboAttrLog::framesRead(first.pair.inB());
        auto& configSa = static_cast<BridgeConfig::KivNboAttrLogSa&>(*sa);
        configSa.kivHandleUpstreamPortSerializeColl();
        Kiv::NboAttrLog::drainAll(*first.demux);
        EXPECT_EQ(first.demux->reactorCount(), 2u) << "the bridge and its port, once";
        EXPECT_EQ(port->kivNboAttrLogSa(one), portSa);

        configSa.handleAttrTransaction(BridgeConfig::Attr::upstreamPort.id, Kiv::StreamAdapter::transactionBegin, 0);
        EXPECT_TRUE(portSa->flag(Flag::resyncMark));
        if (newerPortSa) {
            EXPECT_FALSE(newerPortSa->flag(Flag::resyncMark)) << "the other connection's";
            newerPortSa->flagIs(Flag::resyncMark, true);
        }
        portSa->flagIs(Flag::resyncMark, false);  // sent again by the peer
        configSa.handleAttrTransaction(BridgeConfig::Attr::upstreamPort.id, Kiv::StreamAdapter::transactionEnd, 0);
        EXPECT_EQ(config->upstreamPort(3), port) << "the port this connection's peer sent again stays";
        sa->doRemountSelf(nullptr);
        if (secondSa) secondSa->doRemountSelf(nullptr);
        EXPECT_EQ(first.demux->reactorCount(), 0u);
        EXPECT_EQ(second.demux->reactorCount(), 0u);
    }
}
