#include "types/Descriptors.h"

namespace Hardware::PcieSwitch {

// A descriptor is named after its type; the enums and the value type have no
// base type, the entity types the framework's entity type.
#define KORRIN_ENUM_DESCRIPTOR(E, member)                                     \
    E##__Type::E##__Type() : KivType(#E, nullptr, nullptr, KivTypeFlags()) {} \
    E##__Type::~E##__Type() = default;
#define KORRIN_VALUE_DESCRIPTOR(T, member)                                   \
    T::_Type::_Type() : KivType(#T, nullptr, nullptr, KivTypeFlags()) {} \
    T::_Type::~_Type() = default;
#define KORRIN_ENTITY_DESCRIPTOR(T, member)            \
    template class EntityDescriptor<T>;                \
    T::_Type::_Type() : EntityDescriptor(#T) {}        \
    T::_Type::~_Type() = default;
KORRIN_MODEL_TYPES(KORRIN_ENUM_DESCRIPTOR, KORRIN_VALUE_DESCRIPTOR, KORRIN_ENTITY_DESCRIPTOR)
#undef KORRIN_ENUM_DESCRIPTOR
#undef KORRIN_VALUE_DESCRIPTOR
#undef KORRIN_ENTITY_DESCRIPTOR

}  // namespace Hardware::PcieSwitch
