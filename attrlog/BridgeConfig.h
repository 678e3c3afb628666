// BridgeConfig::KivNboAttrLogSa and its adapter (attrlog/StateMachine.h), from the
// attributes that BridgeConfig's state machine logs, in id order; model/BridgeConfig.h's
// table gives their ids, key types and resync attributes.
#pragma once

#include "attrlog/BridgePort.h"  // its members' state machines, which its writers make
#include "attrlog/StateMachine.h"
#include "model/BridgeConfig.h"

#define KORRIN_BRIDGE_CONFIG_WRITERS(singular, collection) \
    singular(PciAddress) collection(UpstreamPort, upstreamPort) singular(Ham, ham) \
    collection(NonTransparentHam, nonTransparentHam) singular(Enabled) singular(ResetBridge) singular(IsNtPort) \
    singular(IsNtPortWhenEndpoint)

namespace Hardware::PcieSwitch {
KORRIN_ATTR_LOG_STATE_MACHINE(BridgeConfig, KORRIN_BRIDGE_CONFIG_WRITERS)
}  // namespace Hardware::PcieSwitch
