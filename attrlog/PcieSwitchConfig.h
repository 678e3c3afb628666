// PcieSwitchConfig::KivNboAttrLogSa and its adapter (attrlog/StateMachine.h), from the
// attributes that PcieSwitchConfig's state machine logs, in id order; model/PcieSwitchConfig.h's
// table gives their ids, key types and resync attributes.
// status, a reference given only with the constructor, is not logged: its
// handler stays the interface's.
#pragma once

#include "attrlog/BridgeConfig.h"  // its members' state machines, which its writers make
#include "attrlog/NonTransparentDevice.h"
#include "attrlog/StateMachine.h"
#include "model/PcieSwitchConfig.h"

#define KORRIN_PCIE_SWITCH_CONFIG_WRITERS(singular, collection) \
    singular(OhamDesc, ohamDesc) collection(Pin, pin) collection(Bridge, bridge) singular(UpstreamBridge) \
    singular(SwitchFamily) singular(SwitchLocation) singular(CardName) singular(SwitchModel) singular(ConfigReady) \
    collection(NonTransparentDevice, nonTransparentDevice) singular(InReset) singular(DiagsMode) \
    collection(UnusedPort, unusedPort)

namespace Hardware::PcieSwitch {
KORRIN_ATTR_LOG_STATE_MACHINE(PcieSwitchConfig, KORRIN_PCIE_SWITCH_CONFIG_WRITERS)
}  // namespace Hardware::PcieSwitch
