/*
 * Checks the string and name types through their public calls: construction from null, comparison,
 * joining, substrings, iteration, hashing and conversion to text. Each test builds its own values
 * and leaves nothing behind for the next. Several look at data(), because strings and names share
 * counted data and a change to one holder must not show in the others. Tables of cases cover the
 * edges of the ranges.
 */
#include "Kiv/String.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using Kiv::Name;
using Kiv::String8;

TEST(StringTest, NullTextIsTheEmptyString) {
    String8 fromNull(static_cast<char const*>(nullptr));
    String8 fromEmpty("");
    EXPECT_EQ(fromNull, fromEmpty);
    EXPECT_EQ(fromNull.length(), 0u);
    EXPECT_STREQ(fromNull.charPtr(), "");
    EXPECT_TRUE(fromNull == nullptr);
    EXPECT_FALSE(String8("x") == nullptr);
    EXPECT_EQ(fromNull.hash(), fromEmpty.hash());
}

TEST(StringTest, EqualityIsByText) {
    String8 a("bridge");
    String8 b("bridge");
    // The two strings hold separate data, so the equality below has to come from comparing text
    // and not from one shared pointer.
    EXPECT_NE(a.data(), b.data());
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_FALSE(a == String8("bridgE"));
    EXPECT_FALSE(a == String8("bridge2"));
    EXPECT_TRUE(a == "bridge");
    Name n = a;
    EXPECT_EQ(n.data(), a.data());  // a name shares the string's data
    EXPECT_TRUE(n == "bridge");
}

TEST(StringTest, OrderIsBytewiseShorterFirst) {
    struct Case {
        char const* a;
        char const* b;
        bool less;
    } const cases[] = {
        {"", "a", true}, {"a", "", false}, {"", "", false}, {"ab", "abc", true},
        {"abc", "abd", true}, {"b", "abc", false}, {"\xff", "a", false},
    };
    // Bytes compare as unsigned: 0xff counts as 255 against 97 for the letter a, so it is not
    // less, while a signed char would make it -1. Length decides only after an equal prefix, which
    // is why b is not less than abc.
    for (auto const& c : cases) EXPECT_EQ(String8(c.a) < String8(c.b), c.less) << c.a << " < " << c.b;
}

TEST(StringTest, ConcatenationBothWays) {
    String8 s("port");
    EXPECT_EQ(s + "-1", "port-1");
    EXPECT_EQ("up" + s, "upport");
    EXPECT_EQ(s + static_cast<char const*>(nullptr), "port");
    EXPECT_EQ(static_cast<char const*>(nullptr) + s, "port");
    String8 t = s;
    t += String8("s");
    t += "!";
    EXPECT_EQ(t, "ports!");
    EXPECT_EQ(s, "port");  // the shared data was not written
    t = "reset";
    EXPECT_EQ(t, "reset");
}

TEST(StringTest, SubstrStaysInsideTheString) {
    String8 s("abcdef");
    struct Case {
        long long position;
        unsigned length;
        char const* result;
    } const cases[] = {
        {0, 0xFFFFFFFFu, "abcdef"}, {2, 0xFFFFFFFFu, "cdef"}, {2, 2, "cd"},  {6, 0xFFFFFFFFu, ""},
        {7, 1, ""},                 {-3, 2, "ab"},            {1LL << 40, 5, ""}, {5, 100, "f"},
        {-(1LL << 40), 0xFFFFFFFFu, "abcdef"},
    };
    // A negative position counts as 0 and the length is kept, so -3 with length 2 gives ab. The
    // low 32 bits of 1LL << 40 are zero: cut to 32 bits it would become position 0 and give abcde
    // instead of nothing.
    for (auto const& c : cases) EXPECT_EQ(s.substr(c.position, c.length), c.result) << c.position;
    EXPECT_EQ(String8().substr(3, 4), "");
}

TEST(StringTest, IteratorsAtNegativeEndAndPastEndPositions) {
    String8 s("xyz");
    struct Case {
        std::int32_t position;
        bool eot;
        char const* rest;
    } const cases[] = {
        {-1, false, "xyz"}, {0, false, "xyz"}, {2, false, "z"}, {3, true, ""}, {4, true, ""},
    };
    for (auto const& c : cases) {
        // Position -1 starts at the first character, and 3, the length, is already the end.
        String8::IteratorConst it(s, c.position);
        EXPECT_EQ(it.eot(), c.eot) << c.position;
        EXPECT_EQ(String8(it), c.rest) << c.position;
    }
    String8::IteratorConst it(s);
    std::string walked;
    for (; !it.eot(); ++it) walked += static_cast<char>(*it);
    EXPECT_EQ(walked, "xyz");
    EXPECT_EQ(*it, 0);  // past the end reads nothing
    String8::Iterator fresh;
    EXPECT_TRUE(fresh.eot());
}

TEST(StringTest, HashIsFnv1a) {
    // With no bytes the hash is the FNV-1a starting value itself; for one letter a it is
    // (0x811C9DC5 ^ 0x61) * 0x01000193, kept to 32 bits.
    EXPECT_EQ(String8().hash(), 0x811C9DC5u);
    EXPECT_EQ(String8("a").hash(), 0xE40C292Cu);
    EXPECT_EQ(String8("foobar").hash(), 0xBF9CF968u);
}

// The hash is kept only for data whose bytes stay: asked twice it gives the
// same value, and data from newData, written in place by its only holder
// after a first hash, hashes its new bytes.
TEST(StringTest, HashFollowsTheBytes) {
    Name made = String8("foo") + "bar";
    EXPECT_EQ(made.hash(), 0xBF9CF968u);
    EXPECT_EQ(made.hash(), 0xBF9CF968u);
    EXPECT_EQ(Kiv::format("%s", "foobar").hash(), 0xBF9CF968u);

    auto* d = Kiv::String8::newData(1);
    d->bytes[0] = 'x';
    String8 filled = String8::adopting(d);
    EXPECT_EQ(filled.hash(), String8("x").hash());
    d->bytes[0] = 'a';
    EXPECT_EQ(filled.hash(), 0xE40C292Cu);
}

TEST(StringTest, TextForms) {
    EXPECT_EQ(Kiv::valueToStrep(0ull), "0");
    EXPECT_EQ(Kiv::valueToStrep(18446744073709551615ull), "18446744073709551615");
    EXPECT_EQ(Kiv::valueToStrep(true), "true");
    EXPECT_EQ(Kiv::valueToStrep(false), "false");
    EXPECT_EQ(Kiv::valueToStrep(Name("br1")), "'br1'");
    // The quote and the backslash each gain a backslash, and quotes enclose the whole: six
    // characters become ten.
    EXPECT_EQ(Kiv::valueToStrep(String8("it's \\")), "'it\\'s \\\\'");
    EXPECT_EQ(Kiv::valueToStrep(String8()), "''");
    EXPECT_EQ(Kiv::format("junk at column %lld deserializing %s", 7LL, "x"), "junk at column 7 deserializing x");
    std::string big(1000, 'q');
    EXPECT_EQ(Kiv::format("%s", big.c_str()).length(), 1000u);
    std::ostringstream os;
    os << String8("out");
    EXPECT_EQ(os.str(), "out");
}

TEST(StringTest, DataReleaseFreesTheLastCopy) {
    String8 a("shared");
    {
        String8 b = a;
        Name c = b;
        EXPECT_EQ(a.data()->count, 3u);
    }
    EXPECT_EQ(a.data()->count, 1u);
    Kiv::Ptr<Kiv::StringData> p(a.data());
    EXPECT_EQ(a.data()->count, 2u);
    // Assigning the pointer already held must leave the count at 2. Taking other's data next moves
    // one reference from a to other.
    p.ptrAssign(a.data());
    EXPECT_EQ(a.data()->count, 2u);
    String8 other("other");
    p.ptrAssign(other.data());
    EXPECT_EQ(a.data()->count, 1u);
    EXPECT_EQ(other.data()->count, 2u);
}

}  // namespace
