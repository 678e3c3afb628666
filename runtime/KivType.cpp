/*
 * Keeps runtime descriptions of types. A registry finds descriptors by qualified name, and a
 * descriptor holds its attributes both in a queue and in a scope, a hash table keyed by attribute
 * name. attributeEnq() queues an attribute and also puts it into the type's scope if it has none
 * yet, while attributeDeq() touches the queue alone. Destructors clear the pointers that lead back
 * to a dying scope or type, because attributes may outlive both. Many setters write a line to the
 * introspection record before they change anything.
 */
#include "Kiv/KivType.h"

#include <cassert>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Kiv/GenericIfList.h"
#include "runtime/DescriptionRecord.h"

namespace Kiv {

namespace {

struct NameHash {
    std::size_t operator()(Name const& n) const noexcept { return n.hash(); }
};

// Qualified name -> descriptor. Made on first use and never freed, like the
// descriptors it holds.
std::unordered_map<Name, KivType const*, NameHash>& registry() {
    static auto* const map = new std::unordered_map<Name, KivType const*, NameHash>;
    return *map;
}

using IntrospectionRecord::attrText;
using IntrospectionRecord::hex;
using IntrospectionRecord::record;
using IntrospectionRecord::scopeText;
using IntrospectionRecord::typeText;
using IntrospectionRecord::word;

std::string text(Name const& n) { return std::string(n.charPtr(), n.length()); }

std::string flagsText(KivAttr::AttrFlags const& f) { return word(f.word(0)) + " " + word(f.word(1)); }

}  // namespace

// Constraints and attribute scopes.

KivConstraint::~KivConstraint() = default;

KivAttr::~KivAttr() {
    // Members that outlive the scope are in no scope from now on.
    for (Ptr<KivConstraint> const& head : buckets_) {
        for (KivConstraint* c = head.ptr(); c; c = c->scopeNext_.ptr()) c->scope_ = nullptr;
    }
}

// A constraint is in at most one scope, and a scope holds at most one member of a given name:
// adding a second replaces the first. Null, or a member already here, changes nothing.
void KivAttr::constraintIs(Ptr<KivConstraint> const& c) {
    if (!c || c->scope_ == this) return;
    // The old scope must let go first, because the one scopeNext_ link serves whichever chain the
    // member is in.
    if (c->scope_) const_cast<KivAttr*>(c->scope_)->memberDel(c.ptr());
    // The bucket array is made on first use, with one bucket. The third member then exceeds two
    // per bucket and doubles it to two, and the fifth doubles it to four.
    if (buckets_.empty()) rehash(0);
    Ptr<KivConstraint>* link = &buckets_[bucketOf(c->name())];
    // link addresses the pointer that holds the next member, be it the bucket or a scopeNext_, so
    // heads and inner members are replaced alike. When the loop runs out it addresses the empty
    // slot at the chain's end.
    for (; *link; link = &(*link)->scopeNext_) {
        if ((*link)->name() == c->name()) {
            // Holds the old member while its successor moves to c and its slot is overwritten; it
            // may be destroyed when this goes out of scope. memberCount_ stays, since one member
            // takes another's place.
            Ptr<KivConstraint> replaced = *link;
            c->scopeNext_ = std::move(replaced->scopeNext_);
            replaced->scope_ = nullptr;
            c->scope_ = this;
            *link = c;
            return;
        }
    }
    *link = c;
    c->scope_ = this;
    // Chains stay about two members long.
    if (++memberCount_ > 2 * buckets_.size() && bucketBits_ < 31) rehash(bucketBits_ + 1);
}

// Compares addresses, not names, so another constraint of the same name is left alone. A c that is
// not in this scope changes nothing.
void KivAttr::memberDel(KivConstraint* c) noexcept {
    if (buckets_.empty()) return;
    for (Ptr<KivConstraint>* link = &buckets_[bucketOf(c->name())]; *link; link = &(*link)->scopeNext_) {
        if (link->ptr() != c) continue;
        Ptr<KivConstraint> removed = std::move(*link);
        *link = std::move(removed->scopeNext_);
        removed->scope_ = nullptr;
        --memberCount_;
        return;
    }
}

// Members keep their relative order within each new chain.
void KivAttr::rehash(unsigned bucketBits) {
    std::vector<Ptr<KivConstraint>> old(std::size_t(1) << bucketBits);
    old.swap(buckets_);
    bucketBits_ = bucketBits;
    std::vector<Ptr<KivConstraint>*> tails(buckets_.size());
    for (std::size_t i = 0; i < buckets_.size(); ++i) tails[i] = &buckets_[i];
    for (Ptr<KivConstraint>& head : old) {
        Ptr<KivConstraint> c = std::move(head);
        while (c) {
            // Taken out first, which leaves c's own link null: c can then end its new chain
            // without dragging its former successors along.
            Ptr<KivConstraint> next = std::move(c->scopeNext_);
            // A reference into tails, so that assigning to it moves the end of that bucket's chain
            // forward for the next member.
            Ptr<KivConstraint>*& tail = tails[bucketOf(c->name())];
            *tail = c;
            tail = &c->scopeNext_;
            c = std::move(next);
        }
    }
}

Ptr<KivAttr> KivAttr::attrIs(Name name, Ptr<KivType> const& elementType, KivAttr* keyAttr, KivAttr* other,
                             AttrFlags const& flags, AttributeId id) {
    record([&] {
        return "attrIs " + scopeText(this) + " " + text(name) + " element " + typeText(elementType.ptr()) +
               " keyAttr " + attrText(keyAttr) + " other " + attrText(other) + " flags " + flagsText(flags) + " id " +
               hex(id);
    });
    auto a = newPtr<KivAttr>(std::move(name), id, owner_);
    a->valueType_ = elementType.ptr();
    a->keyAttr_ = keyAttr;
    a->other_ = other;
    a->flags_ = flags;
    constraintIs(a);
    return a;
}

// Returns null when the name is unknown. The queue is updated only when this scope is the owning
// type's own one; the local Ptr keeps the attribute alive through both removals.
Ptr<KivAttr> KivAttr::attrDel(Name const& name) {
    record([&] { return "attrDel " + scopeText(this) + " " + text(name); });
    Ptr<KivAttr> removed = member(name);
    if (!removed) return nullptr;
    memberDel(removed.ptr());
    if (owner_ && owner_->typeAttr() == this) owner_->attributeDeq(removed.ptr());
    return removed;
}

void KivAttr::keyTypeIs(KivType* type) {
    record([&] { return "keyTypeIs " + attrText(this) + " " + typeText(type); });
    keyType_ = type;
}

void KivAttr::instantiatingArgNameQEnq(Name name) {
    record([&] { return "instantiatingArgNameQEnq " + attrText(this) + " " + text(name); });
    argNames_.push_back(std::move(name));
}

void KivAttr::instantiatingArgTypeQEnq(Name typeName) {
    record([&] { return "instantiatingArgTypeQEnq " + attrText(this) + " " + text(typeName); });
    argTypes_.push_back(std::move(typeName));
}

void KivAttr::keyAttrNameIs(Name name) {
    record([&] { return "keyAttrNameIs " + attrText(this) + " " + text(name); });
    keyAttrName_ = std::move(name);
}

void KivAttr::memberInNodeIs(bool v) {
    record([&] { return "memberInNodeIs " + attrText(this) + " " + (v ? "1" : "0"); });
    memberInNode_ = v;
}

void KivAttr::introspectionFlagsIs(KivAttrIntrospectionFlags v) {
    record([&] { return "introspectionFlagsIs " + attrText(this) + " " + hex(v.value()); });
    introspectionFlags_ = v.value();
}

// The copy belongs to the given type but is in no scope or queue, and members of this attribute's
// own scope are not copied. The caller has to add it where it is needed.
Ptr<KivAttr> KivAttr::cloneForType(Ptr<KivType> const& type) const {
    record([&] { return "cloneForType " + attrText(this) + " " + typeText(type.ptr()); });
    auto c = newPtr<KivAttr>(name(), id_, type.ptr());
    c->valueType_ = valueType_;
    c->keyType_ = keyType_;
    c->keyAttr_ = keyAttr_;
    c->other_ = other_;
    c->flags_ = flags_;
    c->introspectionFlags_ = introspectionFlags_;
    c->argNames_ = argNames_;
    c->argTypes_ = argTypes_;
    c->keyAttrName_ = keyAttrName_;
    c->memberInNode_ = memberInNode_;
    return c;
}

// Runs while the KivType is still being constructed, so it may use only what is ready by then,
// such as the name, which the Entity base has set.
KivTypeAttr::KivTypeAttr(KivType* type) : KivAttr(type->name(), 0, type) {}

KivTypeAttr::~KivTypeAttr() = default;

// Type descriptors.

KivType::KivType(Name name, KivType* scope, KivType* base, KivTypeFlags const& flags)
    : Entity(std::move(name)), scope_(scope), base_(base), typeFlags_(flags), typeAttr_(newPtr<KivTypeAttr>(this)) {}

KivType::~KivType() {
    // Entries are matched by descriptor, not by name, since one descriptor may be registered under
    // several names. registered_ spares the scan for those never registered.
    if (registered_) std::erase_if(registry(), [this](auto const& entry) { return entry.second == this; });
    // Attributes that outlive their type belong to none.
    typeAttr_->owner_ = nullptr;
    for (AttributeQueue::IteratorConst it(&attributeQ_); it.ptr(); it.advance()) {
        if (it.ptr()->owner_ == this) it.ptr()->owner_ = nullptr;
    }
}

void KivType::typeNodeIs(KivType const* type, Name const& qualifiedName) {
    if (!type) return;
    registry()[qualifiedName] = type;
    const_cast<KivType*>(type)->registered_ = true;
}

KivType const* KivType::typeNode(Name const& qualifiedName) {
    auto const& map = registry();
    auto const found = map.find(qualifiedName);
    return found == map.end() ? nullptr : found->second;
}

// Returns the known descriptor or makes one, creating the enclosing scopes first by recursion.
// "A::B::C" splits at the last separator, index 4, into "A::B" and "C"; the recursion ends at "A",
// which has no separator and gets a null scope.
KivType* KivType::nameSpace(Name const& qualifiedName) {
    if (KivType const* known = typeNode(qualifiedName)) return const_cast<KivType*>(known);
    IntrospectionRecord::Pause const pause;
    std::string_view const whole(qualifiedName.charPtr(), qualifiedName.length());
    std::size_t const separator = whole.rfind("::");
    KivType* scope = nullptr;
    std::string_view shortName = whole;
    if (separator != std::string_view::npos) {
        std::string_view const enclosing = whole.substr(0, separator);
        scope = nameSpace(Name(String8(enclosing.data(), static_cast<unsigned>(enclosing.size()))));
        shortName = whole.substr(separator + 2);
    }
    auto* ns = new KivType(String8(shortName.data(), static_cast<unsigned>(shortName.size())), scope, nullptr,
                           KivTypeFlags());
    ns->isNondestructingIs(true);
    typeNodeIs(ns, qualifiedName);
    return ns;
}

// Scopes are written outermost first: B in A gives "A::B". The scope chain must not loop, or the
// recursion would not end.
String8 KivType::qualifiedName() const {
    String8 own = name().string();
    return scope_ ? scope_->qualifiedName() + "::" + own : own;
}

Ptr<Entity> KivType::newEntity(Name const&, Dir*) const { return nullptr; }

Ptr<Entity> KivType::newEntity(Ptr<NboAttrLog::In> const&, PtrInterface::NotifieeConst::Kiv_BitSet, unsigned int,
                               PtrInterface*) const {
    return nullptr;
}

void KivType::childAttrLogIs(Ptr<KivAttr const> const& attr, Ptr<PtrInterface> const& child,
                             Ptr<NboAttrLog::Out> const& out) const {
    if (base_) base_->childAttrLogIs(attr, child, out);
}

Ptr<GenericIf> KivType::genericIf(void const*, bool) const { return nullptr; }

Ptr<GenericIf> KivType::genericIf(GenericIf const*, bool) const { return nullptr; }

Ptr<GenericIf> KivType::genericIf(String8 const&, bool) const { return nullptr; }

Ptr<GenericIf> KivType::genericIf_(PtrInterface*, bool) const { return nullptr; }

// Asks the object for its own descriptor, which then makes the wrapper. Null comes back for a null
// object, one without a descriptor, or one whose descriptor makes no wrapper.
Ptr<GenericIf> KivType::genericIf(PtrInterface* obj, bool isConst) {
    KivType const* type = obj ? obj->fwkType() : nullptr;
    return type ? type->genericIf_(obj, isConst) : nullptr;
}

void KivType::typeFlagsDoEmbeddedWriteConstraints() {
    record([&] {
        return "typeFlags " + typeText(this) + " " + word(typeFlags_.word(0)) + " " + word(typeFlags_.word(1));
    });
}

void KivType::attributeQEnq(Ptr<KivAttr> const& attr) {
    record([&] { return "attributeQEnq " + typeText(this) + " " + attrText(attr.ptr()); });
    attributeEnq(attr);
}

void KivType::attributeEnq(Ptr<KivAttr> const& attr) {
    if (!attr) return;
    attributeQ_.enq(attr);
    // An attribute already in a scope keeps that scope and its owner; any other is given this
    // type's scope, and this type as owner if it has none.
    if (!attr->memberScope()) {
        if (!attr->owner_) attr->owner_ = this;
        typeAttr_->constraintIs(attr);
    }
}

void KivType::attributeDeq(KivAttr const* attr) {
    for (LinkQueueGeneric::Member* m = attributeQ_.head(); m; m = m->fwkQnext()) {
        if (static_cast<KivAttributeQ*>(m)->value().ptr() == attr) {
            // Only the first match is removed, and the loop must stop here because m may be gone
            // after the removal.
            attributeQ_.memberDel(m->fwkQkey());
            return;
        }
    }
}

void KivType::constructorArgNameQEnq(Name name) {
    record([&] { return "constructorArgNameQEnq " + typeText(this) + " " + text(name); });
    constructorArgNames_.push_back(std::move(name));
}

void KivType::constructorArgTypeQEnq(Name typeName) {
    record([&] { return "constructorArgTypeQEnq " + typeText(this) + " " + text(typeName); });
    constructorArgTypes_.push_back(std::move(typeName));
}

void KivType::derivedTypeQEnq(Ptr<KivType> const& type) {
    record([&] { return "derivedTypeQEnq " + typeText(this) + " " + typeText(type.ptr()); });
    if (type) derivedTypes_.push_back(type);
}

void KivType::sizeIs(unsigned size) {
    record([&] { return "sizeIs " + typeText(this) + " " + std::to_string(size); });
    size_ = size;
}

void KivType::valAttrIs(KivAttr* attr) const {
    record([&] { return "valAttrIs " + typeText(this) + " " + attrText(attr); });
    valAttr_ = attr;
}

void KivType::defaultCollectionIs(Ptr<KivAttr> const& attr) {
    record([&] { return "defaultCollectionIs " + typeText(this) + " " + attrText(attr.ptr()); });
    defaultCollection_ = attr;
}

// qualifiedName() follows the new scope, but the registry keeps the name under which the type was
// registered.
void KivType::scopeIs(KivType* scope) {
    record([&] { return "scopeIs " + typeText(this) + " " + typeText(scope); });
    scope_ = scope;
}

Ptr<KivAttr> defNoninstantiatingAttr(Ptr<KivType> const& owner, Name name, Ptr<KivType> const& valueType,
                                     Ptr<KivType> const& keyType, KivAttr::AttrFlags const& flags,
                                     KivAttr::KivAttrIntrospectionFlags introspectionFlags, AttributeId id) {
    record([&] {
        return "defNoninstantiatingAttr " + typeText(owner.ptr()) + "." + text(name) + " value " +
               typeText(valueType.ptr()) + " key " + typeText(keyType.ptr()) + " flags " + flagsText(flags) +
               " introspection " + hex(introspectionFlags.value()) + " id " + hex(id);
    });
    ValidPtr<KivType> const type(owner);
    // The attribute it replaces in the scope leaves the queue too.
    if (Ptr<KivAttr> const old = type->typeAttr()->attr(name)) type->attributeDeq(old.ptr());
    auto a = newPtr<KivAttr>(std::move(name), id, type.ptr());
    a->valueType_ = valueType.ptr();
    a->keyType_ = keyType.ptr();
    a->flags_ = flags;
    a->introspectionFlags_ = introspectionFlags.value();
    // The scope comes first: attributeEnq() then finds the attribute already placed and only
    // queues it.
    type->typeAttr()->constraintIs(a);
    type->attributeEnq(a);
    return a;
}

void forcePointerAccessH(void const*) {
    record([] { return std::string("forcePointerAccessH"); });
}

}  // namespace Kiv
