/*
 * Keeps PcieSwitchStatus children in a map keyed by name and tells the linked reactors of
 * creations through pcieSwitchStatusIs and of removals. The mutators bind a ChildCollection to the
 * map and the notifiee list for one call and forward to it. Since they share that state, a reactor
 * called during a change can change the same map again.
 */
#include "model/PcieSwitchStatusDir.h"

#include "model/ChildCollection.h"

namespace Hardware::PcieSwitch {

// The return type is deduced, so this definition has to stay above its first use in the file.
auto PcieSwitchStatusDir::pcieSwitchStatusCollection() {
    return ChildCollection(*this, pcieSwitchStatus_, notifiees_, Attr::pcieSwitchStatus.id,
                           [](NotifieeConst& r, Kiv::Name const& key) { r.onPcieSwitchStatus(key); });
}

PcieSwitchStatusDir::PcieSwitchStatusDir(Kiv::Name name) : ModelEntity(std::move(name)) {}

PcieSwitchStatusDir::~PcieSwitchStatusDir() {
    pcieSwitchStatusDelAll();
    // What reactors added during those notifications goes with the map.
    pcieSwitchStatusCollection().orphanAll();
    // Comes last because the removals above still have to reach the linked reactors.
    NotifieeConst::unlinkAllFrom(*this);
}

Kiv::ValidPtr<PcieSwitchStatus> PcieSwitchStatusDir::pcieSwitchStatusIs(Kiv::Name name) {
    // The factory copies name and does not move it: the same variable is also passed as the lookup
    // key.
    return pcieSwitchStatusCollection().instantiate(name, noConstructorParameters,
                                                    [&] { return Kiv::newPtr<PcieSwitchStatus>(name); });
}

Kiv::Ptr<PcieSwitchStatus> PcieSwitchStatusDir::newPcieSwitchStatus(Kiv::Name name) {
    return pcieSwitchStatusCollection().add([&] { return Kiv::newPtr<PcieSwitchStatus>(std::move(name)); });
}

Kiv::Ptr<PcieSwitchStatus> PcieSwitchStatusDir::pcieSwitchStatusDel(Kiv::Name name) {
    return pcieSwitchStatusCollection().del(name);
}

Kiv::Ptr<PcieSwitchStatus> PcieSwitchStatusDir::pcieSwitchStatusDel(PcieSwitchStatusMap::Iterator& it) {
    return pcieSwitchStatusCollection().del(it);
}

void PcieSwitchStatusDir::pcieSwitchStatusDelAll() { pcieSwitchStatusCollection().delAll(); }

void PcieSwitchStatusDir::pcieSwitchStatusNotify(Kiv::Name key) { pcieSwitchStatusCollection().notify(key); }

Kiv::String8 PcieSwitchStatusDir::attributeString(Kiv::AttributeId id) const {
    return ownAttributeString(*this, id);
}

PcieSwitchStatusDir::NotifieeConst::~NotifieeConst() { leaveNotifier(); }

PcieSwitchStatusDir::Notifiee::~Notifiee() = default;

}  // namespace Hardware::PcieSwitch
