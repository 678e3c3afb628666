// Hardware::PcieSwitch::descriptorCache: per entity type, the descriptors of
// isNondestructing and of every attribute the type's attribute-log state
// machine sends (53 slots), so that a change handler that refuses a write on
// a read-only connection hands its attribute's descriptor to the framework
// without a lookup by name:
//
//   Kiv::Ptr<Kiv::KivAttr const> attr = descriptorCache.bridgeConfig.enabled;
//
// The slots are filled once, while the library loads (types/Startup.cpp),
// each with its type's attribute of that name, and never refreshed. They hold
// no reference: the type's attribute scope keeps each attribute alive. A slot
// whose attribute was not there at load (the model not yet described) stays
// null, and its handler passes null on.
#pragma once

#include "Kiv/KivType.h"

namespace Hardware::PcieSwitch {

struct DescriptorCache {
    using Slot = Kiv::KivAttr const*;

    struct {
        Slot isNondestructing, serDesDriveLevel, txDeEmphasis, rxEqualization, upstreamBridge;
    } bridgePort;
    struct {
        Slot isNondestructing, pciAddress, upstreamPort, ham, nonTransparentHam, enabled, resetBridge, isNtPort,
            isNtPortWhenEndpoint;
    } bridgeConfig;
    struct {
        Slot isNondestructing, generation, link, resetBridge, disabledAtInit, pciDevice;
    } bridgeStatus;
    struct {
        Slot isNondestructing, pin, bridge, inService, registerAccessErrorCounter;
    } pcieSwitchStatus;
    struct {
        Slot isNondestructing, window, deviceHam, bar, commandSequence, type;
    } nonTransparentDevice;
    struct {
        Slot isNondestructing, ohamDesc, pin, bridge, upstreamBridge, switchFamily, switchLocation, cardName,
            switchModel, configReady, nonTransparentDevice, inReset, diagsMode, unusedPort;
    } pcieSwitchConfig;
    struct {
        Slot isNondestructing, pcieSwitchConfig;
    } pcieSwitchConfigDir;
    struct {
        Slot isNondestructing, pcieSwitchStatus;
    } pcieSwitchStatusDir;
    struct {
        Slot isNondestructing, bridgeConfig;
    } standalonePciBridgeConfigDir;
    struct {
        Slot isNondestructing, bridgeStatus;
    } standalonePciBridgeStatusDir;
};

extern DescriptorCache descriptorCache;

}  // namespace Hardware::PcieSwitch
