// BridgeConfig::GenericIf_ and its adapter (genericif/EntityWrapper.h): the changes
// that BridgeConfig's reactors hear, in id order. hotplug (0x107) is
// constructor-only.
#pragma once

#include "genericif/EntityWrapper.h"
#include "model/BridgeConfig.h"

#define KORRIN_BRIDGE_CONFIG_CHANGES(singular, collection) \
    singular(0x102, PciAddress) collection(0x103, UpstreamPort, upstreamPort) singular(0x104, Ham) \
    collection(0x105, NonTransparentHam, nonTransparentHam) singular(0x106, Enabled) singular(0x108, ResetBridge) \
    singular(0x109, IsNtPort) singular(0x10a, IsNtPortWhenEndpoint)

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER(BridgeConfig, KORRIN_BRIDGE_CONFIG_CHANGES)
}  // namespace Hardware::PcieSwitch
