/*
 * Holds BridgeConfig children by name, each created with a hotplug setting that later requests for
 * the name have to match. bridgeConfigIs either checks the child it finds or builds and announces
 * a new one, while newBridgeConfig does neither check nor announcement. Removals and the
 * destructor work on the same map and notifiee list.
 */
#include "model/StandalonePciBridgeConfigDir.h"

#include "model/ChildCollection.h"

namespace Hardware::PcieSwitch {

auto StandalonePciBridgeConfigDir::bridgeConfigCollection() {
    return ChildCollection(*this, bridgeConfig_, notifiees_, Attr::bridgeConfig.id,
                           [](NotifieeConst& r, Kiv::Name const& key) { r.onBridgeConfig(key); });
}

StandalonePciBridgeConfigDir::StandalonePciBridgeConfigDir(Kiv::Name name) : ModelEntity(std::move(name)) {}

StandalonePciBridgeConfigDir::~StandalonePciBridgeConfigDir() {
    // Goes first, while the reactors are still linked, so that they hear each removal.
    bridgeConfigDelAll();
    // What reactors added during those notifications goes with the map.
    bridgeConfigCollection().orphanAll();
    NotifieeConst::unlinkAllFrom(*this);
}

Kiv::ValidPtr<BridgeConfig> StandalonePciBridgeConfigDir::bridgeConfigIs(Kiv::Name name, bool hotplug) {
    // Applied to a child already present: after a call with "br0" and true, one with "br0" and
    // false runs refuseOtherHotplug(false) on the first child.
    auto const existing = [&](BridgeConfig& bridge) { bridge.refuseOtherHotplug(hotplug); };
    return bridgeConfigCollection().instantiate(name, existing,
                                                [&] { return Kiv::newPtr<BridgeConfig>(name, hotplug); });
}

Kiv::Ptr<BridgeConfig> StandalonePciBridgeConfigDir::newBridgeConfig(Kiv::Name name, bool hotplug) {
    // Moving name is possible because the factory is its only user here, unlike in bridgeConfigIs,
    // where it is also the key.
    return bridgeConfigCollection().add([&] { return Kiv::newPtr<BridgeConfig>(std::move(name), hotplug); });
}

Kiv::Ptr<BridgeConfig> StandalonePciBridgeConfigDir::bridgeConfigDel(Kiv::Name name) {
    return bridgeConfigCollection().del(name);
}

Kiv::Ptr<BridgeConfig> StandalonePciBridgeConfigDir::bridgeConfigDel(BridgeConfigMap::Iterator& it) {
    return bridgeConfigCollection().del(it);
}

void StandalonePciBridgeConfigDir::bridgeConfigDelAll() { bridgeConfigCollection().delAll(); }

void StandalonePciBridgeConfigDir::bridgeConfigNotify(Kiv::Name key) { bridgeConfigCollection().notify(key); }

Kiv::String8 StandalonePciBridgeConfigDir::attributeString(Kiv::AttributeId id) const {
    return ownAttributeString(*this, id);
}

StandalonePciBridgeConfigDir::NotifieeConst::~NotifieeConst() { leaveNotifier(); }

StandalonePciBridgeConfigDir::Notifiee::~Notifiee() = default;

}  // namespace Hardware::PcieSwitch
