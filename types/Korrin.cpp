#include "types/Korrin.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <type_traits>

#include "Kiv/DescriptionReactor.h"
#include "Kiv/Entity.h"
#include "Kiv/KivType.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"
#include "model/AttributeTable.h"
#include "model/ConstructorArguments.h"
#include "model/Model.h"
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

using Argument = ConstructorArgument;
using Arguments = ConstructorArguments;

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

constexpr Argument nonTransparentCommandArguments[] = {
    {"id", "U32"}, {"address", "U32"}, {"regValue", "U32"}, {"delay", "U32"}};

// Attributes of each type, in ascending id.

constexpr Attribute pcieSwitchFamilyValues[] = {
    {"plx8600", 0, _fwkType_PcieSwitchFamily, nullptr, Kind::enumValue},
    {"plx8700", 1, _fwkType_PcieSwitchFamily, nullptr, Kind::enumValue},
};
constexpr Attribute pcieSwitchModelValues[] = {
    {"plx8604", 0, _fwkType_PcieSwitchModel, nullptr, Kind::enumValue},
    {"plx8608", 1, _fwkType_PcieSwitchModel, nullptr, Kind::enumValue},
};
constexpr Attribute pcieSwitchLocationValues[] = {
    {"plxOnUnknown", 0, _fwkType_PcieSwitchLocation, nullptr, Kind::enumValue},
    {"plxOnSupervisor", 1, _fwkType_PcieSwitchLocation, nullptr, Kind::enumValue},
    {"plxOnLinecard", 2, _fwkType_PcieSwitchLocation, nullptr, Kind::enumValue},
    {"plxOnFabriccard", 3, _fwkType_PcieSwitchLocation, nullptr, Kind::enumValue},
};

// An entity type's attributes, from its table (model/AttributeTable.h).

// The descriptor of a value, key or element type.
template <class V>
constexpr TypeAccessor descriptorOf() {
    if constexpr (std::is_same_v<V, bool>) return boolType;
    else if constexpr (std::is_same_v<V, unsigned char>) return u8Type;
    else if constexpr (std::is_same_v<V, unsigned int>) return u32Type;
    else if constexpr (std::is_same_v<V, Kiv::String8>) return string8Type;
    else if constexpr (std::is_same_v<V, Kiv::Name>) return nameType;
    else if constexpr (std::is_same_v<V, PcieSwitchFamily>) return _fwkType_PcieSwitchFamily;
    else if constexpr (std::is_same_v<V, PcieSwitchModel>) return _fwkType_PcieSwitchModel;
    else if constexpr (std::is_same_v<V, PcieSwitchLocation>) return _fwkType_PcieSwitchLocation;
    else if constexpr (std::is_same_v<V, Inventory::NonTransparentDeviceType>) {
        return Inventory::_fwkType_NonTransparentDeviceType;
    }
    // The command map's nodes hold commands.
    else if constexpr (std::is_same_v<V, Ptr<NonTransparentDevice::KivCommandSequence>>) {
        return NonTransparentCommand::_fwkType;
    } else if constexpr (!std::is_void_v<typename Pointee<V>::type>) return Pointee<V>::type::_fwkType;
    else return V::_fwkType;
}

template <class Row>
constexpr Attribute describedAttribute(Row const& row) {
    using Value = typename Row::Value;
    using Key = typename Row::Key;
    constexpr bool keyed = !std::is_void_v<Key>;
    Attribute a{row.name, row.id, descriptorOf<Value>(), nullptr, Kind::valueWithSetter};
    if constexpr (keyed) a.keyType = descriptorOf<Key>();
    switch (Row::kind) {
    case AttributeKind::constant: a.kind = Kind::constantParameter; break;
    case AttributeKind::parameter: a.kind = Kind::parameterWithSetter; break;
    case AttributeKind::value: a.kind = Kind::valueWithSetter; break;
    case AttributeKind::reference: a.kind = Kind::entityReference; break;
    case AttributeKind::referenceParameter: a.kind = Kind::entityReferenceParameter; break;
    case AttributeKind::valueMap: a.kind = Kind::valueMap; break;
    case AttributeKind::orderedMap: a.kind = Kind::orderedValues; break;
    case AttributeKind::ownedChild: a.kind = Kind::ownedChild; break;
    case AttributeKind::childCollection:
    case AttributeKind::pinCollection: a.kind = Kind::childCollection; break;
    case AttributeKind::directoryCollection: a.kind = Kind::directoryCollection; break;
    }
    if (traits(a.kind).builtWithAttrIs) {
        if constexpr (keyed) a.key = std::is_same_v<Key, Kiv::Name> ? "name" : "id";
        if (Row::kind != AttributeKind::orderedMap) a.arguments = elementArguments<typename Pointee<Value>::type>();
        a.memberInNode = Row::kind == AttributeKind::pinCollection;
    }
    return a;
}

template <class T>
constexpr auto describedAttributes() {
    std::array<Attribute, attributeCount<T>> attributes{};
    std::size_t i = 0;
    forEachAttribute<T>([&](auto const& row) { attributes[i++] = describedAttribute(row); });
    return attributes;
}

template <class T>
constexpr auto attributesOf = describedAttributes<T>();

// The key of an entity's fwkKey: the key of the collections that hold it.
template <class T>
constexpr TypeAccessor fwkKeyTypeOf() {
    TypeAccessor key = nullptr;
    auto const look = [&](auto const& row) {
        using Row = std::remove_cvref_t<decltype(row)>;
        if constexpr (isKeyed(Row::kind) && std::is_same_v<typename Row::Value, Ptr<T>>) {
            key = descriptorOf<typename Row::Key>();
        }
    };
#define KORRIN_LOOK(E, member) forEachAttribute<E>(look);
    KORRIN_ENTITY_TYPES(KORRIN_LOOK)
#undef KORRIN_LOOK
    return key;
}

// A directory's default collection: its directory collection.
template <class T>
constexpr char const* defaultCollectionOf() {
    char const* name = nullptr;
    forEachAttribute<T>([&](auto const& row) {
        if (row.kind == AttributeKind::directoryCollection) name = row.name;
    });
    return name;
}

constexpr Attribute nonTransparentCommandFields[] = {
    {"id", 2, u32Type, nullptr, Kind::constantParameter},
    {"address", 3, u32Type, nullptr, Kind::constantParameter},
    {"regValue", 4, u32Type, nullptr, Kind::constantParameter},
    {"delay", 5, u32Type, nullptr, Kind::constantParameter},
};

// The framework's attributes that every entity type declares again.
constexpr Attribute isNondestructingAttribute = {"isNondestructing", 6, boolType, nullptr, Kind::isNondestructing};
constexpr Attribute hasAttrLogInterfaceAttribute = {"kivHasAttrLogInterface", 154, boolType, nullptr,
                                                    Kind::hasAttrLogInterface};

template <class T>
constexpr TypeDescription entityDescription() {
    char const* const defaultCollection = defaultCollectionOf<T>();
    return {T::_fwkType, defaultCollection ? Shape::directory : Shape::entity, sizeof(T), constructorArgumentsOf<T>,
            attributesOf<T>, fwkKeyTypeOf<T>(), defaultCollection};
}

// The model, in declaration order: the order of description.
#define KORRIN_ENUM(E, member) {_fwkType_##E, Shape::enumeration, 4, {}, member##Values},
#define KORRIN_VALUE(T, member) {T::_fwkType, Shape::value, sizeof(T), member##Arguments, member##Fields},
#define KORRIN_ENTITY(T, member) entityDescription<T>(),
constexpr TypeDescription model[] = {KORRIN_MODEL_TYPES(KORRIN_ENUM, KORRIN_VALUE, KORRIN_ENTITY)};
#undef KORRIN_ENUM
#undef KORRIN_VALUE
#undef KORRIN_ENTITY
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

struct Request {
    char const* name;
    TypeAccessor accessor;
    void (*forceOperators)();
};

// Alphabetical order of the short names.
constexpr auto requests = [] {
#define KORRIN_REQUEST(T, member) Request{#T, T::_fwkType, nullptr},
#define KORRIN_ENUM_REQUEST(E, member) Request{#E, _fwkType_##E, nullptr},
#define KORRIN_ENTITY_REQUEST(T, member) Request{#T, T::_fwkType, forceDereferenceOperators<T>},
    std::array r = {KORRIN_MODEL_TYPES(KORRIN_ENUM_REQUEST, KORRIN_REQUEST, KORRIN_ENTITY_REQUEST)};
#undef KORRIN_REQUEST
#undef KORRIN_ENUM_REQUEST
#undef KORRIN_ENTITY_REQUEST
    std::sort(r.begin(), r.end(),
              [](Request const& x, Request const& y) { return std::string_view(x.name) < std::string_view(y.name); });
    return r;
}();

// Every descriptor exists before the first one is described: requested in
// alphabetical order of the short names, each entity type's followed by its
// pointer operators. Returns the framework's entity type.
KivType* requestDescriptors() {
    for (Request const& r : requests) {
        r.accessor();
        if (r.forceOperators) r.forceOperators();
    }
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
