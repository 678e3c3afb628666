/*
 * Holds one switch's pins and bridges with two plain values, and reports changes to its reactors.
 * Pin operations go through a PinCollection and bridge operations through a ChildCollection, each
 * built on demand over its own map and the one shared reactor list; the plain values go through
 * setAndNotify. A pin sits in the map inside a KivPin node, which makes or replaces the PinStatus
 * it holds.
 */
#include "model/PcieSwitchStatus.h"

#include "model/ChildCollection.h"
#include "model/EntityPattern.h"

namespace Hardware::PcieSwitch {

using Hardware::Gpio::PinId;
using Hardware::Gpio::PinStatus;

// The bindings of the two collections to the shared mechanisms.

auto PcieSwitchStatus::pinCollection() {
    // PinId is the key here, where the bridges use a name; the handler is the overload of onPin
    // that takes the id.
    return PinCollection(*this, pin_, notifiees_, Attr::pin.id, [](NotifieeConst& r, PinId id) { r.onPin(id); });
}

auto PcieSwitchStatus::bridgeCollection() {
    return ChildCollection(*this, bridge_, notifiees_, Attr::bridge.id,
                           [](NotifieeConst& r, Kiv::Name const& key) { r.onBridge(key); });
}

PcieSwitchStatus::PcieSwitchStatus(Kiv::Name name) : ModelEntity(std::move(name)) {}

PcieSwitchStatus::~PcieSwitchStatus() {
    // Both collections are emptied while the reactors are still linked, pins before bridges, so a
    // reactor hearing a pin go can still find the bridges.
    pinDelAll();
    bridgeDelAll();
    // What reactors added during those notifications goes with the maps.
    pinCollection().orphanAll();
    bridgeCollection().orphanAll();
    NotifieeConst::unlinkAllFrom(*this);
}

// The name is not a parameter: the collection hands it to the lambda, which fills the node through
// KivPin::pinIs.
Kiv::ValidPtr<PinStatus> PcieSwitchStatus::pinIs(Kiv::String8 pinName, PinId id, unsigned char count) {
    return pinCollection().instantiate(
        id, [&](KivPin& node, Kiv::Name const& name) { return node.pinIs(name, pinName, id, count); });
}

// Fills the node as pinIs does, but returns the node itself and not the pin in it.
Kiv::Ptr<PcieSwitchStatus::KivPin> PcieSwitchStatus::newPin(Kiv::String8 pinName, PinId id, unsigned char count) {
    return pinCollection().add(
        id, [&](KivPin& node, Kiv::Name const& name) { return node.pinIs(name, pinName, id, count); });
}

Kiv::Ptr<PinStatus> PcieSwitchStatus::pinDel(PinId id) { return pinCollection().del(id); }

Kiv::Ptr<PinStatus> PcieSwitchStatus::pinDel(PinMap::Iterator& it) { return pinCollection().del(it); }

void PcieSwitchStatus::pinDelAll() { pinCollection().delAll(); }

void PcieSwitchStatus::pinNotify(PinId id) { pinCollection().notify(id); }

// A bridge is built from its name alone, so a present one has no other argument to be checked
// against.
Kiv::ValidPtr<BridgeStatus> PcieSwitchStatus::bridgeIs(Kiv::Name name) {
    return bridgeCollection().instantiate(name, noConstructorParameters,
                                          [&] { return Kiv::newPtr<BridgeStatus>(name); });
}

Kiv::Ptr<BridgeStatus> PcieSwitchStatus::newBridge(Kiv::Name name) {
    return bridgeCollection().add([&] { return Kiv::newPtr<BridgeStatus>(name); });
}

Kiv::Ptr<BridgeStatus> PcieSwitchStatus::bridgeDel(Kiv::Name name) { return bridgeCollection().del(name); }

Kiv::Ptr<BridgeStatus> PcieSwitchStatus::bridgeDel(BridgeMap::Iterator& it) { return bridgeCollection().del(it); }

void PcieSwitchStatus::bridgeDelAll() { bridgeCollection().delAll(); }

void PcieSwitchStatus::bridgeNotify(Kiv::Name name) { bridgeCollection().notify(name); }

void PcieSwitchStatus::inServiceIs(bool v) {
    setAndNotify(inService_, v, notifiees_, Attr::inService.id, [](NotifieeConst& r) { r.onInService(); });
}

void PcieSwitchStatus::registerAccessErrorCounterIs(unsigned int v) {
    setAndNotify(registerAccessErrorCounter_, v, notifiees_, Attr::registerAccessErrorCounter.id,
                 [](NotifieeConst& r) { r.onRegisterAccessErrorCounter(); });
}

Kiv::String8 PcieSwitchStatus::attributeString(Kiv::AttributeId id) const {
    return ownAttributeString(*this, id);
}

PcieSwitchStatus::KivPin::~KivPin() = default;

Kiv::ValidPtr<PinStatus> PcieSwitchStatus::KivPin::pinIs(Kiv::Name name, Kiv::String8 pinName, PinId id,
                                                         unsigned char count) {
    // A node that holds no pin yet skips the comparison and goes straight to replacePin. For a
    // held pin with pinName reset, id 5 and count 1, the same arguments return it, while count 2
    // fails the last test and replaces it.
    if (PinStatus* held = pin().ptr()) {
        if (held->name() == name && held->pinName() == pinName && held->id() == id && held->count() == count) {
            return pin();
        }
    }
    // The strings are moved only after the comparisons above have read them, and the lambda can
    // supply them only once.
    return replacePin([&] { return newPin(std::move(name), std::move(pinName), id, count); });
}

Kiv::Ptr<PinStatus> PcieSwitchStatus::KivPin::newPin(Kiv::Name name, Kiv::String8 pinName, PinId id,
                                                     unsigned char count) {
    return Kiv::newPtr<PinStatus>(std::move(name), std::move(pinName), id, count);
}

// Leaves the list in this body, while the object is still a NotifieeConst, the element type of
// that list.
PcieSwitchStatus::NotifieeConst::~NotifieeConst() { leaveNotifier(); }

PcieSwitchStatus::Notifiee::~Notifiee() = default;

}  // namespace Hardware::PcieSwitch
