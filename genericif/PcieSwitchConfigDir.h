// PcieSwitchConfigDir::GenericIf_ and its adapter (genericif/EntityWrapper.h), from the
// attributes that PcieSwitchConfigDir's reactors hear, in id order; model/PcieSwitchConfigDir.h's
// table gives their ids and leaves out the constructor-only ones.
#pragma once

#include "genericif/EntityWrapper.h"
#include "model/PcieSwitchConfigDir.h"

#define KORRIN_PCIE_SWITCH_CONFIG_DIR_CHANGES(singular, collection) \
    collection(PcieSwitchConfig, pcieSwitchConfig)

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER(PcieSwitchConfigDir, KORRIN_PCIE_SWITCH_CONFIG_DIR_CHANGES)
}  // namespace Hardware::PcieSwitch
