// Hardware::PcieSwitch::descriptorCache: per entity type, the descriptors of
// isNondestructing and of every attribute the type's attribute-log state
// machine sends, so that a change handler that refuses a write on
// a read-only connection hands its attribute's descriptor to the framework
// without a lookup by name:
//
//   Kiv::Ptr<Kiv::KivAttr const> attr = descriptorCache.bridgeConfig.enabled;
//
// Each type's slots are its T::Attr::CacheSlots, in the type's own unit:
// isNondestructing, then every row of its table sent on its own, in table
// order (checked by count at compile time).
//
// The slots are filled once, while the library loads (types/Startup.cpp),
// each with its type's attribute of that name, and never refreshed. They hold
// no reference: the type's attribute scope keeps each attribute alive. A slot
// whose attribute was not there at load (the model not yet described) stays
// null, and its handler passes null on.
#pragma once

#include "Kiv/KivType.h"
#include "model/Model.h"

namespace Hardware::PcieSwitch {

struct DescriptorCache {
    using Slot = Kiv::KivAttr const*;

#define KORRIN_CACHE_SLOTS(T, member) T::Attr::CacheSlots member;
    KORRIN_ENTITY_TYPES(KORRIN_CACHE_SLOTS)
#undef KORRIN_CACHE_SLOTS
};

extern DescriptorCache descriptorCache;

}  // namespace Hardware::PcieSwitch
