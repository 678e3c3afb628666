/*
 * Checks how attributes enter, leave and move between the scopes of types, and what a type or an
 * entity reports about them. A type holds its attributes in two places: the scope behind
 * typeAttr(), looked up by name, and the attribute queue, which keeps order. The tests compare
 * both after registration, since defNoninstantiatingAttr fills both, attrIs fills only the scope,
 * and attributeQEnq adds to the queue and, where needed, to the scope. The returned pointers keep
 * replaced or removed attributes alive, so their memberScope() can still be read. The last test
 * goes from an entity through its parent's type back to an attribute.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kiv/KivType.h"

namespace {

using Kiv::KivAttr;
using Kiv::KivType;
using Kiv::Ptr;

Ptr<KivType> newType(char const* name, KivType* base = nullptr) {
    return Kiv::newPtr<KivType>(name, nullptr, base, KivType::KivTypeFlags());
}

// Walks the queue from its head to its tail, so a comparison with the result checks order as well
// as membership. An empty queue gives an empty vector.
std::vector<std::string> queueNames(KivType const& type) {
    std::vector<std::string> names;
    for (KivType::AttributeQueue::IteratorConst it(&type.attributeQ()); it.ptr(); it.advance()) {
        names.emplace_back(it.ptr()->name().charPtr());
    }
    return names;
}

// A constraint that is no KivAttr, so that a scope can hold a member which attrDel must pass over.
class Constraint : public Kiv::KivConstraint {
public:
    explicit Constraint(Kiv::Name n) : KivConstraint(std::move(n)) {}
};

// The framework builds a new fixture for each test, so both types start without attributes. The
// flags are only compared as a whole; no test depends on a single bit.
struct AttributeScopeTest : ::testing::Test {
    Ptr<KivType> owner = newType("Owner");
    Ptr<KivType> element = newType("Element");
    KivAttr::AttrFlags const flags{0x09a20143, 0x11000400};
};

TEST_F(AttributeScopeTest, DefNoninstantiatingAttrRegistersInScopeAndQueueInPlaceOfTheSameName) {
    auto a = Kiv::defNoninstantiatingAttr(owner, "port", element, Kiv::Name::_fwkType(), flags,
                                          KivAttr::KivAttrIntrospectionFlags(2), 0x110);
    EXPECT_EQ(a->owner(), owner.ptr());
    EXPECT_EQ(a->valueType(), element.ptr());
    EXPECT_EQ(a->keyType(), Kiv::Name::_fwkType());
    EXPECT_EQ(a->attrFlags(), flags);
    EXPECT_EQ(a->introspectionFlags(), 2u);
    EXPECT_EQ(a->id(), 0x110);
    EXPECT_EQ(owner->typeAttr()->attr("port"), a);
    Kiv::defNoninstantiatingAttr(owner, "other", element, nullptr, flags, KivAttr::KivAttrIntrospectionFlags(0), 0x111);

    // Same name, new id: the first "port" gives up its place in the scope and in the queue. The
    // new one goes to the tail instead of the old position, so "port", "other" becomes "other",
    // "port".
    auto again = Kiv::defNoninstantiatingAttr(owner, "port", element, nullptr, flags,
                                              KivAttr::KivAttrIntrospectionFlags(0), 0x112);
    EXPECT_EQ(owner->typeAttr()->attr("port"), again);
    EXPECT_EQ(queueNames(*owner), (std::vector<std::string>{"other", "port"}));
    EXPECT_EQ(owner->attributeQ().tail()->value(), again);
    EXPECT_EQ(a->memberScope(), nullptr);

    // The null owner is refused when it is turned into a ValidPtr. FAIL() returns from the test,
    // so a call that doesn't throw can't pass unnoticed.
    try {
        Kiv::defNoninstantiatingAttr(nullptr, "x", element, nullptr, flags, KivAttr::KivAttrIntrospectionFlags(0), 1);
        FAIL();
    } catch (Kiv::RangeException const& e) {
        EXPECT_EQ(e.message(), "null ValidPtr");
    }
}

TEST_F(AttributeScopeTest, AttrIsMakesAMemberOfTheOwnersScopeWithoutQueueingIt) {
    auto key = Kiv::defNoninstantiatingAttr(owner, "name", Kiv::Name::_fwkType(), nullptr, flags,
                                            KivAttr::KivAttrIntrospectionFlags(0), 1);
    auto a = owner->typeAttr()->attrIs("bridge", element, owner->typeAttr()->attr("name").ptr(), nullptr, flags, 0x105);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->owner(), owner.ptr());
    EXPECT_EQ(a->valueType(), element.ptr());
    EXPECT_EQ(a->keyAttr(), key.ptr());
    EXPECT_EQ(a->attrFlags(), flags);
    EXPECT_EQ(a->id(), 0x105);
    EXPECT_EQ(a->memberScope(), owner->typeAttr());
    EXPECT_EQ(owner->typeAttr()->attr("bridge"), a);
    // "bridge" can be found by name but is missing here: attrIs alone doesn't queue.
    EXPECT_EQ(queueNames(*owner), (std::vector<std::string>{"name"}));

    owner->attributeQEnq(a);  // already a member: it stays where it is
    EXPECT_EQ(a->memberScope(), owner->typeAttr());
    // Still "name" and "bridge": queueing an existing member adds no second entry to the scope,
    // while the queue grows from one to two.
    EXPECT_EQ(owner->typeAttr()->memberCount(), 2u);
    EXPECT_EQ(queueNames(*owner), (std::vector<std::string>{"name", "bridge"}));

    auto replacement = owner->typeAttr()->attrIs("bridge", element, nullptr, nullptr, flags, 0x106);
    EXPECT_EQ(owner->typeAttr()->attr("bridge"), replacement);
    EXPECT_EQ(a->memberScope(), nullptr);
}

TEST_F(AttributeScopeTest, AttrDelRemovesOnlyAnAttributeFromScopeAndQueue) {
    auto a = Kiv::defNoninstantiatingAttr(owner, "enabled", Kiv::Builtin<bool>::_fwkType(), nullptr, flags,
                                          KivAttr::KivAttrIntrospectionFlags(2), 0x106);
    Kiv::defNoninstantiatingAttr(owner, "link", Kiv::Builtin<bool>::_fwkType(), nullptr, flags,
                                 KivAttr::KivAttrIntrospectionFlags(2), 0x107);
    // The scope now has three members, "enabled", "link" and "limit", of which the queue lists
    // only the two attributes.
    owner->typeAttr()->constraintIs(Kiv::newPtr<Constraint>("limit"));

    EXPECT_EQ(owner->typeAttr()->attrDel("enabled"), a);
    EXPECT_FALSE(owner->typeAttr()->attr("enabled"));
    EXPECT_EQ(a->memberScope(), nullptr);
    EXPECT_EQ(queueNames(*owner), (std::vector<std::string>{"link"}));
    // Deleting a name that is already gone yields null and doesn't throw.
    EXPECT_FALSE(owner->typeAttr()->attrDel("enabled"));
    EXPECT_FALSE(owner->typeAttr()->attrDel("limit"));  // a constraint, not an attribute
    // Three members less "enabled"; the refused deletion of "limit" left it in place.
    EXPECT_EQ(owner->typeAttr()->memberCount(), 2u);

    // An attribute's own scope is not its type's: its members are not queued.
    auto link = owner->typeAttr()->attr("link");
    // The inner attribute deliberately shares the name of the queued one. If deleting it also
    // removed that name from the type's queue, the outer "link" would vanish from the list below.
    auto inner = link->attrIs("link", element, nullptr, nullptr, flags, 1);
    EXPECT_EQ(link->attrDel("link"), inner);
    EXPECT_EQ(queueNames(*owner), (std::vector<std::string>{"link"}));
}

TEST_F(AttributeScopeTest, CloneForTypeCopiesTheDescriptionForTheNewOwner) {
    auto a = owner->typeAttr()->attrIs("pin", element, nullptr, nullptr, flags, 0x104);
    a->keyTypeIs(Kiv::Builtin<unsigned char>::_fwkType());
    // Names and types are two parallel queues matched by position: "pinName" goes with
    // "Kiv::String", "id" with "U8". The clone must keep both orders.
    a->instantiatingArgNameQEnq("pinName");
    a->instantiatingArgTypeQEnq("Kiv::String");
    a->instantiatingArgNameQEnq("id");
    a->instantiatingArgTypeQEnq("U8");
    a->keyAttrNameIs("id");
    a->memberInNodeIs(true);
    a->introspectionFlagsIs(KivAttr::KivAttrIntrospectionFlags(0x22));

    auto other = newType("Other", owner.ptr());
    auto clone = a->cloneForType(other);
    EXPECT_NE(clone, a);
    EXPECT_EQ(clone->owner(), other.ptr());
    // Cloning sets the owner but enters no scope; that takes the attributeQEnq below.
    EXPECT_EQ(clone->memberScope(), nullptr);
    EXPECT_EQ(clone->name(), "pin");
    EXPECT_EQ(clone->id(), 0x104);
    EXPECT_EQ(clone->valueType(), element.ptr());
    EXPECT_EQ(clone->keyType(), Kiv::Builtin<unsigned char>::_fwkType());
    EXPECT_EQ(clone->attrFlags(), flags);
    EXPECT_EQ(clone->instantiatingArgNames(), (std::vector<Kiv::Name>{"pinName", "id"}));
    EXPECT_EQ(clone->instantiatingArgTypes(), (std::vector<Kiv::Name>{"Kiv::String", "U8"}));
    EXPECT_EQ(clone->keyAttrName(), "id");
    EXPECT_TRUE(clone->memberInNode());
    EXPECT_EQ(clone->introspectionFlags(), 0x22u);

    other->attributeQEnq(clone);  // in no scope yet: it joins the type's
    EXPECT_EQ(other->typeAttr()->attr("pin"), clone);
    EXPECT_EQ(queueNames(*other), (std::vector<std::string>{"pin"}));
    // Queueing the clone under the same name in the derived type leaves the original in the base
    // type's scope.
    EXPECT_EQ(owner->typeAttr()->attr("pin"), a);
}

TEST_F(AttributeScopeTest, AConstraintEnteredInAnotherScopeLeavesTheFirst) {
    auto other = newType("Other");
    auto a = owner->typeAttr()->attrIs("shared", element, nullptr, nullptr, flags, 0x102);
    // An attribute is accepted as a constraint too. It belongs to one scope at a time, so entering
    // this one takes the owner's count from 1 to 0.
    other->typeAttr()->constraintIs(a);
    EXPECT_FALSE(owner->typeAttr()->attr("shared"));
    EXPECT_EQ(owner->typeAttr()->memberCount(), 0u);
    EXPECT_EQ(other->typeAttr()->attr("shared"), a);
    EXPECT_EQ(a->memberScope(), other->typeAttr());
}

TEST_F(AttributeScopeTest, TypeOperationsKeepWhatTheyAreGiven) {
    auto a = Kiv::defNoninstantiatingAttr(owner, "value", element, nullptr, flags,
                                          KivAttr::KivAttrIntrospectionFlags(0), 0);
    auto derived = newType("Derived", owner.ptr());
    KivType* scope = KivType::nameSpace("AttributeScopeTest");
    owner->sizeIs(48);
    owner->constructorArgNameQEnq("name");
    owner->constructorArgTypeQEnq("Kiv::Name");
    owner->derivedTypeQEnq(derived);
    owner->valAttrIs(a.ptr());
    owner->defaultCollectionIs(a);
    owner->scopeIs(scope);
    EXPECT_EQ(owner->size(), 48u);
    EXPECT_EQ(owner->constructorArgNames(), std::vector<Kiv::Name>{"name"});
    EXPECT_EQ(owner->constructorArgTypes(), std::vector<Kiv::Name>{"Kiv::Name"});
    // The derived type was built with this base and then queued once, and is still listed just
    // once.
    ASSERT_EQ(owner->derivedTypes().size(), 1u);
    EXPECT_EQ(owner->derivedTypes()[0], derived);
    EXPECT_EQ(owner->valAttr(), a.ptr());
    EXPECT_EQ(owner->defaultCollection(), a.ptr());
    // The qualifier comes from the type given to scopeIs, joined to the type's own name.
    EXPECT_EQ(owner->qualifiedName(), "AttributeScopeTest::Owner");
    EXPECT_EQ(derived->base(), owner.ptr());
}

// An entity reaches the attribute that holds it through its parent's type.
class Node : public Kiv::Entity {
public:
    // The type is kept as a raw pointer and must outlive the node. It may be null, which gives a
    // parent without a type.
    Node(Kiv::Name n, KivType* type) : Entity(std::move(n)), type_(type) {}
    KivType* fwkType() const override { return type_; }

private:
    KivType* type_;
};

TEST_F(AttributeScopeTest, ParentAttrIsTheAttributeOfTheParentAttrIdInTheParentsType) {
    auto holder = Kiv::defNoninstantiatingAttr(owner, "child", element, nullptr, flags,
                                               KivAttr::KivAttrIntrospectionFlags(2), 0x103);
    auto parent = Kiv::newPtr<Node>("p", owner.ptr());
    auto orphanParent = Kiv::newPtr<Node>("q", nullptr);
    auto child = Kiv::newPtr<Node>("c", element.ptr());
    EXPECT_FALSE(child->parentAttr());
    child->parentIs(parent);
    child->parentAttrIdIs(0x103);
    EXPECT_EQ(child->parentAttr(), holder);
    // The parent's type has no attribute with id 0x104, so the lookup finds nothing although the
    // parent is set.
    child->parentAttrIdIs(0x104);
    EXPECT_FALSE(child->parentAttr());
    child->parentIs(orphanParent);
    // Back to the id that matched before, so the null result is due to the parent's missing type
    // alone.
    child->parentAttrIdIs(0x103);
    EXPECT_FALSE(child->parentAttr());
    child->parentIs(nullptr);
}

}  // namespace
