/*
 * Each mutator hands setAndNotify the member, the new value, the reactor list, the attribute's id
 * and the handler to run. Text reads by id go through ownAttributeString. Port and reactor are
 * unlinked from each other whichever is destroyed first.
 */
#include "model/BridgePort.h"

#include <utility>

#include "model/EntityPattern.h"

namespace Hardware::PcieSwitch {

// upstreamBridge_ is not in the list and starts default-constructed; these are plain
// initializations, so no handler runs.
BridgePort::BridgePort(Kiv::Name name, unsigned char id, unsigned char generation, unsigned char numLanes,
                       unsigned char serDesDriveLevel, unsigned char txDeEmphasis, unsigned char rxEqualization)
    : ModelEntity(std::move(name)),
      id_(id),
      generation_(generation),
      numLanes_(numLanes),
      serDesDriveLevel_(serDesDriveLevel),
      txDeEmphasis_(txDeEmphasis),
      rxEqualization_(rxEqualization) {}

// Has to happen in the body, while notifiees_ still exists; the members are destroyed after it.
BridgePort::~BridgePort() { NotifieeConst::unlinkAllFrom(*this); }

void BridgePort::serDesDriveLevelIs(unsigned char v) {
    setAndNotify(serDesDriveLevel_, v, notifiees_, Attr::serDesDriveLevel.id,
                 [](NotifieeConst& r) { r.onSerDesDriveLevel(); });
}

void BridgePort::txDeEmphasisIs(unsigned char v) {
    setAndNotify(txDeEmphasis_, v, notifiees_, Attr::txDeEmphasis.id, [](NotifieeConst& r) { r.onTxDeEmphasis(); });
}

void BridgePort::rxEqualizationIs(unsigned char v) {
    setAndNotify(rxEqualization_, v, notifiees_, Attr::rxEqualization.id,
                 [](NotifieeConst& r) { r.onRxEqualization(); });
}

void BridgePort::upstreamBridgeIs(Kiv::Name n) {
    setAndNotify(upstreamBridge_, std::move(n), notifiees_, Attr::upstreamBridge.id,
                 [](NotifieeConst& r) { r.onUpstreamBridge(); });
}

Kiv::String8 BridgePort::attributeString(Kiv::AttributeId id) const {
    return ownAttributeString(*this, id);
}

// Derived parts are already destroyed here, so their handler overrides can no longer be reached.
BridgePort::NotifieeConst::~NotifieeConst() { leaveNotifier(); }

BridgePort::Notifiee::~Notifiee() = default;

}  // namespace Hardware::PcieSwitch
