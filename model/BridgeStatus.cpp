/*
 * Status fields start at defaults and change through mutators, which give setAndNotify the field
 * to compare and overwrite and the handler that reports it. ownAttributeString turns an attribute
 * id into text. Both destructors break the link between status and reactor.
 */
#include "model/BridgeStatus.h"

#include "model/EntityPattern.h"

namespace Hardware::PcieSwitch {

// Only the name is given; the other fields take their in-class initializers: 0, false and a null
// pciDevice_.
BridgeStatus::BridgeStatus(Kiv::Name name) : ModelEntity(std::move(name)) {}

BridgeStatus::~BridgeStatus() { NotifieeConst::unlinkAllFrom(*this); }

void BridgeStatus::generationIs(unsigned char v) {
    setAndNotify(generation_, v, notifiees_, Attr::generation.id, [](NotifieeConst& r) { r.onGeneration(); });
}

void BridgeStatus::linkIs(bool v) {
    setAndNotify(link_, v, notifiees_, Attr::link.id, [](NotifieeConst& r) { r.onLink(); });
}

void BridgeStatus::resetBridgeIs(unsigned int v) {
    setAndNotify(resetBridge_, v, notifiees_, Attr::resetBridge.id, [](NotifieeConst& r) { r.onResetBridge(); });
}

void BridgeStatus::disabledAtInitIs(bool v) {
    setAndNotify(disabledAtInit_, v, notifiees_, Attr::disabledAtInit.id,
                 [](NotifieeConst& r) { r.onDisabledAtInit(); });
}

// Replacing the pointer gives up this status's count on the former device.
void BridgeStatus::pciDeviceIs(Kiv::Ptr<Hardware::PciDeviceConfig> const& p) {
    setAndNotify(pciDevice_, p, notifiees_, Attr::pciDevice.id, [](NotifieeConst& r) { r.onPciDevice(); });
}

Kiv::String8 BridgeStatus::attributeString(Kiv::AttributeId id) const {
    return ownAttributeString(*this, id);
}

BridgeStatus::NotifieeConst::~NotifieeConst() { leaveNotifier(); }

BridgeStatus::Notifiee::~Notifiee() = default;

}  // namespace Hardware::PcieSwitch
