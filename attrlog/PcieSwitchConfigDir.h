// PcieSwitchConfigDir::KivNboAttrLogSa and its adapter (attrlog/StateMachine.h), from the
// attributes that PcieSwitchConfigDir's state machine logs, in id order; model/PcieSwitchConfigDir.h's
// table gives their ids, key types and resync attributes.
#pragma once

#include "attrlog/PcieSwitchConfig.h"  // its members' state machines, which its writers make
#include "attrlog/StateMachine.h"
#include "model/PcieSwitchConfigDir.h"

#define KORRIN_PCIE_SWITCH_CONFIG_DIR_WRITERS(singular, collection) \
    collection(PcieSwitchConfig, pcieSwitchConfig)

namespace Hardware::PcieSwitch {
KORRIN_ATTR_LOG_STATE_MACHINE(PcieSwitchConfigDir, KORRIN_PCIE_SWITCH_CONFIG_DIR_WRITERS)
}  // namespace Hardware::PcieSwitch
