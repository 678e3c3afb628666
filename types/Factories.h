// The free factories of the eight entity types that a generic client may
// build from an argument list. Each makes a new entity from its arguments,
// unchanged and unchecked, and returns it parentless; the returned pointer
// holds its only reference:
//
//   Kiv::Ptr<BridgeConfig> b = bridgeConfigFactory("br1", true);
//   Kiv::Ptr<PcieSwitchConfig> s = pcieSwitchConfigFactory("sw1", nullptr, false);   // null status kept
//
// BridgePort and NonTransparentDevice have none.
#pragma once

#include "Kiv/Ptr.h"
#include "Kiv/String.h"

namespace Hardware::PcieSwitch {

class BridgeConfig;
class BridgeStatus;
class PcieSwitchConfig;
class PcieSwitchConfigDir;
class PcieSwitchStatus;
class PcieSwitchStatusDir;
class StandalonePciBridgeConfigDir;
class StandalonePciBridgeStatusDir;

Kiv::Ptr<BridgeConfig> bridgeConfigFactory(Kiv::Name name, bool hotplug);
Kiv::Ptr<BridgeStatus> bridgeStatusFactory(Kiv::Name name);
Kiv::Ptr<PcieSwitchStatus> pcieSwitchStatusFactory(Kiv::Name name);
Kiv::Ptr<PcieSwitchConfig> pcieSwitchConfigFactory(Kiv::Name name, Kiv::Ptr<PcieSwitchStatus> const& status,
                                                   bool biosConfig);
Kiv::Ptr<PcieSwitchConfigDir> pcieSwitchConfigDirFactory(Kiv::Name name);
Kiv::Ptr<PcieSwitchStatusDir> pcieSwitchStatusDirFactory(Kiv::Name name);
Kiv::Ptr<StandalonePciBridgeConfigDir> standalonePciBridgeConfigDirFactory(Kiv::Name name);
Kiv::Ptr<StandalonePciBridgeStatusDir> standalonePciBridgeStatusDirFactory(Kiv::Name name);

}  // namespace Hardware::PcieSwitch
