/*
 * Checks a set of 29 bits held in an unsigned int: setting and resetting touch one bit, and the
 * positions just outside, -1 and 29, end the program with an assertion message.
 */
#include "Kiv/BitSet.h"

#include <gtest/gtest.h>

namespace {

using Bits29 = Kiv::BitSet<29, unsigned int>;

TEST(BitSetTest, SetAndResetChangeOnlyTheirBit) {
    Bits29 s;
    EXPECT_EQ(s.value(), 0u);
    s.set(0);
    s.set(28);
    // Setting a bit twice leaves it set; the value is 2^28 + 1.
    s.set(28);
    EXPECT_EQ(s.value(), 0x10000001u);
    s.reset(0);
    // Bit 5 was not set, and resetting it changes nothing.
    s.reset(5);
    EXPECT_EQ(s.value(), 0x10000000u);
}

TEST(BitSetDeathTest, PositionsOutsideTheSetAreFatal) {
    struct Case {
        int pos;
        bool set;
        char const* message;
    } const cases[] = {
        {-1, true, "/usr/include/Kiv/BitSet:37: .*Assertion `pos>=0 && pos<bits' failed"},
        {29, true, "/usr/include/Kiv/BitSet:37: .*Assertion `pos>=0 && pos<bits' failed"},
        {-1, false, "/usr/include/Kiv/BitSet:43: .*Assertion `pos>=0 && pos<bits' failed"},
        {29, false, "/usr/include/Kiv/BitSet:43: .*Assertion `pos>=0 && pos<bits' failed"},
    };
    for (auto const& c : cases) {
        // A fresh set for each case, used inside the death test's child process.
        Bits29 s;
        EXPECT_DEATH(c.set ? s.set(c.pos) : s.reset(c.pos), c.message) << c.pos;
    }
}

}  // namespace
