/*
 * Checks the ids and messages of the framework's exceptions and the nesting of Expect scopes. A
 * table of throwers is run through one catch block for the base class, while later tests build
 * exceptions from a given id set and follow the innermost scope as scopes open and unwind.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Kiv/Exception.h"

namespace {

using Kiv::Exception;

struct ThrownCase {
    char const* what;
    std::function<void()> thrower;
    Exception::Id id;
    char const* message;
};

TEST(FrameworkExceptionTest, ThrowersCarryTheirIdOnceAndTheExactText) {
    ThrownCase const cases[] = {
        {"range", [] { Kiv::throwRangeException("null ValidPtr"); }, 12, "null ValidPtr"},
        {"name in use",
         [] { Kiv::throwNameInUseException(Kiv::String8("Reinstantiating the entity with name 'b' not allowed")); }, 16,
         "Reinstantiating the entity with name 'b' not allowed"},
        {"attribute-log entity",
         [] { throw Kiv::AttrLogEntityException("Entity is the wrong type", Exception::IdBitArray()); }, 42,
         "Entity is the wrong type"},
    };
    for (auto const& c : cases) {
        try {
            c.thrower();
            ADD_FAILURE() << c.what << ": nothing thrown";
        } catch (Exception const& e) {
            EXPECT_EQ(e.message(), c.message) << c.what;
            EXPECT_TRUE(e.ids().has(c.id)) << c.what;
            // Starting from an empty set, an exception holds its own id and nothing else.
            EXPECT_EQ(e.ids().count(), 1u) << c.what;
            EXPECT_TRUE(e.isFramework()) << c.what;
        }
    }
}

TEST(FrameworkExceptionTest, DerivedExceptionsKeepTheIdsTheyAreGiven) {
    Exception::IdBitArray given;
    given.add(42);
    given.add(3);
    Kiv::AttrLogEntityException a("m", given);
    EXPECT_EQ(a.ids().count(), 2u);
    Kiv::NameInUseException n("m", given);
    EXPECT_TRUE(n.ids().has(16));
    EXPECT_TRUE(n.ids().has(42));
    // The set holds 42 and 3, and the exception adds its own 16, which makes three. The exception
    // built before it already found 42 in the set, so it stayed at two.
    EXPECT_EQ(n.ids().count(), 3u);
    EXPECT_THROW(Kiv::throwNameInUseException("x"), Kiv::NameInUseException);
}

TEST(FrameworkExceptionTest, ExpectScopesNestAndCloseOnUnwinding) {
    EXPECT_EQ(Kiv::Expect::innermost(), nullptr);
    {
        Kiv::Expect outer(16);
        EXPECT_EQ(Kiv::Expect::innermost(), &outer);
        try {
            Kiv::Expect inner(0);
            EXPECT_EQ(Kiv::Expect::innermost()->id(), 0u);
            EXPECT_EQ(inner.enclosing(), &outer);
            Kiv::throwRangeException("out");
        } catch (Kiv::RangeException const&) {
            // The throw destroyed the inner scope on its way here, so the enclosing one is
            // innermost again.
            EXPECT_EQ(Kiv::Expect::innermost(), &outer);
        }
    }
    EXPECT_EQ(Kiv::Expect::innermost(), nullptr);
}

}  // namespace
