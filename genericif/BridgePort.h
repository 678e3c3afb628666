// BridgePort::GenericIf_ and its adapter (genericif/EntityWrapper.h): the changes
// that BridgePort's reactors hear, in id order. id, generation and numLanes
// (0x102-0x104) are constructor-only.
#pragma once

#include "genericif/EntityWrapper.h"
#include "model/BridgePort.h"

#define KORRIN_BRIDGE_PORT_CHANGES(singular, collection) \
    singular(0x105, SerDesDriveLevel) singular(0x106, TxDeEmphasis) singular(0x107, RxEqualization) \
    singular(0x108, UpstreamBridge)

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER(BridgePort, KORRIN_BRIDGE_PORT_CHANGES)
}  // namespace Hardware::PcieSwitch
