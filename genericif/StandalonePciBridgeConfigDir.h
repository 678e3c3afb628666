// StandalonePciBridgeConfigDir::GenericIf_ and its adapter (genericif/EntityWrapper.h), from the
// attributes that StandalonePciBridgeConfigDir's reactors hear, in id order; model/StandalonePciBridgeConfigDir.h's
// table gives their ids and leaves out the constructor-only ones.
#pragma once

#include "genericif/EntityWrapper.h"
#include "model/StandalonePciBridgeConfigDir.h"

#define KORRIN_STANDALONE_PCI_BRIDGE_CONFIG_DIR_CHANGES(singular, collection) \
    collection(BridgeConfig, bridgeConfig)

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER(StandalonePciBridgeConfigDir, KORRIN_STANDALONE_PCI_BRIDGE_CONFIG_DIR_CHANGES)
}  // namespace Hardware::PcieSwitch
