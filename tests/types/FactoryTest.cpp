/*
 * Calls the eight factory functions and checks that each returns a new entity of its own type,
 * with the given name, no parent and no holder but the result. A second test follows the further
 * arguments, hotplug, status and biosConfig, into the entity made.
 */
#include "types/Factories.h"

#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

#include "model/BridgeConfig.h"
#include "model/BridgeStatus.h"
#include "model/PcieSwitchConfig.h"
#include "model/PcieSwitchConfigDir.h"
#include "model/PcieSwitchStatus.h"
#include "model/PcieSwitchStatusDir.h"
#include "model/StandalonePciBridgeConfigDir.h"
#include "model/StandalonePciBridgeStatusDir.h"
#include "runtime/Testing.h"

namespace {

using namespace Hardware::PcieSwitch;

TEST(FactoryTest, AFactoryMakesANewParentlessEntityThatOnlyItsResultHolds) {
    struct Case {
        // Takes the name alone, so that factories with more arguments fit the same loop; the
        // lambdas fill in the rest. The result is seen as the base pointer, which is why the
        // dynamic type is checked below.
        std::function<Kiv::Ptr<Kiv::Entity>(Kiv::Name)> factory;
        // A reference, because a type_info can't be copied; the object typeid refers to lasts
        // until the program ends.
        std::type_info const& type;
    } const cases[] = {
        {[](Kiv::Name n) { return bridgeConfigFactory(n, true); }, typeid(BridgeConfig)},
        {[](Kiv::Name n) { return bridgeStatusFactory(n); }, typeid(BridgeStatus)},
        {[](Kiv::Name n) { return pcieSwitchStatusFactory(n); }, typeid(PcieSwitchStatus)},
        {[](Kiv::Name n) { return pcieSwitchConfigFactory(n, nullptr, false); }, typeid(PcieSwitchConfig)},
        {[](Kiv::Name n) { return pcieSwitchConfigDirFactory(n); }, typeid(PcieSwitchConfigDir)},
        {[](Kiv::Name n) { return pcieSwitchStatusDirFactory(n); }, typeid(PcieSwitchStatusDir)},
        {[](Kiv::Name n) { return standalonePciBridgeConfigDirFactory(n); }, typeid(StandalonePciBridgeConfigDir)},
        {[](Kiv::Name n) { return standalonePciBridgeStatusDirFactory(n); }, typeid(StandalonePciBridgeStatusDir)},
    };
    long const live = Kiv::Testing::liveObjectCount();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type.name());
        // The empty name must be passed on as it is and still yield an entity.
        for (char const* name : {"x1", ""}) {
            Kiv::Ptr<Kiv::Entity> const e = c.factory(name);
            ASSERT_TRUE(e);
            EXPECT_EQ(typeid(*e), c.type);
            EXPECT_EQ(e->name(), name);
            EXPECT_FALSE(e->parent());
            EXPECT_EQ(e->referenceWord() & Kiv::VFPtrInterface::countMask, 1u);
        }
    }
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
}

TEST(FactoryTest, TheArgumentsReachTheConstructorUnchanged) {
    // The entity is a temporary that lives until the end of the full expression, long enough to
    // ask it for hotplug().
    for (bool hotplug : {false, true}) EXPECT_EQ(bridgeConfigFactory("br1", hotplug)->hotplug(), hotplug);

    auto status = pcieSwitchStatusFactory("sw1");
    Kiv::Ptr<PcieSwitchConfig> const config = pcieSwitchConfigFactory("sw1", status, true);
    // The pointers are compared: the configuration must refer to this very status, not to an equal
    // one.
    EXPECT_EQ(config->status(), status);
    EXPECT_TRUE(config->biosConfig());
    EXPECT_EQ(status->referenceWord() & Kiv::VFPtrInterface::countMask, 2u);  // ours and the configuration's

    Kiv::Ptr<PcieSwitchConfig> const unchecked = pcieSwitchConfigFactory("sw2", nullptr, false);
    EXPECT_FALSE(unchecked->status());
    EXPECT_FALSE(unchecked->biosConfig());
}

}  // namespace
