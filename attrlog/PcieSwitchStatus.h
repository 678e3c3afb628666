// PcieSwitchStatus::KivNboAttrLogSa and its adapter (attrlog/StateMachine.h), from the
// attributes that PcieSwitchStatus's state machine logs, in id order; model/PcieSwitchStatus.h's
// table gives their ids, key types and resync attributes.
#pragma once

#include "attrlog/BridgeStatus.h"  // its members' state machines, which its writers make
#include "attrlog/StateMachine.h"
#include "model/PcieSwitchStatus.h"

#define KORRIN_PCIE_SWITCH_STATUS_WRITERS(singular, collection) \
    collection(Pin, pin) collection(Bridge, bridge) singular(InService) \
    singular(RegisterAccessErrorCounter)

namespace Hardware::PcieSwitch {
KORRIN_ATTR_LOG_STATE_MACHINE(PcieSwitchStatus, KORRIN_PCIE_SWITCH_STATUS_WRITERS)
}  // namespace Hardware::PcieSwitch
