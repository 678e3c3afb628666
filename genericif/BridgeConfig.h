// BridgeConfig::GenericIf_ and its adapter (genericif/EntityWrapper.h), from the
// attributes that BridgeConfig's reactors hear, in id order; model/BridgeConfig.h's
// table gives their ids and leaves out the constructor-only ones.
#pragma once

#include "genericif/EntityWrapper.h"
#include "model/BridgeConfig.h"

#define KORRIN_BRIDGE_CONFIG_CHANGES(singular, collection) \
    singular(PciAddress) collection(UpstreamPort, upstreamPort) singular(Ham) \
    collection(NonTransparentHam, nonTransparentHam) singular(Enabled) singular(ResetBridge) \
    singular(IsNtPort) singular(IsNtPortWhenEndpoint)

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER(BridgeConfig, KORRIN_BRIDGE_CONFIG_CHANGES)
}  // namespace Hardware::PcieSwitch
