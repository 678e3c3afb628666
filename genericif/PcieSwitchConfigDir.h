// PcieSwitchConfigDir::GenericIf_ and its adapter (genericif/EntityWrapper.h): the changes
// that PcieSwitchConfigDir's reactors hear, in id order.
#pragma once

#include "genericif/EntityWrapper.h"
#include "model/PcieSwitchConfigDir.h"

#define KORRIN_PCIE_SWITCH_CONFIG_DIR_CHANGES(singular, collection) \
    collection(0x102, PcieSwitchConfig, pcieSwitchConfig)

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER(PcieSwitchConfigDir, KORRIN_PCIE_SWITCH_CONFIG_DIR_CHANGES)
}  // namespace Hardware::PcieSwitch
