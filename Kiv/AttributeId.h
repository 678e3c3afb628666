// Kiv::AttributeId: the number of an attribute. An entity type's own
// attributes are numbered from 0x102 upward; the framework's are fwkKey 0,
// isNondestructing 6 and kivHasAttrLogInterface 154. On the attribute log a
// negative id announces the deletion of one element of the collection with
// the positive id.
#pragma once

#include <cstdint>

namespace Kiv {

using AttributeId = std::int32_t;

}  // namespace Kiv
