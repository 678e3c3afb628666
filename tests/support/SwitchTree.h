// A whole switch tree, as the mirroring tests, the property test, the demo
// and the benchmarks build it: a status directory of switch statuses (pins,
// bridge statuses) and a configuration directory of switch configurations,
// each with an access descriptor, pins, bridges with a port, a hardware
// access and non-transparent hams, non-transparent devices with a device ham
// and a command sequence, unused ports and a card name of the given length.
// Built the same way twice, it gives two equal trees:
//
//   Mirroring::SwitchTree a = Mirroring::switchTree({.switches = 2, .bridgesPerSwitch = 3});
//   a.configs->pcieSwitchConfig("sw0")->bridge("br1")->enabledIs(false);
//
// The neighbours' entities the tree refers to (the SMBus device of the
// access descriptors, the PCI device of the bridge statuses) are its own.
#pragma once

#include <string>

#include "Kiv/Ptr.h"
#include "model/Model.h"
#include "neighbours/PciDevice.h"
#include "neighbours/Smbus.h"

namespace Mirroring {

struct TreeShape {
    unsigned switches = 2;
    unsigned bridgesPerSwitch = 3;
    unsigned devicesPerSwitch = 1;
    unsigned cardNameLength = 40;  // a long one goes in many pieces
    bool pciDevices = true;        // the bridge statuses refer to the tree's PCI device
};

struct SwitchTree {
    Kiv::Ptr<Hardware::SmbusDevice> smbus;
    Kiv::Ptr<Hardware::PciDeviceConfig> pciDevice;
    Kiv::Ptr<Hardware::PcieSwitch::PcieSwitchStatusDir> statuses;
    Kiv::Ptr<Hardware::PcieSwitch::PcieSwitchConfigDir> configs;
};

// The name of bridge i, switch s: the same on every tree.
inline Kiv::Name bridgeName(unsigned i) { return Kiv::Name(("br" + std::to_string(i)).c_str()); }
inline Kiv::Name switchName(unsigned s) { return Kiv::Name(("sw" + std::to_string(s)).c_str()); }

inline std::string cardNameOf(unsigned s, unsigned length) {
    std::string card = "card" + std::to_string(s) + "-";
    while (card.size() < length) card += static_cast<char>('a' + card.size() % 26);
    card.resize(length);
    return card;
}

inline SwitchTree switchTree(TreeShape const& shape) {
    using namespace Hardware::PcieSwitch;
    using Hardware::Gpio::PinConfig;
    using Hardware::Gpio::PinId;
    SwitchTree t;
    t.smbus = Kiv::newPtr<Hardware::SmbusDevice>("smbus0");
    t.pciDevice = Kiv::newPtr<Hardware::PciDeviceConfig>("pci0");
    t.statuses = Kiv::newPtr<PcieSwitchStatusDir>("status");
    t.configs = Kiv::newPtr<PcieSwitchConfigDir>("config");
    for (unsigned s = 0; s < shape.switches; ++s) {
        Kiv::Ptr<PcieSwitchStatus> status = t.statuses->pcieSwitchStatusIs(switchName(s));
        status->pinIs("perst", PinId(1), 1);
        status->pinIs("present", PinId(2), 1);
        status->inServiceIs(true);
        Kiv::Ptr<PcieSwitchConfig> config = t.configs->pcieSwitchConfigIs(switchName(s), status, s % 2 == 1);
        config->ohamDescIs("oham", t.smbus, Hardware::OvixAccelId(1), Hardware::SmbusId(3),
                           Hardware::SmbusDeviceId(static_cast<unsigned char>(0x38 + s)),
                           Hardware::SmbusAddrSize::addrSize8, false, Hardware::SmbusDelay::delayNone,
                           Hardware::SmbusDelay::delay1ms, false, Hardware::SmbusTimeout::timeout100ms,
                           Hardware::OvixAgentId(2));
        config->pinIs("perst", PinId(1), 1, PinConfig::ActiveType::activeLow, PinConfig::Direction::output, 1);
        config->pinIs("present", PinId(2), 1, PinConfig::ActiveType::activeHigh, PinConfig::Direction::input, 0);
        config->switchFamilyIs(plx8700);
        config->switchModelIs(plx8608);
        config->switchLocationIs(plxOnLinecard);
        config->upstreamBridgeIs(bridgeName(0).string());
        config->cardNameIs(cardNameOf(s, shape.cardNameLength).c_str());
        for (unsigned i = 0; i < shape.bridgesPerSwitch; ++i) {
            Kiv::Name const name = bridgeName(i);
            Kiv::Ptr<BridgeStatus> bs = status->bridgeIs(name);
            bs->generationIs(3);
            bs->linkIs(i % 2 == 0);
            if (shape.pciDevices) bs->pciDeviceIs(t.pciDevice);
            Kiv::Ptr<BridgeConfig> bridge = config->bridgeIs(name, i > 0);
            bridge->pciAddressIs(Inventory::PciAddress(0, static_cast<unsigned char>(s), static_cast<unsigned char>(i), 0));
            bridge->upstreamPortIs(static_cast<unsigned char>(i % 8), 3, 4, 0, 0, 0);
            bridge->hamIs(Kiv::String8(name.string()) + "-ham", 0, 0x1000, "/dev/mem", "pex", "pciStatus",
                          Inventory::PciAddress(0, static_cast<unsigned char>(s), static_cast<unsigned char>(i), 0),
                          Inventory::PciId(0x10b5, 0x8608), true);
            if (i % 4 == 1) {
                bridge->nonTransparentHamIs("nt", 0x100, 0x40, "/dev/mem", "pex", "pciStatus",
                                            Inventory::PciAddress(0, 1, 2, 1), Inventory::PciId(0x10b5, 0x87b0), false);
            }
            bridge->resetBridgeIs(i);
            bridge->isNtPortIs(i % 4 == 1);
        }
        for (unsigned d = 0; d < shape.devicesPerSwitch; ++d) {
            Kiv::Ptr<NonTransparentDevice> nt =
                config->nonTransparentDeviceIs(Kiv::Name(("nt" + std::to_string(d)).c_str()));
            nt->deviceHamIs("nt-ham", 0x2000, 0x100, "/dev/mem", "pex", "pciStatus", Inventory::PciAddress(0, 4, 0, 0),
                            Inventory::PciId(0x10b5, 0x87b0), false);
            nt->windowIs(2);
            nt->barIs(1);
            nt->typeIs(Inventory::NonTransparentDeviceType::ntLink);
            nt->commandSequenceIs(NonTransparentCommand(1, 0x10, 0xff, 0));
            nt->commandSequenceIs(NonTransparentCommand(2, 0x14, 0x01, 10));
        }
        config->unusedPortIs(5, 1);
        config->unusedPortIs(7, 2);
        config->configReadyIs(true);
        config->inResetIs(false);
    }
    return t;
}

}  // namespace Mirroring
