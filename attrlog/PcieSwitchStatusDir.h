// PcieSwitchStatusDir::KivNboAttrLogSa and its adapter (attrlog/StateMachine.h), from the
// attributes that PcieSwitchStatusDir's state machine logs, in id order; model/PcieSwitchStatusDir.h's
// table gives their ids, key types and resync attributes.
#pragma once

#include "attrlog/PcieSwitchStatus.h"  // its members' state machines, which its writers make
#include "attrlog/StateMachine.h"
#include "model/PcieSwitchStatusDir.h"

#define KORRIN_PCIE_SWITCH_STATUS_DIR_WRITERS(singular, collection) \
    collection(PcieSwitchStatus, pcieSwitchStatus)

namespace Hardware::PcieSwitch {
KORRIN_ATTR_LOG_STATE_MACHINE(PcieSwitchStatusDir, KORRIN_PCIE_SWITCH_STATUS_DIR_WRITERS)
}  // namespace Hardware::PcieSwitch
