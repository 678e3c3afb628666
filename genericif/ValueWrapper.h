// The generic wrappers of the model's value type and enums: the shape that
// NonTransparentCommand::GenericIf_ and the three enum wrappers share, as the
// template ValueWrapper<Self, V>, and the enum wrappers' attribute "value" as
// EnumWrapper<Self, E>.
//
// A value wrapper holds a copy of one V and answers the generic operations
// on it: its type (Self::descriptor()), the copy's address for that
// descriptor alone (the type exception with Self::shortName for any other),
// its text form (V's valueToStrep), copies with the same const flag. It
// observes nothing: no notifier, no adapter, no change callbacks; it is
// created registered, and switching its notification changes only its own
// state. Its value changes only through valIs, which neither checks the
// const flag nor notifies:
//
//   Kiv::Ptr<Kiv::GenericIf> w = PcieSwitchFamily_GenericIf_::GenericIf_Is(plx8700, true);
//   w->strRep();                                    // 'plx8700'
//   w->clone()->isConst();                          // true
//   w->voidPtrIs(_fwkType_PcieSwitchModel());       // type exception "PcieSwitchFamily"
//
// An enum wrapper's one attribute, "value" (1), answers any operation with a
// new, non-const copy of the wrapper, also on a const wrapper: the answer is
// a copy, so nothing can be changed through it. Any other attribute number is
// the unknown-attribute exception with the enum's name.
#pragma once

#include <type_traits>

#include "Kiv/GenericIf.h"
#include "Kiv/KivType.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"

namespace Hardware::PcieSwitch {

template <class Self, class V>
class ValueWrapper : public Kiv::GenericIf {
public:
    // An enum is passed by value, the command by reference.
    using Argument = std::conditional_t<std::is_enum_v<V>, V, V const&>;

    // A new wrapper with notification on, holding its only reference.
    static Kiv::Ptr<Kiv::GenericIf> GenericIf_Is(Argument value, bool isConst) {
        Kiv::Ptr<Kiv::GenericIf> w = Kiv::newPtr<Self>(value, isConst);
        w->hasNotificationActiveIs(true);
        return w;
    }

    V const& val() const noexcept { return value_; }

    // The framework's rule on the wrapper alone: there is no partner to tell.
    void hasNotificationActiveIs(bool active) override { Kiv::GenericIf::hasNotificationActiveIs(active); }

    Kiv::KivType* type() const override { return Self::descriptor(); }

    void const* voidPtrIs(Kiv::Ptr<Kiv::KivType const> const& t) const override {
        if (t.ptr() != Self::descriptor()) throwTypeException(Self::shortName);
        return &value_;
    }

    Kiv::String8 strRep() const override { return valueToStrep(value_); }

    void kivDoZombieReactors(bool zombie) override {
        if (zombie == kivMarkedForDeletion()) return;
        kivMarkedForDeletionIs(zombie);
    }

    Kiv::Ptr<Kiv::GenericIf> clone() override { return GenericIf_Is(value_, isConst()); }
    Kiv::Ptr<Kiv::GenericIf const> clone() const { return const_cast<ValueWrapper*>(this)->clone(); }

    virtual void valIs(Argument value) { value_ = value; }

protected:
    ValueWrapper(Argument value, bool isConst) : Kiv::GenericIf(isConst), value_(value) {
        isRegisteredNotifieeIs(true);
    }
    ~ValueWrapper() override = default;

private:
    V value_;
};

template <class Self, class E>
class EnumWrapper : public ValueWrapper<Self, E> {
public:
    static constexpr Kiv::AttributeId valueId = 1;

    Kiv::AttributeId attributeId(Kiv::String8 name) const override {
        if (name == "value") return valueId;
        return Kiv::GenericIf::attributeId(name);
    }

    Kiv::Ptr<Kiv::GenericIf> attributeOp(Kiv::GenericIf::AttributeOp const& op, Kiv::Ptr<Kiv::GenericIf const> const&,
                                         Kiv::Ptr<Kiv::GenericIf> const&) override {
        if (op.attributeId() != valueId) Kiv::GenericIf::throwUnknownAttrException(Self::shortName);
        return Self::GenericIf_Is(this->val(), false);
    }

protected:
    using ValueWrapper<Self, E>::ValueWrapper;
    ~EnumWrapper() override = default;
};

}  // namespace Hardware::PcieSwitch
