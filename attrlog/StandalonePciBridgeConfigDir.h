// StandalonePciBridgeConfigDir::KivNboAttrLogSa and its adapter (attrlog/StateMachine.h), from the
// attributes that StandalonePciBridgeConfigDir's state machine logs, in id order; model/StandalonePciBridgeConfigDir.h's
// table gives their ids, key types and resync attributes.
#pragma once

#include "attrlog/BridgeConfig.h"  // its members' state machines, which its writers make
#include "attrlog/StateMachine.h"
#include "model/StandalonePciBridgeConfigDir.h"

#define KORRIN_STANDALONE_PCI_BRIDGE_CONFIG_DIR_WRITERS(singular, collection) \
    collection(BridgeConfig, bridgeConfig)

namespace Hardware::PcieSwitch {
KORRIN_ATTR_LOG_STATE_MACHINE(StandalonePciBridgeConfigDir, KORRIN_STANDALONE_PCI_BRIDGE_CONFIG_DIR_WRITERS)
}  // namespace Hardware::PcieSwitch
