// Test hook: counts the calls of the global operator new in this test program.
#pragma once

namespace Kiv::Testing {

// Allocations through the global operator new (and new[]) so far.
long globalNewCount() noexcept;

// The allocation after the next n throws std::bad_alloc, once; a negative n
// lets every allocation succeed again.
void globalNewFailsAfter(long n) noexcept;

}  // namespace Kiv::Testing
