// BridgePort::GenericIf_ and its adapter (genericif/EntityWrapper.h), from the
// attributes that BridgePort's reactors hear, in id order; model/BridgePort.h's
// table gives their ids and leaves out the constructor-only ones.
#pragma once

#include "genericif/EntityWrapper.h"
#include "model/BridgePort.h"

#define KORRIN_BRIDGE_PORT_CHANGES(singular, collection) \
    singular(SerDesDriveLevel) singular(TxDeEmphasis) singular(RxEqualization) \
    singular(UpstreamBridge)

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER(BridgePort, KORRIN_BRIDGE_PORT_CHANGES)
}  // namespace Hardware::PcieSwitch
