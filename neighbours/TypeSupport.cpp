#include "neighbours/TypeSupport.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Kiv/Exception.h"

namespace Neighbours {

// The flags are given at construction, as the words the setters would
// leave (isValue: word 0 bit 0, isEnumType: word 0 bit 4, isEntity: word 1
// bit 27), so that a first use in the middle of a model description adds
// nothing to the runtime's introspection record.
DescriptorPlace descriptorPlace(char const* qualifiedName, DescriptorKind kind) {
    constexpr std::uint32_t isValue = 1u << 0, isEnumType = 1u << 4, isEntity = 1u << 27;
    Kiv::KivType::KivTypeFlags const flags = kind == entity        ? Kiv::KivType::KivTypeFlags(0, isEntity)
                                             : kind == enumeration ? Kiv::KivType::KivTypeFlags(isValue | isEnumType, 0)
                                                                   : Kiv::KivType::KivTypeFlags(isValue, 0);
    std::string_view const name(qualifiedName);
    std::size_t const separator = name.rfind("::");
    Kiv::KivType* scope = nullptr;
    std::string_view shortName = name;
    if (separator != std::string_view::npos) {
        scope = Kiv::KivType::nameSpace(Kiv::String8(name.data(), static_cast<unsigned>(separator)));
        shortName = name.substr(separator + 2);
    }
    return {Kiv::String8(shortName.data(), static_cast<unsigned>(shortName.size())), scope, flags};
}

Kiv::KivType* registered(Kiv::KivType* type, char const* qualifiedName) {
    type->isNondestructingIs(true);
    Kiv::KivType::typeNodeIs(type, qualifiedName);
    return type;
}

void throwNotAValue(char const* typeName, unsigned int n) {
    Kiv::throwRangeException(Kiv::format("%s: %u is not a value", typeName, n));
}

}  // namespace Neighbours
