// PcieSwitchStatusDir::GenericIf_ and its adapter (genericif/EntityWrapper.h): the changes
// that PcieSwitchStatusDir's reactors hear, in id order.
#pragma once

#include "genericif/EntityWrapper.h"
#include "model/PcieSwitchStatusDir.h"

#define KORRIN_PCIE_SWITCH_STATUS_DIR_CHANGES(singular, collection) \
    collection(0x102, PcieSwitchStatus, pcieSwitchStatus)

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER(PcieSwitchStatusDir, KORRIN_PCIE_SWITCH_STATUS_DIR_CHANGES)
}  // namespace Hardware::PcieSwitch
