// PcieSwitchConfigDir, PcieSwitchStatusDir and StandalonePciBridgeConfigDir:
// what each adds to the shared collection (tested on
// StandalonePciBridgeStatusDir): its element's constructor and clash order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kiv/Exception.h"
#include "model/PcieSwitchConfigDir.h"
#include "model/PcieSwitchStatusDir.h"
#include "model/StandalonePciBridgeConfigDir.h"
#include "runtime/Testing.h"
#include "tests/support/RecordingReactor.h"

namespace {

using namespace Hardware::PcieSwitch;
using Korrin::Testing::Log;

// Logs the key of every keyed notification of directory type Dir.
template <class Dir>
class KeyLogBase : public Korrin::Testing::RecordingReactor<typename Dir::Notifiee> {
public:
    using KeyLogBase::RecordingReactor::RecordingReactor;

protected:
    // Hides the base's method of the same name, so the hooks can pass a key directly. The
    // qualified call is needed because an unqualified one would find this method again instead of
    // the base's.
    void heard(Kiv::Name const& key) { KeyLogBase::RecordingReactor::heard(key.charPtr()); }
};

// Left without a general definition, so only the directory types specialised below can be logged.
// A specialisation is needed for each because the notification hooks have different names.
template <class Dir>
class KeyLog;

template <>
class KeyLog<PcieSwitchConfigDir> : public KeyLogBase<PcieSwitchConfigDir> {
    using KeyLogBase::KeyLogBase;
    void onPcieSwitchConfig(Kiv::Name key) override { heard(key); }
};

template <>
class KeyLog<PcieSwitchStatusDir> : public KeyLogBase<PcieSwitchStatusDir> {
    using KeyLogBase::KeyLogBase;
    void onPcieSwitchStatus(Kiv::Name key) override { heard(key); }
};

template <>
class KeyLog<StandalonePciBridgeConfigDir> : public KeyLogBase<StandalonePciBridgeConfigDir> {
    using KeyLogBase::KeyLogBase;
    void onBridgeConfig(Kiv::Name key) override { heard(key); }
};

// The type of the directory is deduced from the pointer and picks the matching KeyLog. No label is
// passed, so the log entries are bare keys such as "sw0".
template <class Dir>
Kiv::Ptr<KeyLog<Dir>> registeredOn(Kiv::Ptr<Dir> const& dir, Log* log) {
    auto r = Kiv::newPtr<KeyLog<Dir>>(log);
    r->isRegisteredNotifieeIs(true);
    r->notifierIs(dir);
    return r;
}

// The message of the name-in-use exception that f raises, or "none".
template <class F>
std::string refusal(F const& f) {
    // Only the name-in-use exception is turned into text. Another type passes through and fails
    // the calling test, so "none" means that f returned normally.
    try {
        f();
    } catch (Kiv::NameInUseException const& e) {
        return e.what();
    }
    return "none";
}

// Builds the message expected of a refusal. The parameter is given without its leading underscore,
// which is added here, and the requested value comes before the held one. Swapping the last two
// arguments would still compile, since both are strings, but would describe the opposite request.
std::string reinstantiation(char const* name, char const* parameter, Kiv::String8 const& requested,
                            Kiv::String8 const& current) {
    return std::string("Reinstantiating the entity with name ") + Kiv::valueToStrep(Kiv::Name(name)).charPtr() +
           " where constructor parameter attribute _" + parameter + " has a different value of " +
           requested.charPtr() + " than the current value of " + current.charPtr() + " not allowed";
}

// Gives a status as the refusal message shows it, made from the raw pointer and its type. Null is
// passed as well, for the cases where the request or the child has no status.
Kiv::String8 textOf(Kiv::Ptr<PcieSwitchStatus> const& s) {
    return Kiv::valueToStrepOfRawPtr(s.ptr(), typeid(PcieSwitchStatus));
}

TEST(PcieSwitchConfigDirTest, ClashOrderIsStatusByIdentityThenBiosConfig) {
    auto statusDir = Kiv::newPtr<PcieSwitchStatusDir>("status");
    auto s1 = statusDir->pcieSwitchStatusIs("sw0");
    // It belongs to no directory, and it shares its name with s1 so that a comparison by name
    // would wrongly take the two as equal.
    auto s2 = Kiv::newPtr<PcieSwitchStatus>("sw0");  // the same name, another entity
    auto dir = Kiv::newPtr<PcieSwitchConfigDir>("config");
    auto held = dir->pcieSwitchConfigIs("sw0", s1, false);
    auto unreferenced = dir->pcieSwitchConfigIs("sw1", nullptr, true);
    // The reactor is attached after both children exist, so the log has to stay empty: neither an
    // accepted repeat nor a refusal notifies.
    Log log;
    auto r = registeredOn(dir, &log);

    // Each row repeats a creation against sw0, held with (s1, false), or sw1, held with (null,
    // true). Status is compared first: asking sw0 for (s2, true) differs in both arguments, yet
    // the message names the status alone. The biosConfig row therefore has to pass the matching s1
    // to get as far as the second comparison.
    struct Case {
        char const* what;
        char const* name;
        Kiv::Ptr<PcieSwitchStatus> status;
        bool biosConfig;
        std::string refused;
    } const cases[] = {
        {"all equal", "sw0", s1, false, "none"},
        {"two null statuses", "sw1", nullptr, true, "none"},
        {"both differ: the status piece only", "sw0", s2, true, reinstantiation("sw0", "status", textOf(s2), textOf(s1))},
        {"status null", "sw0", nullptr, false, reinstantiation("sw0", "status", textOf(nullptr), textOf(s1))},
        {"status where there is none", "sw1", s1, true, reinstantiation("sw1", "status", textOf(s1), textOf(nullptr))},
        {"biosConfig", "sw0", s1, true,
         reinstantiation("sw0", "biosConfig", Kiv::valueToStrep(true), Kiv::valueToStrep(false))},
    };
    for (auto const& c : cases) {
        // Stays null when the request is refused, so it is compared only in the accepted cases,
        // where the child already in the map must come back.
        Kiv::Ptr<PcieSwitchConfig> got;
        EXPECT_EQ(refusal([&] { got = dir->pcieSwitchConfigIs(c.name, c.status, c.biosConfig); }), c.refused)
            << c.what;
        if (c.refused == "none") {
            EXPECT_EQ(got.ptr(), dir->pcieSwitchConfig(c.name).ptr()) << c.what;
        }
    }
    // After the six requests nothing may have moved: a refusal must neither overwrite the held
    // values nor add a third child.
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(held->status().ptr(), s1.ptr());
    EXPECT_FALSE(held->biosConfig());
    EXPECT_EQ(dir->pcieSwitchConfigMap().count(), 2u);

    // The child's current status counts, as statusIs left it.
    held->statusIs(s2);
    // The verdicts are now reversed. s2, refused in the table, is accepted, and s1, with which the
    // child was built, is refused.
    EXPECT_EQ(dir->pcieSwitchConfigIs("sw0", s2, false).ptr(), held.ptr());
    EXPECT_NE(refusal([&] { dir->pcieSwitchConfigIs("sw0", s1, false); }), "none");
    EXPECT_TRUE(log.empty());
}

TEST(PcieSwitchConfigDirTest, NewChildIsBuiltFromAllArgumentsAndNotifiedOnce) {
    auto status = Kiv::newPtr<PcieSwitchStatus>("sw0");
    auto dir = Kiv::newPtr<PcieSwitchConfigDir>("config");
    Log log;
    auto r = registeredOn(dir, &log);
    auto config = dir->pcieSwitchConfigIs("sw0", status, true);
    EXPECT_EQ(config->status().ptr(), status.ptr());
    EXPECT_TRUE(config->biosConfig());
    EXPECT_EQ(config->parent().ptr(), dir.ptr());
    EXPECT_EQ(config->parentAttrId(), 0x102);
    EXPECT_FALSE(status->parent());  // referenced, not owned
    // This form links the child into the map but sends nothing, so the log checked below holds
    // only the key of the first creation.
    auto quiet = dir->newPcieSwitchConfig("sw1", nullptr, false);
    EXPECT_EQ(dir->pcieSwitchConfig("sw1").ptr(), quiet.ptr());
    EXPECT_EQ(log, Log{"sw0"});
    EXPECT_EQ(dir->pcieSwitchConfigDel("sw0").ptr(), config.ptr());
    EXPECT_FALSE(config->parent());
    EXPECT_FALSE(dir->pcieSwitchConfigDel("sw0"));
    // One entry for the creation and one for the removal; deleting the name a second time adds
    // none.
    EXPECT_EQ(log, (Log{"sw0", "sw0"}));
}

TEST(StandalonePciBridgeConfigDirTest, AnotherHotplugIsRefusedAndTheChildStays) {
    auto dir = Kiv::newPtr<StandalonePciBridgeConfigDir>("standalone");
    Log log;
    auto r = registeredOn(dir, &log);
    auto bridge = dir->bridgeConfigIs("N", true);
    EXPECT_EQ(bridge->parentAttrId(), 0x102);
    EXPECT_EQ(bridge->parent().ptr(), dir.ptr());
    EXPECT_EQ(dir->bridgeConfigIs("N", true).ptr(), bridge.ptr());
    EXPECT_EQ(refusal([&] { dir->bridgeConfigIs("N", false); }),
              reinstantiation("N", "hotplug", Kiv::valueToStrep(false), Kiv::valueToStrep(true)));
    // The same entity, its old value, a count of one and a single log entry together show that the
    // refused request left no trace.
    EXPECT_EQ(dir->bridgeConfig("N").ptr(), bridge.ptr());
    EXPECT_TRUE(bridge->hotplug());
    EXPECT_EQ(dir->bridgeConfigMap().count(), 1u);
    EXPECT_EQ(log, Log{"N"});
    // A new name takes its own argument, whatever the other child holds.
    EXPECT_FALSE(dir->newBridgeConfig("M", false)->hotplug());
}

TEST(PcieSwitchStatusDirTest, ExistingNameIsNeverRefused) {
    auto dir = Kiv::newPtr<PcieSwitchStatusDir>("status");
    Log log;
    auto r = registeredOn(dir, &log);
    auto status = dir->pcieSwitchStatusIs("sw0");
    // The element is created from its name alone, so a repeated request has no further argument
    // that could clash. The inner check runs inside the callable to show that the existing child
    // comes back.
    EXPECT_EQ(refusal([&] { EXPECT_EQ(dir->pcieSwitchStatusIs("sw0").ptr(), status.ptr()); }), "none");
    EXPECT_EQ(status->parentAttrId(), 0x102);
    EXPECT_EQ(log, Log{"sw0"});
}

// Each directory's destructor: one notification per child, in map order,
// then its reactors are unlinked; children held elsewhere are parentless.
TEST(SwitchDirectoriesTest, DestructionNotifiesEveryChildAndLeavesNothingBehind) {
    // Read before anything is created and compared again after the block has closed. By then the
    // directories, their children, the reactors and the kept status have all been let go, so an
    // object still alive shows as a difference.
    long const live = Kiv::Testing::liveObjectCount();
    Log configKeys, statusKeys, bridgeKeys;
    {
        auto configs = Kiv::newPtr<PcieSwitchConfigDir>("config");
        auto statuses = Kiv::newPtr<PcieSwitchStatusDir>("status");
        auto bridges = Kiv::newPtr<StandalonePciBridgeConfigDir>("standalone");
        for (char const* name : {"sw0", "sw1", "sw2"}) {
            // The status created here is handed straight to the configuration of the same name, so
            // the two maps get equal keys and can be held to one order.
            configs->pcieSwitchConfigIs(name, statuses->pcieSwitchStatusIs(name), false);
            bridges->bridgeConfigIs(name, false);
        }
        auto rc = registeredOn(configs, &configKeys);
        auto rs = registeredOn(statuses, &statusKeys);
        auto rb = registeredOn(bridges, &bridgeKeys);
        // As the library's adapters: a directory's life is its holders'.
        for (Kiv::PtrInterface::NotifieeConst* r :
             std::initializer_list<Kiv::PtrInterface::NotifieeConst*>{rc.ptr(), rs.ptr(), rb.ptr()}) {
            // This has to happen before the directories are released below. Otherwise the
            // reactors' references would keep them alive and their destructors would not run.
            r->isWeakReferenceIs(true);
        }
        Kiv::Ptr<PcieSwitchStatus> kept = statuses->pcieSwitchStatus("sw1");
        // The order is read from the live map, since it cannot be walked once its directory is
        // gone.
        std::vector<std::string> order;
        for (PcieSwitchStatusDir::PcieSwitchStatusMap::IteratorConst it(&statuses->pcieSwitchStatusMap()); it;
             it.advance()) {
            order.push_back(it->name().charPtr());
        }
        statuses = nullptr;  // the configurations still refer to the status entities
        configs = nullptr;
        bridges = nullptr;
        EXPECT_EQ(statusKeys, order);
        EXPECT_EQ(configKeys, order);  // one map order for the same names
        EXPECT_EQ(bridgeKeys, order);
        EXPECT_FALSE(kept->parent());
        EXPECT_FALSE(rc->notifier());
    }
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
}

TEST(SwitchDirectoriesTest, AttributeStringNamesTheCollection) {
    auto configs = Kiv::newPtr<PcieSwitchConfigDir>("c");
    auto statuses = Kiv::newPtr<PcieSwitchStatusDir>("s");
    auto bridges = Kiv::newPtr<StandalonePciBridgeConfigDir>("b");
    // All three directories use the id 0x102 for their collection, but each answers with the name
    // of its own. The next id, 0x103, is left to the base.
    EXPECT_EQ(configs->attributeString(0x102), "pcieSwitchConfig");
    EXPECT_EQ(statuses->attributeString(0x102), "pcieSwitchStatus");
    EXPECT_EQ(bridges->attributeString(0x102), "bridgeConfig");
    EXPECT_EQ(configs->attributeString(0x103), configs->Kiv::Entity::attributeString(0x103));
}

}  // namespace
