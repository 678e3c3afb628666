// PcieSwitchStatus::GenericIf_ and its adapter (genericif/EntityWrapper.h): the changes
// that PcieSwitchStatus's reactors hear, in id order.
#pragma once

#include "genericif/EntityWrapper.h"
#include "model/PcieSwitchStatus.h"

#define KORRIN_PCIE_SWITCH_STATUS_CHANGES(singular, collection) \
    collection(0x102, Pin, pin) collection(0x103, Bridge, bridge) singular(0x104, InService) \
    singular(0x105, RegisterAccessErrorCounter)

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER(PcieSwitchStatus, KORRIN_PCIE_SWITCH_STATUS_CHANGES)
}  // namespace Hardware::PcieSwitch
