// PcieSwitchStatus::GenericIf_ and its adapter (genericif/EntityWrapper.h), from the
// attributes that PcieSwitchStatus's reactors hear, in id order; model/PcieSwitchStatus.h's
// table gives their ids and leaves out the constructor-only ones.
#pragma once

#include "genericif/EntityWrapper.h"
#include "model/PcieSwitchStatus.h"

#define KORRIN_PCIE_SWITCH_STATUS_CHANGES(singular, collection) \
    collection(Pin, pin) collection(Bridge, bridge) singular(InService) \
    singular(RegisterAccessErrorCounter)

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER(PcieSwitchStatus, KORRIN_PCIE_SWITCH_STATUS_CHANGES)
}  // namespace Hardware::PcieSwitch
