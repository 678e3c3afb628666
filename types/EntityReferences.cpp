/*
 * Emits the entity reference readers the header declares, two per entity type: an explicit
 * instantiation of sequenceToValue, matching the header's extern template, and a strepToValue
 * specialization that forwards to strepToValueOfEntity with the type to test for.
 */
#include "types/EntityReferences.h"

#include "model/Model.h"

namespace Kiv {

// The twenty readers differ only in the type tested for.
#define KORRIN_ENTITY_REFERENCE_READERS(T, member)                                                                \
    template Ptr<Hardware::PcieSwitch::T> sequenceToValue<Hardware::PcieSwitch::T>(                               \
        String8::IteratorConst&, String8::IteratorConst const&, Ptr<Hardware::PcieSwitch::T>*);                   \
    template <>                                                                                                   \
    Ptr<Hardware::PcieSwitch::T> strepToValue<Ptr<Hardware::PcieSwitch::T>>(String8 const& text,                  \
                                                                             Ptr<Hardware::PcieSwitch::T>*) {     \
        return strepToValueOfEntity<Hardware::PcieSwitch::T>(text);                                               \
    }

// Expands once per listed type; the member argument goes unused, as readers have no cache slot.
KORRIN_ENTITY_TYPES(KORRIN_ENTITY_REFERENCE_READERS)

#undef KORRIN_ENTITY_REFERENCE_READERS

}  // namespace Kiv
