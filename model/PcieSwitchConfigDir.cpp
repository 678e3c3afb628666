/*
 * Keeps a directory's named PcieSwitchConfig children and tells its reactors when that set
 * changes. Each child operation here builds a short-lived ChildCollection over the map and the
 * reactor list and hands it the work. What this code adds is how a child is made and which
 * constructor arguments must agree with those of a child already present.
 */
#include "model/PcieSwitchConfigDir.h"

#include "model/ChildCollection.h"

namespace Hardware::PcieSwitch {

namespace {
char const statusPiece[] = " where constructor parameter attribute _status has a different value of ";
char const biosConfigPiece[] = " where constructor parameter attribute _biosConfig has a different value of ";
}  // namespace

// Binds the shared mechanism to this map, this reactor list and the keyed handler. The return type
// is deduced, so this definition has to stay above its callers.
auto PcieSwitchConfigDir::pcieSwitchConfigCollection() {
    return ChildCollection(*this, pcieSwitchConfig_, notifiees_, Attr::pcieSwitchConfig.id,
                           [](NotifieeConst& r, Kiv::Name const& key) { r.onPcieSwitchConfig(key); });
}

PcieSwitchConfigDir::PcieSwitchConfigDir(Kiv::Name name) : ModelEntity(std::move(name)) {}

PcieSwitchConfigDir::~PcieSwitchConfigDir() {
    // Runs in the destructor body, while the map and the reactor list still exist as members.
    pcieSwitchConfigDelAll();
    // What reactors added during those notifications goes with the map.
    pcieSwitchConfigCollection().orphanAll();
    // Comes last because the deletions above need the reactors still linked to reach them.
    NotifieeConst::unlinkAllFrom(*this);
}

Kiv::ValidPtr<PcieSwitchConfig> PcieSwitchConfigDir::pcieSwitchConfigIs(Kiv::Name name,
                                                                        Kiv::Ptr<PcieSwitchStatus> const& status,
                                                                        bool biosConfig) {
    // status first, against the child's current one (statusIs may have
    // changed it), then biosConfig.
    auto const existing = [&](PcieSwitchConfig& config) {
        refuseDifferentParameter(config, statusPiece, status, config.status());
        refuseDifferentParameter(config, biosConfigPiece, biosConfig, config.biosConfig());
    };
    // The factory copies name, since the same variable also serves as the lookup key.
    return pcieSwitchConfigCollection().instantiate(
        name, existing, [&] { return Kiv::newPtr<PcieSwitchConfig>(name, status, biosConfig); });
}

Kiv::Ptr<PcieSwitchConfig> PcieSwitchConfigDir::newPcieSwitchConfig(Kiv::Name name,
                                                                    Kiv::Ptr<PcieSwitchStatus> const& status,
                                                                    bool biosConfig) {
    // No separate key is passed, so the name can be moved into the child; the factory must
    // therefore run only once.
    return pcieSwitchConfigCollection().add(
        [&] { return Kiv::newPtr<PcieSwitchConfig>(std::move(name), status, biosConfig); });
}

Kiv::Ptr<PcieSwitchConfig> PcieSwitchConfigDir::pcieSwitchConfigDel(Kiv::Name name) {
    return pcieSwitchConfigCollection().del(name);
}

Kiv::Ptr<PcieSwitchConfig> PcieSwitchConfigDir::pcieSwitchConfigDel(PcieSwitchConfigMap::Iterator& it) {
    return pcieSwitchConfigCollection().del(it);
}

void PcieSwitchConfigDir::pcieSwitchConfigDelAll() { pcieSwitchConfigCollection().delAll(); }

void PcieSwitchConfigDir::pcieSwitchConfigNotify(Kiv::Name key) { pcieSwitchConfigCollection().notify(key); }

Kiv::String8 PcieSwitchConfigDir::attributeString(Kiv::AttributeId id) const {
    return ownAttributeString(*this, id);
}

PcieSwitchConfigDir::NotifieeConst::~NotifieeConst() { leaveNotifier(); }

PcieSwitchConfigDir::Notifiee::~Notifiee() = default;

}  // namespace Hardware::PcieSwitch
