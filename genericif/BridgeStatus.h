// BridgeStatus::GenericIf_ and its adapter (genericif/EntityWrapper.h), from the
// attributes that BridgeStatus's reactors hear, in id order; model/BridgeStatus.h's
// table gives their ids and leaves out the constructor-only ones.
#pragma once

#include "genericif/EntityWrapper.h"
#include "model/BridgeStatus.h"

#define KORRIN_BRIDGE_STATUS_CHANGES(singular, collection) \
    singular(Generation) singular(Link) singular(ResetBridge) singular(DisabledAtInit) \
    singular(PciDevice)

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER(BridgeStatus, KORRIN_BRIDGE_STATUS_CHANGES)
}  // namespace Hardware::PcieSwitch
