// The runtime's own descriptors: the built-in value types, names, the
// framework's entity type, counted objects and the generic argument list.
// The value types make generic values of their values. Each is made on first use, marked nondestructing,
// registered under its qualified name and never freed. They are made with
// the introspection record paused: first use may fall in the middle of a
// model description, which must record only its own calls.
#include "Kiv/Entity.h"
#include "Kiv/GenericIfList.h"
#include "Kiv/GenericValue.h"
#include "Kiv/KivType.h"
#include "runtime/DescriptionRecord.h"

namespace Kiv {

namespace {

KivType* immortal(KivType* type) {
    type->isNondestructingIs(true);
    KivType::typeNodeIs(type, type->qualifiedName());
    return type;
}

template <class T>
KivType* valueType(char const* scope, char const* name) {
    IntrospectionRecord::Pause const pause;
    auto* type = new ValueType<T>(name, scope ? KivType::nameSpace(scope) : nullptr, nullptr, KivType::KivTypeFlags());
    type->isValueIs(true);
    return immortal(type);
}

// The attributes every entity type inherits, in queue order.
KivType* entityType() {
    IntrospectionRecord::Pause const pause;
    auto* type = new KivType("Entity", KivType::nameSpace("Kiv"), nullptr, KivType::KivTypeFlags());
    type->isEntityIs(true);
    immortal(type);
    Ptr<KivType> const self = type;
    // name: a constant constructor parameter; parent: a reference the
    // framework sets, without a setter of the entity's own.
    defNoninstantiatingAttr(self, "name", Name::_fwkType(), nullptr, KivAttr::AttrFlags(0x00220109, 0x40000400),
                            KivAttr::KivAttrIntrospectionFlags(2), 1);
    defNoninstantiatingAttr(self, "parent", self, nullptr, KivAttr::AttrFlags(0x08220101, 0x00000400),
                            KivAttr::KivAttrIntrospectionFlags(0), 2);
    return type;
}

}  // namespace

template <>
KivType* Builtin<bool>::_fwkType() {
    static KivType* const type = valueType<bool>(nullptr, "bool");
    return type;
}

template <>
KivType* Builtin<unsigned char>::_fwkType() {
    static KivType* const type = valueType<unsigned char>(nullptr, "U8");
    return type;
}

template <>
KivType* Builtin<unsigned int>::_fwkType() {
    static KivType* const type = valueType<unsigned int>(nullptr, "U32");
    return type;
}

template <>
KivType* Builtin<String8>::_fwkType() {
    static KivType* const type = valueType<String8>("Kiv", "String");
    return type;
}

KivType* Name::_fwkType() {
    static KivType* const type = valueType<Name>("Kiv", "Name");
    return type;
}

KivType* Entity::_fwkType() {
    static KivType* const type = entityType();
    return type;
}

KivType* PtrInterface::_fwkType() {
    static KivType* const type = [] {
        IntrospectionRecord::Pause const pause;
        return immortal(new KivType("PtrInterface", KivType::nameSpace("Kiv"), nullptr, KivType::KivTypeFlags()));
    }();
    return type;
}

KivType* GenericIf::List::_fwkType() {
    static KivType* const type = [] {
        IntrospectionRecord::Pause const pause;
        return immortal(new KivType("List", KivType::nameSpace("Kiv::GenericIf"), nullptr, KivType::KivTypeFlags()));
    }();
    return type;
}

}  // namespace Kiv
