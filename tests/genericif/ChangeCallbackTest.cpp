// The wrappers' change side: immediate and deferred callbacks, notification
// on and off, zombies, re-pointing, a released adapter, throwing clients.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "genericif/BridgeConfig.h"
#include "genericif/BridgePort.h"
#include "genericif/BridgeStatus.h"
#include "genericif/NonTransparentDevice.h"
#include "genericif/PcieSwitchConfig.h"
#include "genericif/PcieSwitchConfigDir.h"
#include "genericif/PcieSwitchStatus.h"
#include "genericif/PcieSwitchStatusDir.h"
#include "genericif/StandalonePciBridgeConfigDir.h"
#include "genericif/StandalonePciBridgeStatusDir.h"
#include "tests/support/CountingNew.h"
#include "tests/support/GenericRecord.h"

namespace {

using namespace Hardware::PcieSwitch;
using GenericTesting::GenericRecord;
using GenericTesting::Record;
using GenericTesting::wrap;
using Hardware::Gpio::PinConfig;
using Hardware::Gpio::PinId;

// The name is the same for each pin and the id is the key, so addPin(config, 7) is heard as
// "onAttribute 0x104 7".
void addPin(PcieSwitchConfig& config, unsigned char id) {
    config.pinIs("p", PinId(id), 1, PinConfig::ActiveType::activeLow, PinConfig::Direction::input, 0);
}

// One wrapper of each type, changed by the entity's own mutators: singular
// changes by id, member changes with their key, const exactly when the
// wrapper is.
struct ChangeCase {
    char const* name;
    // Builds its own entity and wrapper on each call and has released both when it returns, so the
    // two passes over a case share no state.
    std::function<void(bool isConst)> change;
    // The lines a non-const wrapper reports; the test derives the const variant from them.
    Record heard;
};

// The closure captures by value because it runs long after changing() has returned. T has to be
// named by the caller, as it cannot be deduced from a lambda passed as a std::function.
template <class T, class... Args>
std::function<void(bool)> changing(std::function<void(T&)> change, Args... args) {
    return [=](bool isConst) {
        auto entity = Kiv::newPtr<T>(args...);
        auto w = wrap(entity, isConst);
        // The change goes to the entity itself; w is a named local so that the wrapper is still
        // alive to hear it.
        change(*entity);
    };
}

TEST(ChangeCallbackTest, EveryTypeReportsItsChangesAtOnce) {
    ChangeCase const cases[] = {
        {"BridgePort",
         changing<BridgePort>([](BridgePort& p) { p.serDesDriveLevelIs(11); p.upstreamBridgeIs("up"); }, "7", 7, 3, 4,
                              10, 2, 5),
         {"onAttribute 0x105", "onAttribute 0x108"}},
        {"BridgeConfig",
         changing<BridgeConfig>(
             [](BridgeConfig& b) {
                 // Negating the current value makes this a change whatever the starting value is.
                 b.enabledIs(!b.enabled());
                 b.upstreamPortIs(7, 3, 4, 10, 2, 5);
             },
             "b1", false),
         {"onAttribute 0x106", "onAttribute 0x103 7"}},
        {"BridgeStatus", changing<BridgeStatus>([](BridgeStatus& b) { b.linkIs(true); }, "b1"),
         {"onAttribute 0x103"}},
        {"PcieSwitchStatus",
         changing<PcieSwitchStatus>(
             [](PcieSwitchStatus& s) {
                 // Mixes both forms of report: the counter is singular and comes with its id
                 // alone, while the bridge adds its name in quotes and the pin its number.
                 s.registerAccessErrorCounterIs(5);
                 s.bridgeIs("b1");
                 s.pinIs("p", PinId(9), 1);
             },
             "st"),
         {"onAttribute 0x105", "onAttribute 0x103 'b1'", "onAttribute 0x102 9"}},
        {"NonTransparentDevice",
         changing<NonTransparentDevice>(
             [](NonTransparentDevice& d) {
                 d.windowIs(3);
                 // The first argument, 5, is the key that the expected line ends with.
                 d.commandSequenceIs(NonTransparentCommand(5, 1, 2, 3));
             },
             "nt"),
         {"onAttribute 0x102", "onAttribute 0x105 5"}},
        {"PcieSwitchConfig",
         changing<PcieSwitchConfig>(
             [](PcieSwitchConfig& c) {
                 c.switchFamilyIs(plx8700);
                 c.bridgeIs("b1", false);
                 c.unusedPortIs(3, 9);
                 addPin(c, 7);
             },
             "sw", nullptr, false),
         {"onAttribute 0x107", "onAttribute 0x105 'b1'", "onAttribute 0x110 3", "onAttribute 0x104 7"}},
        {"PcieSwitchConfigDir",
         changing<PcieSwitchConfigDir>([](PcieSwitchConfigDir& d) { d.pcieSwitchConfigIs("sw", nullptr, false); }, "d"),
         {"onAttribute 0x102 'sw'"}},
        {"PcieSwitchStatusDir",
         changing<PcieSwitchStatusDir>([](PcieSwitchStatusDir& d) { d.pcieSwitchStatusIs("st"); }, "d"),
         {"onAttribute 0x102 'st'"}},
        {"StandalonePciBridgeConfigDir",
         changing<StandalonePciBridgeConfigDir>([](StandalonePciBridgeConfigDir& d) { d.bridgeConfigIs("b1", true); },
                                                "d"),
         {"onAttribute 0x102 'b1'"}},
        {"StandalonePciBridgeStatusDir",
         changing<StandalonePciBridgeStatusDir>([](StandalonePciBridgeStatusDir& d) { d.bridgeStatusIs("b1"); }, "d"),
         {"onAttribute 0x102 'b1'"}},
    };
    GenericRecord record;
    for (auto const& c : cases) {
        for (bool isConst : {false, true}) {
            c.change(isConst);
            // The const suffix must go on a copy, since the table entry is const and holds the
            // non-const form.
            Record expected = c.heard;
            if (isConst) {
                for (std::string& line : expected) {
                    // Two spaces mark a line with a key: "onAttribute 0x103 7" becomes
                    // "onAttribute 0x103 7 const", while "onAttribute 0x105" has one space and
                    // stays as it is. This holds as long as no key in the table contains a space.
                    if (std::count(line.begin(), line.end(), ' ') == 2) line += " const";
                }
            }
            // Reading the callbacks must also consume them, or the next pass would find this
            // pass's lines in front of its own.
            EXPECT_EQ(record.callbacks(), expected) << c.name << (isConst ? " const" : "");
        }
    }
    // A wrapper and an adapter that kept each other alive would show up here, since each pass has
    // dropped its own references by now.
    EXPECT_EQ(record.liveSinceStart(), 0);
}

// One entity with one non-const wrapper on it, reporting at once until a test calls defer().
// Members are destroyed in reverse order, so the wrapper goes before the entity and the record
// outlives both.
class ConfigWrapper : public ::testing::Test {
protected:
    GenericRecord record;
    Kiv::Ptr<PcieSwitchConfig> config = Kiv::newPtr<PcieSwitchConfig>("sw", nullptr, false);
    Kiv::Ptr<PcieSwitchConfig::GenericIf_> w = wrap(config);

    // The adapter seen as a notifiee, which gives the tests its pending keys and counts and lets
    // them call its handlers directly. It goes through w, so it must not be used once a test has
    // reset w.
    PcieSwitchConfig::NotifieeConst& fields() { return *w->adapter(); }
    // Drops whatever was recorded so far. Deferral then stays on until a test turns it off;
    // dispatch() does not do so.
    void defer() {
        Kiv::Testing::genericDeferralIs(true);
        record.take();
    }
    // Discards what was recorded while the changes were made, so the result holds just the client
    // lines of the delivery. A test that expects an immediate report has to read it before calling
    // this.
    Record dispatch() {
        record.take();
        Kiv::Testing::genericDispatch(*w);
        return record.callbacks();
    }
};

TEST_F(ConfigWrapper, IsNondestructingReachesNoClient) {
    config->isNondestructingIs(true);
    config->isNondestructingIs(false);
    // take() returns the raw record, which shows that each change does reach the wrapper;
    // callbacks() would leave out the kivOnAttribute and actsm lines.
    EXPECT_EQ(record.take(), (Record{"kivOnAttribute 0x6", "actsm", "kivOnAttribute 0x6", "actsm"}));
    defer();
    config->isNondestructingIs(true);
    config->isNondestructingIs(false);
    // Two changes of the same attribute keep its id pending; changes of different attributes
    // collapse to -1, as the walk test shows.
    EXPECT_EQ(w->kivPendingAttributeId(), 6);
    EXPECT_EQ(dispatch(), Record{});
}

TEST_F(ConfigWrapper, AMemberChangeStoresItsKeyEvenWhenReportedAtOnce) {
    config->bridgeIs("b1", false);
    EXPECT_EQ(fields().bridgePendingKey, "b1");
    // A stored key is therefore no sign that a change is waiting; the count is.
    EXPECT_EQ(fields().bridgePendingCount, 0);
    EXPECT_EQ(record.take(), (Record{"kivOnAttribute 0x105", "actsm", "onAttribute 0x105 'b1'"}));
}

// A change reported at once between a deferred one and its delivery leaves
// the key the deferred one waits with.
TEST_F(ConfigWrapper, AnImmediateReportLeavesTheKeyADeferredChangeWaitsWith) {
    defer();
    config->bridgeIs("b1", false);
    // Turning deferral off delivers nothing by itself: the change of b1 stays pending while b2 is
    // reported at once.
    Kiv::Testing::genericDeferralIs(false);
    config->bridgeIs("b2", false);
    EXPECT_EQ(record.callbacks(), (Record{"onAttribute 0x105 'b2'"}));
    EXPECT_EQ(fields().bridgePendingCount, 1);
    EXPECT_EQ(dispatch(), (Record{"onAttribute 0x105 'b1'"}));
}

TEST_F(ConfigWrapper, TheKeylessHandlerReportsTheCollectionAtOnceAndLeavesTheCount) {
    defer();
    config->bridgeIs("b1", false);
    EXPECT_EQ(fields().bridgePendingCount, 1);
    // Called on the adapter directly, without any change on the entity. It reports although
    // deferral is on, and the key b1 must survive it for the later delivery.
    fields().onBridge();
    EXPECT_EQ(record.callbacks(), (Record{"onAttribute 0x105"}));
    EXPECT_EQ(fields().bridgePendingCount, 1);
    EXPECT_EQ(dispatch(), (Record{"onAttribute 0x105 'b1'"}));
}

// Delivery by count: one change with its key, two or more (of one member or
// of several) as the collection; the count is read once and cleared.
TEST_F(ConfigWrapper, DeferredMemberChangesAreDeliveredByCount) {
    struct Case {
        char const* what;
        std::function<void()> change;
        Record heard;
    };
    // The order matters, because the cases share one entity: the second deletes the b1 that the
    // first created, and the last starts from the value 1 that "one port" left on port 4.
    Case const cases[] = {
        {"one member", [&] { config->bridgeIs("b1", false); }, {"onAttribute 0x105 'b1'"}},
        {"one member twice", [&] { config->bridgeDel("b1"); config->bridgeIs("b1", false); }, {"onAttribute 0x105"}},
        {"two members", [&] { config->bridgeIs("b2", false); config->bridgeIs("b3", false); }, {"onAttribute 0x105"}},
        {"one port", [&] { config->unusedPortIs(4, 1); }, {"onAttribute 0x110 4"}},
        {"many ports, past the count's range",
         [&] {
             // The values run from 2 to 255, wrap to 0 and end at 45 (301 - 256), so each differs
             // from the one before and all 300 calls are changes.
             for (int i = 0; i < 300; ++i) config->unusedPortIs(4, static_cast<unsigned char>(i + 2));
         },
         {"onAttribute 0x110"}},
    };
    for (auto const& c : cases) {
        defer();
        c.change();
        EXPECT_EQ(dispatch(), c.heard) << c.what;
        // Nothing may stay behind, or the next case would be delivered with this case's changes
        // added to its count.
        EXPECT_EQ(fields().bridgePendingCount, 0) << c.what;
        EXPECT_EQ(fields().unusedPortPendingCount, 0) << c.what;
        EXPECT_EQ(w->kivPendingAttributeId(), 0) << c.what;
    }
}

// Formats an id as the record does, so 0x10c gives "handleNotification 0x10c". The cast would turn
// a negative id into a huge number, which is why the walk test builds its line by hand. The
// longest result takes 30 characters with its terminator.
std::string baseLine(Kiv::AttributeId id) {
    char line[40];
    std::snprintf(line, sizeof line, "handleNotification 0x%x", static_cast<unsigned>(id));
    return line;
}

TEST_F(ConfigWrapper, ConstructorOnlyAndFrameworkIdsGoBackToTheBase) {
    // The ids are made pending by hand, with no change on the entity behind them. 0x111 is one
    // past 0x110, the last attribute the walks report.
    for (Kiv::AttributeId id : {0x10c, 0, 0x9a, 0x111}) {
        w->kivPendingAttributeIdIs(id);
        record.take();
        Kiv::Testing::genericDispatch(*w);
        EXPECT_EQ(record.take(), (Record{"actsm", baseLine(id)})) << id;
    }
    auto port = wrap(Kiv::newPtr<BridgePort>("7", 7, 3, 4, 10, 2, 5));
    // For PcieSwitchConfig, 0x102 and 0x103 are reported to the client, so which ids go back to
    // the base is decided per wrapped type.
    for (Kiv::AttributeId id : {0x102, 0x103, 0x104}) {
        port->kivPendingAttributeIdIs(id);
        record.take();
        Kiv::Testing::genericDispatch(*port);
        EXPECT_EQ(record.take(), (Record{"actsm", baseLine(id)})) << id;
    }
}

// Both walks: the base first, then isNondestructing and every attribute in
// id order without biosConfig, each singular one offered again, a
// redispatch between two steps and none after the last.
TEST_F(ConfigWrapper, WalksGoInIdOrder) {
    struct Case {
        Kiv::AttributeId pending;
        Record heard;
    };
    // The -2 walk ignores the counts and reports all 14 attributes, collections without a key. The
    // -1 walk reads them: 0x104 changed once and comes with key 7, 0x105 changed twice and comes
    // as the collection, and 0x10d and 0x110 did not change and are left out, which leaves 12.
    Case const cases[] = {
        {-2,
         {"onAttribute 0x102", "onAttribute 0x103", "onAttribute 0x104", "onAttribute 0x105", "onAttribute 0x106",
          "onAttribute 0x107", "onAttribute 0x108", "onAttribute 0x109", "onAttribute 0x10a", "onAttribute 0x10b",
          "onAttribute 0x10d", "onAttribute 0x10e", "onAttribute 0x10f", "onAttribute 0x110"}},
        {-1,
         {"onAttribute 0x102", "onAttribute 0x103", "onAttribute 0x104 7", "onAttribute 0x105", "onAttribute 0x106",
          "onAttribute 0x107", "onAttribute 0x108", "onAttribute 0x109", "onAttribute 0x10a", "onAttribute 0x10b",
          "onAttribute 0x10e", "onAttribute 0x10f"}},
    };
    for (auto const& c : cases) {
        defer();
        addPin(*config, 7);                 // one pin change
        config->bridgeIs("b1", false);      // two bridge changes
        config->bridgeDel("b1");
        EXPECT_EQ(w->kivPendingAttributeId(), -1);
        // Replaces the -1 that the changes produced, leaving the counts and keys in place for the
        // walk to read.
        w->kivPendingAttributeIdIs(c.pending);
        record.take();
        Kiv::Testing::genericDispatch(*w);
        Record const all = record.take();
        Record heard;
        for (std::string const& line : all) {
            // Matches at the start of the line, so the kivOnAttribute lines are left out.
            if (line.rfind("onAttribute", 0) == 0) heard.push_back(line);
        }
        EXPECT_EQ(heard, c.heard) << c.pending;
        // Has to be an ASSERT, as the next check forms begin() + 5 and would run past the end of a
        // shorter record.
        ASSERT_GE(all.size(), 5u);
        EXPECT_EQ(Record(all.begin(), all.begin() + 5),
                  (Record{"actsm", "handleNotification -0x" + std::to_string(-c.pending), "redispatch",
                          "kivOnAttribute 0x6", "actsm"}));
        // The base, isNondestructing and 14 attributes make 16 steps with 15 gaps. The -1 walk has
        // as many, so an attribute with nothing to report still counts as a step.
        EXPECT_EQ(std::count(all.begin(), all.end(), "redispatch"), 15) << c.pending;
        // In the -1 walk the last step, 0x110, has no change to report, so the record does not end
        // with its line.
        if (c.pending == -2) {
            EXPECT_EQ(all.back(), "onAttribute 0x110");
        }
        EXPECT_EQ(fields().pinPendingCount, 0);
        EXPECT_EQ(fields().bridgePendingCount, 0);
        // Deferral goes off before the pin is deleted, so that the deletion is reported at once
        // and leaves no count behind. Without the deletion, the next round's addPin would find pin
        // 7 already there.
        Kiv::Testing::genericDeferralIs(false);
        config->pinDel(PinId(7));
    }
}

TEST_F(ConfigWrapper, NotificationOffAndOnSettlesOnBothInOneRound) {
    auto* adapter = w->adapter();
    // Wrapper and adapter each answer hasNotificationActive(), so both directions are tried:
    // switching either one has to move the other with it.
    for (bool fromWrapper : {true, false}) {
        if (fromWrapper) {
            w->hasNotificationActiveIs(false);
        } else {
            adapter->hasNotificationActiveIs(false);
        }
        EXPECT_FALSE(w->hasNotificationActive());
        EXPECT_FALSE(adapter->hasNotificationActive());
        EXPECT_EQ(config->notifiees().count(), 0u);
        // Made while nothing listens, and not made up for later: after switching on, the single
        // line heard belongs to the second toggle.
        config->diagsModeIs(!config->diagsMode());
        EXPECT_EQ(record.callbacks(), Record{});
        if (fromWrapper) {
            w->hasNotificationActiveIs(true);
        } else {
            adapter->hasNotificationActiveIs(true);
        }
        EXPECT_TRUE(w->hasNotificationActive());
        EXPECT_TRUE(adapter->hasNotificationActive());
        // Exactly one entry, so switching back on must not register the adapter twice.
        EXPECT_EQ(config->notifiees().count(), 1u);
        config->diagsModeIs(!config->diagsMode());
        EXPECT_EQ(record.callbacks(), (Record{"onAttribute 0x10f"}));
    }
}

TEST_F(ConfigWrapper, AZombiePairIsOffAndARevivedOneHasOnlyItsAdapterOn) {
    auto* adapter = w->adapter();
    w->kivDoZombieReactors(true);
    EXPECT_TRUE(w->kivMarkedForDeletion());
    EXPECT_TRUE(adapter->kivMarkedForDeletion());
    EXPECT_FALSE(w->hasNotificationActive());
    EXPECT_FALSE(adapter->hasNotificationActive());
    EXPECT_EQ(config->notifiees().count(), 0u);
    config->diagsModeIs(true);
    EXPECT_EQ(record.callbacks(), Record{});

    w->kivDoZombieReactors(false);
    EXPECT_FALSE(w->kivMarkedForDeletion());
    EXPECT_FALSE(adapter->kivMarkedForDeletion());
    EXPECT_TRUE(adapter->hasNotificationActive());
    // The wrapper's own flag stays off after a revival, yet the change below is still heard.
    // Delivery hangs on the adapter being on the entity's list, so the wrapper's flag alone does
    // not tell whether callbacks arrive.
    EXPECT_FALSE(w->hasNotificationActive());
    EXPECT_EQ(config->notifiees().count(), 1u);
    config->diagsModeIs(false);
    EXPECT_EQ(record.callbacks(), (Record{"onAttribute 0x10f"}));
}

// The entity's zero-reference handling reaches the wrapper's base and turns
// the adapter off; an adapter whose wrapper let go forwards nothing.
TEST_F(ConfigWrapper, AReleasedAdapterForwardsNothingButStillTurnsOff) {
    fields().onZeroReferences();
    EXPECT_EQ(record.take(), (Record{"onZeroReferences"}));
    EXPECT_FALSE(w->adapter()->hasNotificationActive());
    // Undoes the effect of onZeroReferences(), so that the adapter is on when its wrapper goes.
    w->hasNotificationActiveIs(true);

    // This extra reference keeps the adapter alive after w is reset.
    Kiv::Ptr<EntityWrapperAdapter<PcieSwitchConfig>> adapter = w->adapter();
    w = nullptr;
    EXPECT_EQ(adapter->kivRawReactor(), nullptr);
    EXPECT_FALSE(adapter->kivReactorAdapter());
    EXPECT_EQ(config->notifiees().count(), 0u);
    // Taken from the adapter itself, since fields() would go through the null w.
    PcieSwitchConfig::NotifieeConst& handlers = *adapter;
    handlers.onDiagsMode();
    handlers.onBridge("b1");
    handlers.onBridge();
    handlers.onIsNondestructing();
    handlers.onNotificationException(0x105);
    // Still on, although the entity no longer lists it: none of the handlers called so far touches
    // the flag, and onZeroReferences() is the one that clears it.
    EXPECT_TRUE(adapter->hasNotificationActive());
    handlers.onZeroReferences();
    EXPECT_FALSE(adapter->hasNotificationActive());
    EXPECT_EQ(record.take(), Record{});
}

// A weak wrapper holds its entity uncounted only while its adapter is on the
// entity's list, where the entity's end reaches the pair: then both let go of
// it. Off the list (notification off, a zombie) the entity waits for the
// pair to be back on the list, or released.
TEST(ChangeCallbackTest, AWeakWrapperNeverReachesAGoneEntity) {
    using Step = std::function<void(PcieSwitchConfig::GenericIf_&)>;
    Step const off = [](auto& w) { w.hasNotificationActiveIs(false); };
    Step const on = [](auto& w) { w.hasNotificationActiveIs(true); };
    Step const zombie = [](auto& w) { w.kivDoZombieReactors(true); };
    Step const revive = [](auto& w) { w.kivDoZombieReactors(false); };
    struct Case {
        char const* what;
        std::vector<Step> beforeTheDrop;
        bool goneAtTheDrop;
        std::vector<Step> afterTheDrop;  // the last one lets the entity go
    };
    // In the last case the entity is gone before the second off and on, so those steps also
    // exercise a pair that has no entity left.
    Case const cases[] = {
        {"on the list", {}, true, {}},
        {"notification off", {off}, false, {}},
        {"off, then on", {off}, false, {on}},
        {"a zombie", {zombie}, false, {}},
        {"a revived zombie", {zombie}, false, {revive}},
        {"off and on again", {off, on}, true, {off, on}},
    };
    for (Case const& c : cases) {
        GenericRecord record;
        auto config = Kiv::newPtr<PcieSwitchConfig>("sw", nullptr, false);
        auto w = wrap(config);
        // Comes before the steps, so that each of them acts on a wrapper that is already weak.
        w->isWeakReferenceIs(true);
        for (Step const& step : c.beforeTheDrop) step(*w);
        // Measured after the first steps and just before the drop, so a lower count afterwards
        // means that the entity went.
        long const withEntity = Kiv::Testing::liveObjectCount();
        // Gives up the test's own reference; from here on the wrapper alone can keep the entity
        // alive.
        config = nullptr;
        EXPECT_EQ(Kiv::Testing::liveObjectCount() < withEntity, c.goneAtTheDrop) << c.what;
        EXPECT_EQ(w->obj() == nullptr, c.goneAtTheDrop) << c.what;
        for (Step const& step : c.afterTheDrop) step(*w);
        if (!c.afterTheDrop.empty()) {
            EXPECT_LT(Kiv::Testing::liveObjectCount(), withEntity) << c.what;
            EXPECT_EQ(w->obj(), nullptr) << c.what;
        }
        w = nullptr;
        // For "notification off" and "a zombie", releasing the wrapper is what lets the entity go,
        // and this is where that is checked.
        EXPECT_EQ(record.liveSinceStart(), 0) << c.what;
    }
}

// An ordinary notifiee without a wrapper, used as the baseline for allocations and as a second
// reactor next to the wrapper.
class Heard : public PcieSwitchConfig::Notifiee {
public:
    int diagsMode = 0;
    void onDiagsMode() override { ++diagsMode; }
};

// Deferral coalesces in the adapter's key and count: however many changes,
// the wrapper allocates nothing beyond what any reactor's notification costs.
TEST_F(ConfigWrapper, DeferredChangesAllocateNothingOfTheirOwn) {
    // Recording builds strings, whose allocations would be counted along with the wrapper's.
    Kiv::Testing::genericRecordingIs(false);
    defer();
    // Makes the port's first change before measuring, so that any one-time cost stays out of the
    // count.
    config->unusedPortIs(1, 0);
    auto allocations = [&] {
        long const before = Kiv::Testing::globalNewCount();
        // Each value differs from the one before. The second run starts at 1 while the port holds
        // 100 from the first, so both runs make 100 changes.
        for (int i = 1; i <= 100; ++i) config->unusedPortIs(1, static_cast<unsigned char>(i));
        return Kiv::Testing::globalNewCount() - before;
    };
    long const withWrapper = allocations();
    auto plain = Kiv::newPtr<Heard>();
    plain->isRegisteredNotifieeIs(true);
    plain->notifierIs(config);
    // The plain reactor is attached by now and was absent in the first run, so each run measures
    // one reactor on the same entity.
    w = nullptr;
    EXPECT_EQ(allocations(), withWrapper);
    plain->notifierIs(nullptr);
}

TEST_F(ConfigWrapper, AThrowingClientIsReportedAndLaterReactorsStillHear) {
    auto later = Kiv::newPtr<Heard>();
    later->isRegisteredNotifieeIs(true);
    // Attached after the wrapper's adapter, so it is notified after the client has thrown.
    later->notifierIs(config);
    Kiv::Testing::genericClientThrowsIs(true);
    // The exception does not come out of the mutator: it is caught on the way and handed back as
    // onNotificationException with the same id.
    config->diagsModeIs(true);
    EXPECT_EQ(record.take(), (Record{"kivOnAttribute 0x10f", "actsm", "onAttribute 0x10f", "onNotificationException 0x10f"}));
    EXPECT_EQ(later->diagsMode, 1);
    later->notifierIs(nullptr);
}

// On the deferred path the exception leaves handleNotification: the rest is
// not delivered, and a count already read stays 0.
TEST_F(ConfigWrapper, AThrowingClientEndsTheDeferredDelivery) {
    defer();
    config->bridgeIs("b1", false);
    config->bridgeIs("b2", false);
    addPin(*config, 7);
    Kiv::Testing::genericClientThrowsIs(true);
    // Three changes of two attributes would be delivered as a walk; naming 0x105 limits this
    // delivery to the bridges, so the pin's count stays 1.
    w->kivPendingAttributeIdIs(0x105);
    // Calls genericDispatch directly, because dispatch() would clear the record that is compared
    // below.
    EXPECT_THROW(Kiv::Testing::genericDispatch(*w), Kiv::RangeException);
    EXPECT_EQ(fields().bridgePendingCount, 0);
    EXPECT_EQ(fields().pinPendingCount, 1);
    w->kivPendingAttributeIdIs(-1);
    EXPECT_THROW(Kiv::Testing::genericDispatch(*w), Kiv::RangeException);
    // One line per delivery: the walk throws at its first report, 0x102, and so does not get as
    // far as the pins at 0x104.
    EXPECT_EQ(record.callbacks(), (Record{"onAttribute 0x105", "onAttribute 0x102"}));
    EXPECT_EQ(fields().pinPendingCount, 1) << "not reached";
}

// A client that drops the last reference to the wrapper in a callback: the
// walk goes on to its end, and the wrapper goes after it.
class Dropper : public Kiv::GenericIf::Client {
public:
    // The reference that keeps the wrapper alive once the test has reset w. The first callback
    // clears it, and clearing it again in later ones has no effect.
    Kiv::Ptr<Kiv::GenericIf> held;
    int heard = 0;
    void onAttribute(Kiv::GenericIf&, Kiv::AttributeId) override {
        ++heard;
        held = nullptr;
    }
};

TEST_F(ConfigWrapper, AClientDroppingTheWrapperMidWalkDoesNotFreeItUnderTheWalk) {
    auto dropper = Kiv::newPtr<Dropper>();
    w->clientIs(dropper);
    dropper->held = w;
    // A plain pointer that counts nothing. It is valid while dropper->held is set, and must not be
    // used after the dispatch, which ends with the wrapper gone.
    PcieSwitchConfig::GenericIf_* const raw = w.ptr();
    w = nullptr;
    raw->kivPendingAttributeIdIs(-2);
    Kiv::Testing::genericDispatch(*raw);
    // As many as the -2 walk reports: the first callback drops the reference, and the other 13
    // still arrive.
    EXPECT_EQ(dropper->heard, 14);
    EXPECT_EQ(config->notifiees().count(), 0u) << "the wrapper went after the walk";
}

}  // namespace
