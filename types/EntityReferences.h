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
#include "model/ModelTypes.h"

namespace Hardware::PcieSwitch {
#define KORRIN_DECLARE(T, member) class T;
KORRIN_ENTITY_TYPES(KORRIN_DECLARE)
#undef KORRIN_DECLARE
}  // namespace Hardware::PcieSwitch

namespace Kiv {

#define KORRIN_ENTITY_REFERENCE_READERS(T, member)                                                                \
    extern template Ptr<Hardware::PcieSwitch::T> sequenceToValue<Hardware::PcieSwitch::T>(                        \
        String8::IteratorConst&, String8::IteratorConst const&, Ptr<Hardware::PcieSwitch::T>*);                   \
    template <>                                                                                                   \
    Ptr<Hardware::PcieSwitch::T> strepToValue<Ptr<Hardware::PcieSwitch::T>>(String8 const& text,                  \
                                                                             Ptr<Hardware::PcieSwitch::T>* tag);

KORRIN_ENTITY_TYPES(KORRIN_ENTITY_REFERENCE_READERS)

#undef KORRIN_ENTITY_REFERENCE_READERS

}  // namespace Kiv
