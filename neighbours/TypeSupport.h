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
//       static Kiv::KivType* const type = Neighbours::newDescriptor<::Inventory::PciAddress>("Inventory::PciAddress");
//       return type;
//   }
//
// An entity type's descriptor wraps an entity of the type in a generic
// wrapper without change callbacks (genericIf_); a value's or enumeration's
// makes a generic value holding a copy (genericIf(void const*, bool)).
#pragma once

#include <type_traits>

#include "Kiv/Entity.h"
#include "Kiv/GenericValue.h"
#include "Kiv/KivType.h"

namespace Neighbours {

enum DescriptorKind { entity, value, enumeration };

// Where a descriptor of that qualified name goes: its short name, its
// namespace, the type flags of its kind (entities isEntity, values isValue,
// enumerations isValue and isEnumType).
struct DescriptorPlace {
    Kiv::Name shortName;
    Kiv::KivType* scope;
    Kiv::KivType::KivTypeFlags flags;
};
DescriptorPlace descriptorPlace(char const* qualifiedName, DescriptorKind kind);

// Marks type nondestructing and registers it under the qualified name.
Kiv::KivType* registered(Kiv::KivType* type, char const* qualifiedName);

// A new descriptor of T, of the kind T is.
template <class T>
Kiv::KivType* newDescriptor(char const* qualifiedName) {
    if constexpr (std::is_base_of_v<Kiv::Entity, T>) {
        DescriptorPlace const p = descriptorPlace(qualifiedName, entity);
        return registered(new Kiv::EntityType<T>(p.shortName, p.scope, nullptr, p.flags), qualifiedName);
    } else {
        DescriptorPlace const p = descriptorPlace(qualifiedName, std::is_enum_v<T> ? enumeration : value);
        return registered(new Kiv::ValueType<T>(p.shortName, p.scope, nullptr, p.flags), qualifiedName);
    }
}

// Throws Kiv::RangeException "<typeName>: <n> is not a value".
[[noreturn]] void throwNotAValue(char const* typeName, unsigned int n);

// Value n of an enumeration whose values are 0 to last; any other n is refused.
template <class E>
E enumerationValue(unsigned int n, E last, char const* typeName) {
    if (n > static_cast<unsigned int>(last)) throwNotAValue(typeName, n);
    return static_cast<E>(n);
}

}  // namespace Neighbours
