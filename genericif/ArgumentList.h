// The reader of a generic client's argument list, shared by every operation
// that builds something from one: the list constructors of the entity types
// and of NonTransparentCommand, and the writes of the generic attribute
// operations that create a child.
//
// An argument list is a Kiv::GenericIf::List_ (Kiv/GenericIfList.h) holding
// one generic value per parameter, in parameter order. The reader
//   - refuses anything else, null included, with the type exception
//     "Kiv::GenericIf::List_", and a List_ that yields no list with "List";
//   - walks a copy of the list, so the caller's list is never changed and the
//     walk does not depend on it staying the same;
//   - takes one element per parameter, in order, each at the address that the
//     element's voidPtrIs gives for the parameter's descriptor (an element of
//     another type refuses there, with its own type exception). A missing or
//     empty element, or a null address, is the type exception naming the
//     parameter, except for an entity parameter that allows null (a null
//     element or a wrapper of no entity is then a null entity);
//   - finds an excess element only after every parameter was read: the
//     unknown-argument exception naming the owner.
// Every check runs before the caller makes or changes anything with the
// values, so a refused list leaves no trace:
//
//   auto [name, status, biosConfig] = readArguments(args, "PcieSwitchConfig",
//       listArgument<Kiv::Name>("name"), nullableEntityArgument<PcieSwitchStatus>("status"), listArgument<bool>("biosConfig"));
//   Kiv::Ptr<PcieSwitchConfig> s = pcieSwitchConfigFactory(name, status, biosConfig);
#pragma once

#include <tuple>

#include "Kiv/GenericIf.h"
#include "Kiv/GenericIfList.h"
#include "Kiv/KivType.h"
#include "Kiv/Ptr.h"

namespace Hardware::PcieSwitch {

// The descriptor through which a value of type T is asked for: the type's
// own (_fwkType()) or the framework's built-in one.
template <class T>
Kiv::KivType* valueDescriptorOf() {
    if constexpr (requires { T::_fwkType(); }) {
        return T::_fwkType();
    } else {
        return Kiv::Builtin<T>::_fwkType();
    }
}

using DescriptorAccessor = Kiv::KivType* (*)();

// A value parameter: its name (the text of the type exception) and the
// descriptor its element is read through.
template <class T>
struct ListArgument {
    using Value = T;
    char const* name;
    DescriptorAccessor descriptor = &valueDescriptorOf<T>;
};

template <class T>
constexpr ListArgument<T> listArgument(char const* name, DescriptorAccessor descriptor = &valueDescriptorOf<T>) {
    return {name, descriptor};
}

// An entity parameter of type E whose element may be empty: a null entity.
template <class E>
struct NullableEntityArgument {
    using Value = Kiv::Ptr<E>;
    char const* name;
};

template <class E>
constexpr NullableEntityArgument<E> nullableEntityArgument(char const* name) {
    return {name};
}

class ArgumentList {
public:
    // The list check and the copy.
    explicit ArgumentList(Kiv::Ptr<Kiv::GenericIf const> const& args);

    ArgumentList(ArgumentList const&) = delete;
    ArgumentList& operator=(ArgumentList const&) = delete;

    // No element at all.
    bool empty() const noexcept { return copy_.head() == nullptr; }

    // The next element's value.
    template <class T>
    T read(ListArgument<T> const& p) {
        void const* const address = nextValueAddress(p.name, p.descriptor());
        if (!address) Kiv::GenericIf::throwTypeException(p.name);
        return *static_cast<T const*>(address);
    }

    template <class E>
    Kiv::Ptr<E> read(NullableEntityArgument<E> const& p) {
        Kiv::GenericIf const* const element = nextElement(p.name, emptyAllowed);
        if (!element) return nullptr;
        // An entity wrapper gives the entity's own address for its type.
        return const_cast<E*>(static_cast<E const*>(element->voidPtrIs(E::_fwkType())));
    }

    // The excess check, once every parameter was read.
    void end(char const* owner) const;

    // Reads every parameter in order, then checks for excess elements; the
    // values in parameter order.
    template <class... P>
    std::tuple<typename P::Value...> readAll(char const* owner, P const&... parameters) {
        // A braced list is evaluated from left to right: the parameters are read in order.
        std::tuple<typename P::Value...> values{read(parameters)...};
        end(owner);
        return values;
    }

private:
    static constexpr bool emptyAllowed = true;

    // The next element, stepping past it. None, or an empty one unless
    // allowed: the type exception naming the parameter.
    Kiv::GenericIf const* nextElement(char const* name, bool allowEmpty = false);
    void const* nextValueAddress(char const* name, Kiv::KivType* descriptor);

    Kiv::GenericIf::List::Queue copy_;
    Kiv::GenericIf::List::KivGenericIf const* next_;
};

// The whole list in one step.
template <class... P>
std::tuple<typename P::Value...> readArguments(Kiv::Ptr<Kiv::GenericIf const> const& args, char const* owner,
                                               P const&... parameters) {
    return ArgumentList(args).readAll(owner, parameters...);
}

}  // namespace Hardware::PcieSwitch
