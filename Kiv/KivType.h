// Type and attribute descriptors: Kiv::KivType, Kiv::KivConstraint, Kiv::KivAttr.
//
// Kiv::KivType describes a type. Its 64 type flags are two 32-bit words; each
// flag setter changes only its own bit and, when the bit changes, calls the
// virtual typeFlagsDoEmbeddedWriteConstraints() once:
//
//   setter                  word  bit
//   isValueIs               0     0
//   isEnumTypeIs            0     4
//   isEntityIs              1     27
//   hasGenericIfSupportIs   1     29
//
// Kiv::KivConstraint is a named member of an attribute scope; Kiv::KivAttr is
// the constraint that describes an attribute, and is itself a scope (a type's
// attribute scope holds the type's attributes). The scope is a table of
// buckets chained through the members: a name's bucket is the top bits of its
// bit-reversed hash, so a lookup walks one chain and computes one hash. A
// scope holds each member counted and at most one member per name:
//
//   scope->constraintIs(Kiv::newPtr<Kiv::KivAttr>("bridge", 0x103));
//   Kiv::Ptr<Kiv::KivAttr const> a = scope->attr("bridge");   // null if absent
//
// Descriptors reach Kiv::PtrInterface through a virtual base.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Kiv/BitReverse.h"
#include "Kiv/Exception.h"
#include "Kiv/Notifiee.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"

namespace Kiv {

class KivType : public PtrInterface {
public:
    explicit KivType(Name name) noexcept : name_(std::move(name)) {}

    Name const& name() const noexcept { return name_; }

    bool isValue() const noexcept { return typeFlags_[0] & isValueBit; }
    bool isEnumType() const noexcept { return typeFlags_[0] & isEnumTypeBit; }
    bool isEntity() const noexcept { return typeFlags_[1] & isEntityBit; }
    bool hasGenericIfSupport() const noexcept { return typeFlags_[1] & hasGenericIfSupportBit; }
    // Word 0 holds flags 0 to 31, word 1 flags 32 to 63.
    std::uint32_t typeFlagsWord(unsigned word) const noexcept { return typeFlags_[word & 1]; }

    void isValueIs(bool v) { typeFlagIs(0, isValueBit, v); }
    void isEnumTypeIs(bool v) { typeFlagIs(0, isEnumTypeBit, v); }
    void isEntityIs(bool v) { typeFlagIs(1, isEntityBit, v); }
    void hasGenericIfSupportIs(bool v) { typeFlagIs(1, hasGenericIfSupportBit, v); }

    // Runs after every change of a type flag.
    virtual void typeFlagsDoEmbeddedWriteConstraints();

protected:
    ~KivType() override;

private:
    static constexpr std::uint32_t isValueBit = 1u << 0;
    static constexpr std::uint32_t isEnumTypeBit = 1u << 4;
    static constexpr std::uint32_t isEntityBit = 1u << 27;
    static constexpr std::uint32_t hasGenericIfSupportBit = 1u << 29;

    void typeFlagIs(unsigned word, std::uint32_t bit, bool v) {
        if (((typeFlags_[word] & bit) != 0) == v) return;
        typeFlags_[word] ^= bit;
        typeFlagsDoEmbeddedWriteConstraints();
    }

    Name name_;
    std::uint32_t typeFlags_[2] = {};
};

class KivAttr;

class KivConstraint : public virtual PtrInterface {
public:
    Name const& name() const noexcept { return name_; }

protected:
    explicit KivConstraint(Name name) noexcept : name_(std::move(name)) {}
    ~KivConstraint() override;

private:
    friend class KivAttr;

    Name name_;
    Ptr<KivConstraint> scopeNext_;  // next member in the scope's bucket
};

class KivAttr : public KivConstraint {
public:
    // Six flag bits: a value above 0x3f is refused with the range exception.
    class KivAttrIntrospectionFlags {
    public:
        explicit KivAttrIntrospectionFlags(unsigned v) : value_(v) {
            if (v > 0x3f) throwRangeException("KivAttrIntrospectionFlags::value > 0x3f not allowed");
        }
        unsigned value() const noexcept { return value_; }

    private:
        unsigned value_;
    };

    KivAttr(Name name, AttributeId id) noexcept : KivConstraint(std::move(name)), id_(id) {}

    AttributeId id() const noexcept { return id_; }

    // The member named n, when it is an attribute; null otherwise.
    Ptr<KivAttr> attr(Name const& n) { return member(n); }
    Ptr<KivAttr const> attr(Name const& n) const { return member(n); }

    // Enters c into this scope, in place of any member of the same name. A
    // constraint is a member of one scope at most.
    void constraintIs(Ptr<KivConstraint> const& c);
    std::uint32_t memberCount() const noexcept { return memberCount_; }

protected:
    ~KivAttr() override;

private:
    std::uint32_t bucketOf(Name const& n) const noexcept {
        return bucketBits_ ? bitReverse(n.hash()) >> (32 - bucketBits_) : 0;
    }

    KivAttr* member(Name const& n) const {
        if (buckets_.empty()) return nullptr;
        for (KivConstraint* c = buckets_[bucketOf(n)].ptr(); c; c = c->scopeNext_.ptr()) {
            if (c->name() == n) return dynamic_cast<KivAttr*>(c);
        }
        return nullptr;
    }

    void rehash(unsigned bucketBits);

    AttributeId id_;
    std::vector<Ptr<KivConstraint>> buckets_;  // bucket heads; 1 << bucketBits_ of them once used
    unsigned bucketBits_ = 0;
    std::uint32_t memberCount_ = 0;
};

}  // namespace Kiv
