// The constructor arguments of every element an attribute creates, by the
// element's type: the one list that the model description registers
// (types/Korrin.cpp) and that the generic writes of owned children and
// collection members read their argument lists by (genericif/).
//
// A model entity's come from its table (model/AttributeTable.h): its name,
// then its constructor-argument rows (constant, parameter,
// referenceParameter) in id order; a bridge port is named after its id, so
// it takes no name. The neighbours' elements (PCI hardware access, SMBus
// access descriptor, GPIO pins) are listed here, in their constructors'
// order:
//
//   constexpr Arguments a = elementArguments<Fru::PciHam>();   // name, offset, ..., terminateOnHardwareRemoval
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <type_traits>

#include "Kiv/Ptr.h"
#include "model/AttributeTable.h"
#include "model/Model.h"
#include "neighbours/Gpio.h"
#include "neighbours/OhamDesc.h"
#include "neighbours/PciHam.h"

namespace Hardware::PcieSwitch {

// One constructor argument: its name and the framework's name of its type.
struct ConstructorArgument {
    char const* name;
    char const* typeName;
};
using ConstructorArguments = std::span<ConstructorArgument const>;

namespace constructor_arguments_detail {

inline constexpr ConstructorArgument pciHam[] = {
    {"name", "Kiv::Name"},
    {"offset", "U32"},
    {"size", "U32"},
    {"filename", "Kiv::String"},
    {"deviceName", "Kiv::Name"},
    {"pciDeviceStatusDirName", "Kiv::String"},
    {"address", "Inventory::PciAddress"},
    {"pciId", "Inventory::PciId"},
    {"terminateOnHardwareRemoval", "bool"},
};
inline constexpr ConstructorArgument ohamDesc[] = {
    {"name", "Kiv::Name"},
    {"device", "Hardware::SmbusDevice"},
    {"ovixAccelId", "Hardware::OvixAccelId"},
    {"busId", "Hardware::SmbusId"},
    {"deviceId", "Hardware::SmbusDeviceId"},
    {"addrSize", "Hardware::SmbusAddrSize"},
    {"writeNoStopReadCurrent", "bool"},
    {"writeDelay", "Hardware::SmbusDelay"},
    {"readDelay", "Hardware::SmbusDelay"},
    {"bug30005ExtraDelays", "bool"},
    {"busTimeout", "Hardware::SmbusTimeout"},
    {"smbusAgentId", "Hardware::OvixAgentId"},
};
inline constexpr ConstructorArgument pinStatus[] = {
    {"pinName", "Kiv::String"},
    {"id", "Hardware::Gpio::PinId"},
    {"count", "U8"},
};
inline constexpr ConstructorArgument pinConfig[] = {
    {"pinName", "Kiv::String"},
    {"id", "Hardware::Gpio::PinId"},
    {"count", "U8"},
    {"activeType", "Hardware::Gpio::PinConfig::ActiveType"},
    {"direction", "Hardware::Gpio::PinConfig::Direction"},
    {"defaultVal", "U32"},
};

}  // namespace constructor_arguments_detail

template <class V>
struct Pointee {
    using type = void;
};
template <class E>
struct Pointee<Kiv::Ptr<E>> {
    using type = E;
};

// The framework's name of a model type.
template <class T>
constexpr char const* qualifiedName() {
#define KORRIN_QUALIFIED_NAME(X, member) \
    if constexpr (std::is_same_v<T, X>) return "Hardware::PcieSwitch::" #X; else
    KORRIN_MODEL_TYPES(KORRIN_QUALIFIED_NAME, KORRIN_QUALIFIED_NAME, KORRIN_QUALIFIED_NAME)
#undef KORRIN_QUALIFIED_NAME
    return nullptr;
}

// The framework's name of a constructor argument's type.
template <class V>
constexpr char const* argumentTypeName() {
    if constexpr (std::is_same_v<V, bool>) return "bool";
    else if constexpr (std::is_same_v<V, unsigned char>) return "U8";
    else if constexpr (std::is_same_v<V, unsigned int>) return "U32";
    else if constexpr (std::is_same_v<V, Kiv::Name>) return "Kiv::Name";
    else return qualifiedName<typename Pointee<V>::type>();
}

// An entity type's constructor arguments: its name, then the attributes that
// are constructor arguments, in id order.
template <class T>
constexpr auto constructorArguments() {
    constexpr std::size_t count = constructorArgumentCount<T>();
    std::array<ConstructorArgument, count> arguments{};
    std::size_t i = 0;
    arguments[i++] = {"name", "Kiv::Name"};
    forEachAttribute<T>([&](auto const& row) {
        using Row = std::remove_cvref_t<decltype(row)>;
        if (isConstructorArgument(Row::kind)) arguments[i++] = {row.name, argumentTypeName<typename Row::Value>()};
    });
    return arguments;
}

template <class T>
inline constexpr auto constructorArgumentsOf = constructorArguments<T>();

// The constructor arguments of the elements an attribute creates, by the
// element's type; none for a type that is made otherwise.
template <class Element>
constexpr ConstructorArguments elementArguments() {
    namespace lists = constructor_arguments_detail;
    if constexpr (std::is_same_v<Element, BridgePort>) {
        return ConstructorArguments(constructorArgumentsOf<Element>).subspan(1);
    } else if constexpr (std::is_same_v<Element, Fru::PciHam>) {
        return lists::pciHam;
    } else if constexpr (std::is_same_v<Element, SmbusOham::OhamDesc>) {
        return lists::ohamDesc;
    } else if constexpr (std::is_same_v<Element, Hardware::Gpio::PinStatus>) {
        return lists::pinStatus;
    } else if constexpr (std::is_same_v<Element, Hardware::Gpio::PinConfig>) {
        return lists::pinConfig;
    } else if constexpr (requires { Element::Attr::table; }) {
        return constructorArgumentsOf<Element>;
    } else {
        return {};
    }
}

}  // namespace Hardware::PcieSwitch
