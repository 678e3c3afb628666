/*
 * Builds each entity through Kiv::newPtr, here where the model headers make the classes complete;
 * the header only forward-declares them, so its users need none of those headers. Each function
 * takes the name by value and moves it into the construction, so a caller that passes a temporary
 * or a moved name avoids a copy, and the parameter must not be read afterwards.
 */
#include "types/Factories.h"

#include <utility>

#include "model/BridgeConfig.h"
#include "model/BridgeStatus.h"
#include "model/PcieSwitchConfig.h"
#include "model/PcieSwitchConfigDir.h"
#include "model/PcieSwitchStatus.h"
#include "model/PcieSwitchStatusDir.h"
#include "model/StandalonePciBridgeConfigDir.h"
#include "model/StandalonePciBridgeStatusDir.h"

namespace Hardware::PcieSwitch {

Kiv::Ptr<BridgeConfig> bridgeConfigFactory(Kiv::Name name, bool hotplug) {
    return Kiv::newPtr<BridgeConfig>(std::move(name), hotplug);
}

Kiv::Ptr<BridgeStatus> bridgeStatusFactory(Kiv::Name name) { return Kiv::newPtr<BridgeStatus>(std::move(name)); }

Kiv::Ptr<PcieSwitchStatus> pcieSwitchStatusFactory(Kiv::Name name) {
    return Kiv::newPtr<PcieSwitchStatus>(std::move(name));
}

Kiv::Ptr<PcieSwitchConfig> pcieSwitchConfigFactory(Kiv::Name name, Kiv::Ptr<PcieSwitchStatus> const& status,
                                                   bool biosConfig) {
    // status is passed on as an lvalue, not moved like the name, so the caller's pointer is left
    // as it was.
    return Kiv::newPtr<PcieSwitchConfig>(std::move(name), status, biosConfig);
}

Kiv::Ptr<PcieSwitchConfigDir> pcieSwitchConfigDirFactory(Kiv::Name name) {
    return Kiv::newPtr<PcieSwitchConfigDir>(std::move(name));
}

Kiv::Ptr<PcieSwitchStatusDir> pcieSwitchStatusDirFactory(Kiv::Name name) {
    return Kiv::newPtr<PcieSwitchStatusDir>(std::move(name));
}

Kiv::Ptr<StandalonePciBridgeConfigDir> standalonePciBridgeConfigDirFactory(Kiv::Name name) {
    return Kiv::newPtr<StandalonePciBridgeConfigDir>(std::move(name));
}

Kiv::Ptr<StandalonePciBridgeStatusDir> standalonePciBridgeStatusDirFactory(Kiv::Name name) {
    return Kiv::newPtr<StandalonePciBridgeStatusDir>(std::move(name));
}

}  // namespace Hardware::PcieSwitch
