#include "types/EntityReferences.h"

#include "model/BridgeConfig.h"
#include "model/BridgePort.h"
#include "model/BridgeStatus.h"
#include "model/NonTransparentDevice.h"
#include "model/PcieSwitchConfig.h"
#include "model/PcieSwitchConfigDir.h"
#include "model/PcieSwitchStatus.h"
#include "model/PcieSwitchStatusDir.h"
#include "model/StandalonePciBridgeConfigDir.h"
#include "model/StandalonePciBridgeStatusDir.h"

namespace Kiv {

// The twenty readers differ only in the type tested for.
#define KORRIN_ENTITY_REFERENCE_READERS(T)                                                                      \
    template Ptr<Hardware::PcieSwitch::T> sequenceToValue<Hardware::PcieSwitch::T>(                              \
        String8::IteratorConst&, String8::IteratorConst const&, Ptr<Hardware::PcieSwitch::T>*);                  \
    template <>                                                                                                  \
    Ptr<Hardware::PcieSwitch::T> strepToValue<Ptr<Hardware::PcieSwitch::T>>(String8 const& text,               \
                                                                             Ptr<Hardware::PcieSwitch::T>*) {   \
        return strepToValueOfEntity<Hardware::PcieSwitch::T>(text);                                              \
    }

KORRIN_ENTITY_REFERENCE_READERS(BridgePort)
KORRIN_ENTITY_REFERENCE_READERS(BridgeConfig)
KORRIN_ENTITY_REFERENCE_READERS(BridgeStatus)
KORRIN_ENTITY_REFERENCE_READERS(PcieSwitchStatus)
KORRIN_ENTITY_REFERENCE_READERS(NonTransparentDevice)
KORRIN_ENTITY_REFERENCE_READERS(PcieSwitchConfig)
KORRIN_ENTITY_REFERENCE_READERS(PcieSwitchConfigDir)
KORRIN_ENTITY_REFERENCE_READERS(PcieSwitchStatusDir)
KORRIN_ENTITY_REFERENCE_READERS(StandalonePciBridgeConfigDir)
KORRIN_ENTITY_REFERENCE_READERS(StandalonePciBridgeStatusDir)

#undef KORRIN_ENTITY_REFERENCE_READERS

}  // namespace Kiv
