// Counts the global allocations of the test program (every operator new that
// is not over-aligned), so that tests can pin down the operations that must
// allocate nothing:
//
//   long before = TestAllocations::count();
//   map[key];
//   EXPECT_EQ(TestAllocations::count(), before);
#pragma once

namespace TestAllocations {

long count() noexcept;

}  // namespace TestAllocations
