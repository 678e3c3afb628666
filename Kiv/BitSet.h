// Kiv::BitSet<Bits, Word>: a fixed set of Bits flags in one Word. Setting or
// resetting a position outside 0 to Bits-1 is a broken invariant of the
// caller and stops the process with the fatal assertion "pos>=0 && pos<bits".
//
//   Kiv::BitSet<29, unsigned int> s;
//   s.set(3);        // s.value() == 0x8
//   s.reset(3);
#pragma once

#include <climits>

#include "Kiv/FatalAssert.h"

namespace Kiv {

template <int Bits, class Word = unsigned int>
class BitSet {
    static_assert(Bits > 0 && Bits <= static_cast<int>(sizeof(Word) * CHAR_BIT), "the bits must fit in one word");

public:
    constexpr BitSet() noexcept = default;

    void set(int pos) noexcept {
        if (!(pos >= 0 && pos < Bits)) __assert_fail("pos>=0 && pos<bits", "/usr/include/Kiv/BitSet", 37, "");
        word_ |= Word(1) << pos;
    }
    void reset(int pos) noexcept {
        if (!(pos >= 0 && pos < Bits)) __assert_fail("pos>=0 && pos<bits", "/usr/include/Kiv/BitSet", 43, "");
        word_ &= ~(Word(1) << pos);
    }
    constexpr Word value() const noexcept { return word_; }

private:
    Word word_ = 0;
};

}  // namespace Kiv
