#include "model/BridgeStatus.h"

#include "Kiv/Exception.h"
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

BridgeStatus::BridgeStatus(Kiv::Name name) : Entity(std::move(name)) {}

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

void BridgeStatus::isNondestructingIs(bool v) { nondestructingIs(*this, notifiees_, v); }

void BridgeStatus::zeroReferencesIs(bool) { notifyZeroReferences(notifiees_); }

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

Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> BridgeStatus::kivNboAttrLogSa(
    Kiv::Ptr<Kiv::NboAttrLog::Out const> const& out) const {
    return const_cast<BridgeStatus*>(this)->kivNboAttrLogSa(out);
}

bool BridgeStatus::kivHasAttrLogInterface() const { return true; }

Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> BridgeStatus::kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const> const&) {
    return nullptr;
}

Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> BridgeStatus::kivNboAttrLogSaForMsgChannel(
    Kiv::Ptr<KivNboAttrLogSa> const&) const {
    return nullptr;
}

Kiv::ValidPtr<Kiv::Entity::KivNboAttrLogSa> BridgeStatus::kivNboAttrLogSaIs(
    Kiv::PtrInterface::NotifieeConst::Kiv_BitSet, unsigned, Kiv::Ptr<Kiv::NboAttrLog::Out> const& out,
    Kiv::PtrInterface*) {
    if (!out) Kiv::throwRangeException("null ValidPtr");
    // No state machine class yet to find or make one of.
    return Kiv::Ptr<KivNboAttrLogSa>();
}

Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> BridgeStatus::kivNboAttrLogSaDel(Kiv::Ptr<Kiv::NboAttrLog::Out const> const&) {
    return nullptr;
}

BridgeStatus::NotifieeConst::~NotifieeConst() { leaveNotifier(); }

BridgeStatus::Notifiee::~Notifiee() = default;

}  // namespace Hardware::PcieSwitch
