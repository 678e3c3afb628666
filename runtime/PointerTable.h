// Kiv::PointerTable<K, V>: the runtime's open-addressed table from an object's
// address to a small value, for tables the initial sync of a large tree
// consults once or more per entity. One array of slots probed linearly, at
// most half full; erasing shifts the following run back, so no slot is ever
// a tombstone. Growing may throw std::bad_alloc, leaving the table as it was.
//
//   Kiv::PointerTable<StreamAdapter, Entry*> t;
//   t.insert(sa, e);          // sa not in the table yet
//   if (Entry** e = t.find(sa)) ...
//   t.erase(sa);              // false: not there
//   t.erase(sa, e);           // only where sa holds e
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Kiv {

template <class K, class V>
class PointerTable {
public:
    std::size_t size() const noexcept { return size_; }

    V* find(K const* key) const noexcept {
        if (size_ == 0) return nullptr;
        for (std::size_t i = home(key);; i = (i + 1) & mask_) {
            if (slots_[i].key == key) return &slots_[i].value;
            if (!slots_[i].key) return nullptr;
        }
    }

    // key must not be in the table.
    V& insert(K const* key, V value) {
        if ((size_ + 1) * 2 > capacity()) grow();
        std::size_t i = home(key);
        while (slots_[i].key) i = (i + 1) & mask_;
        slots_[i].key = key;
        slots_[i].value = value;
        ++size_;
        return slots_[i].value;
    }

    bool erase(K const* key) noexcept {
        std::size_t const i = slotOf(key);
        if (i == npos) return false;
        eraseAt(i);
        return true;
    }

    // Erases key only where it holds value; whether it did.
    bool erase(K const* key, V const& value) noexcept {
        std::size_t const i = slotOf(key);
        if (i == npos || !(slots_[i].value == value)) return false;
        eraseAt(i);
        return true;
    }

    // Gives back the array of an empty table (it starts small again).
    void release() noexcept {
        if (size_ != 0) return;
        slots_.reset();
        mask_ = 0;
        log2_ = 0;
    }

private:
    struct Slot {
        K const* key = nullptr;
        V value{};
    };

    static constexpr std::size_t npos = ~std::size_t{0};

    std::size_t slotOf(K const* key) const noexcept {
        if (size_ == 0) return npos;
        for (std::size_t i = home(key);; i = (i + 1) & mask_) {
            if (slots_[i].key == key) return i;
            if (!slots_[i].key) return npos;
        }
    }

    void eraseAt(std::size_t i) noexcept {
        // Moves back each later slot of the run whose home does not lie in (i, j].
        for (std::size_t j = (i + 1) & mask_; slots_[j].key; j = (j + 1) & mask_) {
            std::size_t const h = home(slots_[j].key);
            if (((j - h) & mask_) >= ((j - i) & mask_)) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i] = Slot{};
        --size_;
    }

    std::size_t capacity() const noexcept { return slots_ ? mask_ + 1 : 0; }

    // Fibonacci hashing of the address: the low bits of an object's address
    // are mostly alignment, the product's high bits are not.
    std::size_t home(K const* key) const noexcept {
        std::uint64_t const h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h >> (64 - log2_)) & mask_;
    }

    void grow() {
        unsigned const log2 = slots_ ? log2_ + 1 : 4;
        std::size_t const oldCapacity = capacity();
        std::unique_ptr<Slot[]> old(new Slot[std::size_t{1} << log2]);
        old.swap(slots_);
        log2_ = log2;
        mask_ = (std::size_t{1} << log2) - 1;
        for (std::size_t s = 0; s < oldCapacity; ++s) {
            if (!old[s].key) continue;
            std::size_t i = home(old[s].key);
            while (slots_[i].key) i = (i + 1) & mask_;
            slots_[i] = old[s];
        }
    }

    std::unique_ptr<Slot[]> slots_;
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
    unsigned log2_ = 0;
};

}  // namespace Kiv
