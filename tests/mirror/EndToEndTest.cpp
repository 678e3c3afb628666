// A whole switch tree between peers: changes made on either side arrive on
// the other equal, without echo, and go on, under their own ids, over A's
// second connection.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "Kiv/Demuxer.h"
#include "runtime/Testing.h"
#include "tests/support/MirrorRun.h"

namespace {

using namespace Hardware::PcieSwitch;
using Mirroring::comparisonOf;

// Changes every value of the entity that goes as one message.
template <class T>
void changeEveryValue(T& e, Mirroring::Choices& choices) {
    forEachAttribute<T>([&](auto const& row) {
        using Row = std::remove_cvref_t<decltype(row)>;
        if constexpr (Mirroring::run_detail::isPlainValue<Row>()) {
            auto const old = (e.*row.accessor)();
            auto v = old;
            while (!(v != old)) v = Mirroring::run_detail::randomValue<typename Row::Value>(choices);
            (e.*row.mutator)(v);
        }
    });
}

// Each test leaves the live-object count where it found it: the peers'
// trees, links and state machines go with the test.
class MirrorEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        Kiv::globalNboAttrLogDemuxerManager();  // made on first use, it stays for the process
        live_ = Kiv::Testing::liveObjectCount();
    }
    void TearDown() override { EXPECT_EQ(Kiv::Testing::liveObjectCount(), live_); }

private:
    long live_ = 0;
};

TEST_F(MirrorEndToEnd, ChangesOnEitherSideArriveEqualWithoutEchoAndGoOnOverASecondConnectionUnderItsOwnIds) {
    Mirroring::TreeShape const shape{.switches = 2, .bridgesPerSwitch = 3};
    Mirroring::SwitchTree const a = Mirroring::switchTree(shape);
    Mirroring::SwitchTree const b = Mirroring::switchTree(shape);
    Mirroring::SwitchTree const c = Mirroring::switchTree(shape);
    Mirroring::Link ab("a", "b");
    Mirroring::Link ac("a2", "c");
    auto const onA = ab.bindAlike(a, b, 0x10);
    ac.bindAlike(a, c, 0x1000);  // C finds each message only under its own connection's id

    Mirroring::SeededChoices choices(7);
    for (Kiv::Entity* e : onA) {
        Mirroring::run_detail::withModelType(*e, [&](auto& entity) { changeEveryValue(entity, choices); });
    }
    EXPECT_EQ(ab.b.deliver(), "");
    EXPECT_EQ(ac.b.deliver(), "");
    EXPECT_EQ(ab.a.nothingReceived(), "");
    EXPECT_EQ(ac.a.nothingReceived(), "");
    EXPECT_EQ(comparisonOf(a, b).firstDifference(), "");
    EXPECT_EQ(comparisonOf(a, c).firstDifference(), "");

    // From B: applied on A, not sent back to B, sent on to C as A's own change.
    Kiv::Ptr<PcieSwitchConfig> const sw1 = b.configs->pcieSwitchConfig("sw1");
    changeEveryValue(*sw1, choices);
    changeEveryValue(*sw1->bridge("br2"), choices);
    changeEveryValue(*b.statuses->pcieSwitchStatus("sw0")->bridge("br0"), choices);
    EXPECT_NE(comparisonOf(a, b).firstDifference(), "");
    EXPECT_EQ(ab.a.deliver(), "");
    EXPECT_EQ(ab.b.nothingReceived(), "");
    EXPECT_EQ(ac.b.deliver(), "");
    EXPECT_EQ(comparisonOf(a, b).firstDifference(), "");
    EXPECT_EQ(comparisonOf(a, c).firstDifference(), "");

    // isNondestructing, every entity's own attribute outside its table:
    // set on A, then cleared on B (which lets the trees go at the end).
    for (Kiv::Entity* e : onA) e->isNondestructingIs(true);
    EXPECT_EQ(ab.b.deliver(), "");
    EXPECT_EQ(ac.b.deliver(), "");
    EXPECT_EQ(comparisonOf(a, b).firstDifference(), "");
    EXPECT_EQ(comparisonOf(a, c).firstDifference(), "");
    Mirroring::TreeComparison const walked = comparisonOf(a, b);
    for (auto const& [unused, e] : walked.pairs()) const_cast<Kiv::Entity*>(e)->isNondestructingIs(false);
    EXPECT_EQ(ab.a.deliver(), "");
    EXPECT_EQ(ab.b.nothingReceived(), "");
    EXPECT_EQ(ac.b.deliver(), "");
    EXPECT_EQ(comparisonOf(a, b).firstDifference(), "");
    EXPECT_EQ(comparisonOf(a, c).firstDifference(), "");
}

// A's room in windows of one largest message up to a few: the long strings
// move a piece at a time, the collections a few members.
TEST_F(MirrorEndToEnd, AWholeTreeMountedOnADrainedInSmallWindowsArrivesEqualOnB) {
    Mirroring::TreeShape shape;
    shape.switches = 3;
    shape.bridgesPerSwitch = 5;
    shape.devicesPerSwitch = 2;
    shape.cardNameLength = 70000;  // three pieces at least
    Mirroring::SwitchTree const a = Mirroring::switchTree(shape);
    Mirroring::Link link("a", "b");
    {
        Mirroring::InitialSync sync(link, a);
        EXPECT_EQ(sync.run([&](unsigned step) { link.pair.outA()->freeSpaceIs(0x8000 + (step % 3) * 0x3000); }), "");
        EXPECT_EQ(comparisonOf(a, sync.b()).firstDifference(), "");

        // Then a change on either side mirrors without echo.
        Mirroring::SeededChoices choices(11);
        link.pair.outA()->freeSpaceUnset();
        changeEveryValue(*a.configs->pcieSwitchConfig("sw2")->bridge("br4"), choices);
        a.configs->pcieSwitchConfig("sw0")->cardNameIs("short");
        Kiv::NboAttrLog::drainAll(*link.a.demux);
        EXPECT_EQ(link.b.deliver(), "");
        EXPECT_EQ(link.a.nothingReceived(), "");
        changeEveryValue(*sync.b().statuses->pcieSwitchStatus("sw1"), choices);
        EXPECT_EQ(link.a.deliver(), "");
        EXPECT_EQ(link.b.nothingReceived(), "");
        EXPECT_EQ(comparisonOf(a, sync.b()).firstDifference(), "");
    }
}

// The two directories of standalone bridges, which a switch tree does not
// hold: mounted on A, they arrive equal on B, and a change follows them.
TEST_F(MirrorEndToEnd, StandaloneBridgeDirectoriesMountedOnAArriveEqualOnB) {
    auto const statuses = Kiv::newPtr<StandalonePciBridgeStatusDir>("bridgeStatus");
    auto const configs = Kiv::newPtr<StandalonePciBridgeConfigDir>("bridgeConfig");
    for (unsigned i = 0; i < 3; ++i) {
        Kiv::Name const name = Mirroring::bridgeName(i);
        statuses->bridgeStatusIs(name)->generationIs(i + 1);
        Kiv::Ptr<BridgeConfig> const bridge = configs->bridgeConfigIs(name, i % 2 == 1);
        bridge->upstreamPortIs(static_cast<unsigned char>(i), 3, 4, 1, 2, 3);
        bridge->hamIs("ham", i, 0x1000, "/dev/mem", "pex", "pciStatus", Inventory::PciAddress(0, 1, 0, 0),
                      Inventory::PciId(0x10b5, 0x8608), true);
        bridge->resetBridgeIs(i);
    }
    Mirroring::Link link("a", "b");
    Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> const roots[] = {Kiv::NboAttrLog::mountOn(statuses, link.a.out),
                                                             Kiv::NboAttrLog::mountOn(configs, link.a.out)};
    do {
        ASSERT_EQ(link.b.deliver(), "");
    } while (Kiv::NboAttrLog::drainStep(*link.a.demux));
    ASSERT_EQ(link.b.deliver(), "");
    Kiv::Ptr<StandalonePciBridgeStatusDir> const statusesB(
        dynamic_cast<StandalonePciBridgeStatusDir*>(link.b.demux->entity(roots[0]->entityId()).ptr()));
    Kiv::Ptr<StandalonePciBridgeConfigDir> const configsB(
        dynamic_cast<StandalonePciBridgeConfigDir*>(link.b.demux->entity(roots[1]->entityId()).ptr()));
    ASSERT_TRUE(statusesB && configsB);
    auto const difference = [&] {
        Mirroring::TreeComparison cmp;
        cmp.add(*statuses, *statusesB).add(*configs, *configsB);
        return cmp.firstDifference();
    };
    EXPECT_EQ(difference(), "");
    EXPECT_EQ(link.a.nothingReceived(), "");

    configs->bridgeConfig("br1")->enabledIs(false);
    statuses->bridgeStatusDel("br2");
    EXPECT_NE(difference(), "");
    Kiv::NboAttrLog::drainAll(*link.a.demux);
    EXPECT_EQ(link.b.deliver(), "");
    EXPECT_EQ(difference(), "");
    for (auto const& root : roots) {
        root->kivNotifierEntity()->kivNboAttrLogSaDel(Kiv::Ptr<Kiv::NboAttrLog::Out const>(link.a.out));
    }
}

// A resync that A drives on B through sync mode: B keeps exactly what A sends
// again between the two modes, on a unified (odd) id only; the members
// marked meanwhile are silent, an owned child not sent again keeps its mark,
// and a member the resync took from B, announced again under its id, binds
// there and takes A's later values.
TEST_F(MirrorEndToEnd, APeerSideResyncThroughSyncModeKeepsOnBExactlyWhatASendsAgain) {
    namespace Flag = Kiv::StreamAdapterFlag;
    Mirroring::TreeShape shape;
    shape.devicesPerSwitch = 2;
    Mirroring::SwitchTree const a = Mirroring::switchTree(shape);
    auto const swA = a.configs->pcieSwitchConfig("sw1");
    auto const stA = a.statuses->pcieSwitchStatus("sw1");
    // Unified ids of a node of their own: the sync's references take
    // node 1's by hand.
    Kiv::Testing::unifiedIdNodeIs(2);
    Kiv::NboAttrLog::unifiedEntityIdIs(swA.ptr());
    Kiv::NboAttrLog::unifiedEntityIdIs(stA.ptr());
    Kiv::Testing::unifiedIdNodeIs(1);
    Mirroring::Link link("a", "b");
    Mirroring::InitialSync sync(link, a);
    ASSERT_EQ(sync.run([](unsigned) {}), "");
    ASSERT_EQ(comparisonOf(a, sync.b()).firstDifference(), "");
    Kiv::Ptr<Kiv::NboAttrLog::Out const> const outA(link.a.out), outB(link.b.out);
    auto const swB = sync.b().configs->pcieSwitchConfig("sw1");
    auto const stB = sync.b().statuses->pcieSwitchStatus("sw1");
    ASSERT_TRUE(swA->kivNboAttrLogSa(outA)->hasUnifiedEntityId());

    // An even id: the sync mode opens nothing, though nothing is sent again.
    auto const sw0 = a.configs->pcieSwitchConfig("sw0");
    ASSERT_FALSE(sw0->kivNboAttrLogSa(outA)->hasUnifiedEntityId());
    EXPECT_FALSE(Mirroring::peerResync(link.a, *sw0, [](auto, auto const&) { return false; }).empty());
    EXPECT_EQ(link.b.deliver(), "");
    EXPECT_EQ(comparisonOf(a, sync.b()).firstDifference(), "");

    // sw1's configuration: A sends again br0, br2, nt0, pin 1 and unused
    // port 5, not its access descriptor; sw1's status: br0 and pin 2.
    std::set<std::string> const configAgain = {"br0", "br2", "nt0", "1", "5"};
    auto deletes = Mirroring::peerResync(link.a, *swA, [&](Kiv::AttributeId, std::string const& key) {
        return configAgain.contains(key);
    });
    EXPECT_EQ(deletes.size(), 4u);
    std::vector<std::string> statusDropped;
    auto const statusDeletes = Mirroring::peerResync(link.a, *stA, [&](Kiv::AttributeId, std::string const& key) {
        if (key == "2" || key == "br0") return true;
        statusDropped.push_back(key);
        return false;
    });
    ASSERT_EQ(statusDeletes.size(), statusDropped.size());
    EXPECT_EQ(link.b.deliver(), "");
    EXPECT_EQ(link.a.nothingReceived(), "");
    EXPECT_TRUE(swB->bridge("br0") && !swB->bridge("br1") && swB->bridge("br2"));
    EXPECT_TRUE(swB->nonTransparentDevice("nt0") && !swB->nonTransparentDevice("nt1"));
    EXPECT_TRUE(swB->pin(Hardware::Gpio::PinId(1)) && !swB->pin(Hardware::Gpio::PinId(2)));
    EXPECT_TRUE(swB->unusedPort(5) && !swB->unusedPort(7));
    EXPECT_TRUE(stB->bridge("br0") && !stB->bridge("br1") && !stB->bridge("br2"));
    EXPECT_TRUE(!stB->pin(Hardware::Gpio::PinId(1)) && stB->pin(Hardware::Gpio::PinId(2)));
    // What was sent again is unmarked; the access descriptor keeps its mark.
    EXPECT_FALSE(swB->bridge("br0")->kivNboAttrLogSa(outB)->flag(Flag::resyncMark));
    auto const ohamSa = swB->ohamDesc()->kivNboAttrLogSa(outB);
    ASSERT_TRUE(ohamSa);
    EXPECT_TRUE(ohamSa->flag(Flag::resyncMark));

    // A's br1 status, which the resync took from B, announced again under
    // its own id: B makes it afresh there, and A's later values reach it.
    auto const br1 = stA->bridge("br1");
    Kiv::EntityId const br1Id = br1->kivNboAttrLogSa(outA)->entityId();
    Kiv::Name key("br1");
    stA->kivNboAttrLogSa(outA)->doNotification(PcieSwitchStatus::Attr::bridge.id, &key);
    EXPECT_EQ(link.b.deliver(), "");
    ASSERT_TRUE(stB->bridge("br1"));
    ASSERT_TRUE(link.b.demux->reactor(br1Id));
    EXPECT_EQ(link.b.demux->reactor(br1Id)->kivNotifierEntity(), stB->bridge("br1").ptr());
    Mirroring::SeededChoices choices(3);
    changeEveryValue(*br1, choices);
    br1->pciDeviceIs(nullptr);
    br1->pciDeviceIs(a.pciDevice);

    // A deletes what it did not send again (but br1's status): then the
    // trees are equal, and the deletions, for members B no longer
    // holds, change nothing there.
    for (auto const& d : deletes) d();
    for (std::size_t i = 0; i < statusDeletes.size(); ++i) {
        if (statusDropped[i] != "br1") statusDeletes[i]();
    }
    Kiv::NboAttrLog::drainAll(*link.a.demux);
    EXPECT_EQ(link.b.deliver(), "");
    EXPECT_EQ(link.a.nothingReceived(), "");
    EXPECT_EQ(comparisonOf(a, sync.b()).firstDifference(), "");

    // The access descriptor, announced again, loses its mark.
    swA->kivNboAttrLogSa(outA)->doNotification(PcieSwitchConfig::Attr::ohamDesc.id, nullptr);
    EXPECT_EQ(link.b.deliver(), "");
    EXPECT_FALSE(ohamSa->flag(Flag::resyncMark));
}

// Two trees bound alike on a link (unified, odd ids: a sync mode from A
// opens transactions on B), and A's switch sw0 on both.
struct AlikeResync {
    Mirroring::SwitchTree const a = Mirroring::switchTree({});
    Mirroring::SwitchTree const b = Mirroring::switchTree({});
    Mirroring::Link link{"a", "b"};
    Kiv::Ptr<PcieSwitchConfig> const swA = a.configs->pcieSwitchConfig("sw0");
    Kiv::Ptr<PcieSwitchConfig> const swB = b.configs->pcieSwitchConfig("sw0");

    AlikeResync() { link.bindAlike(a, b, 0x10); }
    // A resync of A's that sends every member again.
    static bool keepAll(Kiv::AttributeId, std::string const&) { return true; }
    // Opens A's resync of sw0 on B, as peerResync does first.
    void begin() const {
        Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> const sa =
            swA->kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const>(link.a.out));
        link.a.out->syncModeMessageIs(sa->entityId(), Kiv::StreamAdapter::syncModeResync);
    }
    // Opens it and applies it on B: empty once B's br1 carries its mark, or
    // what went wrong.
    std::string begunOnB() const {
        begin();
        if (std::string broken = link.b.deliver(); !broken.empty()) return broken;
        return markedOnB(*swB->bridge("br1")) ? "" : "B's br1 carries no resync mark";
    }
    // Whether B's state machine of e carries a resync's mark.
    bool markedOnB(Kiv::Entity const& e) const {
        Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> const sa =
            e.kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const>(link.b.out));
        return sa && sa->flag(Kiv::StreamAdapterFlag::resyncMark);
    }
    // change made on B with no room on B's output: what it writes waits.
    void deferredOnB(std::function<void()> const& change) const {
        link.b.out->freeSpaceIs(0);
        change();
        link.b.out->freeSpaceUnset();
    }
    // Drains and applies both ways until neither side has anything left.
    std::string settle() const {
        for (int round = 0; round < 4; ++round) {
            Kiv::NboAttrLog::drainAll(*link.a.demux);
            Kiv::NboAttrLog::drainAll(*link.b.demux);
            for (std::string const& problem : {link.b.deliver(), link.a.deliver()}) {
                if (!problem.empty()) return problem;
            }
        }
        return comparisonOf(a, b).firstDifference();
    }
};

// A port announced again while A has a newer value: B applies the record's
// value without sending it back over A's newer one, which follows.
TEST_F(MirrorEndToEnd, APortAnnouncedAgainIsNotSentBackOverTheNewerValueThatFollows) {
    AlikeResync r;
    auto const bridge = r.swA->bridge("br1");
    auto const port = bridge->upstreamPort(1);
    ASSERT_TRUE(port);
    r.link.a.out->freeSpaceIs(0);
    port->serDesDriveLevelIs(5);  // deferred
    r.link.a.out->freeSpaceUnset();
    unsigned char key = 1;
    bridge->kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const>(r.link.a.out))
        ->doNotification(BridgeConfig::Attr::upstreamPort.id, &key);  // its record carries 5
    r.link.a.out->freeSpaceIs(0);
    port->serDesDriveLevelIs(6);
    r.link.a.out->freeSpaceUnset();
    Kiv::NboAttrLog::drainAll(*r.link.a.demux);
    EXPECT_EQ(r.link.b.deliver(), "");
    EXPECT_EQ(r.link.a.nothingReceived(), "");
    EXPECT_EQ(r.settle(), "");
    EXPECT_EQ(r.swB->bridge("br1")->upstreamPort(1)->serDesDriveLevel(), 6u);
}

// B changes a bridge that A's open resync has marked on B: the changes
// wait, one deferred before the resync began among them, without a drain
// that spins on them, and reach A once the bridge is announced again.
TEST_F(MirrorEndToEnd, BsChangeToAMemberAnOpenResyncMarkedReachesAAfterIt) {
    AlikeResync r;
    auto const bridgeB = r.swB->bridge("br1");
    r.deferredOnB([&] { bridgeB->resetBridgeIs(40); });
    ASSERT_EQ(r.begunOnB(), "");
    Mirroring::SeededChoices choices(5);
    changeEveryValue(*bridgeB, choices);
    bridgeB->isNondestructingIs(true);
    EXPECT_LT(Kiv::NboAttrLog::drainAll(*r.link.b.demux), 10u);
    EXPECT_EQ(r.link.a.nothingReceived(), "");
    EXPECT_TRUE(Mirroring::peerResync(r.link.a, *r.swA, r.keepAll).empty());  // begins again, sends all, ends
    EXPECT_EQ(r.settle(), "");
    EXPECT_TRUE(r.swA->bridge("br1")->isNondestructing());
    bridgeB->isNondestructingIs(false);
    EXPECT_EQ(r.settle(), "");
}

// B's changes to the collections of a bridge A's open resync has marked on
// B, one port deferred before the resync began among them: they wait,
// without a drain that spins on them, and reach A once the bridge is
// announced again, each once.
TEST_F(MirrorEndToEnd, BsCollectionChangesToAMemberAnOpenResyncMarkedReachAAfterIt) {
    AlikeResync r;
    auto const bridgeB = r.swB->bridge("br1");
    r.deferredOnB([&] { bridgeB->upstreamPortIs(5, 3, 4, 0, 0, 0); });
    ASSERT_EQ(r.begunOnB(), "");
    bridgeB->upstreamPortIs(6, 3, 4, 0, 0, 0);
    bridgeB->upstreamPortIs(7, 3, 4, 0, 0, 0);
    EXPECT_LT(Kiv::NboAttrLog::drainAll(*r.link.b.demux), 10u);
    EXPECT_EQ(r.link.a.nothingReceived(), "");
    EXPECT_TRUE(Mirroring::peerResync(r.link.a, *r.swA, r.keepAll).empty());
    EXPECT_EQ(r.settle(), "");
    auto const bridgeA = r.swA->bridge("br1");
    EXPECT_TRUE(bridgeA->upstreamPort(5));
    EXPECT_TRUE(bridgeA->upstreamPort(6));
    EXPECT_TRUE(bridgeA->upstreamPort(7));
}

// A switch configuration marked on B by A's open resync of the directory:
// B's unused port, new bridge and long text (many pieces) wait and reach A
// once the configuration is announced again.
TEST_F(MirrorEndToEnd, BsChangesToAConfigurationAnOpenResyncMarkedReachAAfterIt) {
    AlikeResync r;
    std::string const longText(40000, 'k');
    bool wasMarked = false;
    auto const changeOnB = [&](Kiv::AttributeId id, std::string const&) {
        if (id != 0) return;
        EXPECT_EQ(r.link.b.deliver(), "");
        wasMarked = r.markedOnB(*r.swB);
        r.swB->unusedPortIs(9, 2);
        r.swB->unusedPortIs(9, 3);
        r.swB->bridgeIs("br9", false);
        r.swB->cardNameIs(Kiv::String8(longText.c_str()));
        r.swB->upstreamBridgeIs(Kiv::String8("short"));
        EXPECT_LT(Kiv::NboAttrLog::drainAll(*r.link.b.demux), 10u);
        EXPECT_EQ(r.link.a.nothingReceived(), "");
    };
    EXPECT_TRUE(Mirroring::peerResync(r.link.a, *r.a.configs, r.keepAll, changeOnB).empty());
    EXPECT_TRUE(wasMarked);
    EXPECT_EQ(r.settle(), "");
    EXPECT_EQ(r.swA->unusedPort(9), 3);
    EXPECT_TRUE(r.swA->bridge("br9"));
    EXPECT_TRUE(std::string(r.swA->cardName().charPtr()) == longText) << r.swA->cardName().length();
    EXPECT_EQ(std::string(r.swA->upstreamBridge().charPtr()), "short");
}

// The hook re-flagging a marked bridge clears its mark: what B changed
// meanwhile goes at once, not at the bridge's next announcement.
TEST_F(MirrorEndToEnd, TheHookClearingAResyncMarkSendsWhatTheMarkHeld) {
    AlikeResync r;
    auto const bridgeB = r.swB->bridge("br1");
    ASSERT_EQ(r.begunOnB(), "");
    auto const sa = bridgeB->kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const>(r.link.b.out));
    bridgeB->resetBridgeIs(41);
    bridgeB->upstreamPortIs(6, 3, 4, 0, 0, 0);
    Kiv::NboAttrLog::drainAll(*r.link.b.demux);
    EXPECT_EQ(r.link.a.nothingReceived(), "");
    bridgeB->kivNboAttrLogSaIs(Kiv::PtrInterface::NotifieeConst::Kiv_BitSet(sa->flags() & ~Kiv::StreamAdapterFlag::resyncMark),
                               1, r.link.b.out, nullptr);
    ASSERT_FALSE(sa->flag(Kiv::StreamAdapterFlag::resyncMark));
    EXPECT_EQ(r.settle(), "");
    EXPECT_EQ(r.swA->bridge("br1")->resetBridge(), 41);
    EXPECT_TRUE(r.swA->bridge("br1")->upstreamPort(6));
}

// A marked bridge that A's resync leaves out is deleted on B at its end with
// what B changed under the mark: nothing of it follows the deletion, nothing
// is left behind (the fixture counts live objects).
TEST_F(MirrorEndToEnd, AMarkedMemberDeletedAtTheResyncEndTakesWhatItsMarkHeld) {
    AlikeResync r;
    auto const bridgeB = r.swB->bridge("br1");
    auto const changeOnB = [&](Kiv::AttributeId id, std::string const&) {
        if (id != 0) return;
        EXPECT_EQ(r.link.b.deliver(), "");
        bridgeB->resetBridgeIs(42);
        bridgeB->upstreamPortIs(6, 3, 4, 0, 0, 0);
        r.swB->bridge("br2")->upstreamPortIs(7, 3, 4, 0, 0, 0);
        Kiv::NboAttrLog::drainAll(*r.link.b.demux);
    };
    auto const allButBr1 = [](Kiv::AttributeId id, std::string const& key) {
        return id != PcieSwitchConfig::Attr::bridge.id || key != "br1";
    };
    auto const deletes = Mirroring::peerResync(r.link.a, *r.swA, allButBr1, changeOnB);
    EXPECT_EQ(r.link.b.deliver(), "");
    EXPECT_FALSE(r.swB->bridge("br1"));
    for (auto const& del : deletes) del();
    EXPECT_EQ(r.settle(), "");
    EXPECT_TRUE(r.swA->bridge("br2")->upstreamPort(7));
}

// Members B made whose announcements wait on B's output: A's resync, which
// does not know them, leaves them, and they reach A after it.
TEST_F(MirrorEndToEnd, MembersBStillOwesOutliveAResyncThatADrivesAndReachAAfterIt) {
    AlikeResync r;
    r.deferredOnB([&] {
        r.swB->bridgeIs("br9", false)->upstreamPortIs(2, 3, 4, 0, 0, 0);
        r.swB->unusedPortIs(9, 3);
        r.b.configs->pcieSwitchConfigIs("sw9", nullptr, false);
    });
    EXPECT_TRUE(Mirroring::peerResync(r.link.a, *r.swA, r.keepAll).empty());
    EXPECT_TRUE(Mirroring::peerResync(r.link.a, *r.a.configs, r.keepAll).empty());
    EXPECT_EQ(r.link.b.deliver(), "");
    EXPECT_TRUE(r.swB->bridge("br9"));
    EXPECT_TRUE(r.swB->unusedPort(9));
    EXPECT_TRUE(r.b.configs->pcieSwitchConfig("sw9"));
    EXPECT_EQ(r.settle(), "");
    EXPECT_TRUE(r.swA->bridge("br9") && r.swA->unusedPort(9) && r.a.configs->pcieSwitchConfig("sw9"));
}

// A member B made and announced comes back from A, announced again, with
// the id B gave it: B applies the record to the member it has.
TEST_F(MirrorEndToEnd, AMemberBMadeAndAAnnouncesAgainKeepsTheIdBGaveIt) {
    AlikeResync r;
    r.swB->bridge("br1")->upstreamPortIs(6, 3, 4, 0, 0, 0);
    ASSERT_EQ(r.settle(), "");
    auto const bridgeA = r.swA->bridge("br1");
    ASSERT_TRUE(bridgeA->upstreamPort(6));
    unsigned char key = 6;
    bridgeA->kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const>(r.link.a.out))
        ->doNotification(BridgeConfig::Attr::upstreamPort.id, &key);
    EXPECT_EQ(r.settle(), "");
    r.swA->bridge("br1")->upstreamPort(6)->serDesDriveLevelIs(9);
    EXPECT_EQ(r.settle(), "");
}

// The status tree's sends held back while the configurations go: a
// configuration's record waits for its status's, rather than naming the
// status by an id the peer could never resolve (B would read it as null
// for good, the status never being mirrored after creation).
struct StatusesHeldBack : Kiv::Testing::AttrLogPolicy {
    unsigned refusals = 0;
    bool continueFlowOut(Kiv::StreamAdapter const& sa) override {
        Kiv::Entity const* const e = sa.kivNotifierEntity();
        bool const status = dynamic_cast<PcieSwitchStatusDir const*>(e) || dynamic_cast<PcieSwitchStatus const*>(e);
        if (status && refusals < 40) {
            ++refusals;
            return false;
        }
        return true;
    }
};

TEST_F(MirrorEndToEnd, AConfigurationsRecordWaitsForItsStatusHeldBackByFlowControl) {
    Mirroring::TreeShape shape;
    shape.switches = 3;
    Mirroring::SwitchTree const a = Mirroring::switchTree(shape);
    Mirroring::Link link("a", "b");
    StatusesHeldBack policy;
    Kiv::Testing::AttrLogPolicyScope const scope(policy);
    Mirroring::InitialSync sync(link, a);
    EXPECT_EQ(sync.run([](unsigned) {}), "");
    EXPECT_GT(policy.refusals, 0u);
    EXPECT_EQ(comparisonOf(a, sync.b()).firstDifference(), "");
    for (char const* name : {"sw0", "sw1", "sw2"}) {
        auto const config = sync.b().configs->pcieSwitchConfig(name);
        ASSERT_TRUE(config);
        EXPECT_EQ(config->status(), sync.b().statuses->pcieSwitchStatus(name)) << name;
    }
}

// A reference to an entity without an id on A's output cannot be sent now:
// the drain stops instead of trying again without end, what comes before it
// still goes, B keeps the target it had, and the reference goes once the
// entity has an id.
TEST_F(MirrorEndToEnd, AReferenceToAnEntityWithoutAnIdWaitsWithoutSpinningAndGoesOnceItHasOne) {
    namespace Flag = Kiv::StreamAdapterFlag;
    for (std::uint32_t const bits : {Flag::sendEnabled, Flag::sendEnabled | Flag::flowControlled | Flag::deferWrites}) {
        SCOPED_TRACE(bits & Flag::flowControlled ? "flow-controlled" : "immediate");
        Mirroring::SwitchTree const a = Mirroring::switchTree({});
        Mirroring::SwitchTree const b = Mirroring::switchTree({});
        auto const lateA = Kiv::newPtr<Hardware::PciDeviceConfig>("late");
        auto const lateB = Kiv::newPtr<Hardware::PciDeviceConfig>("late");
        Mirroring::Link link("a", "b");
        link.bindAlike(a, b, 0x10, bits);
        auto const statusA = a.statuses->pcieSwitchStatus("sw0")->bridge("br0");
        auto const statusB = b.statuses->pcieSwitchStatus("sw0")->bridge("br0");
        auto const difference = [&] {
            Mirroring::TreeComparison cmp = comparisonOf(a, b);
            cmp.sameEntity(lateA.ptr(), lateB.ptr());
            return cmp.firstDifference();
        };

        statusA->pciDeviceIs(lateA);
        statusA->linkIs(!statusA->link());
        EXPECT_LT(Kiv::NboAttrLog::drainAll(*link.a.demux), 10u);
        EXPECT_EQ(Kiv::NboAttrLog::drainsScheduled(*link.a.demux), 0u);
        EXPECT_EQ(link.b.deliver(), "");
        EXPECT_EQ(link.a.deliver(), "");
        EXPECT_EQ(statusB->link(), statusA->link());
        EXPECT_EQ(statusB->pciDevice(), b.pciDevice);
        EXPECT_NE(difference(), "");
        // A value changed meanwhile, before the reference in the drain's
        // order, goes on its own.
        statusA->resetBridgeIs(statusA->resetBridge() + 1);
        EXPECT_LT(Kiv::NboAttrLog::drainAll(*link.a.demux), 10u);
        EXPECT_EQ(link.b.deliver(), "");
        EXPECT_EQ(link.a.deliver(), "");
        EXPECT_EQ(statusB->resetBridge(), statusA->resetBridge());
        EXPECT_EQ(statusB->pciDevice(), b.pciDevice);

        link.referenceIs(lateA.ptr(), lateB.ptr(), Kiv::EntityIds::unifiedId(1, 0x10000));
        Kiv::NboAttrLog::drainAll(*link.a.demux);
        EXPECT_EQ(Kiv::NboAttrLog::drainsScheduled(*link.a.demux), 0u);
        EXPECT_EQ(link.b.deliver(), "");
        EXPECT_EQ(link.a.deliver(), "");
        EXPECT_EQ(statusB->pciDevice(), lateB);
        EXPECT_EQ(difference(), "");
        EXPECT_EQ(link.a.nothingReceived(), "");
    }
}

// The runtime refuses one immediate transmission.
struct RefusedOnce : Kiv::Testing::AttrLogPolicy {
    unsigned refusals = 0;
    bool prepareImmediateTransmission(Kiv::StreamAdapter const& sa, Kiv::AttributeId id, bool lacksRoom) override {
        if (refusals == 0) return AttrLogPolicy::prepareImmediateTransmission(sa, id, lacksRoom);
        --refusals;
        return false;
    }
};

// One refused immediate change costs on the wire what the change costs
// unrefused, whatever the entity holds besides: its collection of 200 is not
// sent again whole.
TEST_F(MirrorEndToEnd, OneRefusedImmediateChangeCostsThatChangeAlone) {
    struct Case {
        char const* name;
        std::function<void(StandalonePciBridgeStatusDir&)> change;
    } const cases[] = {
        {"isNondestructing", [](auto& dir) { dir.isNondestructingIs(true); }},
        {"a new member", [](auto& dir) { dir.bridgeStatusIs("new"); }},
        {"a member deleted", [](auto& dir) { dir.bridgeStatusDel("br7"); }},
    };
    RefusedOnce policy;
    Kiv::Testing::AttrLogPolicyScope const scope(policy);
    // The frames B applies after the change, refused once or not.
    auto const framesFor = [&](Case const& c, bool refused) {
        auto const dirA = Kiv::newPtr<StandalonePciBridgeStatusDir>("bridgeStatus");
        auto const dirB = Kiv::newPtr<StandalonePciBridgeStatusDir>("bridgeStatus");
        for (unsigned i = 0; i < 200; ++i) {
            dirA->bridgeStatusIs(Mirroring::bridgeName(i));
            dirB->bridgeStatusIs(Mirroring::bridgeName(i));
        }
        Mirroring::Link link("a", "b");
        Mirroring::TreeComparison const alike = Mirroring::TreeComparison().add(*dirA, *dirB);
        std::uint32_t next = 0x10;
        for (auto const& [x, y] : alike.pairs()) {
            Kiv::EntityId const id = Kiv::EntityIds::unifiedId(1, next++);
            link.a.bind(const_cast<Kiv::Entity*>(x), id, Kiv::StreamAdapterFlag::sendEnabled);
            link.b.bind(const_cast<Kiv::Entity*>(y), id, Kiv::StreamAdapterFlag::sendEnabled);
        }
        auto const difference = [&] { return Mirroring::TreeComparison().add(*dirA, *dirB).firstDifference(); };

        policy.refusals = refused ? 1 : 0;
        c.change(*dirA);
        EXPECT_EQ(policy.refusals, 0u);
        Kiv::NboAttrLog::drainAll(*link.a.demux);
        Kiv::NboAttrLog::DispatchReport const r = Kiv::NboAttrLog::dispatchAll(*link.b.demux);
        EXPECT_TRUE(r.failures.empty() && r.skipped == 0 && !r.stopped);
        EXPECT_EQ(Kiv::NboAttrLog::dispatchAll(*link.a.demux).frames, 0u);
        EXPECT_EQ(difference(), "");
        // Cleared on B, which lets the trees go at the end.
        dirB->isNondestructingIs(false);
        EXPECT_EQ(link.a.deliver(), "");
        EXPECT_EQ(link.b.nothingReceived(), "");
        EXPECT_EQ(difference(), "");
        return r.frames;
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned const unrefused = framesFor(c, false);
        EXPECT_EQ(framesFor(c, true), unrefused);
    }
    EXPECT_EQ(framesFor(cases[0], true), 1u);
}

}  // namespace
