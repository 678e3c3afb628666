// PcieSwitchConfig::GenericIf_ and its adapter (genericif/EntityWrapper.h): the changes
// that PcieSwitchConfig's reactors hear, in id order. biosConfig (0x10c) is
// constructor-only.
#pragma once

#include "genericif/EntityWrapper.h"
#include "model/PcieSwitchConfig.h"

#define KORRIN_PCIE_SWITCH_CONFIG_CHANGES(singular, collection) \
    singular(0x102, OhamDesc) singular(0x103, Status) collection(0x104, Pin, pin) collection(0x105, Bridge, bridge) \
    singular(0x106, UpstreamBridge) singular(0x107, SwitchFamily) singular(0x108, SwitchLocation) \
    singular(0x109, CardName) singular(0x10a, SwitchModel) singular(0x10b, ConfigReady) \
    collection(0x10d, NonTransparentDevice, nonTransparentDevice) singular(0x10e, InReset) singular(0x10f, DiagsMode) \
    collection(0x110, UnusedPort, unusedPort)

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER(PcieSwitchConfig, KORRIN_PCIE_SWITCH_CONFIG_CHANGES)
}  // namespace Hardware::PcieSwitch
