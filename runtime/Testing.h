// Test hooks of the runtime stand-in. Not part of the interface the library
// uses: only tests, benchmarks and the demo include this.
#pragma once

namespace Kiv::Testing {

// Counted objects allocated through VFPtrInterface::operator new and not yet freed.
long liveObjectCount() noexcept;

}  // namespace Kiv::Testing
