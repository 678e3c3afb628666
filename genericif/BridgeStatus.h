// BridgeStatus::GenericIf_ and its adapter (genericif/EntityWrapper.h): the changes
// that BridgeStatus's reactors hear, in id order.
#pragma once

#include "genericif/EntityWrapper.h"
#include "model/BridgeStatus.h"

#define KORRIN_BRIDGE_STATUS_CHANGES(singular, collection) \
    singular(0x102, Generation) singular(0x103, Link) singular(0x104, ResetBridge) singular(0x105, DisabledAtInit) \
    singular(0x106, PciDevice)

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER(BridgeStatus, KORRIN_BRIDGE_STATUS_CHANGES)
}  // namespace Hardware::PcieSwitch
