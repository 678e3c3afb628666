// StandalonePciBridgeStatusDir::GenericIf_ and its adapter (genericif/EntityWrapper.h): the changes
// that StandalonePciBridgeStatusDir's reactors hear, in id order.
#pragma once

#include "genericif/EntityWrapper.h"
#include "model/StandalonePciBridgeStatusDir.h"

#define KORRIN_STANDALONE_PCI_BRIDGE_STATUS_DIR_CHANGES(singular, collection) \
    collection(0x102, BridgeStatus, bridgeStatus)

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER(StandalonePciBridgeStatusDir, KORRIN_STANDALONE_PCI_BRIDGE_STATUS_DIR_CHANGES)
}  // namespace Hardware::PcieSwitch
