/*
 * Checks the readers that parse text through a moving iterator and an end iterator: matching a
 * pattern, quoted strings, integers and unsigned members. A successful read returns the value and
 * leaves the iterator just past it; a refusal is a RangeException whose message gives the column.
 * Many cases are tables of text, expected result and stopping position, run through the same few
 * lines. The null pointers passed to the readers carry no data: their type selects what is read.
 */
#include "Kiv/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Kiv::String8;
using It = String8::IteratorConst;

// The message of the range exception f throws, or a marker when it throws none.
template <class F>
std::string rangeMessage(F&& f) {
    try {
        f();
    } catch (Kiv::RangeException const& e) {
        return e.message().charPtr();
    }
    return "<no exception>";
}

// Passes the length explicitly, so a text with a nul inside is not cut there.
String8 bytes(std::string const& s) { return String8(s.data(), static_cast<unsigned>(s.size())); }

TEST(TextTest, NeedStringTakesBlanksAsOptionalWhiteSpace) {
    struct Case {
        char const* text;
        char const* pattern;
        int stop;               // where it is left
        char const* message;    // null: matched
    } const cases[] = {
        {"Value", " Value", 5, nullptr},
        {" \t\r\n Value(", " Value", 10, nullptr},
        {",   'x'", ", ", 4, nullptr},
        {",'x'", ", ", 1, nullptr},
        {"", " ", 0, nullptr},
        {"} ) ", "} ", 2, nullptr},
        {"value", " Value", 0, "expected \"Value\" at column 0"},
        {"  Valu", " Value", 6, "expected \"Value\" at column 6 (end of text)"},
        {"* *", " **", 1, "expected \"**\" at column 1"},
        {" :", " , ", 1, "expected \",\" at column 1"},
        {"", " Value", 0, "expected \"Value\" at column 0 (end of text)"},
    };
    for (auto const& c : cases) {
        String8 text(c.text);
        It it(text);
        It const end(text, static_cast<std::int32_t>(text.length()));
        EXPECT_EQ(rangeMessage([&] { Kiv::needString(it, end, c.pattern); }), c.message ? c.message : "<no exception>")
            << c.text;
        EXPECT_EQ(it.position(), c.stop) << c.text;
    }
}

TEST(TextTest, ReadersStopAtTheEndIteratorNotAtTheTextEnd) {
    String8 text("Value'ab'123");
    // Column 3 is the 'u', which would match; the reader must act as if the text ended after
    // "Val".
    It end(text, 3);
    It it(text);
    EXPECT_EQ(rangeMessage([&] { Kiv::needString(it, end, "Value"); }),
              "expected \"Value\" at column 3 (end of text)");

    // The closing quote is at column 8, the first one outside the range, so the string counts as
    // unterminated.
    end.positionIs(8);
    it.positionIs(5);
    EXPECT_EQ(rangeMessage([&] { Kiv::sequenceToValue(it, end, static_cast<String8*>(nullptr)); }),
              "unterminated string from column 5");

    // The range covers columns 9 and 10, so 12 is read although a 3 follows in the text.
    end.positionIs(11);
    it.positionIs(9);
    EXPECT_EQ(Kiv::sequenceToValue(it, end, static_cast<long long*>(nullptr)), 12);
    EXPECT_EQ(it.position(), 11);

    // An end beyond the text, or a text with no storage, reads as the text's end.
    end.positionIs(100);
    it.positionIs(9);
    EXPECT_EQ(Kiv::sequenceToValue(it, end, static_cast<long long*>(nullptr)), 123);
    String8 none;
    It noneIt(none);
    It const noneEnd(none, 5);
    EXPECT_EQ(rangeMessage([&] { Kiv::sequenceToValue(noneIt, noneEnd, static_cast<String8*>(nullptr)); }),
              "expected a quoted string at column 0");
}

TEST(TextTest, StringReaderReadsBackWhatValueToStrepWrites) {
    std::string const cases[] = {"", "plx8600", "it's", "back\\slash", "\\'", "''", std::string("nul\0inside", 10),
                                 "\xff\x01"};
    for (auto const& s : cases) {
        // The brace shows that the reader stops right after the closing quote and leaves what
        // follows to the caller.
        String8 text = Kiv::valueToStrep(bytes(s)) + "}";
        It it(text);
        It const end(text, static_cast<std::int32_t>(text.length()));
        EXPECT_EQ(Kiv::sequenceToValue(it, end, static_cast<String8*>(nullptr)), bytes(s)) << s;
        EXPECT_EQ(*it, '}') << s;
    }
}

TEST(TextTest, StringReaderRefusals) {
    struct Case {
        char const* text;
        int stop;
        char const* message;
    } const cases[] = {
        {"abc", 0, "expected a quoted string at column 0"},
        {"\"abc\"", 0, "expected a quoted string at column 0"},
        {" 'abc'", 0, "expected a quoted string at column 0"},
        {"'abc", 4, "unterminated string from column 0"},
        {"'ab\\", 4, "unterminated string from column 0"},
        {"'ab\\'", 5, "unterminated string from column 0"},
        {"'a\\n'", 2, "invalid escape at column 2"},
        {"", 0, "expected a quoted string at column 0"},
    };
    for (auto const& c : cases) {
        String8 text(c.text);
        It it(text);
        It const end(text, static_cast<std::int32_t>(text.length()));
        EXPECT_EQ(rangeMessage([&] { Kiv::sequenceToValue(it, end, static_cast<String8*>(nullptr)); }), c.message)
            << c.text;
        EXPECT_EQ(it.position(), c.stop) << c.text;
    }
}

TEST(TextTest, IntegerReaderTakesDecimalsOfTheFullSignedRange) {
    struct Case {
        char const* text;
        long long value;
        int stop;
    } const cases[] = {
        {"0", 0, 1},
        {"42}", 42, 2},
        {"-1", -1, 2},
        {"-0", 0, 2},
        {"007", 7, 3},
        {"4294967296", 4294967296LL, 10},
        {"9223372036854775807", 9223372036854775807LL, 19},
        {"-9223372036854775808", -9223372036854775807LL - 1, 20},
        {"12 3", 12, 2},
    };
    for (auto const& c : cases) {
        String8 text(c.text);
        It it(text);
        It const end(text, static_cast<std::int32_t>(text.length()));
        EXPECT_EQ(Kiv::sequenceToValue(it, end, static_cast<long long*>(nullptr)), c.value) << c.text;
        EXPECT_EQ(it.position(), c.stop) << c.text;
    }
}

TEST(TextTest, IntegerReaderRefusals) {
    struct Case {
        char const* text;
        char const* message;
    } const cases[] = {
        {"", "expected a digit at column 0"},
        {"-", "expected a digit at column 1"},
        {"x1", "expected a digit at column 0"},
        {"+1", "expected a digit at column 0"},
        {" 1", "expected a digit at column 0"},
        {"--1", "expected a digit at column 1"},
        {"9223372036854775808", "number at column 0 is out of range"},
        {"-9223372036854775809", "number at column 0 is out of range"},
        {"184467440737095516160", "number at column 0 is out of range"},
    };
    for (auto const& c : cases) {
        String8 text(c.text);
        It it(text);
        It const end(text, static_cast<std::int32_t>(text.length()));
        EXPECT_EQ(rangeMessage([&] { Kiv::sequenceToValue(it, end, static_cast<long long*>(nullptr)); }), c.message)
            << c.text;
    }
}

TEST(TextTest, UnsignedMemberKeepsTheLow32Bits) {
    struct Case {
        char const* text;
        unsigned value;
    } const cases[] = {
        {"0", 0}, {"4294967295", 4294967295u}, {"-1", 4294967295u}, {"4294967296", 0}, {"-4294967296", 0},
        {"4294967297", 1}, {"-9223372036854775808", 0},
    };
    for (auto const& c : cases) {
        String8 text(c.text);
        It it(text);
        It const end(text, static_cast<std::int32_t>(text.length()));
        EXPECT_EQ(Kiv::deserializeAttr(it, end, static_cast<unsigned*>(nullptr), String8("id")), c.value) << c.text;
    }
}

TEST(TextTest, UnsignedMemberErrorNamesTheMemberAndKeepsTheIds) {
    String8 text("x");
    It it(text);
    It const end(text, 1);
    try {
        Kiv::deserializeAttr(it, end, static_cast<unsigned*>(nullptr), String8("regValue"));
        FAIL() << "no exception";
    } catch (Kiv::RangeException const& e) {
        // The member's name is put in front of the reader's own message, and the exception keeps
        // its one id, so handlers that test ids still recognize it.
        EXPECT_EQ(e.message(), "attribute regValue: expected a digit at column 0");
        EXPECT_TRUE(e.ids().has(Kiv::RangeException::id));
        EXPECT_EQ(e.ids().count(), 1u);
    }
}

}  // namespace
