// The type descriptors of Hardware::PcieSwitch: one class per model type,
// each derived from Kiv::KivType alone and holding nothing of its own.
//
//   entity types    T::_Type for BridgePort, BridgeConfig, BridgeStatus,
//                   PcieSwitchStatus, NonTransparentDevice, PcieSwitchConfig
//                   and the four directories; base type Kiv::Entity's
//   value type      NonTransparentCommand::_Type; no base type
//   enums           PcieSwitchFamily__Type, PcieSwitchModel__Type,
//                   PcieSwitchLocation__Type; no base type
//
// A descriptor is built with no arguments: its short name ("BridgePort"), no
// scope, its base type and no flags. The model description gives it its
// namespace, size, flags, constructor arguments and attributes later. Each is
// made once, by its type's accessor, marked nondestructing and never freed;
// other code sees it only as a Kiv::KivType:
//
//   Kiv::KivType* t = BridgeConfig::_fwkType();
//   Kiv::Ptr<Kiv::Entity> e = t->newEntity(in, bits, 0, nullptr);   // a BridgeConfig
//
// Entity creation, where a type overrides it (a blank keeps Kiv::KivType's,
// which makes nothing):
//
//   descriptor                         by name   from an attribute-log input
//   BridgePort, BridgeConfig,                    x
//   NonTransparentDevice,
//   PcieSwitchConfig
//   BridgeStatus, PcieSwitchStatus,    x         x
//   the four directories
//   the value type and the enums
//
// From an input the constructor arguments are read in constructor order, the
// name first. Either way the new entity has no parent and the returned
// pointer holds its only reference; the directory given by name is not read.
//
// The entity types' descriptors are one template, EntityDescriptor<T>, which
// reads the constructor arguments from T's attribute table
// (model/AttributeTable.h): the name, then every constructor-argument row in
// id order, each read into its own local before the entity is made.
//
// Generic wrappers (genericif/): the value type and the enums make theirs
// from a value and from text, the value type and the eight entity types with
// a free factory also from an argument list (types/GenericValueCreation.cpp).
// childAttrLogIs makes a child's state machine through the parent's
// (attrlog/Children.h), for the table's child attributes by exact name.
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>

#include "Kiv/Entity.h"
#include "Kiv/Exception.h"
#include "Kiv/GenericIfList.h"
#include "Kiv/KivType.h"
#include "Kiv/NboAttrLogIn.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"
#include "model/AttributeTable.h"
#include "model/Model.h"
#include "model/Seams.h"
#include "types/EntityReferences.h"

namespace Hardware::PcieSwitch {

// The entity types a generic client may also make from a name alone; the
// others are made from an attribute-log input only.
template <class T, class... Of>
inline constexpr bool isOneOf = (std::is_same_v<T, Of> || ...);
template <class T>
inline constexpr bool madeByName = isOneOf<T, BridgeStatus, PcieSwitchStatus, PcieSwitchConfigDir, PcieSwitchStatusDir,
                                           StandalonePciBridgeConfigDir, StandalonePciBridgeStatusDir>;

// The descriptor of entity type T: named, based on the framework's entity
// type, and making a T from an input (and, where madeByName<T> says so, from
// a name). Either way the new entity has no parent and the returned pointer
// holds its only reference. Its storage comes from the counted objects' sized
// operator new and goes back through the matching operator delete if the
// constructor throws.
template <class T>
class EntityDescriptor : public Kiv::KivType {
public:
    using Kiv_BitSet = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;

    Kiv::Ptr<Kiv::Entity> newEntity(Kiv::Name const& name, Kiv::Dir* dir) const override {
        if constexpr (madeByName<T>) return Kiv::newPtr<T>(name);
        else return KivType::newEntity(name, dir);
    }

    // The name, then the constructor arguments. An entity reference that
    // names an entity of another type is refused with
    // Kiv::AttrLogEntityException "Entity is the wrong type", what follows it
    // left unread; one that resolves to nothing gives null.
    Kiv::Ptr<Kiv::Entity> newEntity(Kiv::Ptr<Kiv::NboAttrLog::In> const& in, Kiv_BitSet, unsigned int,
                                    Kiv::PtrInterface*) const override {
        Kiv::Name name = in->nextString();
        return readFrom<0>(in, name);
    }

    // The entity's generic wrapper, through the seam (model/Seams.h): of obj
    // when it is a T (a null entity otherwise, which is no error), or of the
    // entity a reference's text names (the reader's exception passes and
    // nothing is made). Each has its notification on and is held only by
    // the returned pointer.
    using Kiv::KivType::genericIf;
    Kiv::Ptr<Kiv::GenericIf> genericIf(Kiv::String8 const& text, bool isConst) const override {
        Kiv::Ptr<T> const entity = Kiv::strepToValue<Kiv::Ptr<T>>(text);
        return seam::GenericIf<T>::wrapper(entity.ptr(), isConst);
    }
    Kiv::Ptr<Kiv::GenericIf> genericIf_(Kiv::PtrInterface* obj, bool isConst) const override {
        return seam::GenericIf<T>::wrapper(dynamic_cast<T*>(obj), isConst);
    }
    // The state machine of child under T's child attribute attr, made or
    // found on the output of the parent's state machine on out, and
    // announced there (attrlog/Children.h); an attribute T has no child
    // under goes to the base type.
    void childAttrLogIs(Kiv::Ptr<Kiv::KivAttr const> const& attr, Kiv::Ptr<Kiv::PtrInterface> const& child,
                        Kiv::Ptr<Kiv::NboAttrLog::Out> const& out) const override {
        if (!seam::AttrLog<T>::childAttrLogIs(attr.ptr(), child.ptr(), out)) KivType::childAttrLogIs(attr, child, out);
    }
    // From an argument list: T's list constructor, whose wrapper is never
    // const, so the flag is not passed on; Kiv::KivType's for a type without
    // a free factory (types/GenericValueCreation.cpp).
    Kiv::Ptr<Kiv::GenericIf> genericIf(Kiv::GenericIf const* args, bool isConst) const override;

protected:
    explicit EntityDescriptor(char const* name) : KivType(name, nullptr, Kiv::Entity::_fwkType(), KivTypeFlags()) {}
    ~EntityDescriptor() override = default;

private:
    using Rows = std::remove_cvref_t<decltype(T::Attr::table)>;

    template <std::size_t R>
    using RowAt = std::remove_cvref_t<std::tuple_element_t<R, Rows>>;

    // The table position of the constructor argument after the one at row
    // R - 1, or the table's size.
    template <std::size_t R>
    static constexpr std::size_t nextArgumentRow() {
        if constexpr (R == std::tuple_size_v<Rows>) return R;
        else if constexpr (isConstructorArgument(RowAt<R>::kind)) return R;
        else return nextArgumentRow<R + 1>();
    }

    template <class V>
    static V readArgument(Kiv::Ptr<Kiv::NboAttrLog::In> const& in) {
        if constexpr (std::is_same_v<V, unsigned char>) {
            return in->nextU8();
        } else if constexpr (std::is_same_v<V, bool>) {
            return in->nextbool();
        } else {
            // The one value read that is checked: the peer may name an entity of any type.
            using Target = std::remove_cvref_t<decltype(*std::declval<V>())>;
            Kiv::Ptr<Kiv::Entity> const entity = in->nextEntity();
            V target = dynamic_cast<Target*>(entity.ptr());
            if (entity && !target) {
                throw Kiv::AttrLogEntityException("Entity is the wrong type", Kiv::Exception::IdBitArray());
            }
            return target;
        }
    }

    // Reads the arguments from table row R on, one local each, in order;
    // then makes the entity from all of them.
    template <std::size_t R, class... Read>
    static Kiv::Ptr<Kiv::Entity> readFrom(Kiv::Ptr<Kiv::NboAttrLog::In> const& in, Kiv::Name& name,
                                          Read const&... read) {
        constexpr std::size_t at = nextArgumentRow<R>();
        if constexpr (at == std::tuple_size_v<Rows>) {
            return Kiv::newPtr<T>(std::move(name), read...);
        } else {
            auto const value = readArgument<typename RowAt<at>::Value>(in);
            return readFrom<at + 1>(in, name, read..., value);
        }
    }
};

// The descriptor classes, one per type, defined in types/Descriptors.cpp.
// The value type's and the enums' generic wrappers: from a value (null: the
// zero value), from text (the parser's exception passes and nothing is made)
// and, for the value type, from a list (never const).
#define KORRIN_ENUM_DESCRIPTOR(E, member)                                                        \
    class E##__Type : public Kiv::KivType {                                                      \
    public:                                                                                      \
        E##__Type();                                                                             \
        using Kiv::KivType::genericIf;                                                           \
        Kiv::Ptr<Kiv::GenericIf> genericIf(void const* value, bool isConst) const override;      \
        Kiv::Ptr<Kiv::GenericIf> genericIf(Kiv::String8 const& text, bool isConst) const override; \
                                                                                                 \
    protected:                                                                                   \
        ~E##__Type() override;                                                                   \
    };
#define KORRIN_VALUE_DESCRIPTOR(T, member)                                                       \
    class T::_Type : public Kiv::KivType {                                                       \
    public:                                                                                      \
        _Type();                                                                                 \
        using Kiv::KivType::genericIf;                                                           \
        Kiv::Ptr<Kiv::GenericIf> genericIf(void const* value, bool isConst) const override;      \
        Kiv::Ptr<Kiv::GenericIf> genericIf(Kiv::GenericIf const* args, bool isConst) const override; \
        Kiv::Ptr<Kiv::GenericIf> genericIf(Kiv::String8 const& text, bool isConst) const override; \
                                                                                                 \
    protected:                                                                                   \
        ~_Type() override;                                                                       \
    };
#define KORRIN_ENTITY_DESCRIPTOR(T, member)                 \
    extern template class EntityDescriptor<T>;              \
    class T::_Type : public EntityDescriptor<T> {           \
    public:                                                 \
        _Type();                                            \
                                                            \
    protected:                                              \
        ~_Type() override;                                  \
    };
KORRIN_MODEL_TYPES(KORRIN_ENUM_DESCRIPTOR, KORRIN_VALUE_DESCRIPTOR, KORRIN_ENTITY_DESCRIPTOR)
#undef KORRIN_ENUM_DESCRIPTOR
#undef KORRIN_VALUE_DESCRIPTOR
#undef KORRIN_ENTITY_DESCRIPTOR

}  // namespace Hardware::PcieSwitch
