// Test hook: counts the calls of the global operator new in this test program.
#pragma once

namespace Kiv::Testing {

// Allocations through the global operator new (and new[]) so far.
long globalNewCount() noexcept;

}  // namespace Kiv::Testing
