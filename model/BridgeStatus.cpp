#include "model/BridgeStatus.h"

#include "model/EntityPattern.h"

namespace Hardware::PcieSwitch {

namespace {
enum : Kiv::AttributeId {
    generationId = 0x102,
    linkId = 0x103,
    resetBridgeId = 0x104,
    disabledAtInitId = 0x105,
    pciDeviceId = 0x106,
};
}  // namespace

BridgeStatus::BridgeStatus(Kiv::Name name) : ModelEntity(std::move(name)) {}

BridgeStatus::~BridgeStatus() { NotifieeConst::unlinkAllFrom(*this); }

void BridgeStatus::generationIs(unsigned char v) {
    setAndNotify(generation_, v, notifiees_, generationId, [](NotifieeConst& r) { r.onGeneration(); });
}

void BridgeStatus::linkIs(bool v) {
    setAndNotify(link_, v, notifiees_, linkId, [](NotifieeConst& r) { r.onLink(); });
}

void BridgeStatus::resetBridgeIs(unsigned int v) {
    setAndNotify(resetBridge_, v, notifiees_, resetBridgeId, [](NotifieeConst& r) { r.onResetBridge(); });
}

void BridgeStatus::disabledAtInitIs(bool v) {
    setAndNotify(disabledAtInit_, v, notifiees_, disabledAtInitId, [](NotifieeConst& r) { r.onDisabledAtInit(); });
}

void BridgeStatus::pciDeviceIs(Kiv::Ptr<Hardware::PciDeviceConfig> const& p) {
    setAndNotify(pciDevice_, p, notifiees_, pciDeviceId, [](NotifieeConst& r) { r.onPciDevice(); });
}

Kiv::String8 BridgeStatus::attributeString(Kiv::AttributeId id) const {
    switch (id) {
    case generationId:
        return "generation";
    case linkId:
        return "link";
    case resetBridgeId:
        return "resetBridge";
    case disabledAtInitId:
        return "disabledAtInit";
    case pciDeviceId:
        return "pciDevice";
    default:
        return Entity::attributeString(id);
    }
}

BridgeStatus::NotifieeConst::~NotifieeConst() { leaveNotifier(); }

BridgeStatus::Notifiee::~Notifiee() = default;

}  // namespace Hardware::PcieSwitch
