// Generic values of plain values, and the descriptors that make them.
//
// Kiv::GenericValue<T> is a generic value holding a copy of a T: its type()
// is the descriptor that made it, its voidPtrIs gives the copy's address for
// that descriptor alone (descriptors compare by identity) and refuses any
// other with the type exception naming the type's short name, and its
// strRep is the value's text form (numbers in decimal, enumerations by
// their number, strings and names quoted, the neighbours' values through
// their own valueToStrep).
//
// Kiv::ValueType<T> is the descriptor of a value type whose
// genericIf(void const*, bool) makes one, a copy of the value at the address
// (T() for null). Kiv::EntityType<T> is the descriptor of an entity type
// whose genericIf_(PtrInterface*, bool) wraps the object, when it is a T, in
// a Kiv::GenericIfPlainEntity, a wrapper without change callbacks:
//
//   Kiv::Ptr<Kiv::GenericIf> v = Kiv::Builtin<unsigned char>::_fwkType()->genericIf(&byte, true);
//   *static_cast<unsigned char const*>(v->voidPtrIs(Kiv::Builtin<unsigned char>::_fwkType()));   // byte
#pragma once

#include <type_traits>
#include <utility>

#include "Kiv/GenericIf.h"
#include "Kiv/KivType.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"

namespace Kiv {

template <class T>
String8 genericValueText(T const& v) {
    if constexpr (std::is_same_v<T, bool>) {
        return valueToStrep(v);
    } else if constexpr (std::is_integral_v<T>) {
        return valueToStrep(static_cast<unsigned long long>(v));
    } else if constexpr (std::is_enum_v<T>) {
        return valueToStrep(static_cast<unsigned long long>(static_cast<std::underlying_type_t<T>>(v)));
    } else if constexpr (requires { valueToStrep(v); }) {
        return valueToStrep(v);
    } else {
        return valueToStrep(static_cast<unsigned long long>(v.value()));
    }
}

// The short name of a descriptor, for the type exception.
String8 typeExceptionText(KivType const* type);

template <class T>
class GenericValue : public GenericIf {
public:
    GenericValue(T value, KivType* type, bool isConst) : GenericIf(isConst), value_(std::move(value)), type_(type) {}

    T const& value() const noexcept { return value_; }

    KivType* type() const override { return type_; }
    void const* voidPtrIs(Ptr<KivType const> const& t) const override {
        if (t.ptr() != type_) throwTypeException(typeExceptionText(type_));
        return &value_;
    }
    String8 strRep() const override { return genericValueText(value_); }
    Ptr<GenericIf> clone() override { return newPtr<GenericValue>(value_, type_, isConst()); }

protected:
    ~GenericValue() override = default;

private:
    T const value_;
    KivType* const type_;
};

template <class T>
class ValueType : public KivType {
public:
    using KivType::KivType;
    using KivType::genericIf;

    Ptr<GenericIf> genericIf(void const* value, bool isConst) const override {
        return newPtr<GenericValue<T>>(value ? *static_cast<T const*>(value) : T(), const_cast<ValueType*>(this),
                                       isConst);
    }

protected:
    ~ValueType() override = default;
};

// A wrapper of an entity of any type, without change callbacks: it holds the
// entity counted, as its notifier, and is on no notifiee list.
class GenericIfPlainEntity : public GenericIfEntity {
public:
    GenericIfPlainEntity(Ptr<Entity> const& entity, KivType* type, bool isConst);

    KivType* type() const override { return type_; }
    // The entity's address for its type, Kiv::Entity's or Kiv::PtrInterface's.
    void const* voidPtrIs(Ptr<KivType const> const& t) const override;
    Ptr<GenericIf> clone() override;

protected:
    ~GenericIfPlainEntity() override;

private:
    KivType* const type_;
};

template <class T>
class EntityType : public KivType {
public:
    using KivType::KivType;

    Ptr<GenericIf> genericIf_(PtrInterface* obj, bool isConst) const override {
        return newPtr<GenericIfPlainEntity>(Ptr<Entity>(dynamic_cast<T*>(obj)), const_cast<EntityType*>(this),
                                            isConst);
    }

protected:
    ~EntityType() override = default;
};

}  // namespace Kiv
