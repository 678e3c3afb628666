// BridgeStatus::KivNboAttrLogSa and its adapter (attrlog/StateMachine.h), from the
// attributes that BridgeStatus's state machine logs, in id order; model/BridgeStatus.h's
// table gives their ids, key types and resync attributes.
#pragma once

#include "attrlog/StateMachine.h"
#include "model/BridgeStatus.h"

#define KORRIN_BRIDGE_STATUS_WRITERS(singular, collection) \
    singular(Generation) singular(Link) singular(ResetBridge) singular(DisabledAtInit) singular(PciDevice)

namespace Hardware::PcieSwitch {
KORRIN_ATTR_LOG_STATE_MACHINE(BridgeStatus, KORRIN_BRIDGE_STATUS_WRITERS)
}  // namespace Hardware::PcieSwitch
