// Replaces the global allocation operators of this test program to count them.
#include "tests/support/CountingNew.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> newCalls{0};
std::atomic<long> failureIn{-1};

void* allocate(std::size_t size) {
    newCalls.fetch_add(1, std::memory_order_relaxed);
    if (failureIn.load(std::memory_order_relaxed) >= 0 && failureIn.fetch_sub(1, std::memory_order_relaxed) == 0) {
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

long Kiv::Testing::globalNewCount() noexcept { return newCalls.load(std::memory_order_relaxed); }

void Kiv::Testing::globalNewFailsAfter(long n) noexcept { failureIn.store(n, std::memory_order_relaxed); }

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The non-throwing forms too, so that every form of delete here frees what
// its new got (a fuzz program's libFuzzer allocates with them).
void* operator new(std::size_t size, std::nothrow_t const&) noexcept {
    try {
        return allocate(size);
    } catch (std::bad_alloc const&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::nothrow_t const& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, std::nothrow_t const&) noexcept { std::free(p); }
void operator delete[](void* p, std::nothrow_t const&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
