/*
 * Checks the two outside forms of a NonTransparentCommand, a value of four 32-bit fields: its text
 * form and its attribute-log form. Both are written, read back and compared, so the equality
 * operators, which have their own test, carry much of the rest. The parser moves an iterator
 * towards a given end and raises RangeException with a column on bad input. The refusal tests pin
 * those messages exactly, so a change of wording or of the text's layout shows up here.
 */
#include "model/NonTransparentCommand.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using Hardware::PcieSwitch::NonTransparentCommand;
using Kiv::String8;
using It = String8::IteratorConst;

constexpr std::uint32_t largest = 0xFFFFFFFFu;
// 57 characters long, so a first member begins at column 57, counted from 0. After 'id': its value
// stands at column 63, which is where several expected messages point.
constexpr char const* formStart = "Value('Hardware::PcieSwitch::NonTransparentCommand', ** {";

template <class F>
std::string rangeMessage(F&& f) {
    // Returns a marker text when nothing is raised, so a missing refusal shows as a plain
    // mismatch. Exceptions of other types are not caught.
    try {
        f();
    } catch (Kiv::RangeException const& e) {
        return e.message().charPtr();
    }
    return "<no exception>";
}

NonTransparentCommand parse(std::string const& text) {
    return Kiv::strepToValue<NonTransparentCommand>(String8(text.c_str()));
}

std::string textOf(NonTransparentCommand const& c) { return valueToStrep(c).charPtr(); }

TEST(NonTransparentCommandTest, TextFormIsExactAndStreamWritesIt) {
    NonTransparentCommand c(1, 2, 3, largest);
    std::string const expected =
        "Value('Hardware::PcieSwitch::NonTransparentCommand', ** {'id': 1, 'address': 2, 'regValue': 3, "
        "'delay': 4294967295})";
    EXPECT_EQ(textOf(c), expected);
    std::ostringstream os;
    os << c << '|';
    EXPECT_EQ(os.str(), expected + "|");
    EXPECT_EQ(textOf(NonTransparentCommand()),
              "Value('Hardware::PcieSwitch::NonTransparentCommand', ** {'id': 0, 'address': 0, 'regValue': 0, "
              "'delay': 0})");
}

TEST(NonTransparentCommandTest, TextFormReadsBackForEveryFieldAtZeroOneAndLargest) {
    std::uint32_t const values[] = {0, 1, largest};
    // Three values in four fields give 81 commands, which would expose swapped fields as well as
    // lost high bits.
    for (std::uint32_t id : values)
        for (std::uint32_t address : values)
            for (std::uint32_t regValue : values)
                for (std::uint32_t delay : values) {
                    NonTransparentCommand c(id, address, regValue, delay);
                    EXPECT_EQ(Kiv::strepToValue<NonTransparentCommand>(valueToStrep(c)), c) << textOf(c);
                }
}

TEST(NonTransparentCommandTest, ParserTakesMembersInAnyOrderLastDuplicateWinsMissingStaysZero) {
    // Fields start at zero, and each member read overwrites its field. Numbers wrap to 32 bits: -1
    // becomes 4294967295, 4294967296 becomes 0 and 4294967297 becomes 1. Blanks may be absent or
    // stand between any two tokens.
    struct Case {
        std::string text;
        NonTransparentCommand expected;
    } const cases[] = {
        {std::string(formStart) + "'delay': 4, 'id': 1, 'regValue': 3, 'address': 2})", {1, 2, 3, 4}},
        {std::string(formStart) + "'id': 7})", {7, 0, 0, 0}},
        {std::string(formStart) + "})", {}},
        {std::string(formStart) + "'id': 1, 'id': 9, 'delay': 5, 'delay': 6})", {9, 0, 0, 6}},
        {std::string(formStart) + "'id': -1, 'address': 4294967296, 'regValue': 4294967297})", {largest, 0, 1, 0}},
        {"Value('Hardware::PcieSwitch::NonTransparentCommand',**{'id':1,'delay':4})", {1, 0, 0, 4}},
        {"\n Value ( 'Hardware::PcieSwitch::NonTransparentCommand' ,\t** {\r\n 'address' : 2 ,\n'regValue':3 } ) \n",
         {0, 2, 3, 0}},
        {textOf({5, 6, 7, 8}) + " ", {5, 6, 7, 8}},
    };
    for (auto const& c : cases) EXPECT_EQ(parse(c.text), c.expected) << c.text;
}

TEST(NonTransparentCommandTest, ParserRefusalsWithTheirTexts) {
    std::string const form = textOf({1, 2, 3, 4});
    std::string const start(formStart);
    // The column is that of the first character that does not fit: with a single * at column 53,
    // the complaint names column 54. The number with twenty nines is refused rather than wrapped,
    // as it exceeds even 64 bits.
    struct Case {
        std::string text;
        std::string message;
    } const cases[] = {
        {start + "'ID': 1})", "NonTransparentCommand has no such attribute: ID"},
        {start + "'': 1})", "NonTransparentCommand has no such attribute: "},
        {start, "premature end of value type NonTransparentCommand"},
        {start + "'id': 1 ", "premature end of value type NonTransparentCommand"},
        {start + "'id': 1, })", "expected a quoted string at column 66"},
        {start + "'id': x})", "attribute id: expected a digit at column 63"},
        {start + "'id': 99999999999999999999})", "attribute id: number at column 63 is out of range"},
        {start + "'id' 1})", "expected \":\" at column 62"},
        {start + "'id': 1 'delay': 2})", "expected \",\" at column 65"},
        {start + "'id': 1}", "expected \")\" at column 65 (end of text)"},
        {form + "x", "junk at column 107 deserializing " + form + "x"},
        {form + "  x", "junk at column 109 deserializing " + form + "  x"},
        {"Value('Hardware::PcieSwitch::NonTransparentCommand', * {})", "expected \"**\" at column 54"},
        {"Value('Hardware::PcieSwitch::NonTransparentCommanD', ** {})", "expected \"'Hardware::PcieSwitch::"
                                                                       "NonTransparentCommand'\" at column 49"},
        {"", "expected \"Value\" at column 0 (end of text)"},
    };
    // The junk rows expect column 107, and 109 after two skipped blanks, so they hold only for a
    // text of this length.
    ASSERT_EQ(form.size(), 107u);
    for (auto const& c : cases) EXPECT_EQ(rangeMessage([&] { parse(c.text); }), c.message) << c.text;
    EXPECT_EQ(rangeMessage([] { Kiv::strepToValue<NonTransparentCommand>(String8()); }),
              "expected \"Value\" at column 0 (end of text)");
}

TEST(NonTransparentCommandTest, EveryCutOfTheTextFormIsRefused) {
    // Cut both ways: a shorter text, and the whole text with an earlier end.
    String8 const form = valueToStrep(NonTransparentCommand(11, 22, 33, 44));
    for (std::uint32_t cut = 0; cut < form.length(); ++cut) {
        EXPECT_THROW(Kiv::strepToValue<NonTransparentCommand>(form.substr(0, cut)), Kiv::RangeException) << cut;
        // Here the rest of the text is still in memory behind the end. A parser that looked past
        // its end would succeed, which the shortened copy above could not reveal.
        It it(form);
        It const end(form, static_cast<std::int32_t>(cut));
        EXPECT_THROW(NonTransparentCommand(it, end), Kiv::RangeException) << cut;
        // Even when it fails, the parser must not move the caller's iterator beyond the end.
        EXPECT_LE(it.position(), static_cast<std::int32_t>(cut));
    }
}

TEST(NonTransparentCommandTest, ParserLeavesTheIteratorAfterTheValueAndItsBlanks) {
    String8 const text = valueToStrep(NonTransparentCommand(1, 2, 3, 4)) + "  ,next";
    It it(text);
    It const end(text, static_cast<std::int32_t>(text.length()));
    EXPECT_EQ(NonTransparentCommand(it, end), NonTransparentCommand(1, 2, 3, 4));
    // The value takes 107 characters and the two blanks after it are consumed too, which leaves
    // the iterator on the comma. Whatever follows is left to the caller.
    EXPECT_EQ(it.position(), 109);
    EXPECT_EQ(*it, ',');
}

TEST(NonTransparentCommandTest, EqualityComparesAllFourFields) {
    NonTransparentCommand const base(1, 2, 3, 4);
    // Each command differs from the base in one field only, so a comparison that left out a field
    // would fail on its row.
    NonTransparentCommand const others[] = {{9, 2, 3, 4}, {1, 9, 3, 4}, {1, 2, 9, 4}, {1, 2, 3, 9}};
    for (auto const& o : others) {
        EXPECT_FALSE(base == o);
        EXPECT_TRUE(base != o);
    }
    EXPECT_TRUE(base == NonTransparentCommand(1, 2, 3, 4));
    EXPECT_FALSE(base != NonTransparentCommand(1, 2, 3, 4));
    EXPECT_EQ(NonTransparentCommand(), NonTransparentCommand(0, 0, 0, 0));
}

// An attribute-log output and input that record the u32 words they carry.
class WordOut : public Kiv::PtrInterface {
public:
    std::vector<std::uint32_t> words;
};

// Returns the same Ptr by reference so that writes can be chained; the test compares addresses to
// check that the command's operator does so too.
Kiv::Ptr<WordOut> const& operator<<(Kiv::Ptr<WordOut> const& out, unsigned int v) {
    out->words.push_back(v);
    return out;
}

struct WordIn {
    std::vector<std::uint32_t> words;
    std::size_t next = 0;
    // at() throws when the words run out, so reading too many fails the test instead of reading
    // past the vector.
    std::uint32_t nextU32() { return words.at(next++); }
};

// An empty second argument for the constructor that reads words; it carries no data.
struct Bogon {};

TEST(NonTransparentCommandTest, AttributeLogFormIsFourU32InFieldOrder) {
    NonTransparentCommand const c(1, 2, largest, 4);
    Kiv::Ptr<WordOut> out = Kiv::newPtr<WordOut>();
    EXPECT_EQ(&(out << c << c), &out);
    EXPECT_EQ(out->words, (std::vector<std::uint32_t>{1, 2, largest, 4, 1, 2, largest, 4}));

    // The input holds eight words, two commands in a row. Reading one must use exactly four and
    // leave the second untouched.
    WordIn in{out->words};
    EXPECT_EQ(NonTransparentCommand(&in, Bogon()), c);
    EXPECT_EQ(in.next, 4u);
}

}  // namespace
