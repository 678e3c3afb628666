// What the neighbouring types share: their type descriptors, and the refusal
// of a number that is none of an enumeration's values. Internal to the
// neighbours library.
//
// A type's descriptor is what its _fwkType() accessor hands out: one
// Kiv::KivType per type, with its short name in the namespace of its
// qualified name and registered under that name, made on first use, marked
// nondestructing and never freed, so the result stays valid for the whole
// process and is never null:
//
//   Kiv::KivType* PciAddress::_fwkType() {
//       static Kiv::KivType* const type = Neighbours::newDescriptor("Inventory::PciAddress", Neighbours::value);
//       return type;
//   }
#pragma once

#include "Kiv/KivType.h"

namespace Neighbours {

enum DescriptorKind { entity, value, enumeration };

// A new descriptor with the type flags of its kind: entities isEntity, values
// isValue, enumerations isValue and isEnumType.
Kiv::KivType* newDescriptor(char const* qualifiedName, DescriptorKind kind);

// Throws Kiv::RangeException "<typeName>: <n> is not a value".
[[noreturn]] void throwNotAValue(char const* typeName, unsigned int n);

// Value n of an enumeration whose values are 0 to last; any other n is refused.
template <class E>
E enumerationValue(unsigned int n, E last, char const* typeName) {
    if (n > static_cast<unsigned int>(last)) throwNotAValue(typeName, n);
    return static_cast<E>(n);
}

}  // namespace Neighbours
