/*
 * Implements the mutators, child operations and teardown of one bridge's configuration. Singular
 * values pass through setAndNotify, while the child attributes go through small binding objects
 * built afresh on each call from the member, the reactor list, the attribute id and a lambda that
 * picks the handler. Storing and notifying thus live in shared templates, and the code here only
 * pairs each member with its id and handler. Destruction uses the same delete paths, so reactors
 * hear the removals before they are unlinked.
 */
#include "model/BridgeConfig.h"

#include "model/ChildCollection.h"
#include "model/EntityPattern.h"
#include "model/PciHamChild.h"

namespace Hardware::PcieSwitch {

// The bindings of the three child attributes to the shared mechanisms.

auto BridgeConfig::upstreamPortCollection() {
    // The return type is deduced, so this definition must stand before its first use, as must the
    // two bindings below.
    return ChildCollection(*this, upstreamPort_, notifiees_, Attr::upstreamPort.id,
                           [](NotifieeConst& r, unsigned char id) { r.onUpstreamPort(id); });
}

auto BridgeConfig::hamChild() {
    return OwnedPciHam(*this, ham_, notifiees_, Attr::ham.id, [](NotifieeConst& r) { r.onHam(); });
}

// Holds the same child type as ham but reports under its own id and handler, so a reactor can tell
// which attribute changed.
auto BridgeConfig::nonTransparentHamCollection() {
    return ChildCollection(*this, nonTransparentHam_, notifiees_, Attr::nonTransparentHam.id,
                           [](NotifieeConst& r, Kiv::Name const& name) { r.onNonTransparentHam(name); });
}

// Only the name and hotplug come from the caller. hotplug_ is const, so a later request with
// another value can only be refused; the other values start from the header's initialisers, such
// as enabled_ true.
BridgeConfig::BridgeConfig(Kiv::Name name, bool hotplug) : ModelEntity(std::move(name)), hotplug_(hotplug) {}

BridgeConfig::~BridgeConfig() {
    // The deletions run while the reactors are still linked, since each removal is notified
    // through notifiees_.
    upstreamPortDelAll();
    hamDel();
    nonTransparentHamDelAll();
    // What reactors added during those notifications goes with the members.
    upstreamPortCollection().orphanAll();
    hamChild().orphan();
    nonTransparentHamCollection().orphanAll();
    // Must follow every removal above: once the reactors are unlinked, no further notification can
    // reach them.
    NotifieeConst::unlinkAllFrom(*this);
}

void BridgeConfig::pciAddressIs(Inventory::PciAddress const& v) {
    setAndNotify(pciAddress_, v, notifiees_, Attr::pciAddress.id, [](NotifieeConst& r) { r.onPciAddress(); });
}

void BridgeConfig::enabledIs(bool v) {
    setAndNotify(enabled_, v, notifiees_, Attr::enabled.id, [](NotifieeConst& r) { r.onEnabled(); });
}

// Writing the value already held notifies nobody; resetBridgeInc with a nonzero increment always
// changes the value and so is heard.
void BridgeConfig::resetBridgeIs(unsigned int v) {
    setAndNotify(resetBridge_, v, notifiees_, Attr::resetBridge.id, [](NotifieeConst& r) { r.onResetBridge(); });
}

unsigned int BridgeConfig::resetBridgeInc(unsigned int increment) {
    unsigned int const value = resetBridge_ + increment;  // wraps modulo 2^32
    // Goes through the mutator so that reactors are told. With 0xFFFFFFFF held, an increment of 2
    // stores and returns 1; an increment of 0 leaves the value alone and stays silent.
    resetBridgeIs(value);
    return value;  // what was stored, whatever a reactor stores meanwhile
}

void BridgeConfig::isNtPortIs(bool v) {
    setAndNotify(isNtPort_, v, notifiees_, Attr::isNtPort.id, [](NotifieeConst& r) { r.onIsNtPort(); });
}

// Stored independently of isNtPort: setting either one leaves the other as it was.
void BridgeConfig::isNtPortWhenEndpointIs(bool v) {
    setAndNotify(isNtPortWhenEndpoint_, v, notifiees_, Attr::isNtPortWhenEndpoint.id,
                 [](NotifieeConst& r) { r.onIsNtPortWhenEndpoint(); });
}

// upstreamPort: keyed by the port's id, which is also its hash.

namespace {
// A port's name is its id's text, made once per id and shared by every port
// with that id: a tree of many bridges makes no string per port.
Kiv::Name portName(unsigned char id) {
    // One slot for each unsigned char value, so any id indexes it without a range check.
    static Kiv::Name names[256];
    Kiv::Name& name = names[id];
    // An empty slot means the text is not made yet. Even id 0 gives the nonempty "0", so a filled
    // slot is never made again.
    if (name.empty()) name = Kiv::valueToStrep(static_cast<unsigned long long>(id));
    return name;
}

auto makePort(unsigned char id, unsigned char generation, unsigned char numLanes, unsigned char serDesDriveLevel,
              unsigned char txDeEmphasis, unsigned char rxEqualization) {
    // Captures by value because the closure outlives this function's parameters. No port is built
    // until the collection calls it.
    return [=] {
        return Kiv::newPtr<BridgePort>(portName(id), id, generation, numLanes, serDesDriveLevel, txDeEmphasis,
                                       rxEqualization);
    };
}
}  // namespace

Kiv::ValidPtr<BridgePort> BridgeConfig::upstreamPortIs(unsigned char id, unsigned char generation,
                                                       unsigned char numLanes, unsigned char serDesDriveLevel,
                                                       unsigned char txDeEmphasis, unsigned char rxEqualization) {
    auto const existing = [&](BridgePort& port) {
        // Both fixed parameters are checked before any mutator runs, so a refused request leaves
        // the port untouched. If the held port has generation 2 and 4 lanes and the request says 1
        // and 8, the error names _generation.
        refuseDifferentParameter(port, " where constructor parameter attribute _generation has a different value of ",
                                 generation, port.generation());
        refuseDifferentParameter(port, " where constructor parameter attribute _numLanes has a different value of ",
                                 numLanes, port.numLanes());
        // Only the port's own reactors hear these; the collection is not notified.
        port.serDesDriveLevelIs(serDesDriveLevel);
        // The three values are set one after another, so a reactor to the drive level can still
        // read the old de-emphasis and equalization.
        port.txDeEmphasisIs(txDeEmphasis);
        port.rxEqualizationIs(rxEqualization);
    };
    // Passes two callbacks: one for a port already held under id, the other to make a port when
    // there is none.
    return upstreamPortCollection().instantiate(
        id, existing, makePort(id, generation, numLanes, serDesDriveLevel, txDeEmphasis, rxEqualization));
}

Kiv::Ptr<BridgePort> BridgeConfig::newUpstreamPort(unsigned char id, unsigned char generation, unsigned char numLanes,
                                                   unsigned char serDesDriveLevel, unsigned char txDeEmphasis,
                                                   unsigned char rxEqualization) {
    // Unlike instantiate, add gets neither a key nor a callback for a held port, so nothing here
    // compares or updates an existing one.
    return upstreamPortCollection().add(
        makePort(id, generation, numLanes, serDesDriveLevel, txDeEmphasis, rxEqualization));
}

Kiv::Ptr<BridgePort> BridgeConfig::upstreamPortDel(unsigned char id) { return upstreamPortCollection().del(id); }

// Takes the iterator by reference so that a walk over upstreamPortMap() can delete the port it
// stands on and carry on.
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
    // The order of these values matters: offset and size share a type, as do name and deviceName,
    // so a swap would compile unnoticed. A request that differs only in size, say 8192 against a
    // held 4096, replaces the child.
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
    // Gathers the values once, for both the comparison with a held child and the making of a new
    // one. The name goes in here and also serves as the key, so the two agree.
    PciHamArguments const args(name, offset, size, filename, deviceName, pciDeviceStatusDirName, address, pciId,
                               terminateOnHardwareRemoval);
    // A held child is only compared, never updated: it either matches and is returned as it
    // stands, or the request is refused.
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
    // The closure refers to the local args, so it is valid only until this call returns.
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
    // Looks in the table first: 0x106 is index 4 from 0x102 and gives "enabled". Ids below 0x102
    // or above 0x10a go to the framework's lookup.
    return ownAttributeString(*this, id);
}

// Leaves the notifier while the object is still a NotifieeConst, the type that the entity's list
// holds; in the base destructor that part would already be gone.
BridgeConfig::NotifieeConst::~NotifieeConst() { leaveNotifier(); }

BridgeConfig::Notifiee::~Notifiee() = default;

void BridgeConfig::refuseOtherHotplug(bool hotplug) const {
    static char const hotplugPiece[] = " where constructor parameter attribute _hotplug has a different value of ";
    // Returns quietly when the values agree. For a bridge held with hotplug false, a request with
    // true raises the error; the requested value is passed before the held one, as in
    // upstreamPortIs.
    refuseDifferentParameter(*this, hotplugPiece, hotplug, hotplug_);
}

}  // namespace Hardware::PcieSwitch
