// PcieSwitchStatusDir::GenericIf_ and its adapter (genericif/EntityWrapper.h), from the
// attributes that PcieSwitchStatusDir's reactors hear, in id order; model/PcieSwitchStatusDir.h's
// table gives their ids and leaves out the constructor-only ones.
#pragma once

#include "genericif/EntityWrapper.h"
#include "model/PcieSwitchStatusDir.h"

#define KORRIN_PCIE_SWITCH_STATUS_DIR_CHANGES(singular, collection) \
    collection(PcieSwitchStatus, pcieSwitchStatus)

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER(PcieSwitchStatusDir, KORRIN_PCIE_SWITCH_STATUS_DIR_CHANGES)
}  // namespace Hardware::PcieSwitch
