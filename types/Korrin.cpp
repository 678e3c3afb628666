#include "types/Korrin.h"

#include <span>

#include "Kiv/Entity.h"
#include "Kiv/DescriptionReactor.h"
#include "Kiv/KivType.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"
#include "model/BridgeConfig.h"
#include "model/BridgePort.h"
#include "model/BridgeStatus.h"
#include "model/NonTransparentCommand.h"
#include "model/NonTransparentDevice.h"
#include "model/PcieSwitchConfig.h"
#include "model/PcieSwitchConfigDir.h"
#include "model/PcieSwitchEnums.h"
#include "model/PcieSwitchStatus.h"
#include "model/PcieSwitchStatusDir.h"
#include "model/StandalonePciBridgeConfigDir.h"
#include "model/StandalonePciBridgeStatusDir.h"
#include "neighbours/Gpio.h"
#include "neighbours/Inventory.h"
#include "neighbours/OhamDesc.h"
#include "neighbours/PciDevice.h"
#include "neighbours/PciHam.h"

using namespace Hardware::PcieSwitch;

namespace {

using Kiv::AttributeId;
using Kiv::KivAttr;
using Kiv::KivType;
using Kiv::Ptr;
using Flags = KivAttr::AttrFlags;
using IntrospectionFlags = KivAttr::KivAttrIntrospectionFlags;
using TypeAccessor = KivType* (*)();

// Set once a ready reactor has been found; never cleared, so a description
// that failed half-way is not begun again either.
unsigned char described = 0;

// Value types by the names the framework gives them.
constexpr TypeAccessor boolType = Kiv::Builtin<bool>::_fwkType;
constexpr TypeAccessor u8Type = Kiv::Builtin<unsigned char>::_fwkType;
constexpr TypeAccessor u32Type = Kiv::Builtin<unsigned int>::_fwkType;
constexpr TypeAccessor string8Type = Kiv::Builtin<Kiv::String8>::_fwkType;
constexpr TypeAccessor nameType = Kiv::Name::_fwkType;

// What an attribute is decides its flag words, its introspection flags and
// whether it is registered completely by defNoninstantiatingAttr or built up
// through attrIs. Bit 0x8 of the first word marks a constructor parameter,
// bit 0x40 an attribute with a setter.
enum class Kind : unsigned char {
    enumValue,
    isNondestructing,
    hasAttrLogInterface,
    key,
    constantParameter,
    parameterWithSetter,
    valueWithSetter,
    entityReference,           // to an entity that is not owned
    entityReferenceParameter,  // the same, also a constructor parameter
    valueMap,                  // keyed values
    orderedValues,             // ordered by key, built with attrIs
    ownedChild,
    childCollection,
    directoryCollection,  // a directory's collection, its default one
};

struct KindTraits {
    Flags flags;
    unsigned introspection;
    bool builtWithAttrIs;
};

constexpr KindTraits kindTraits[] = {
    {{0x00020001, 0x40200400}, 0, false},     // enumValue
    {{0x00002043, 0x01000000}, 0, false},     // isNondestructing
    {{0x00022001, 0x00000400}, 8, false},     // hasAttrLogInterface
    {{0x00200001, 0x00000400}, 0, false},     // key
    {{0x00220109, 0x40000400}, 2, false},     // constantParameter
    {{0x0022014b, 0x01000400}, 2, false},     // parameterWithSetter
    {{0x00220143, 0x01000400}, 2, false},     // valueWithSetter
    {{0x08220143, 0x01000400}, 2, false},     // entityReference
    {{0x08220149, 0x01000400}, 2, false},     // entityReferenceParameter
    {{0x01a20143, 0x01000400}, 2, false},     // valueMap
    {{0x01a20143, 0x01000400}, 0x22, true},   // orderedValues
    {{0x08220143, 0x11000400}, 2, true},      // ownedChild
    {{0x09a20143, 0x11000400}, 0x22, true},   // childCollection
    {{0x09a20143, 0x11000400}, 0x23, true},   // directoryCollection
};

constexpr KindTraits const& traits(Kind k) { return kindTraits[static_cast<unsigned>(k)]; }

// Constructor arguments, of a type or of the elements an attribute creates.
struct Argument {
    char const* name;
    char const* typeName;
};
using Arguments = std::span<Argument const>;

struct Attribute {
    char const* name;
    AttributeId id;
    TypeAccessor valueType;
    TypeAccessor keyType;  // null: unkeyed
    Kind kind;
    // Attributes built with attrIs only: the key attribute's name, looked up
    // in the owner's own scope (null for a single child); the arguments of
    // the element constructor; whether a pin's key lives in its node.
    char const* key = nullptr;
    Arguments arguments = {};
    bool memberInNode = false;
};

enum class Shape : unsigned char { enumeration, value, entity, directory };

struct TypeDescription {
    TypeAccessor type;
    Shape shape;
    unsigned size;
    Arguments constructorArguments;
    std::span<Attribute const> attributes;
    TypeAccessor keyType = nullptr;           // of fwkKey; entities that are not directories
    char const* defaultCollection = nullptr;  // directories
};

// Argument lists.

constexpr Argument nameOnly[] = {{"name", "Kiv::Name"}};
constexpr Argument bridgePortArguments[] = {
    {"name", "Kiv::Name"},      {"id", "U8"},           {"generation", "U8"},     {"numLanes", "U8"},
    {"serDesDriveLevel", "U8"}, {"txDeEmphasis", "U8"}, {"rxEqualization", "U8"},
};
constexpr Argument bridgeConfigArguments[] = {{"name", "Kiv::Name"}, {"hotplug", "bool"}};
constexpr Argument commandArguments[] = {{"id", "U32"}, {"address", "U32"}, {"regValue", "U32"}, {"delay", "U32"}};
constexpr Argument pcieSwitchConfigArguments[] = {
    {"name", "Kiv::Name"},
    {"status", "Hardware::PcieSwitch::PcieSwitchStatus"},
    {"biosConfig", "bool"},
};
// The PCI hardware-access constructor.
constexpr Argument pciHamArguments[] = {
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
// The SMBus access-descriptor constructor.
constexpr Argument ohamDescArguments[] = {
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
constexpr Argument pinStatusArguments[] = {
    {"pinName", "Kiv::String"},
    {"id", "Hardware::Gpio::PinId"},
    {"count", "U8"},
};
constexpr Argument pinConfigArguments[] = {
    {"pinName", "Kiv::String"},
    {"id", "Hardware::Gpio::PinId"},
    {"count", "U8"},
    {"activeType", "Hardware::Gpio::PinConfig::ActiveType"},
    {"direction", "Hardware::Gpio::PinConfig::Direction"},
    {"defaultVal", "U32"},
};

// Attributes of each type, in ascending id.

constexpr Attribute familyValues[] = {
    {"plx8600", 0, _fwkType_PcieSwitchFamily, nullptr, Kind::enumValue},
    {"plx8700", 1, _fwkType_PcieSwitchFamily, nullptr, Kind::enumValue},
};
constexpr Attribute modelValues[] = {
    {"plx8604", 0, _fwkType_PcieSwitchModel, nullptr, Kind::enumValue},
    {"plx8608", 1, _fwkType_PcieSwitchModel, nullptr, Kind::enumValue},
};
constexpr Attribute locationValues[] = {
    {"plxOnUnknown", 0, _fwkType_PcieSwitchLocation, nullptr, Kind::enumValue},
    {"plxOnSupervisor", 1, _fwkType_PcieSwitchLocation, nullptr, Kind::enumValue},
    {"plxOnLinecard", 2, _fwkType_PcieSwitchLocation, nullptr, Kind::enumValue},
    {"plxOnFabriccard", 3, _fwkType_PcieSwitchLocation, nullptr, Kind::enumValue},
};

constexpr Attribute bridgePortAttributes[] = {
    {"id", 0x102, u8Type, nullptr, Kind::constantParameter},
    {"generation", 0x103, u8Type, nullptr, Kind::constantParameter},
    {"numLanes", 0x104, u8Type, nullptr, Kind::constantParameter},
    {"serDesDriveLevel", 0x105, u8Type, nullptr, Kind::parameterWithSetter},
    {"txDeEmphasis", 0x106, u8Type, nullptr, Kind::parameterWithSetter},
    {"rxEqualization", 0x107, u8Type, nullptr, Kind::parameterWithSetter},
    {"upstreamBridge", 0x108, nameType, nullptr, Kind::valueWithSetter},
};

constexpr Attribute bridgeConfigAttributes[] = {
    {"pciAddress", 0x102, Inventory::PciAddress::_fwkType, nullptr, Kind::valueWithSetter},
    {"upstreamPort", 0x103, BridgePort::_fwkType, u8Type, Kind::childCollection, "id",
     Arguments(bridgePortArguments).subspan(1)},
    {"ham", 0x104, Fru::PciHam::_fwkType, nullptr, Kind::ownedChild, nullptr, pciHamArguments},
    {"nonTransparentHam", 0x105, Fru::PciHam::_fwkType, nameType, Kind::childCollection, "name", pciHamArguments},
    {"enabled", 0x106, boolType, nullptr, Kind::valueWithSetter},
    {"hotplug", 0x107, boolType, nullptr, Kind::constantParameter},
    {"resetBridge", 0x108, u32Type, nullptr, Kind::valueWithSetter},
    {"isNtPort", 0x109, boolType, nullptr, Kind::valueWithSetter},
    {"isNtPortWhenEndpoint", 0x10a, boolType, nullptr, Kind::valueWithSetter},
};

constexpr Attribute bridgeStatusAttributes[] = {
    {"generation", 0x102, u8Type, nullptr, Kind::valueWithSetter},
    {"link", 0x103, boolType, nullptr, Kind::valueWithSetter},
    {"resetBridge", 0x104, u32Type, nullptr, Kind::valueWithSetter},
    {"disabledAtInit", 0x105, boolType, nullptr, Kind::valueWithSetter},
    {"pciDevice", 0x106, Hardware::PciDeviceConfig::_fwkType, nullptr, Kind::entityReference},
};

constexpr Attribute pcieSwitchStatusAttributes[] = {
    {"pin", 0x102, Hardware::Gpio::PinStatus::_fwkType, Hardware::Gpio::PinId::_fwkType, Kind::childCollection, "id",
     pinStatusArguments, true},
    {"bridge", 0x103, BridgeStatus::_fwkType, nameType, Kind::childCollection, "name", nameOnly},
    {"inService", 0x104, boolType, nullptr, Kind::valueWithSetter},
    {"registerAccessErrorCounter", 0x105, u32Type, nullptr, Kind::valueWithSetter},
};

constexpr Attribute commandFields[] = {
    {"id", 2, u32Type, nullptr, Kind::constantParameter},
    {"address", 3, u32Type, nullptr, Kind::constantParameter},
    {"regValue", 4, u32Type, nullptr, Kind::constantParameter},
    {"delay", 5, u32Type, nullptr, Kind::constantParameter},
};

constexpr Attribute nonTransparentDeviceAttributes[] = {
    {"window", 0x102, u8Type, nullptr, Kind::valueWithSetter},
    {"deviceHam", 0x103, Fru::PciHam::_fwkType, nullptr, Kind::ownedChild, nullptr, pciHamArguments},
    {"bar", 0x104, u8Type, nullptr, Kind::valueWithSetter},
    {"commandSequence", 0x105, NonTransparentCommand::_fwkType, u32Type, Kind::orderedValues, "id"},
    {"type", 0x106, Inventory::_fwkType_NonTransparentDeviceType, nullptr, Kind::valueWithSetter},
};

constexpr Attribute pcieSwitchConfigAttributes[] = {
    {"ohamDesc", 0x102, SmbusOham::OhamDesc::_fwkType, nullptr, Kind::ownedChild, nullptr, ohamDescArguments},
    {"status", 0x103, PcieSwitchStatus::_fwkType, nullptr, Kind::entityReferenceParameter},
    {"pin", 0x104, Hardware::Gpio::PinConfig::_fwkType, Hardware::Gpio::PinId::_fwkType, Kind::childCollection, "id",
     pinConfigArguments, true},
    {"bridge", 0x105, BridgeConfig::_fwkType, nameType, Kind::childCollection, "name", bridgeConfigArguments},
    {"upstreamBridge", 0x106, string8Type, nullptr, Kind::valueWithSetter},
    {"switchFamily", 0x107, _fwkType_PcieSwitchFamily, nullptr, Kind::valueWithSetter},
    {"switchLocation", 0x108, _fwkType_PcieSwitchLocation, nullptr, Kind::valueWithSetter},
    {"cardName", 0x109, string8Type, nullptr, Kind::valueWithSetter},
    {"switchModel", 0x10a, _fwkType_PcieSwitchModel, nullptr, Kind::valueWithSetter},
    {"configReady", 0x10b, boolType, nullptr, Kind::valueWithSetter},
    {"biosConfig", 0x10c, boolType, nullptr, Kind::constantParameter},
    {"nonTransparentDevice", 0x10d, NonTransparentDevice::_fwkType, nameType, Kind::childCollection, "name",
     nameOnly},
    {"inReset", 0x10e, boolType, nullptr, Kind::valueWithSetter},
    {"diagsMode", 0x10f, boolType, nullptr, Kind::valueWithSetter},
    {"unusedPort", 0x110, u8Type, u8Type, Kind::valueMap},
};

constexpr Attribute pcieSwitchConfigDirAttributes[] = {
    {"pcieSwitchConfig", 0x102, PcieSwitchConfig::_fwkType, nameType, Kind::directoryCollection, "name",
     pcieSwitchConfigArguments},
};
constexpr Attribute pcieSwitchStatusDirAttributes[] = {
    {"pcieSwitchStatus", 0x102, PcieSwitchStatus::_fwkType, nameType, Kind::directoryCollection, "name", nameOnly},
};
constexpr Attribute bridgeConfigDirAttributes[] = {
    {"bridgeConfig", 0x102, BridgeConfig::_fwkType, nameType, Kind::directoryCollection, "name",
     bridgeConfigArguments},
};
constexpr Attribute bridgeStatusDirAttributes[] = {
    {"bridgeStatus", 0x102, BridgeStatus::_fwkType, nameType, Kind::directoryCollection, "name", nameOnly},
};

// The framework's attributes that every entity type declares again.
constexpr Attribute isNondestructingAttribute = {"isNondestructing", 6, boolType, nullptr, Kind::isNondestructing};
constexpr Attribute hasAttrLogInterfaceAttribute = {"kivHasAttrLogInterface", 154, boolType, nullptr,
                                                    Kind::hasAttrLogInterface};

// The model, in declaration order: the order of description.
constexpr TypeDescription model[] = {
    {_fwkType_PcieSwitchFamily, Shape::enumeration, 4, {}, familyValues},
    {_fwkType_PcieSwitchModel, Shape::enumeration, 4, {}, modelValues},
    {_fwkType_PcieSwitchLocation, Shape::enumeration, 4, {}, locationValues},
    {BridgePort::_fwkType, Shape::entity, sizeof(BridgePort), bridgePortArguments, bridgePortAttributes, u8Type},
    {BridgeConfig::_fwkType, Shape::entity, sizeof(BridgeConfig), bridgeConfigArguments, bridgeConfigAttributes,
     nameType},
    {BridgeStatus::_fwkType, Shape::entity, sizeof(BridgeStatus), nameOnly, bridgeStatusAttributes, nameType},
    {PcieSwitchStatus::_fwkType, Shape::entity, sizeof(PcieSwitchStatus), nameOnly, pcieSwitchStatusAttributes,
     nameType},
    {NonTransparentCommand::_fwkType, Shape::value, 16, commandArguments, commandFields},
    {NonTransparentDevice::_fwkType, Shape::entity, sizeof(NonTransparentDevice), nameOnly,
     nonTransparentDeviceAttributes, nameType},
    {PcieSwitchConfig::_fwkType, Shape::entity, sizeof(PcieSwitchConfig), pcieSwitchConfigArguments,
     pcieSwitchConfigAttributes, nameType},
    {PcieSwitchConfigDir::_fwkType, Shape::directory, sizeof(PcieSwitchConfigDir), nameOnly,
     pcieSwitchConfigDirAttributes, nullptr, "pcieSwitchConfig"},
    {PcieSwitchStatusDir::_fwkType, Shape::directory, sizeof(PcieSwitchStatusDir), nameOnly,
     pcieSwitchStatusDirAttributes, nullptr, "pcieSwitchStatus"},
    {StandalonePciBridgeConfigDir::_fwkType, Shape::directory, sizeof(StandalonePciBridgeConfigDir), nameOnly,
     bridgeConfigDirAttributes, nullptr, "bridgeConfig"},
    {StandalonePciBridgeStatusDir::_fwkType, Shape::directory, sizeof(StandalonePciBridgeStatusDir), nameOnly,
     bridgeStatusDirAttributes, nullptr, "bridgeStatus"},
};
static_assert(sizeof(NonTransparentCommand) == 16);

// Makes the framework keep Ptr<T>'s two dereference operators as callable
// functions: it is handed the address of a member-function pointer to each.
template <class T>
void forceDereferenceOperators() {
    T& (Kiv::Ptr<T>::*const star)() const noexcept = &Kiv::Ptr<T>::operator*;
    Kiv::forcePointerAccessH(&star);
    T* (Kiv::Ptr<T>::*const arrow)() const noexcept = &Kiv::Ptr<T>::operator->;
    Kiv::forcePointerAccessH(&arrow);
}

// Every descriptor exists before the first one is described: requested in
// alphabetical order of the short names, each entity type's followed by its
// pointer operators. Returns the framework's entity type.
KivType* requestDescriptors() {
    BridgeConfig::_fwkType();
    forceDereferenceOperators<BridgeConfig>();
    BridgePort::_fwkType();
    forceDereferenceOperators<BridgePort>();
    BridgeStatus::_fwkType();
    forceDereferenceOperators<BridgeStatus>();
    NonTransparentCommand::_fwkType();
    NonTransparentDevice::_fwkType();
    forceDereferenceOperators<NonTransparentDevice>();
    PcieSwitchConfig::_fwkType();
    forceDereferenceOperators<PcieSwitchConfig>();
    PcieSwitchConfigDir::_fwkType();
    forceDereferenceOperators<PcieSwitchConfigDir>();
    _fwkType_PcieSwitchFamily();
    _fwkType_PcieSwitchLocation();
    _fwkType_PcieSwitchModel();
    PcieSwitchStatus::_fwkType();
    forceDereferenceOperators<PcieSwitchStatus>();
    PcieSwitchStatusDir::_fwkType();
    forceDereferenceOperators<PcieSwitchStatusDir>();
    StandalonePciBridgeConfigDir::_fwkType();
    forceDereferenceOperators<StandalonePciBridgeConfigDir>();
    StandalonePciBridgeStatusDir::_fwkType();
    forceDereferenceOperators<StandalonePciBridgeStatusDir>();
    KivType* const entity = Kiv::Entity::_fwkType();
    forceDereferenceOperators<Kiv::Entity>();
    return entity;
}

void announce(Kiv::IntrospectionReactor& reactor, KivType* owner, Ptr<KivAttr> const& attr) {
    owner->attributeQEnq(attr);
    reactor.handleAttr(attr);
    reactor.handleAttrContextExit();
}

// The attributes every entity inherits, each a copy that belongs to type.
void inheritEntityAttributes(Kiv::IntrospectionReactor& reactor, KivType* type, KivType const* entity) {
    for (KivType::AttributeQueue::IteratorConst it(&entity->attributeQ()); it.ptr(); it.advance()) {
        announce(reactor, type, it.ptr()->cloneForType(type));
    }
}

void describeAttribute(Kiv::IntrospectionReactor& reactor, KivType* owner, Attribute const& a) {
    KindTraits const& kind = traits(a.kind);
    if (!kind.builtWithAttrIs) {
        Kiv::defNoninstantiatingAttr(owner, a.name, a.valueType(), a.keyType ? a.keyType() : nullptr, kind.flags,
                                     IntrospectionFlags(kind.introspection), a.id);
        return;
    }
    Ptr<KivAttr> attr;
    {
        KivAttr* const scope = owner->typeAttr();
        scope->attrDel(a.name);
        Ptr<KivAttr> const key = a.key ? scope->attr(a.key) : nullptr;
        attr = scope->attrIs(a.name, a.valueType(), key.ptr(), nullptr, kind.flags, a.id);
    }
    if (a.key) attr->keyTypeIs(a.keyType());
    for (Argument const& arg : a.arguments) {
        attr->instantiatingArgNameQEnq(arg.name);
        attr->instantiatingArgTypeQEnq(arg.typeName);
    }
    if (a.key) attr->keyAttrNameIs(a.key);
    if (a.kind == Kind::childCollection || a.kind == Kind::directoryCollection) attr->memberInNodeIs(a.memberInNode);
    attr->introspectionFlagsIs(IntrospectionFlags(kind.introspection));
    announce(reactor, owner, attr);
}

void describeType(Kiv::IntrospectionReactor& reactor, TypeDescription const& t, KivType* entity) {
    KivType* const type = t.type();
    bool const isEntity = t.shape == Shape::entity || t.shape == Shape::directory;
    reactor.handleType(type, isEntity ? entity : nullptr);
    type->sizeIs(t.size);
    switch (t.shape) {
    case Shape::enumeration:
        type->isValueIs(true);
        type->isEnumTypeIs(true);
        break;
    case Shape::value:
        type->isValueIs(true);
        break;
    case Shape::entity:
    case Shape::directory:
        type->isEntityIs(true);
        break;
    }
    type->hasGenericIfSupportIs(true);
    for (Argument const& arg : t.constructorArguments) {
        type->constructorArgNameQEnq(arg.name);
        type->constructorArgTypeQEnq(arg.typeName);
    }
    if (isEntity) {
        inheritEntityAttributes(reactor, type, entity);
        describeAttribute(reactor, type, isNondestructingAttribute);
        describeAttribute(reactor, type, hasAttrLogInterfaceAttribute);
    }
    for (Attribute const& a : t.attributes) describeAttribute(reactor, type, a);
    if (t.shape == Shape::enumeration) type->valAttrIs(type->typeAttr()->attr("value").ptr());
    if (t.keyType) describeAttribute(reactor, type, {"fwkKey", 0, t.keyType, nullptr, Kind::key});
    if (t.defaultCollection) type->defaultCollectionIs(type->typeAttr()->attr(t.defaultCollection));
    reactor.handleScopeExit();
}

}  // namespace

void kivInitKorrin() {
    if (described) return;
    Ptr<Kiv::IntrospectionReactor> const reactor = Kiv::IntrospectionReactor::global();
    if (!reactor->isReady()) return;
    described = 1;
    KivType* const entity = requestDescriptors();
    reactor->handleNameSpace("Hardware");
    reactor->handleNameSpace("PcieSwitch");
    for (TypeDescription const& t : model) describeType(*reactor, t, entity);
    reactor->handleScopeExit();
    reactor->handleScopeExit();
}
