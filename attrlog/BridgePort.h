// BridgePort::KivNboAttrLogSa and its adapter (attrlog/StateMachine.h), from the
// attributes that BridgePort's state machine logs, in id order; model/BridgePort.h's
// table gives their ids, key types and resync attributes.
#pragma once

#include "attrlog/StateMachine.h"
#include "model/BridgePort.h"

#define KORRIN_BRIDGE_PORT_WRITERS(singular, collection) \
    singular(SerDesDriveLevel) singular(TxDeEmphasis) singular(RxEqualization) singular(UpstreamBridge)

namespace Hardware::PcieSwitch {
KORRIN_ATTR_LOG_STATE_MACHINE(BridgePort, KORRIN_BRIDGE_PORT_WRITERS)
}  // namespace Hardware::PcieSwitch
