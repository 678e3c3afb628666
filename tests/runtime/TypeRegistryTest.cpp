/*
 * Checks how KivType ties qualified names to type descriptors, and what a descriptor does by
 * default. The tests register descriptors by hand with typeNodeIs, through a runtime type's
 * _fwkType accessor or through nameSpace, then look them up with typeNode and compare pointers, so
 * that a second copy would fail. The name table is shared by all the tests in the process, so
 * names registered by hand here carry the RegistryTest prefix.
 */
#include "Kiv/KivType.h"

#include <gtest/gtest.h>

#include "Kiv/GenericIfList.h"
#include "Kiv/NboAttrLogIn.h"

#include <string>
#include <vector>

namespace {

using Kiv::KivType;
using Kiv::Ptr;

Ptr<KivType> newType(char const* name, KivType* scope = nullptr, KivType* base = nullptr) {
    return Kiv::newPtr<KivType>(name, scope, base, KivType::KivTypeFlags());
}

TEST(TypeRegistryTest, QualifiedNamesResolveToTheLatestRegistrationUntilTheTypeGoes) {
    auto first = newType("Thing");
    auto second = newType("Thing");
    KivType::typeNodeIs(first.ptr(), "RegistryTest::Thing");
    // A descriptor may hold several names at once; this second one shows later that its
    // destruction clears more than the latest.
    KivType::typeNodeIs(first.ptr(), "RegistryTest::Alias");
    EXPECT_EQ(KivType::typeNode("RegistryTest::Thing"), first.ptr());
    // A lookup needs the whole name in its exact case: neither another case nor a prefix finds the
    // type.
    EXPECT_EQ(KivType::typeNode("RegistryTest::thing"), nullptr);
    EXPECT_EQ(KivType::typeNode("RegistryTest::Thin"), nullptr);
    EXPECT_EQ(KivType::typeNode(""), nullptr);

    KivType::typeNodeIs(second.ptr(), "RegistryTest::Thing");
    EXPECT_EQ(KivType::typeNode("RegistryTest::Thing"), second.ptr());

    // This must drop the last counted reference, so the registry cannot hold one of its own, or
    // the descriptor would live on.
    first = nullptr;  // a destroyed descriptor leaves no name behind
    EXPECT_EQ(KivType::typeNode("RegistryTest::Alias"), nullptr);
    // The first descriptor held this name too, but its teardown must leave an entry that now
    // points at another type.
    EXPECT_EQ(KivType::typeNode("RegistryTest::Thing"), second.ptr());
    second = nullptr;
    EXPECT_EQ(KivType::typeNode("RegistryTest::Thing"), nullptr);
}

TEST(TypeRegistryTest, RuntimeTypesAreMadeOnceAndRegisteredUnderTheirQualifiedNames) {
    struct Case {
        KivType* (*accessor)();
        // This can differ from the C++ spelling: unsigned char is registered as U8, and String8 as
        // Kiv::String.
        char const* qualifiedName;
        bool isEntity;
    } const cases[] = {
        {&Kiv::Builtin<bool>::_fwkType, "bool", false},
        {&Kiv::Builtin<unsigned char>::_fwkType, "U8", false},
        {&Kiv::Builtin<unsigned int>::_fwkType, "U32", false},
        {&Kiv::Builtin<Kiv::String8>::_fwkType, "Kiv::String", false},
        {&Kiv::Name::_fwkType, "Kiv::Name", false},
        {&Kiv::Entity::_fwkType, "Kiv::Entity", true},
    };
    for (auto const& c : cases) {
        // The accessor runs before the lookup by name, since the descriptor may not exist until
        // the first call.
        KivType* type = c.accessor();
        ASSERT_TRUE(type) << c.qualifiedName;
        EXPECT_EQ(c.accessor(), type);
        EXPECT_EQ(type->qualifiedName(), c.qualifiedName);
        EXPECT_EQ(KivType::typeNode(c.qualifiedName), type);
        // The accessor hands out a bare pointer, so the descriptor must stay alive without the
        // caller holding a reference.
        EXPECT_TRUE(type->isNondestructing());
        EXPECT_EQ(type->isEntity(), c.isEntity) << c.qualifiedName;
        EXPECT_EQ(type->isValue(), !c.isEntity) << c.qualifiedName;
        EXPECT_EQ(type->base(), nullptr);
    }
    // The loop has already made the entity type, so its namespace exists whichever argument is
    // evaluated first.
    EXPECT_EQ(KivType::typeNode("Kiv"), Kiv::Entity::_fwkType()->scope());
}

TEST(TypeRegistryTest, EntityTypeQueuesTheInheritedAttributes) {
    KivType* entity = Kiv::Entity::_fwkType();
    struct Expected {
        char const* name;
        Kiv::AttributeId id;
        KivType const* valueType;
    } const expected[] = {{"name", 1, Kiv::Name::_fwkType()}, {"parent", 2, entity}};
    std::size_t i = 0;
    for (KivType::AttributeQueue::IteratorConst it(&entity->attributeQ()); it.ptr(); it.advance(), ++i) {
        // Stops a surplus attribute before it indexes past the table; the count after the loop
        // catches a missing one.
        ASSERT_LT(i, std::size(expected));
        Kiv::KivAttr* a = it.ptr();
        EXPECT_EQ(a->name(), expected[i].name);
        EXPECT_EQ(a->id(), expected[i].id);
        EXPECT_EQ(a->valueType(), expected[i].valueType);
        EXPECT_EQ(a->owner(), entity);
        EXPECT_EQ(entity->typeAttr()->attr(a->name()).ptr(), a);
    }
    EXPECT_EQ(i, std::size(expected));
}

TEST(TypeRegistryTest, NamespacesAreMadeOnceWithTheirEnclosingOnes) {
    KivType* inner = KivType::nameSpace("RegistryTest::Outer::Inner");
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->qualifiedName(), "RegistryTest::Outer::Inner");
    EXPECT_EQ(inner->name(), "Inner");
    ASSERT_TRUE(inner->scope());
    EXPECT_EQ(inner->scope()->qualifiedName(), "RegistryTest::Outer");
    // Only Inner was asked for so far, so Outer is found here because making Inner made it.
    EXPECT_EQ(KivType::typeNode("RegistryTest::Outer"), inner->scope());
    EXPECT_EQ(KivType::nameSpace("RegistryTest::Outer::Inner"), inner);
    EXPECT_EQ(KivType::nameSpace("RegistryTest::Outer"), inner->scope());
    EXPECT_TRUE(inner->isNondestructing());
}

// The framework's default descriptor operations, for a type that does not
// override them.
class Base : public KivType {
public:
    Base() : KivType("Base", nullptr, nullptr, KivTypeFlags()) {}
    void childAttrLogIs(Ptr<Kiv::KivAttr const> const& attr, Ptr<Kiv::PtrInterface> const& child,
                        Ptr<Kiv::NboAttrLog::Out> const& out) const override {
        // Bare pointers are kept, so they may be compared only while the test still holds the
        // objects.
        heard.push_back({attr.ptr(), child.ptr(), out.ptr()});
    }
    struct Call {
        Kiv::KivAttr const* attr;
        Kiv::PtrInterface* child;
        Kiv::NboAttrLog::Out* out;
    };
    mutable std::vector<Call> heard;
};

// The attribute-log output is only declared here: a null one that is never
// destroyed needs no more.
Ptr<Kiv::NboAttrLog::Out> const& noOutput() {
    static auto const* const none = new Ptr<Kiv::NboAttrLog::Out>();
    return *none;
}

TEST(TypeRegistryTest, DefaultOperationsMakeNothingAndHandChildStateMachinesToTheBase) {
    auto base = Kiv::newPtr<Base>();
    auto type = newType("Derived", nullptr, base.ptr());
    EXPECT_FALSE(type->newEntity("e1", nullptr));
    EXPECT_FALSE(type->newEntity(nullptr, {}, 0, nullptr));
    // The casts select the overload, which a bare nullptr would leave ambiguous.
    EXPECT_FALSE(type->genericIf(static_cast<void const*>(nullptr), false));
    EXPECT_FALSE(type->genericIf(static_cast<Kiv::GenericIf const*>(nullptr), true));
    EXPECT_FALSE(type->genericIf(Kiv::String8("x"), false));
    EXPECT_FALSE(type->genericIf_(type.ptr(), false));

    auto attr = Kiv::newPtr<Kiv::KivAttr>("bridge", 0x105);
    auto child = newType("Child");
    // Base is linked as the descriptor's base, not as its C++ class, so the call gets there by
    // delegation at run time.
    type->childAttrLogIs(attr, child, noOutput());
    ASSERT_EQ(base->heard.size(), 1u);
    EXPECT_EQ(base->heard[0].attr, attr.ptr());
    EXPECT_EQ(base->heard[0].child, child.ptr());
    newType("Root")->childAttrLogIs(attr, child, noOutput());  // no base: nothing
    EXPECT_EQ(base->heard.size(), 1u);
}

}  // namespace
