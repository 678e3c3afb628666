// __assert_fail, glibc's handler of a failed assertion, through which the
// framework's headers stop the process on a broken internal invariant with
// the exact expression, file, line and function they name:
//
//   if (!(pos >= 0 && pos < Bits)) __assert_fail("pos>=0 && pos<bits", "/usr/include/Kiv/BitSet", 37, "");
//
// Declared here because <assert.h> leaves it out under NDEBUG, and these
// checks hold in every build. The GNU attribute, not [[noreturn]]: clang
// refuses the standard one on a redeclaration of <assert.h>'s.
#pragma once

extern "C" void __assert_fail(char const* assertion, char const* file, unsigned int line,
                              char const* function) noexcept __attribute__((__noreturn__));
