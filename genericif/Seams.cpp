// The generic-interface seam of every entity type: a new wrapper of the
// entity (null allowed) with its notification on.
#include "model/Seams.h"

#include "genericif/BridgeConfig.h"
#include "genericif/BridgePort.h"
#include "genericif/BridgeStatus.h"
#include "genericif/NonTransparentDevice.h"
#include "genericif/PcieSwitchConfig.h"
#include "genericif/PcieSwitchConfigDir.h"
#include "genericif/PcieSwitchStatus.h"
#include "genericif/PcieSwitchStatusDir.h"
#include "genericif/StandalonePciBridgeConfigDir.h"
#include "genericif/StandalonePciBridgeStatusDir.h"
#include "model/Model.h"

namespace Hardware::PcieSwitch::seam {

template <class T>
Kiv::Ptr<Kiv::GenericIf> GenericIf<T>::wrapper(T* entity, bool isConst) {
    return T::GenericIf_::newWrapper(Kiv::Ptr<T>(entity), isConst);
}

#define KORRIN_GENERIC_IF_SEAM(T, member) template struct GenericIf<T>;
KORRIN_ENTITY_TYPES(KORRIN_GENERIC_IF_SEAM)
#undef KORRIN_GENERIC_IF_SEAM

}  // namespace Hardware::PcieSwitch::seam
