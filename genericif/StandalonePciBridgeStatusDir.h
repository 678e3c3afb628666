// StandalonePciBridgeStatusDir::GenericIf_ and its adapter (genericif/EntityWrapper.h), from the
// attributes that StandalonePciBridgeStatusDir's reactors hear, in id order; model/StandalonePciBridgeStatusDir.h's
// table gives their ids and leaves out the constructor-only ones.
#pragma once

#include "genericif/EntityWrapper.h"
#include "model/StandalonePciBridgeStatusDir.h"

#define KORRIN_STANDALONE_PCI_BRIDGE_STATUS_DIR_CHANGES(singular, collection) \
    collection(BridgeStatus, bridgeStatus)

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER(StandalonePciBridgeStatusDir, KORRIN_STANDALONE_PCI_BRIDGE_STATUS_DIR_CHANGES)
}  // namespace Hardware::PcieSwitch
