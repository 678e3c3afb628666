#include "model/BridgePort.h"

#include <utility>

#include "model/EntityPattern.h"

namespace Hardware::PcieSwitch {

namespace {
enum : Kiv::AttributeId {
    idId = 0x102,
    generationId = 0x103,
    numLanesId = 0x104,
    serDesDriveLevelId = 0x105,
    txDeEmphasisId = 0x106,
    rxEqualizationId = 0x107,
    upstreamBridgeId = 0x108,
};
}  // namespace

BridgePort::BridgePort(Kiv::Name name, unsigned char id, unsigned char generation, unsigned char numLanes,
                       unsigned char serDesDriveLevel, unsigned char txDeEmphasis, unsigned char rxEqualization)
    : ModelEntity(std::move(name)),
      id_(id),
      generation_(generation),
      numLanes_(numLanes),
      serDesDriveLevel_(serDesDriveLevel),
      txDeEmphasis_(txDeEmphasis),
      rxEqualization_(rxEqualization) {}

BridgePort::~BridgePort() { NotifieeConst::unlinkAllFrom(*this); }

void BridgePort::serDesDriveLevelIs(unsigned char v) {
    setAndNotify(serDesDriveLevel_, v, notifiees_, serDesDriveLevelId,
                 [](NotifieeConst& r) { r.onSerDesDriveLevel(); });
}

void BridgePort::txDeEmphasisIs(unsigned char v) {
    setAndNotify(txDeEmphasis_, v, notifiees_, txDeEmphasisId, [](NotifieeConst& r) { r.onTxDeEmphasis(); });
}

void BridgePort::rxEqualizationIs(unsigned char v) {
    setAndNotify(rxEqualization_, v, notifiees_, rxEqualizationId, [](NotifieeConst& r) { r.onRxEqualization(); });
}

void BridgePort::upstreamBridgeIs(Kiv::Name n) {
    setAndNotify(upstreamBridge_, std::move(n), notifiees_, upstreamBridgeId, [](NotifieeConst& r) { r.onUpstreamBridge(); });
}

Kiv::String8 BridgePort::attributeString(Kiv::AttributeId id) const {
    switch (id) {
    case idId:
        return "id";
    case generationId:
        return "generation";
    case numLanesId:
        return "numLanes";
    case serDesDriveLevelId:
        return "serDesDriveLevel";
    case txDeEmphasisId:
        return "txDeEmphasis";
    case rxEqualizationId:
        return "rxEqualization";
    case upstreamBridgeId:
        return "upstreamBridge";
    default:
        return Entity::attributeString(id);
    }
}

BridgePort::NotifieeConst::~NotifieeConst() { leaveNotifier(); }

BridgePort::Notifiee::~Notifiee() = default;

}  // namespace Hardware::PcieSwitch
