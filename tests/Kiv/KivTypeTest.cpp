/*
 * Exercises the type flags, the range check on introspection flags and the lookup of attributes by
 * name. The flag test goes through pointers to member functions and compares whole flag words
 * before and after each call, so a change to a neighbouring bit shows up too. The lookup tests
 * build a scope, add members with constraintIs and ask attr for them, covering an empty scope, a
 * replaced name and a scope of 300 members. Small subclasses supply objects that can be
 * constructed and counted.
 */
#include "Kiv/KivType.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/CountingNew.h"

namespace {

// Overrides the constraint hook with a counter, so a test can tell whether a setter ran it and how
// often.
class Type : public Kiv::KivType {
public:
    Type() : KivType("Thing", nullptr, nullptr, KivTypeFlags()) {}
    void typeFlagsDoEmbeddedWriteConstraints() override { ++constraintRuns; }
    int constraintRuns = 0;
};

TEST(KivTypeTest, EachFlagSetterChangesOnlyItsBitAndRunsTheConstraintsOnChange) {
    struct Case {
        void (Kiv::KivType::*setter)(bool);
        bool (Kiv::KivType::*getter)() const;
        unsigned word;
        std::uint32_t bit;
    } const cases[] = {
        {&Kiv::KivType::isValueIs, &Kiv::KivType::isValue, 0, 1u << 0},
        {&Kiv::KivType::isEnumTypeIs, &Kiv::KivType::isEnumType, 0, 1u << 4},
        {&Kiv::KivType::isEntityIs, &Kiv::KivType::isEntity, 1, 1u << 27},
        {&Kiv::KivType::hasGenericIfSupportIs, &Kiv::KivType::hasGenericIfSupport, 1, 1u << 29},
    };
    for (auto const& c : cases) {
        auto t = Kiv::newPtr<Type>();
        // Every other flag set, so a setter that touches more than its bit shows.
        for (auto const& other : cases) {
            // For the case of bit 0, this sets bit 4 in word 0 and bits 27 and 29 in word 1,
            // leaving bit 0 clear.
            if (&other != &c) ((*t).*other.setter)(true);
        }
        std::uint32_t const word = t->typeFlagsWord(c.word);
        std::uint32_t const otherWord = t->typeFlagsWord(1 - c.word);
        // The setters called during setup ran the hook as well, so the count has to restart here.
        t->constraintRuns = 0;

        ((*t).*c.setter)(false);
        // The flag is already clear, so setting it to false is no change and must not run the
        // constraints. The repeated true further down checks the same rule for a set flag.
        EXPECT_EQ(t->constraintRuns, 0) << c.bit;
        ((*t).*c.setter)(true);
        EXPECT_TRUE(((*t).*c.getter)());
        EXPECT_EQ(t->typeFlagsWord(c.word), word | c.bit);
        EXPECT_EQ(t->constraintRuns, 1);
        ((*t).*c.setter)(true);
        EXPECT_EQ(t->constraintRuns, 1);
        ((*t).*c.setter)(false);
        EXPECT_EQ(t->typeFlagsWord(c.word), word);
        EXPECT_EQ(t->typeFlagsWord(1 - c.word), otherWord);
        EXPECT_EQ(t->constraintRuns, 2);
    }
}

TEST(KivTypeTest, IntrospectionFlagsAboveSixBitsAreRefused) {
    EXPECT_EQ(Kiv::KivAttr::KivAttrIntrospectionFlags(63).value(), 63u);
    EXPECT_EQ(Kiv::KivAttr::KivAttrIntrospectionFlags(0).value(), 0u);
    // 63 is 0x3f, the largest value six bits hold, so 64 is the first one refused. The largest
    // unsigned value must be refused too, not cut down to its low six bits.
    for (unsigned v : {64u, 0xFFFFFFFFu}) {
        try {
            Kiv::KivAttr::KivAttrIntrospectionFlags f(v);
            FAIL() << v;
        } catch (Kiv::RangeException const& e) {
            EXPECT_EQ(e.message(), "KivAttrIntrospectionFlags::value > 0x3f not allowed");
            EXPECT_TRUE(e.ids().has(12));
            EXPECT_EQ(e.ids().count(), 1u);
        }
    }
}

class Attr : public Kiv::KivAttr {
public:
    Attr(Kiv::Name n, Kiv::AttributeId id) : KivAttr(std::move(n), id) {}
};

class Constraint : public Kiv::KivConstraint {
public:
    explicit Constraint(Kiv::Name n) : KivConstraint(std::move(n)) {}
};

TEST(KivTypeTest, AttrFindsOnlyAttributesByTheirExactName) {
    auto scope = Kiv::newPtr<Attr>("type_Attr", 0);
    EXPECT_FALSE(scope->attr("bridge"));  // no bucket yet
    scope->constraintIs(Kiv::newPtr<Attr>("bridge", 0x103));
    scope->constraintIs(Kiv::newPtr<Constraint>("limit"));
    // The cast picks the const overload, which must find the same object as the non-const call
    // below.
    Kiv::Ptr<Kiv::KivAttr const> found = static_cast<Kiv::KivAttr const&>(*scope).attr("bridge");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id(), 0x103);
    EXPECT_EQ(scope->attr("bridge"), found);
    EXPECT_FALSE(scope->attr("limit"));  // a constraint, not an attribute
    EXPECT_FALSE(scope->attr("bridg"));
    EXPECT_FALSE(scope->attr("Bridge"));
    EXPECT_FALSE(scope->attr(""));
}

TEST(KivTypeTest, AttrOfAReplacedNameFindsTheNewMember) {
    auto scope = Kiv::newPtr<Attr>("type_Attr", 0);
    auto old = Kiv::newPtr<Attr>("pin", 0x102);
    scope->constraintIs(old);
    scope->constraintIs(Kiv::newPtr<Attr>("pin", 0x104));
    EXPECT_EQ(scope->memberCount(), 1u);
    EXPECT_EQ(scope->attr("pin")->id(), 0x104);
    // Only the local pointer still holds the old attribute. The mask keeps just the count bits of
    // the reference word.
    EXPECT_EQ(old->referenceWord() & Kiv::VFPtrInterface::countMask, 1u);  // the scope let it go
    // Names are shared between kinds of member: the constraint takes the place of the attribute,
    // so attr finds nothing under that name.
    scope->constraintIs(Kiv::newPtr<Constraint>("pin"));
    EXPECT_FALSE(scope->attr("pin"));
}

TEST(KivTypeTest, AttrFindsEveryMemberAsTheScopeGrowsWithoutAllocating) {
    auto scope = Kiv::newPtr<Attr>("type_Attr", 0);
    std::vector<Kiv::Name> names;
    for (int i = 0; i < 300; ++i) {
        names.emplace_back(("attr" + std::to_string(i)).c_str());
        scope->constraintIs(Kiv::newPtr<Attr>(names.back(), 0x102 + i));
        // At 1, 3, 6 and 300 members, all names added so far are looked up again, so an entry lost
        // while the scope grew is noticed. The id 0x102 + j proves that the right member came
        // back.
        if (i == 0 || i == 2 || i == 5 || i == 299) {
            for (int j = 0; j <= i; ++j) {
                auto a = scope->attr(names[j]);
                ASSERT_TRUE(a) << names[j] << " after " << i;
                EXPECT_EQ(a->id(), 0x102 + j);
            }
        }
    }
    EXPECT_EQ(scope->memberCount(), 300u);
    // Built before the counter is read, since making a name may itself allocate. Both lookups also
    // finish before the first expectation, which keeps the test framework's own allocations out of
    // the measured span.
    Kiv::Name absent("absent");
    long before = Kiv::Testing::globalNewCount();
    auto hit = scope->attr(names[150]);
    auto miss = scope->attr(absent);
    EXPECT_EQ(Kiv::Testing::globalNewCount(), before);
    EXPECT_TRUE(hit);
    EXPECT_FALSE(miss);
}

}  // namespace
