// StandalonePciBridgeStatusDir::KivNboAttrLogSa and its adapter (attrlog/StateMachine.h), from the
// attributes that StandalonePciBridgeStatusDir's state machine logs, in id order; model/StandalonePciBridgeStatusDir.h's
// table gives their ids, key types and resync attributes.
#pragma once

#include "attrlog/BridgeStatus.h"  // its members' state machines, which its writers make
#include "attrlog/StateMachine.h"
#include "model/StandalonePciBridgeStatusDir.h"

#define KORRIN_STANDALONE_PCI_BRIDGE_STATUS_DIR_WRITERS(singular, collection) \
    collection(BridgeStatus, bridgeStatus)

namespace Hardware::PcieSwitch {
KORRIN_ATTR_LOG_STATE_MACHINE(StandalonePciBridgeStatusDir, KORRIN_STANDALONE_PCI_BRIDGE_STATUS_DIR_WRITERS)
}  // namespace Hardware::PcieSwitch
