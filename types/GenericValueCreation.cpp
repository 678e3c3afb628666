// The descriptors' generic wrappers of values and from argument lists
// (types/Descriptors.h); the entity descriptors' wrappers of objects and
// references are inline in EntityDescriptor<T> (types/Descriptors.h).
#include "genericif/ListConstructors.h"
#include "genericif/NonTransparentCommand.h"
#include "genericif/PcieSwitchEnums.h"
#include "model/ModelTypes.h"
#include "types/Descriptors.h"

namespace Hardware::PcieSwitch {

namespace {

// The pointer is untyped and the static_cast checks nothing, so value must be null or point to a
// real V.
template <class Wrapper, class V>
Kiv::Ptr<Kiv::GenericIf> valueWrapped(void const* value, bool isConst) {
    // A null pointer stands for a value-initialised V, which for an enum is zero. Either way the
    // expression yields a temporary, so the wrapper is made from a copy and not from the caller's
    // object.
    return Wrapper::GenericIf_Is(value ? *static_cast<V const*>(value) : V(), isConst);
}

template <class Wrapper, class V>
Kiv::Ptr<Kiv::GenericIf> textWrapped(Kiv::String8 const& text, bool isConst) {
    return Wrapper::GenericIf_Is(Kiv::strepToValue<V>(text), isConst);
}

}  // namespace

// Pastes the enum's name into both class names: for PcieSwitchFamily it defines
// PcieSwitchFamily__Type::genericIf, which wraps with PcieSwitchFamily_GenericIf_.
#define KORRIN_ENUM_GENERIC_IF(E, member)                                                   \
    Kiv::Ptr<Kiv::GenericIf> E##__Type::genericIf(void const* value, bool isConst) const { \
        return valueWrapped<E##_GenericIf_, E>(value, isConst);                             \
    }                                                                                       \
    Kiv::Ptr<Kiv::GenericIf> E##__Type::genericIf(Kiv::String8 const& text, bool isConst) const { \
        return textWrapped<E##_GenericIf_, E>(text, isConst);                               \
    }
// Only the enum position gets the macro; the command type and the entity types have their own
// definitions below.
KORRIN_MODEL_TYPES(KORRIN_ENUM_GENERIC_IF, KORRIN_NO_TYPE, KORRIN_NO_TYPE)
#undef KORRIN_ENUM_GENERIC_IF

Kiv::Ptr<Kiv::GenericIf> NonTransparentCommand::_Type::genericIf(void const* value, bool isConst) const {
    return valueWrapped<GenericIf_, NonTransparentCommand>(value, isConst);
}

Kiv::Ptr<Kiv::GenericIf> NonTransparentCommand::_Type::genericIf(Kiv::GenericIf const* args, bool) const {
    // The pointer made here holds a reference to the argument list during the call. The constness
    // flag is unnamed because this path does not use it.
    return GenericIf_::genericIfListConstructor(Kiv::Ptr<Kiv::GenericIf const>(args));
}

Kiv::Ptr<Kiv::GenericIf> NonTransparentCommand::_Type::genericIf(Kiv::String8 const& text, bool isConst) const {
    return textWrapped<GenericIf_, NonTransparentCommand>(text, isConst);
}

template <class T>
Kiv::Ptr<Kiv::GenericIf> EntityDescriptor<T>::genericIf(Kiv::GenericIf const* args, bool isConst) const {
    // Decided at compile time for each T, so genericIfFromList<T> is not instantiated for a type
    // that fails the test. The list branch ignores isConst.
    if constexpr (ListConstructible<T>) {
        return genericIfFromList<T>(Kiv::Ptr<Kiv::GenericIf const>(args));
    } else {
        // The qualified name calls the base version directly; an unqualified call would come back
        // to this function.
        return KivType::genericIf(args, isConst);
    }
}

// Instantiates the argument-list overload alone; the text and object overloads are instantiated in
// types/GenericIfCreation.cpp, where their bodies are.
#define KORRIN_LIST_GENERIC_IF(T, member) \
    template Kiv::Ptr<Kiv::GenericIf> EntityDescriptor<T>::genericIf(Kiv::GenericIf const*, bool) const;
KORRIN_ENTITY_TYPES(KORRIN_LIST_GENERIC_IF)
#undef KORRIN_LIST_GENERIC_IF

}  // namespace Hardware::PcieSwitch
