// StandalonePciBridgeConfigDir::GenericIf_ and its adapter (genericif/EntityWrapper.h): the changes
// that StandalonePciBridgeConfigDir's reactors hear, in id order.
#pragma once

#include "genericif/EntityWrapper.h"
#include "model/StandalonePciBridgeConfigDir.h"

#define KORRIN_STANDALONE_PCI_BRIDGE_CONFIG_DIR_CHANGES(singular, collection) \
    collection(0x102, BridgeConfig, bridgeConfig)

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER(StandalonePciBridgeConfigDir, KORRIN_STANDALONE_PCI_BRIDGE_CONFIG_DIR_CHANGES)
}  // namespace Hardware::PcieSwitch
