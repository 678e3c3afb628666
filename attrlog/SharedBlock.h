// A state machine shares one block of the framework's counted allocation with
// its adapter and its deferred-output record:
//
//   [block header][part header][adapter][part header][record][state machine]
//
// the state machine last, so that a class derived from it only makes the
// block longer. The parts go in any order: the state machine's destructor
// lets the adapter go, a notification's snapshot may hold the adapter past
// its state machine, and the demultiplexer drops the record when it is
// drained. The last part to go frees the block; a part gone before is
// poisoned for the address sanitizer meanwhile. A part made while its place
// is taken (a second adapter or record of the same state machine) gets a
// block of its own, its part header saying so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sanitizer/asan_interface.h>  // poisoning; no-ops without the sanitizer

#include "Kiv/Ptr.h"

namespace Hardware::PcieSwitch::shared_block {

inline constexpr std::size_t headerSize = alignof(std::max_align_t);

struct BlockHeader {
    std::size_t size;  // the whole block's
    std::uint8_t live;
    bool taken;  // by the state machine made in it, which cleared lastMade then
};
// In front of a part: its block, or null for a part made apart.
struct PartHeader {
    BlockHeader* block;
};
static_assert(sizeof(BlockHeader) <= headerSize && sizeof(PartHeader) <= headerSize);

inline constexpr std::uint8_t stateMachineLive = 1;
inline constexpr std::uint8_t adapterLive = 2;
inline constexpr std::uint8_t recordLive = 4;

constexpr std::size_t slotOf(std::size_t size) { return (size + headerSize - 1) / headerSize * headerSize; }

inline PartHeader& partHeader(void* part) noexcept {
    return *reinterpret_cast<PartHeader*>(static_cast<char*>(part) - headerSize);
}

// Frees the block once its last part is gone.
inline void partGone(BlockHeader* block, std::uint8_t part, void* at, std::size_t size) noexcept {
    block->live = static_cast<std::uint8_t>(block->live & ~part);
    if (block->live == 0) {
        std::size_t const total = block->size;
        ASAN_UNPOISON_MEMORY_REGION(block, total);
        Kiv::VFPtrInterface::operator delete(block, total);
    } else {
        ASAN_POISON_MEMORY_REGION(at, size);
    }
}

// The sized operators of a part class (the adapter, the record), which
// declares them as its own: made apart with operator new, in its place with
// the placement form.
inline void* partNew(std::size_t size) {
    void* const block = Kiv::VFPtrInterface::operator new(headerSize + size);
    void* const part = static_cast<char*>(block) + headerSize;
    partHeader(part).block = nullptr;
    return part;
}
inline void partDelete(void* p, std::size_t size, std::uint8_t bit) noexcept {
    if (!p) return;
    if (BlockHeader* const block = partHeader(p).block) {
        partGone(block, bit, p, size);
    } else {
        Kiv::VFPtrInterface::operator delete(static_cast<char*>(p) - headerSize, headerSize + size);
    }
}
#define KORRIN_SHARED_BLOCK_PART(bit)                                                            \
    static void* operator new(std::size_t size) { return ::Hardware::PcieSwitch::shared_block::partNew(size); } \
    static void* operator new(std::size_t, void* place) noexcept { return place; }              \
    /* A constructor that throws in its place leaves the place free. */                         \
    static void operator delete(void*, void*) noexcept {}                                        \
    static void operator delete(void* p, std::size_t size) noexcept {                            \
        ::Hardware::PcieSwitch::shared_block::partDelete(p, size, (bit));                        \
    }

// The block the state machines' operator new made last in this thread, until
// the state machine built in it takes it (Layout::blockTaken).
inline thread_local BlockHeader* lastMade = nullptr;

// The layout of a state machine's block, from the sizes of its two parts.
template <std::size_t adapterSize, std::size_t recordSize>
struct Layout {
    static constexpr std::size_t adapterAt = 2 * headerSize;
    static constexpr std::size_t recordAt = adapterAt + slotOf(adapterSize) + headerSize;
    static constexpr std::size_t stateMachineAt = recordAt + slotOf(recordSize);

    static void* stateMachineNew(std::size_t size) {
        void* const raw = Kiv::VFPtrInterface::operator new(stateMachineAt + size);
        auto* const block = static_cast<BlockHeader*>(raw);
        *block = {stateMachineAt + size, stateMachineLive, false};
        char* const base = static_cast<char*>(raw);
        partHeader(base + adapterAt).block = block;
        partHeader(base + recordAt).block = block;
        lastMade = block;
        return base + stateMachineAt;
    }
    // The block of the state machine at sa, taken in its constructor: only
    // one that operator new placed at the start of its object has one. One
    // behind another base of a larger object, or made otherwise, has none
    // and makes its parts apart.
    static BlockHeader* blockTaken(void const* sa) noexcept {
        BlockHeader* const block = lastMade;
        lastMade = nullptr;
        if (!block || reinterpret_cast<char const*>(block) + stateMachineAt != static_cast<char const*>(sa)) return nullptr;
        block->taken = true;
        return block;
    }
    // p is what operator new returned, wherever the state machine lies in it.
    static void stateMachineDelete(void* p, std::size_t size) noexcept {
        if (!p) return;
        auto* const block = reinterpret_cast<BlockHeader*>(static_cast<char*>(p) - stateMachineAt);
        // Its construction failed before it took the block: the thread's
        // pointer to it goes too. A taken block spares the thread-local read.
        if (!block->taken && lastMade == block) lastMade = nullptr;
        partGone(block, stateMachineLive, p, size);
    }
    // The free place of a part (adapterAt or recordAt, its bit) in the block,
    // or null when one is there or there is no block.
    // A place whose part went before is used again, unpoisoned.
    static void* placeOf(BlockHeader* block, std::size_t at, std::uint8_t bit) noexcept {
        if (!block || (block->live & bit)) return nullptr;
        char* const place = reinterpret_cast<char*>(block) + at;
        ASAN_UNPOISON_MEMORY_REGION(place, slotOf(at == adapterAt ? adapterSize : recordSize));
        return place;
    }
    static void madeIn(BlockHeader* block, std::uint8_t bit) noexcept { block->live |= bit; }
};

}  // namespace Hardware::PcieSwitch::shared_block
