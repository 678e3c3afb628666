#include "neighbours/TypeSupport.h"

#include "Kiv/Exception.h"

namespace Neighbours {

Kiv::KivType* newDescriptor(char const* qualifiedName, DescriptorKind kind) {
    auto* type = new Kiv::KivType(Kiv::Name(qualifiedName));
    switch (kind) {
    case entity:
        type->isEntityIs(true);
        break;
    case enumeration:
        type->isEnumTypeIs(true);
        [[fallthrough]];
    case value:
        type->isValueIs(true);
        break;
    }
    return type;
}

void throwNotAValue(char const* typeName, unsigned int n) {
    Kiv::throwRangeException(Kiv::format("%s: %u is not a value", typeName, n));
}

}  // namespace Neighbours
