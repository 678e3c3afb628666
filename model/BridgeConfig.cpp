#include "model/BridgeConfig.h"

#include "model/ChildCollection.h"
#include "model/EntityPattern.h"
#include "model/PciHamChild.h"

namespace Hardware::PcieSwitch {

namespace {
enum : Kiv::AttributeId {
    pciAddressId = 0x102,
    upstreamPortId = 0x103,
    hamId = 0x104,
    nonTransparentHamId = 0x105,
    enabledId = 0x106,
    hotplugId = 0x107,
    resetBridgeId = 0x108,
    isNtPortId = 0x109,
    isNtPortWhenEndpointId = 0x10a,
};
}  // namespace

// The bindings of the three child attributes to the shared mechanisms.

auto BridgeConfig::upstreamPortCollection() {
    return ChildCollection(*this, upstreamPort_, notifiees_, upstreamPortId,
                           [](NotifieeConst& r, unsigned char id) { r.onUpstreamPort(id); });
}

auto BridgeConfig::hamChild() {
    return OwnedPciHam(*this, ham_, notifiees_, hamId, [](NotifieeConst& r) { r.onHam(); });
}

auto BridgeConfig::nonTransparentHamCollection() {
    return ChildCollection(*this, nonTransparentHam_, notifiees_, nonTransparentHamId,
                           [](NotifieeConst& r, Kiv::Name const& name) { r.onNonTransparentHam(name); });
}

BridgeConfig::BridgeConfig(Kiv::Name name, bool hotplug) : ModelEntity(std::move(name)), hotplug_(hotplug) {}

BridgeConfig::~BridgeConfig() {
    upstreamPortDelAll();
    hamDel();
    nonTransparentHamDelAll();
    // What reactors added during those notifications goes with the members.
    upstreamPortCollection().orphanAll();
    hamChild().orphan();
    nonTransparentHamCollection().orphanAll();
    NotifieeConst::unlinkAllFrom(*this);
}

void BridgeConfig::pciAddressIs(Inventory::PciAddress const& v) {
    setAndNotify(pciAddress_, v, notifiees_, pciAddressId, [](NotifieeConst& r) { r.onPciAddress(); });
}

void BridgeConfig::enabledIs(bool v) {
    setAndNotify(enabled_, v, notifiees_, enabledId, [](NotifieeConst& r) { r.onEnabled(); });
}

void BridgeConfig::resetBridgeIs(unsigned int v) {
    setAndNotify(resetBridge_, v, notifiees_, resetBridgeId, [](NotifieeConst& r) { r.onResetBridge(); });
}

unsigned int BridgeConfig::resetBridgeInc(unsigned int increment) {
    unsigned int const value = resetBridge_ + increment;  // wraps modulo 2^32
    resetBridgeIs(value);
    return value;  // what was stored, whatever a reactor stores meanwhile
}

void BridgeConfig::isNtPortIs(bool v) {
    setAndNotify(isNtPort_, v, notifiees_, isNtPortId, [](NotifieeConst& r) { r.onIsNtPort(); });
}

void BridgeConfig::isNtPortWhenEndpointIs(bool v) {
    setAndNotify(isNtPortWhenEndpoint_, v, notifiees_, isNtPortWhenEndpointId,
                 [](NotifieeConst& r) { r.onIsNtPortWhenEndpoint(); });
}

// upstreamPort: keyed by the port's id, which is also its hash.

namespace {
auto makePort(unsigned char id, unsigned char generation, unsigned char numLanes, unsigned char serDesDriveLevel,
              unsigned char txDeEmphasis, unsigned char rxEqualization) {
    return [=] {
        Kiv::Name name = Kiv::valueToStrep(static_cast<unsigned long long>(id));
        return Kiv::newPtr<BridgePort>(std::move(name), id, generation, numLanes, serDesDriveLevel, txDeEmphasis,
                                       rxEqualization);
    };
}
}  // namespace

Kiv::ValidPtr<BridgePort> BridgeConfig::upstreamPortIs(unsigned char id, unsigned char generation,
                                                       unsigned char numLanes, unsigned char serDesDriveLevel,
                                                       unsigned char txDeEmphasis, unsigned char rxEqualization) {
    auto const existing = [&](BridgePort& port) {
        refuseDifferentParameter(port, " where constructor parameter attribute _generation has a different value of ",
                                 generation, port.generation());
        refuseDifferentParameter(port, " where constructor parameter attribute _numLanes has a different value of ",
                                 numLanes, port.numLanes());
        // Only the port's own reactors hear these; the collection is not notified.
        port.serDesDriveLevelIs(serDesDriveLevel);
        port.txDeEmphasisIs(txDeEmphasis);
        port.rxEqualizationIs(rxEqualization);
    };
    return upstreamPortCollection().instantiate(
        id, existing, makePort(id, generation, numLanes, serDesDriveLevel, txDeEmphasis, rxEqualization));
}

Kiv::Ptr<BridgePort> BridgeConfig::newUpstreamPort(unsigned char id, unsigned char generation, unsigned char numLanes,
                                                   unsigned char serDesDriveLevel, unsigned char txDeEmphasis,
                                                   unsigned char rxEqualization) {
    return upstreamPortCollection().add(
        makePort(id, generation, numLanes, serDesDriveLevel, txDeEmphasis, rxEqualization));
}

Kiv::Ptr<BridgePort> BridgeConfig::upstreamPortDel(unsigned char id) { return upstreamPortCollection().del(id); }

Kiv::Ptr<BridgePort> BridgeConfig::upstreamPortDel(UpstreamPortMap::Iterator& it) {
    return upstreamPortCollection().del(it);
}

void BridgeConfig::upstreamPortDelAll() { upstreamPortCollection().delAll(); }

void BridgeConfig::upstreamPortNotify(unsigned char id) { upstreamPortCollection().notify(id); }

// ham: kept while all nine arguments match it, else replaced.

Kiv::ValidPtr<Fru::PciHam> BridgeConfig::hamIs(Kiv::Name name, unsigned int offset, unsigned int size,
                                               Kiv::String8 filename, Kiv::Name deviceName,
                                               Kiv::String8 pciDeviceStatusDirName,
                                               Inventory::PciAddress const& address, Inventory::PciId pciId,
                                               bool terminateOnHardwareRemoval) {
    return hamChild().keepOrReplace({name, offset, size, filename, deviceName, pciDeviceStatusDirName, address,
                                     pciId, terminateOnHardwareRemoval});
}

Kiv::Ptr<Fru::PciHam> BridgeConfig::newHam(Kiv::Name name, unsigned int offset, unsigned int size,
                                           Kiv::String8 filename, Kiv::Name deviceName,
                                           Kiv::String8 pciDeviceStatusDirName, Inventory::PciAddress const& address,
                                           Inventory::PciId pciId, bool terminateOnHardwareRemoval) {
    return hamChild().add({name, offset, size, filename, deviceName, pciDeviceStatusDirName, address, pciId,
                           terminateOnHardwareRemoval});
}

Kiv::Ptr<Fru::PciHam> BridgeConfig::hamDel() { return hamChild().del(); }

// nonTransparentHam: keyed by name; a request differing in any of the eight
// values after the name is refused.

Kiv::ValidPtr<Fru::PciHam> BridgeConfig::nonTransparentHamIs(Kiv::Name name, unsigned int offset, unsigned int size,
                                                             Kiv::String8 filename, Kiv::Name deviceName,
                                                             Kiv::String8 pciDeviceStatusDirName,
                                                             Inventory::PciAddress const& address,
                                                             Inventory::PciId pciId, bool terminateOnHardwareRemoval) {
    PciHamArguments const args(name, offset, size, filename, deviceName, pciDeviceStatusDirName, address, pciId,
                               terminateOnHardwareRemoval);
    return nonTransparentHamCollection().instantiate(
        name, [&](Fru::PciHam const& held) { args.refuseDifferentValues(held); }, [&] { return args.newPciHam(); });
}

Kiv::Ptr<Fru::PciHam> BridgeConfig::newNonTransparentHam(Kiv::Name name, unsigned int offset, unsigned int size,
                                                         Kiv::String8 filename, Kiv::Name deviceName,
                                                         Kiv::String8 pciDeviceStatusDirName,
                                                         Inventory::PciAddress const& address, Inventory::PciId pciId,
                                                         bool terminateOnHardwareRemoval) {
    PciHamArguments const args(name, offset, size, filename, deviceName, pciDeviceStatusDirName, address, pciId,
                               terminateOnHardwareRemoval);
    return nonTransparentHamCollection().add([&] { return args.newPciHam(); });
}

Kiv::Ptr<Fru::PciHam> BridgeConfig::nonTransparentHamDel(Kiv::Name name) {
    return nonTransparentHamCollection().del(name);
}

Kiv::Ptr<Fru::PciHam> BridgeConfig::nonTransparentHamDel(NonTransparentHamMap::Iterator& it) {
    return nonTransparentHamCollection().del(it);
}

void BridgeConfig::nonTransparentHamDelAll() { nonTransparentHamCollection().delAll(); }

void BridgeConfig::nonTransparentHamNotify(Kiv::Name name) { nonTransparentHamCollection().notify(name); }

Kiv::String8 BridgeConfig::attributeString(Kiv::AttributeId id) const {
    switch (id) {
    case pciAddressId:
        return "pciAddress";
    case upstreamPortId:
        return "upstreamPort";
    case hamId:
        return "ham";
    case nonTransparentHamId:
        return "nonTransparentHam";
    case enabledId:
        return "enabled";
    case hotplugId:
        return "hotplug";
    case resetBridgeId:
        return "resetBridge";
    case isNtPortId:
        return "isNtPort";
    case isNtPortWhenEndpointId:
        return "isNtPortWhenEndpoint";
    default:
        return Entity::attributeString(id);
    }
}

BridgeConfig::NotifieeConst::~NotifieeConst() { leaveNotifier(); }

BridgeConfig::Notifiee::~Notifiee() = default;

void BridgeConfig::refuseOtherHotplug(bool hotplug) const {
    static char const hotplugPiece[] = " where constructor parameter attribute _hotplug has a different value of ";
    refuseDifferentParameter(*this, hotplugPiece, hotplug, hotplug_);
}

}  // namespace Hardware::PcieSwitch
