// The whole-text readers of references to the model's ten entity types,
// Kiv::strepToValue<Kiv::Ptr<T>>, as Kiv/EntityReference.h describes them:
//
//   Kiv::Ptr<BridgeConfig> b = Kiv::strepToValue<Kiv::Ptr<BridgeConfig>>(text);
//
// The readers of one reference at an iterator, Kiv::sequenceToValue with a
// Kiv::Ptr<T>* tag, are instantiated in the library for the same ten types.
#pragma once

#include "Kiv/EntityReference.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"
#include "Kiv/Text.h"

namespace Hardware::PcieSwitch {
class BridgeConfig;
class BridgePort;
class BridgeStatus;
class NonTransparentDevice;
class PcieSwitchConfig;
class PcieSwitchConfigDir;
class PcieSwitchStatus;
class PcieSwitchStatusDir;
class StandalonePciBridgeConfigDir;
class StandalonePciBridgeStatusDir;
}  // namespace Hardware::PcieSwitch

namespace Kiv {

#define KORRIN_ENTITY_REFERENCE_READERS(T)                                                                      \
    extern template Ptr<Hardware::PcieSwitch::T> sequenceToValue<Hardware::PcieSwitch::T>(                       \
        String8::IteratorConst&, String8::IteratorConst const&, Ptr<Hardware::PcieSwitch::T>*);                  \
    template <>                                                                                                  \
    Ptr<Hardware::PcieSwitch::T> strepToValue<Ptr<Hardware::PcieSwitch::T>>(String8 const& text,               \
                                                                             Ptr<Hardware::PcieSwitch::T>* tag);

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
