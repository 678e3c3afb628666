#include "bench/support/Allocations.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace {

Bench::Allocations totals;
bool countBytes = false;

// A block allocated before counting began is taken back all the same when it
// goes: benchmarks read differences within one run, not the totals.

// glibc keeps one size word before each block; the usable size is what
// follows it up to the next block.
long blockSize(void* p) noexcept { return static_cast<long>(malloc_usable_size(p) + sizeof(std::size_t)); }

void* allocate(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    ++totals.calls;
    if (!countBytes) return p;
    totals.requestedBytes += static_cast<long>(size);
    totals.blockBytes += blockSize(p);
    if (totals.requestedBytes > totals.peakRequestedBytes) totals.peakRequestedBytes = totals.requestedBytes;
    if (totals.blockBytes > totals.peakBlockBytes) totals.peakBlockBytes = totals.blockBytes;
    return p;
}

void release(void* p, long size) noexcept {
    if (!p) return;
    if (countBytes) {
        totals.requestedBytes -= size;
        totals.blockBytes -= blockSize(p);
    }
    std::free(p);
}

// The unsized forms cannot tell the requested size: they count it from the
// usable size, which the allocator rounds up; the library and the standard
// containers use the sized forms.
long unsizedSize(void* p) noexcept { return p && countBytes ? static_cast<long>(malloc_usable_size(p)) : 0; }

}  // namespace

Bench::Allocations& Bench::allocations() noexcept { return totals; }

void Bench::countBytesIs(bool v) noexcept { countBytes = v; }

void Bench::resetAllocationPeaks() noexcept {
    totals.peakRequestedBytes = totals.requestedBytes;
    totals.peakBlockBytes = totals.blockBytes;
}

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p, unsizedSize(p)); }
void operator delete[](void* p) noexcept { release(p, unsizedSize(p)); }
void operator delete(void* p, std::size_t size) noexcept { release(p, static_cast<long>(size)); }
void operator delete[](void* p, std::size_t size) noexcept { release(p, static_cast<long>(size)); }
