/*
 * Maintains the named BridgeStatus children of one directory and reports changes to its reactors.
 * Creation, deletion and explicit notification run through a ChildCollection made for the single
 * call, so the state this class itself adds is just the map and the reactor list. On destruction
 * the children go before the reactors are unlinked.
 */
#include "model/StandalonePciBridgeStatusDir.h"

#include "model/ChildCollection.h"

namespace Hardware::PcieSwitch {

auto StandalonePciBridgeStatusDir::bridgeStatusCollection() {
    return ChildCollection(*this, bridgeStatus_, notifiees_, Attr::bridgeStatus.id,
                           [](NotifieeConst& r, Kiv::Name const& key) { r.onBridgeStatus(key); });
}

StandalonePciBridgeStatusDir::StandalonePciBridgeStatusDir(Kiv::Name name) : ModelEntity(std::move(name)) {}

StandalonePciBridgeStatusDir::~StandalonePciBridgeStatusDir() {
    bridgeStatusDelAll();
    // What reactors added during those notifications goes with the map.
    bridgeStatusCollection().orphanAll();
    NotifieeConst::unlinkAllFrom(*this);
}

Kiv::ValidPtr<BridgeStatus> StandalonePciBridgeStatusDir::bridgeStatusIs(Kiv::Name name) {
    // A BridgeStatus is built from its name alone, so a child already present has no other
    // argument to be compared with the request.
    return bridgeStatusCollection().instantiate(name, noConstructorParameters,
                                                [&] { return Kiv::newPtr<BridgeStatus>(name); });
}

Kiv::Ptr<BridgeStatus> StandalonePciBridgeStatusDir::newBridgeStatus(Kiv::Name name) {
    return bridgeStatusCollection().add([&] { return Kiv::newPtr<BridgeStatus>(name); });
}

Kiv::Ptr<BridgeStatus> StandalonePciBridgeStatusDir::bridgeStatusDel(Kiv::Name name) {
    return bridgeStatusCollection().del(name);
}

Kiv::Ptr<BridgeStatus> StandalonePciBridgeStatusDir::bridgeStatusDel(BridgeStatusMap::Iterator& it) {
    return bridgeStatusCollection().del(it);
}

void StandalonePciBridgeStatusDir::bridgeStatusDelAll() { bridgeStatusCollection().delAll(); }

void StandalonePciBridgeStatusDir::bridgeStatusNotify(Kiv::Name key) { bridgeStatusCollection().notify(key); }

Kiv::String8 StandalonePciBridgeStatusDir::attributeString(Kiv::AttributeId id) const {
    return ownAttributeString(*this, id);
}

// Runs for a Notifiee too, whose own destructor adds nothing. The part of the object belonging to
// a derived reactor is already destroyed here, so its handler overrides can no longer be reached.
StandalonePciBridgeStatusDir::NotifieeConst::~NotifieeConst() { leaveNotifier(); }

StandalonePciBridgeStatusDir::Notifiee::~Notifiee() = default;

}  // namespace Hardware::PcieSwitch
