// Type and attribute descriptors and the type registry: Kiv::KivType,
// Kiv::KivConstraint, Kiv::KivAttr, Kiv::KivTypeAttr, Kiv::Builtin<T>.
//
// Kiv::KivType describes a type; it is itself an entity, named by the type's
// short name. It knows its enclosing scope (a namespace, itself a KivType),
// its base type, its 64 type flags, its attribute scope typeAttr() and its
// attribute queue, its constructor arguments, its derived types, its object
// size, its value attribute and its default collection. The registry maps
// qualified names ("Hardware::PcieSwitch::BridgePort") to descriptors:
//
//   Kiv::KivType::typeNodeIs(type, "Hardware::PcieSwitch::BridgePort");
//   Kiv::KivType const* t = Kiv::KivType::typeNode("Hardware::PcieSwitch::BridgePort");
//
// A later registration of a name replaces the earlier one; a descriptor
// leaves the registry when it is destroyed. The model's descriptors and the
// runtime's own (Builtin<T>, Kiv::Name, Kiv::Entity, namespaces) are marked
// nondestructing and live until the process ends, so descriptors refer to
// types by plain pointers.
//
// The type flags are two 32-bit words; each flag setter changes only its own
// bit and, when the bit changes, calls the virtual
// typeFlagsDoEmbeddedWriteConstraints() once:
//
//   setter                  word  bit
//   isValueIs               0     0
//   isEnumTypeIs            0     4
//   isEntityIs              1     27
//   hasGenericIfSupportIs   1     29
//
// Kiv::KivConstraint is a named member of an attribute scope; Kiv::KivAttr is
// the constraint that describes an attribute, and is itself a scope (a type's
// attribute scope, a KivTypeAttr, holds the type's attributes). The scope is
// a table of buckets chained through the members: a name's bucket is the top
// bits of its bit-reversed hash, so a lookup walks one chain and computes one
// hash. A scope holds each member counted and at most one member per name; a
// constraint is a member of one scope at most:
//
//   Kiv::Ptr<Kiv::KivAttr> a = type->typeAttr()->attrIs("bridge", elementType, key, nullptr, flags, 0x103);
//   type->attributeQEnq(a);                       // in queue order from now on
//   Kiv::Ptr<Kiv::KivAttr const> b = type->typeAttr()->attr("bridge");   // a; null if absent
//
// The descriptor operations that the model's descriptors may override
// (newEntity, childAttrLogIs, genericIf) answer here for a type that makes no
// entities or wrappers that way: null, and childAttrLogIs hands the request
// to the base type. Every other operation stores what it is given. With the
// runtime's introspection record on (runtime/Testing.h), each operation here
// that the model description calls adds one line to the record.
//
// Attribute descriptors reach Kiv::PtrInterface through a virtual base.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Kiv/BitReverse.h"
#include "Kiv/Entity.h"
#include "Kiv/Exception.h"
#include "Kiv/KivAttributeQ.h"
#include "Kiv/LinkQueue.h"
#include "Kiv/Notifiee.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"

namespace Kiv {

class Dir;
class GenericIf;
class KivType;

namespace NboAttrLog {
class In;
class Out;
}  // namespace NboAttrLog

class KivAttr;

class KivConstraint : public virtual PtrInterface {
public:
    Name const& name() const noexcept { return name_; }
    // The scope this constraint is a member of, or null.
    KivAttr const* memberScope() const noexcept { return scope_; }

protected:
    explicit KivConstraint(Name name) noexcept : name_(std::move(name)) {}
    ~KivConstraint() override;

private:
    friend class KivAttr;

    Name name_;
    Ptr<KivConstraint> scopeNext_;  // next member in the scope's bucket
    KivAttr const* scope_ = nullptr;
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

    // The attribute's flag words. Bit 0x8 of the first marks a constructor
    // parameter, bit 0x40 an attribute with a setter on the entity.
    class AttrFlags {
    public:
        constexpr AttrFlags() noexcept = default;
        constexpr AttrFlags(std::uint32_t first, std::uint32_t second) noexcept : words_{first, second} {}
        constexpr std::uint32_t word(unsigned i) const noexcept { return words_[i & 1]; }
        constexpr bool operator==(AttrFlags const&) const noexcept = default;

    private:
        std::uint32_t words_[2] = {};
    };

    KivAttr(Name name, AttributeId id) noexcept : KivConstraint(std::move(name)), id_(id) {}
    KivAttr(Name name, AttributeId id, KivType* owner) noexcept
        : KivConstraint(std::move(name)), id_(id), owner_(owner) {}

    AttributeId id() const noexcept { return id_; }
    // The type the attribute belongs to (for a type's attribute scope: the
    // type), or null.
    KivType* owner() const noexcept { return owner_; }
    KivType const* valueType() const noexcept { return valueType_; }
    KivType const* keyType() const noexcept { return keyType_; }
    KivAttr* keyAttr() const noexcept { return keyAttr_.ptr(); }
    AttrFlags const& attrFlags() const noexcept { return flags_; }
    unsigned introspectionFlags() const noexcept { return introspectionFlags_; }
    std::vector<Name> const& instantiatingArgNames() const noexcept { return argNames_; }
    std::vector<Name> const& instantiatingArgTypes() const noexcept { return argTypes_; }
    Name const& keyAttrName() const noexcept { return keyAttrName_; }
    bool memberInNode() const noexcept { return memberInNode_; }

    // Settings of the descriptor, made after attrIs.
    virtual void keyTypeIs(KivType* type);
    virtual void instantiatingArgNameQEnq(Name name);
    virtual void instantiatingArgTypeQEnq(Name typeName);
    virtual void keyAttrNameIs(Name name);
    virtual void memberInNodeIs(bool v);
    virtual void introspectionFlagsIs(KivAttrIntrospectionFlags v);
    // A new descriptor of the same attribute belonging to type: everything
    // but the scope's members is copied; it is in no scope yet.
    virtual Ptr<KivAttr> cloneForType(Ptr<KivType> const& type) const;

    // The member named n, when it is an attribute; null otherwise.
    Ptr<KivAttr> attr(Name const& n) { return member(n); }
    Ptr<KivAttr const> attr(Name const& n) const { return member(n); }

    // A new attribute in this scope, in place of any member of the same name;
    // it belongs to this scope's owner. Never null.
    Ptr<KivAttr> attrIs(Name name, Ptr<KivType> const& elementType, KivAttr* keyAttr, KivAttr* other,
                        AttrFlags const& flags, AttributeId id);
    // Removes the attribute named name from this scope (and, for a type's
    // attribute scope, from the type's attribute queue): the removed
    // attribute, or null when the scope has no attribute of that name.
    Ptr<KivAttr> attrDel(Name const& name);

    // Enters c into this scope, in place of any member of the same name; c
    // leaves any other scope it was in.
    void constraintIs(Ptr<KivConstraint> const& c);
    std::uint32_t memberCount() const noexcept { return memberCount_; }

protected:
    ~KivAttr() override;

private:
    friend class KivType;
    friend Ptr<KivAttr> defNoninstantiatingAttr(Ptr<KivType> const&, Name, Ptr<KivType> const&,
                                                Ptr<KivType> const&, AttrFlags const&, KivAttrIntrospectionFlags,
                                                AttributeId);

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

    // Unlinks c, a member of this scope.
    void memberDel(KivConstraint* c) noexcept;
    void rehash(unsigned bucketBits);

    AttributeId id_;
    KivType* owner_ = nullptr;
    KivType const* valueType_ = nullptr;
    KivType const* keyType_ = nullptr;
    Ptr<KivAttr> keyAttr_;
    Ptr<KivAttr> other_;
    AttrFlags flags_;
    unsigned introspectionFlags_ = 0;
    std::vector<Name> argNames_;
    std::vector<Name> argTypes_;
    Name keyAttrName_;
    bool memberInNode_ = false;

    std::vector<Ptr<KivConstraint>> buckets_;  // bucket heads; 1 << bucketBits_ of them once used
    unsigned bucketBits_ = 0;
    std::uint32_t memberCount_ = 0;
};

// A type's attribute scope: its members are the type's attributes.
class KivTypeAttr : public virtual KivAttr {
public:
    explicit KivTypeAttr(KivType* type);

    KivType* type() const noexcept { return owner(); }

protected:
    ~KivTypeAttr() override;
};

class KivType : public Entity {
public:
    class KivTypeFlags {
    public:
        constexpr KivTypeFlags() noexcept = default;
        constexpr KivTypeFlags(std::uint32_t first, std::uint32_t second) noexcept : words_{first, second} {}
        constexpr std::uint32_t word(unsigned i) const noexcept { return words_[i & 1]; }

    private:
        friend class KivType;
        std::uint32_t words_[2] = {};
    };

    using KivAttributeQ = Kiv::KivAttributeQ;
    using AttributeQueue = LinkQueue<KivAttributeQ, unsigned int, KivAttr>;

    // name is the short name; scope the enclosing namespace or null; base
    // the base type or null.
    KivType(Name name, KivType* scope, KivType* base, KivTypeFlags const& flags);

    // Registry: enters type under its qualified name.
    static void typeNodeIs(KivType const* type, Name const& qualifiedName);
    // The descriptor registered under the qualified name, or null.
    static KivType const* typeNode(Name const& qualifiedName);
    // The namespace descriptor of that qualified name ("Hardware::Gpio"),
    // made and registered with its enclosing namespaces on first use.
    static KivType* nameSpace(Name const& qualifiedName);

    KivType* scope() const noexcept { return scope_; }
    KivType* base() const noexcept { return base_; }
    // The scopes' names and the short name joined by "::".
    String8 qualifiedName() const;
    KivTypeAttr* typeAttr() const noexcept { return typeAttr_.ptr(); }
    AttributeQueue const& attributeQ() const noexcept { return attributeQ_; }
    std::vector<Name> const& constructorArgNames() const noexcept { return constructorArgNames_; }
    std::vector<Name> const& constructorArgTypes() const noexcept { return constructorArgTypes_; }
    std::vector<Ptr<KivType>> const& derivedTypes() const noexcept { return derivedTypes_; }
    unsigned size() const noexcept { return size_; }
    KivAttr* valAttr() const noexcept { return valAttr_; }
    KivAttr* defaultCollection() const noexcept { return defaultCollection_.ptr(); }

    bool isValue() const noexcept { return typeFlags_.words_[0] & isValueBit; }
    bool isEnumType() const noexcept { return typeFlags_.words_[0] & isEnumTypeBit; }
    bool isEntity() const noexcept { return typeFlags_.words_[1] & isEntityBit; }
    bool hasGenericIfSupport() const noexcept { return typeFlags_.words_[1] & hasGenericIfSupportBit; }
    // Word 0 holds flags 0 to 31, word 1 flags 32 to 63.
    std::uint32_t typeFlagsWord(unsigned word) const noexcept { return typeFlags_.word(word); }

    void isValueIs(bool v) { typeFlagIs(0, isValueBit, v); }
    void isEnumTypeIs(bool v) { typeFlagIs(0, isEnumTypeBit, v); }
    void isEntityIs(bool v) { typeFlagIs(1, isEntityBit, v); }
    void hasGenericIfSupportIs(bool v) { typeFlagIs(1, hasGenericIfSupportBit, v); }

    // Entity creation and wrappers: null here, for a type that makes none
    // that way.
    virtual Ptr<Entity> newEntity(Name const& name, Dir* dir) const;
    virtual Ptr<Entity> newEntity(Ptr<NboAttrLog::In> const& in, PtrInterface::NotifieeConst::Kiv_BitSet bits,
                                  unsigned int n, PtrInterface* context) const;
    // Hands the request to the base type; without one, does nothing.
    virtual void childAttrLogIs(Ptr<KivAttr const> const& attr, Ptr<PtrInterface> const& child,
                                Ptr<NboAttrLog::Out> const& out) const;
    virtual Ptr<GenericIf> genericIf(void const* value, bool isConst) const;
    virtual Ptr<GenericIf> genericIf(GenericIf const* args, bool isConst) const;
    virtual Ptr<GenericIf> genericIf(String8 const& text, bool isConst) const;
    virtual Ptr<GenericIf> genericIf_(PtrInterface* obj, bool isConst) const;
    // obj wrapped by its own descriptor (its fwkType()'s genericIf_); null for
    // a null object or one without a descriptor.
    static Ptr<GenericIf> genericIf(PtrInterface* obj, bool isConst);

    // Runs after every change of a type flag.
    virtual void typeFlagsDoEmbeddedWriteConstraints();
    // Appends attr to the attribute queue; an attribute in no scope yet
    // also becomes a member of typeAttr().
    virtual void attributeQEnq(Ptr<KivAttr> const& attr);
    virtual void constructorArgNameQEnq(Name name);
    virtual void constructorArgTypeQEnq(Name typeName);
    virtual void derivedTypeQEnq(Ptr<KivType> const& type);
    virtual void sizeIs(unsigned size);
    virtual void valAttrIs(KivAttr* attr) const;
    virtual void defaultCollectionIs(Ptr<KivAttr> const& attr);
    virtual void scopeIs(KivType* scope);

protected:
    ~KivType() override;

private:
    friend class IntrospectionReactor;
    friend class KivAttr;
    friend Ptr<KivAttr> defNoninstantiatingAttr(Ptr<KivType> const&, Name, Ptr<KivType> const&,
                                                Ptr<KivType> const&, KivAttr::AttrFlags const&,
                                                KivAttr::KivAttrIntrospectionFlags, AttributeId);

    static constexpr std::uint32_t isValueBit = 1u << 0;
    static constexpr std::uint32_t isEnumTypeBit = 1u << 4;
    static constexpr std::uint32_t isEntityBit = 1u << 27;
    static constexpr std::uint32_t hasGenericIfSupportBit = 1u << 29;

    void typeFlagIs(unsigned word, std::uint32_t bit, bool v) {
        if (((typeFlags_.words_[word] & bit) != 0) == v) return;
        typeFlags_.words_[word] ^= bit;
        typeFlagsDoEmbeddedWriteConstraints();
    }

    // attributeQEnq without the record.
    void attributeEnq(Ptr<KivAttr> const& attr);
    // Takes attr out of the attribute queue, if it is there.
    void attributeDeq(KivAttr const* attr);

    KivType* scope_;
    KivType* base_;
    KivTypeFlags typeFlags_;
    Ptr<KivTypeAttr> typeAttr_;
    AttributeQueue attributeQ_;
    std::vector<Name> constructorArgNames_;
    std::vector<Name> constructorArgTypes_;
    std::vector<Ptr<KivType>> derivedTypes_;
    unsigned size_ = 0;
    mutable KivAttr* valAttr_ = nullptr;
    Ptr<KivAttr> defaultCollection_;
    bool registered_ = false;  // entered under some name in the registry
};

// Registers an attribute on owner completely: a member of its attribute
// scope, in place of one of the same name, and last in its attribute queue.
Ptr<KivAttr> defNoninstantiatingAttr(Ptr<KivType> const& owner, Name name, Ptr<KivType> const& valueType,
                                     Ptr<KivType> const& keyType, KivAttr::AttrFlags const& flags,
                                     KivAttr::KivAttrIntrospectionFlags introspectionFlags, AttributeId id);

// Receives the address of a member-function pointer so that the function it
// names is emitted and callable; nothing is done with it.
void forcePointerAccessH(void const* memberFunctionPointer);

// The runtime's descriptors of built-in value types, made on first use:
//   Builtin<bool> "bool", Builtin<unsigned char> "U8",
//   Builtin<unsigned int> "U32", Builtin<String8> "Kiv::String";
// with Kiv::Name::_fwkType() "Kiv::Name" and Kiv::Entity::_fwkType()
// "Kiv::Entity". Other T have no descriptor.
template <class T>
class Builtin {
public:
    static KivType* _fwkType();
};

template <>
KivType* Builtin<bool>::_fwkType();
template <>
KivType* Builtin<unsigned char>::_fwkType();
template <>
KivType* Builtin<unsigned int>::_fwkType();
template <>
KivType* Builtin<String8>::_fwkType();

}  // namespace Kiv
