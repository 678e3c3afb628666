// The benchmark programs' global operator new, counting what it hands out:
// calls, the bytes asked for, and the bytes the allocator really takes for
// them (the usable size of each block plus the allocator's size word, the
// per-block overhead of glibc's malloc). Plain counters: every benchmark
// allocates from its main thread only. Counting calls costs an add; the
// byte counts cost a look at each block, so a program that reports them
// turns them on (countBytesIs) before its benchmarks run.
#pragma once

namespace Bench {

struct Allocations {
    long calls = 0;
    long requestedBytes = 0;  // held now
    long blockBytes = 0;      // held now, allocator overhead included
    long peakRequestedBytes = 0;
    long peakBlockBytes = 0;
};

// The running totals; benchmarks take differences, and may reset the peaks.
Allocations& allocations() noexcept;

// Counts bytes from now on; blocks already held stay uncounted.
void countBytesIs(bool v) noexcept;

// Starts a new peak at what is held now.
void resetAllocationPeaks() noexcept;

}  // namespace Bench
