// A whole switch tree between peers: changes made on either side arrive on
// the other equal, without echo, and go on, under their own ids, over A's
// second connection.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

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

TEST(MirrorEndToEnd, ChangesOnEitherSideArriveEqualWithoutEchoAndGoOnOverASecondConnectionUnderItsOwnIds) {
    Kiv::globalNboAttrLogDemuxerManager();  // made on first use, it stays for the process
    long const live = Kiv::Testing::liveObjectCount();
    {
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
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
}

}  // namespace

namespace {

// A's room in windows of one largest message up to a few: the long strings
// move a piece at a time, the collections a few members.
TEST(MirrorEndToEnd, AWholeTreeMountedOnADrainedInSmallWindowsArrivesEqualOnB) {
    Kiv::globalNboAttrLogDemuxerManager();
    long const live = Kiv::Testing::liveObjectCount();
    {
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
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
}

}  // namespace

namespace {

// The two directories of standalone bridges, which a switch tree does not
// hold: mounted on A, they arrive equal on B, and a change follows them.
TEST(MirrorEndToEnd, StandaloneBridgeDirectoriesMountedOnAArriveEqualOnB) {
    Kiv::globalNboAttrLogDemuxerManager();
    long const live = Kiv::Testing::liveObjectCount();
    {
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
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
}

}  // namespace
