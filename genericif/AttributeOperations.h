// The generic attribute operations of an entity wrapper, T::GenericIf_::
// attributeOp(op, index, value): one frame for all ten types, whose cases are
// the rows of T's attribute table (model/AttributeTable.h). A row's kind picks
// its case; its accessor, mutator and name are what the case calls and
// names; the element arguments of a write are the element's constructor
// arguments (model/ConstructorArguments.h), their types the mutator's own.
// What a table row does not carry is given beside the wrapper: a
// collection's delete by key (from the change list, genericif/EntityWrapper.h)
// and an owned child's delete (OwnedChildDeletes<T>, in the type's unit).
//
// The frame, in this order:
//   1. an operation from 128 to 255 on a const wrapper: the const exception
//      "attempting to modify a const instance", whatever the attribute id;
//   2. an id of T's own (0x102 to its last) runs its row's case;
//   3. any other id goes to the framework's attributeOp, unchanged.
// The wrapper holds itself counted for the call: a reactor that a mutator
// notifies may make a client drop its last reference.
//
// Singular attributes (no index, or the bad-index exception, before the
// operation id is looked at):
//   kind                 opRead                 opWrite                     opDelete
//   constant             a copy, generic value  -                           -
//   parameter, value     a copy, generic value  one generic value: <attr>Is -
//   reference            a wrapper of it        an entity wrapper or null   -
//   referenceParameter   a wrapper of it        -                           -
//   ownedChild           a wrapper of it        an argument list: <attr>Is  <attr>Del()
// A write without a value is the type exception naming the attribute; a
// value write returns null, a child's a wrapper of the child it returns.
//
// Collections (the operation id first, then only what it uses):
//   opRead, opContains, opDelete  the key from the index (none: the type
//                                 exception with the key's name), one lookup
//   opCount, opVersion            the map's two words, as U32
//   opWrite                       entities: no index, an argument list;
//                                 unusedPort: the key, then a U8 value;
//                                 commandSequence: no index, a command
// An absent key reads as null, U8 0 or the all-zero command.
//
// Every check of the arguments runs before the entity is touched. A wrapper
// that holds no entity then refuses with the type exception naming T. Every
// result has the const flag of the wrapper asked:
//
//   w->attributeOp({0x106, AttributeOp::opRead}, nullptr, nullptr);       // enabled, a generic bool
//   w->attributeOp({0x105, AttributeOp::opWrite}, nullptr, args);        // bridgeIs(name, hotplug), wrapped
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "Kiv/GenericIf.h"
#include "Kiv/KivType.h"
#include "Kiv/Ptr.h"
#include "genericif/ArgumentList.h"
#include "model/AttributeTable.h"
#include "model/ConstructorArguments.h"
#include "model/NonTransparentCommand.h"
#include "model/NonTransparentDevice.h"
#include "model/PcieSwitchEnums.h"
#include "neighbours/Gpio.h"
#include "neighbours/Inventory.h"
#include "neighbours/Smbus.h"

namespace Hardware::PcieSwitch {

// The descriptor through which a value of type V is given and taken: the
// enums' own accessors, else the type's or the framework's built-in one.
template <class V>
Kiv::KivType* genericDescriptorOf() {
    using Gpio = Hardware::Gpio::PinConfig;
    if constexpr (std::is_same_v<V, PcieSwitchFamily>) return _fwkType_PcieSwitchFamily();
    else if constexpr (std::is_same_v<V, PcieSwitchModel>) return _fwkType_PcieSwitchModel();
    else if constexpr (std::is_same_v<V, PcieSwitchLocation>) return _fwkType_PcieSwitchLocation();
    else if constexpr (std::is_same_v<V, Inventory::NonTransparentDeviceType>) {
        return Inventory::_fwkType_NonTransparentDeviceType();
    } else if constexpr (std::is_same_v<V, Hardware::SmbusAddrSize>) return Hardware::_fwkType_SmbusAddrSize();
    else if constexpr (std::is_same_v<V, Hardware::SmbusDelay>) return Hardware::_fwkType_SmbusDelay();
    else if constexpr (std::is_same_v<V, Hardware::SmbusTimeout>) return Hardware::_fwkType_SmbusTimeout();
    else if constexpr (std::is_same_v<V, Gpio::ActiveType>) return Gpio::_fwkType_ActiveType();
    else if constexpr (std::is_same_v<V, Gpio::Direction>) return Gpio::_fwkType_Direction();
    else return valueDescriptorOf<V>();
}

// The owned children's deletes of T, one per ownedChild row; a type with
// owned children specialises it in its unit, before its operations.
template <class T>
struct OwnedChildDeletes {
    static constexpr auto table = std::tuple<>();
};

namespace attribute_operations_detail {

using Op = Kiv::GenericIf::AttributeOp;
using Index = Kiv::Ptr<Kiv::GenericIf const>;
using Value = Kiv::Ptr<Kiv::GenericIf>;

// The position in tuple of the entry with the id; the tuple's size when none.
template <class Tuple>
constexpr std::size_t positionOf(Tuple const& tuple, Kiv::AttributeId id) {
    std::size_t at = std::tuple_size_v<Tuple>;
    std::size_t i = 0;
    std::apply([&](auto const&... e) { ((at = (at == std::tuple_size_v<Tuple> && e.id == id) ? i : at, ++i), ...); },
               tuple);
    return at;
}

template <class V>
Value genericValue(V const& v, bool isConst) {
    return genericDescriptorOf<V>()->genericIf(static_cast<void const*>(&v), isConst);
}

// What a read or a delete hands out: an entity wrapped by its own type's
// wrapper (the framework's wrapping of null for none), a command node's
// command (the all-zero one for none), a value as a copy.
template <class X>
Value result(X const& x, bool isConst) {
    if constexpr (requires { requires std::is_pointer_v<decltype(x.ptr())>; }) {
        using E = std::remove_cv_t<std::remove_pointer_t<decltype(x.ptr())>>;
        if constexpr (std::is_same_v<E, NonTransparentDevice::KivCommandSequence>) {
            return genericValue(x ? x->command() : NonTransparentCommand(), isConst);
        } else {
            return Kiv::KivType::genericIf(const_cast<E*>(x.ptr()), isConst);
        }
    } else {
        return genericValue(x, isConst);
    }
}

// The value at the address that the generic value gives for V's descriptor;
// no value, or no address, is the type exception with text.
template <class V, class G>
V const& valueOf(Kiv::Ptr<G> const& generic, char const* text) {
    if (!generic) Kiv::GenericIf::throwTypeException(text);
    void const* const address = generic->voidPtrIs(genericDescriptorOf<V>());
    if (!address) Kiv::GenericIf::throwTypeException(text);
    return *static_cast<V const*>(address);
}

// The text of the type exception for a missing key.
template <class Row>
constexpr char const* keyName() {
    using Key = typename Row::Key;
    if constexpr (Row::kind == AttributeKind::valueMap) return "kiv_index";
    else if constexpr (std::is_same_v<Key, Kiv::Name>) return "name";
    else if constexpr (std::is_same_v<Key, Hardware::Gpio::PinId>) return "pin_Id";
    else return "id";
}

// How the argument-list reader takes a mutator's parameter of type A: an
// entity (counted pointer) may be an empty element; a value through its
// descriptor.
template <class A>
auto listParameter(char const* name) {
    using V = std::remove_cvref_t<A>;
    if constexpr (!std::is_void_v<typename Pointee<V>::type>) {
        return nullableEntityArgument<typename Pointee<V>::type>(name);
    } else {
        return listArgument<V>(name, &genericDescriptorOf<V>);
    }
}

constexpr bool isWritableSingular(AttributeKind k) {
    return k == AttributeKind::parameter || k == AttributeKind::value || k == AttributeKind::reference ||
           k == AttributeKind::ownedChild;
}

}  // namespace attribute_operations_detail

template <class T>
class AttributeOperations {
    using Wrapper = typename T::GenericIf_;
    using Op = attribute_operations_detail::Op;
    using Index = attribute_operations_detail::Index;
    using Value = attribute_operations_detail::Value;

public:
    static Value attributeOp(Wrapper& w, Op const& op, Index const& index, Value const& value) {
        if (op.modifies() && w.isConst()) Kiv::GenericIf::throwConstException("attempting to modify a const instance");
        Kiv::Ptr<Wrapper> const hold(&w);
        Value out;
        bool const own = [&]<std::size_t... I>(std::index_sequence<I...>) {
            return (caseIf<I>(w, op, index, value, out) || ...);
        }(std::make_index_sequence<attributeCount<T>>{});
        if (!own) return w.Kiv::GenericIfEntity::attributeOp(op, index, value);
        return out;
    }

private:
    // The row at position I, a copy made at compile time.
    template <std::size_t I>
    static constexpr auto rowAt() {
        return std::get<I>(T::Attr::table);
    }

    template <std::size_t I>
    static bool caseIf(Wrapper& w, Op const& op, Index const& index, Value const& value, Value& out) {
        constexpr auto row = rowAt<I>();
        if (op.attributeId() != row.id) return false;
        if constexpr (isKeyed(std::remove_cvref_t<decltype(row)>::kind)) {
            out = collection<I>(w, op, index, value);
        } else {
            out = singular<I>(w, op, index, value);
        }
        return true;
    }

    static T& entity(Wrapper& w) {
        T* const e = w.obj();
        if (!e) Kiv::GenericIf::throwTypeException(Wrapper::shortName);
        return *e;
    }

    template <std::size_t I>
    static Value singular(Wrapper& w, Op const& op, Index const& index, Value const& value) {
        namespace detail = attribute_operations_detail;
        constexpr auto row = rowAt<I>();
        using Row = std::remove_cvref_t<decltype(row)>;
        constexpr AttributeKind kind = Row::kind;
        if (index) Kiv::GenericIf::throwBadIndexAttrException(row.name);
        switch (op.opId()) {
        case Op::opRead:
            return detail::result((entity(w).*row.accessor)(), w.isConst());
        case Op::opWrite:
            if constexpr (detail::isWritableSingular(kind)) return write<I>(w, value);
            break;
        case Op::opDelete:
            if constexpr (kind == AttributeKind::ownedChild) {
                constexpr auto& deletes = OwnedChildDeletes<T>::table;
                constexpr std::size_t at = detail::positionOf(deletes, row.id);
                static_assert(at < std::tuple_size_v<std::remove_cvref_t<decltype(deletes)>>,
                              "every owned child has its delete");
                constexpr auto remove = std::get<at>(deletes).remove;
                return detail::result((entity(w).*remove)(), w.isConst());
            }
            break;
        default:
            break;
        }
        Kiv::GenericIf::throwOpNotSupportedException(row.name, op.opId(), false);
    }

    template <std::size_t I>
    static Value write(Wrapper& w, Value const& value) {
        namespace detail = attribute_operations_detail;
        constexpr auto row = rowAt<I>();
        using Row = std::remove_cvref_t<decltype(row)>;
        using V = typename Row::Value;
        if constexpr (Row::kind == AttributeKind::ownedChild) {
            return detail::result(withArguments<typename Pointee<V>::type>(w, row.mutator, value, row.name),
                                  w.isConst());
        } else if constexpr (Row::kind == AttributeKind::reference) {
            // Null is a valid reference: no value clears it.
            using E = typename Pointee<V>::type;
            V reference;
            if (value) reference = const_cast<E*>(static_cast<E const*>(value->voidPtrIs(E::_fwkType())));
            (entity(w).*row.mutator)(reference);
            return nullptr;
        } else {
            V const& v = detail::valueOf<V>(value, row.name);
            (entity(w).*row.mutator)(v);
            return nullptr;
        }
    }

    template <std::size_t I>
    static Value collection(Wrapper& w, Op const& op, Index const& index, Value const& value) {
        namespace detail = attribute_operations_detail;
        constexpr auto row = rowAt<I>();
        using Row = std::remove_cvref_t<decltype(row)>;
        using Key = typename Row::Key;
        constexpr char const* keyName = detail::keyName<Row>();
        switch (op.opId()) {
        case Op::opRead: {
            Key const& key = detail::valueOf<Key>(index, keyName);
            return detail::result((entity(w).*row.accessor)(key), w.isConst());
        }
        case Op::opCount: {
            unsigned int const count = mapOf<I>(entity(w)).count();
            return detail::genericValue(count, w.isConst());
        }
        case Op::opVersion: {
            unsigned int const version = mapOf<I>(entity(w)).version();
            return detail::genericValue(version, w.isConst());
        }
        case Op::opContains: {
            Key const& key = detail::valueOf<Key>(index, keyName);
            bool const contains = mapOf<I>(entity(w))[key] != nullptr;
            return detail::genericValue(contains, w.isConst());
        }
        case Op::opWrite:
            return insert<I>(w, index, value);
        case Op::opDelete: {
            Key const& key = detail::valueOf<Key>(index, keyName);
            constexpr std::size_t at = detail::positionOf(Wrapper::collectionDeletes, row.id);
            static_assert(at < std::tuple_size_v<std::remove_cvref_t<decltype(Wrapper::collectionDeletes)>>,
                          "every collection has its delete");
            using Remove = decltype(std::get<at>(Wrapper::collectionDeletes).remove);
            return detail::result(Remove{}(entity(w), key), w.isConst());
        }
        default:
            Kiv::GenericIf::throwOpNotSupportedException(row.name, op.opId(), false);
        }
    }

    template <std::size_t I>
    static Value insert(Wrapper& w, Index const& index, Value const& value) {
        namespace detail = attribute_operations_detail;
        constexpr auto row = rowAt<I>();
        using Row = std::remove_cvref_t<decltype(row)>;
        using Key = typename Row::Key;
        if constexpr (Row::kind == AttributeKind::valueMap) {
            Key const& key = detail::valueOf<Key>(index, detail::keyName<Row>());
            auto const& v = detail::valueOf<typename Row::Value>(value, row.name);
            (entity(w).*row.mutator)(key, v);
            return nullptr;
        } else {
            if (index) Kiv::GenericIf::throwBadIndexAttrException(row.name);
            if constexpr (Row::kind == AttributeKind::orderedMap) {
                NonTransparentCommand const& command = detail::valueOf<NonTransparentCommand>(value, row.name);
                (entity(w).*row.mutator)(command);
                return nullptr;
            } else {
                using Element = typename Pointee<typename Row::Value>::type;
                return detail::result(withArguments<Element>(w, row.mutator, value, row.name), w.isConst());
            }
        }
    }

    // The mutator called with the arguments read from the list, one per
    // constructor argument of the element, each of the mutator's own type.
    template <class Element, class R, class... A>
    static R withArguments(Wrapper& w, R (T::*mutator)(A...), Value const& list, char const* owner) {
        constexpr ConstructorArguments names = elementArguments<Element>();
        static_assert(names.size() == sizeof...(A), "one constructor argument per parameter");
        auto arguments = [&]<std::size_t... P>(std::index_sequence<P...>) {
            return readArguments(list, owner, attribute_operations_detail::listParameter<A>(names[P].name)...);
        }(std::index_sequence_for<A...>{});
        T& e = entity(w);
        return std::apply([&](auto const&... a) { return (e.*mutator)(a...); }, arguments);
    }

    template <std::size_t I>
    static auto const& mapOf(T const& e) {
        constexpr std::size_t at = attribute_operations_detail::positionOf(Wrapper::collections, rowAt<I>().id);
        using MapOf = decltype(std::get<at>(Wrapper::collections).map);
        return MapOf{}(e);
    }
};

}  // namespace Hardware::PcieSwitch

// In the type's .cpp, after its OwnedChildDeletes: T::GenericIf_::attributeOp.
#define KORRIN_GENERIC_ATTRIBUTE_OPERATIONS(T)                                                               \
    ::Kiv::Ptr<::Kiv::GenericIf> T::GenericIf_::attributeOp(::Kiv::GenericIf::AttributeOp const& op,         \
                                                            ::Kiv::Ptr<::Kiv::GenericIf const> const& index, \
                                                            ::Kiv::Ptr<::Kiv::GenericIf> const& value) {     \
        return ::Hardware::PcieSwitch::AttributeOperations<T>::attributeOp(*this, op, index, value);         \
    }

// The collections' deletes by key, from the change list (genericif/EntityWrapper.h).
#define KORRIN_GENERIC_NOT_DELETED(Attr)
#define KORRIN_GENERIC_DELETED(Coll, coll)                                                      \
    , std::make_tuple(::Hardware::PcieSwitch::attributeDelete(                                 \
          idOf(#coll, true), [](WrappedEntity& e, auto const& key) { return e.coll##Del(key); }))
