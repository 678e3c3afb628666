/*
 * Checks how the three switch enums turn into text and back: plain name, quoted form, stream
 * output, and conversion from a number or a name. One template runs the same round trip over each
 * enum's value table; the other tests cover numbers without a name, refused input and two values
 * read from one text. Refusals are compared as strings, through a helper that returns the range
 * exception's message.
 */
#include "model/PcieSwitchEnums.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Hardware::PcieSwitch;
using Kiv::String8;

// Another exception type is not caught here and fails the calling test. The marker text differs
// from the expected messages, so a missing refusal shows as a string mismatch.
template <class F>
std::string rangeMessage(F&& f) {
    try {
        f();
    } catch (Kiv::RangeException const& e) {
        return e.message().charPtr();
    }
    return "<no exception>";
}

template <class E>
struct Named {
    E value;
    char const* name;
};

// Every defined value: its name, quoted form, stream output, both conversions
// and the read-back of its text form.
template <class E, class Instance>
void expectDefinedValues(std::vector<Named<E>> const& values, Instance instance) {
    // The index doubles as the expected number, so a table must list its values from 0 upwards
    // without gaps: plxOnLinecard at index 2 must equal 2.
    for (unsigned n = 0; n < values.size(); ++n) {
        auto const& v = values[n];
        SCOPED_TRACE(v.name);
        EXPECT_EQ(static_cast<int>(v.value), static_cast<int>(n));
        EXPECT_EQ(stringValue(v.value), v.name);
        EXPECT_EQ(valueToStrep(v.value), "'" + String8(v.name) + "'");
        std::ostringstream os;
        os << v.value;
        EXPECT_EQ(os.str(), v.name);
        // The argument type, unsigned here and String8 below, selects the numeric or the name
        // conversion.
        EXPECT_EQ(instance(n), v.value);
        EXPECT_EQ(instance(String8(v.name)), v.value);
        EXPECT_EQ(Kiv::strepToValue<E>(valueToStrep(v.value)), v.value);
    }
}

TEST(PcieSwitchEnumsTest, DefinedValuesHaveTheirNamesAndReadBack) {
    expectDefinedValues<PcieSwitchFamily>({{plx8600, "plx8600"}, {plx8700, "plx8700"}},
                                          [](auto n) { return PcieSwitchFamilyInstance(n); });
    expectDefinedValues<PcieSwitchModel>({{plx8604, "plx8604"}, {plx8608, "plx8608"}},
                                         [](auto n) { return PcieSwitchModelInstance(n); });
    expectDefinedValues<PcieSwitchLocation>({{plxOnUnknown, "plxOnUnknown"},
                                             {plxOnSupervisor, "plxOnSupervisor"},
                                             {plxOnLinecard, "plxOnLinecard"},
                                             {plxOnFabriccard, "plxOnFabriccard"}},
                                            [](auto n) { return PcieSwitchLocationInstance(n); });
}

// A cast keeps a number that has no name, and the text puts it in parentheses after the enum name.
// INT_MIN would show as 2147483648 if it were printed unsigned.
TEST(PcieSwitchEnumsTest, UndefinedNumbersAreHeldAndNamedBySignedNumber) {
    static_assert(sizeof(PcieSwitchLocation) == 4);
    EXPECT_EQ(stringValue(PcieSwitchLocation(9)), "PcieSwitchLocation(9)");
    EXPECT_EQ(stringValue(PcieSwitchLocation(-1)), "PcieSwitchLocation(-1)");
    EXPECT_EQ(stringValue(PcieSwitchLocation(INT_MIN)), "PcieSwitchLocation(-2147483648)");
    EXPECT_EQ(stringValue(PcieSwitchFamily(7)), "PcieSwitchFamily(7)");
    EXPECT_EQ(valueToStrep(PcieSwitchModel(5)), "'PcieSwitchModel(5)'");
    std::ostringstream os;
    os << PcieSwitchModel(INT_MAX);
    EXPECT_EQ(os.str(), "PcieSwitchModel(2147483647)");
}

// Unlike a cast, the conversions refuse the first number past the last name, such as 4 for the
// four locations, and 0xFFFFFFFF, the bit pattern of -1. Names must match exactly in case, length
// and spacing.
TEST(PcieSwitchEnumsTest, ConversionsRefuseWithTheBareEnumName) {
    EXPECT_EQ(rangeMessage([] { PcieSwitchLocationInstance(4u); }), "PcieSwitchLocation");
    EXPECT_EQ(rangeMessage([] { PcieSwitchLocationInstance(0xFFFFFFFFu); }), "PcieSwitchLocation");
    EXPECT_EQ(rangeMessage([] { PcieSwitchFamilyInstance(2u); }), "PcieSwitchFamily");
    EXPECT_EQ(rangeMessage([] { PcieSwitchModelInstance(2u); }), "PcieSwitchModel");
    EXPECT_EQ(rangeMessage([] { PcieSwitchFamilyInstance(String8("PLX8600")); }), "PcieSwitchFamily");
    EXPECT_EQ(rangeMessage([] { PcieSwitchFamilyInstance(String8("plx8600 ")); }), "PcieSwitchFamily");
    EXPECT_EQ(rangeMessage([] { PcieSwitchModelInstance(String8()); }), "PcieSwitchModel");
    // A name of another enum is no name of this one.
    EXPECT_EQ(rangeMessage([] { PcieSwitchLocationInstance(String8("plx8600")); }), "PcieSwitchLocation");
}

// Quoting errors report a column, unknown names just the enum name. 'plx8604' with its quotes
// fills columns 0 to 8, so surplus text starts at column 9. 'PcieSwitchModel(1)' is refused
// although 1 is plx8608: the numbered form cannot be read back.
TEST(PcieSwitchEnumsTest, WholeTextRefusals) {
    struct Case {
        char const* text;
        std::string message;
    } const cases[] = {
        {"'plx8604'x", "junk at column 9 deserializing 'plx8604'x"},
        {"'plx8604' ", "junk at column 9 deserializing 'plx8604' "},
        {"'plx8609'", "PcieSwitchModel"},
        {"'PcieSwitchModel(1)'", "PcieSwitchModel"},
        {"plx8604", "expected a quoted string at column 0"},
        {" 'plx8604'", "expected a quoted string at column 0"},
        {"'plx8604", "unterminated string from column 0"},
        {"", "expected a quoted string at column 0"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(rangeMessage([&] { Kiv::strepToValue<PcieSwitchModel>(String8(c.text)); }), c.message) << c.text;
    }
    EXPECT_EQ(rangeMessage([] { Kiv::strepToValue<PcieSwitchModel>(String8()); }),
              "expected a quoted string at column 0");
}

// The location has 13 letters plus two quotes, so reading it moves the iterator from 0 to 15, onto
// the comma. The caller must step over the separator before reading the next value.
TEST(PcieSwitchEnumsTest, SequenceReaderLeavesTheIteratorAfterTheQuotes) {
    String8 text("'plxOnLinecard','plx8700'");
    String8::IteratorConst it(text);
    String8::IteratorConst const end(text, static_cast<std::int32_t>(text.length()));
    // The null pointer serves to select the enum type to read.
    EXPECT_EQ(sequenceToValue(it, end, static_cast<PcieSwitchLocation*>(nullptr)), plxOnLinecard);
    EXPECT_EQ(it.position(), 15);
    ++it;
    EXPECT_EQ(sequenceToValue(it, end, static_cast<PcieSwitchFamily*>(nullptr)), plx8700);
    EXPECT_TRUE(Kiv::atEnd(it, end));
}

}  // namespace
