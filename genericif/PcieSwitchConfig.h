// PcieSwitchConfig::GenericIf_ and its adapter (genericif/EntityWrapper.h), from the
// attributes that PcieSwitchConfig's reactors hear, in id order; model/PcieSwitchConfig.h's
// table gives their ids and leaves out the constructor-only ones.
#pragma once

#include "genericif/EntityWrapper.h"
#include "model/PcieSwitchConfig.h"

#define KORRIN_PCIE_SWITCH_CONFIG_CHANGES(singular, collection) \
    singular(OhamDesc) singular(Status) collection(Pin, pin) collection(Bridge, bridge) \
    singular(UpstreamBridge) singular(SwitchFamily) singular(SwitchLocation) \
    singular(CardName) singular(SwitchModel) singular(ConfigReady) \
    collection(NonTransparentDevice, nonTransparentDevice) singular(InReset) singular(DiagsMode) \
    collection(UnusedPort, unusedPort)

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER(PcieSwitchConfig, KORRIN_PCIE_SWITCH_CONFIG_CHANGES)
}  // namespace Hardware::PcieSwitch
