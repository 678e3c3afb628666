#include "Kiv/HashMapGeneric.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

#include "runtime/Testing.h"

namespace Kiv {

namespace {

using Bucket = Ptr<PtrInterface>;

// The largest array whose size in bytes the platform can express, at most 2^30.
constexpr std::uint32_t maxBucketCount = static_cast<std::uint32_t>(
    std::bit_floor(std::min<std::size_t>(std::size_t(1) << 30, std::numeric_limits<std::size_t>::max() / sizeof(Bucket))));

bool growthEnabled = true;

// The member's link, read at its position. Ptr<T> holds one T*, and T's
// PtrInterface base is at offset 0, so the bytes are the next member's address.
PtrInterface* linkOf(PtrInterface const* m, int linkPosition) noexcept {
    PtrInterface* next;
    std::memcpy(&next, reinterpret_cast<char const*>(m) + linkPosition, sizeof next);
    return next;
}

// count buckets, at most maxBucketCount; null when the array cannot be had.
// The plain operator new, caught, rather than the nothrow one: a program that
// replaces operator new and delete gets both halves of every pair from its own.
Bucket* newBuckets(std::uint32_t count) noexcept {
    Bucket* buckets;
    try {
        buckets = static_cast<Bucket*>(::operator new(count * sizeof(Bucket)));
    } catch (std::bad_alloc const&) {
        return nullptr;
    }
    for (std::uint32_t i = 0; i < count; ++i) new (buckets + i) Bucket();
    return buckets;
}

}  // namespace

HashMapGeneric::HashMapGeneric(unsigned count)
    : bucketCount_(std::bit_ceil(count < 1 ? 1u : count > maxBucketCount ? maxBucketCount : count)),
      buckets_(newBuckets(bucketCount_)) {
    if (!buckets_) throw std::bad_alloc();
}

// The map's destructor has emptied and freed the array; this frees what a
// failed construction or an early teardown left.
HashMapGeneric::~HashMapGeneric() { ::operator delete(buckets_); }

void HashMapGeneric::maybeGrowG(HashMapVTableGeneric* table, int linkPosition, int) {
    // At most one member per bucket on average. Growth that cannot get its
    // array leaves the chains longer, never the insertion undone.
    if (!growthEnabled || count_ <= bucketCount_ || bucketCount_ >= maxBucketCount) return;
    std::uint32_t target = count_ > maxBucketCount ? maxBucketCount : std::bit_ceil(count_);
    relinkTo(table, linkPosition, target);
}

// Members are taken in map order, and their new bucket indices ascend along
// it, so each new chain is a run of consecutive members: only the links at
// the ends of runs change.
bool HashMapGeneric::relinkTo(HashMapVTableGeneric* table, int linkPosition, std::uint32_t count) {
    if (count == bucketCount_) return true;
    Bucket* fresh = newBuckets(count);
    if (!fresh) return false;
    Bucket* old = buckets_;
    std::uint32_t oldCount = bucketCount_;
    buckets_ = fresh;
    bucketCount_ = count;
    PtrInterface* previous = nullptr;
    std::uint32_t previousIndex = 0;
    for (std::uint32_t i = 0; i < oldCount; ++i) {
        Bucket chain = std::move(old[i]);  // keeps the head alive until relinked
        bool chainHead = true;
        for (PtrInterface* m = chain.ptr(); m;) {
            std::uint32_t index = bucketIndex(table->hash(m));
            PtrInterface* next = linkOf(m, linkPosition);
            if (previous && index == previousIndex) {
                if (chainHead) table->setNext(previous, m);
            } else {
                fresh[index].ptrAssign(m);
                if (!chainHead) table->setNext(previous, nullptr);
            }
            previous = m;
            previousIndex = index;
            chainHead = false;
            m = next;
        }
    }
    ::operator delete(old);
    ++version_;
    return true;
}

// An empty map goes back to one bucket, so that a map that once was large
// does not make every later walk scan its empty buckets. The slots stay
// allocated (all null) until the next growth replaces them.
void HashMapGeneric::emptied() noexcept { bucketCount_ = 1; }

bool HashMapGeneric::deleteMemberG(HashMapVTableGeneric* table, int linkPosition, int, unsigned rh,
                                   Ptr<PtrInterface> const& member) {
    PtrInterface* target = member.ptr();
    if (!target) return false;
    std::uint32_t i = bucketIndex(rh);
    PtrInterface* previous = nullptr;
    PtrInterface* m = buckets_[i].ptr();
    while (m && m != target) {
        previous = m;
        m = linkOf(m, linkPosition);
    }
    if (!m) return false;
    // The caller's pointer keeps the member alive, and the next member stays
    // held by the new link before the removed member lets go of it.
    PtrInterface* next = linkOf(target, linkPosition);
    if (previous) {
        table->setNext(previous, next);
    } else {
        buckets_[i].ptrAssign(next);
    }
    table->setNext(target, nullptr);
    --count_;
    ++version_;
    if (count_ == 0) emptied();
    return true;
}

void HashMapGeneric::emptyAllBucketsG(HashMapVTableGeneric* table, int linkPosition, int) {
    // Past the last member the buckets are empty: an emptied map (the usual
    // one at its owner's end) walks none of them.
    for (std::uint32_t i = 0; count_ != 0 && i < bucketCount_; ++i) {
        while (buckets_[i]) {
            // Unlink the head first, then release it: its destructor finds the
            // map consistent and its own link null, so nothing recurses.
            Bucket m = std::move(buckets_[i]);
            if (PtrInterface* next = linkOf(m.ptr(), linkPosition)) {
                buckets_[i].ptrAssign(next);
                table->setNext(m.ptr(), nullptr);
            }
            --count_;
            ++version_;
            m = nullptr;
        }
    }
    emptied();
}

PtrInterface* HashMapGeneric::findNextG(HashMapVTableGeneric* table, int linkPosition, int,
                                        PtrInterface const* start, int* bucket, void const* key) const {
    int index = -1;
    PtrInterface* m = nullptr;
    if (start) {
        unsigned rh = table->hash(start);
        index = static_cast<int>(bucketIndex(rh));
        for (m = buckets_[index].ptr(); m; m = linkOf(m, linkPosition)) {
            unsigned mrh = table->hash(m);
            if (rh < mrh || (rh == mrh && table->keyLessThan(key, m))) break;
        }
    }
    if (!m) m = findNextBucketG(&index);
    if (bucket) *bucket = m ? index : -1;
    return m;
}

PtrInterface* HashMapGeneric::findNextBucketG(int* bucket) const {
    std::uint32_t from = *bucket < 0 ? 0 : static_cast<std::uint32_t>(*bucket) + 1;
    for (std::uint32_t i = from; i < bucketCount_; ++i) {
        if (PtrInterface* head = buckets_[i].ptr()) {
            *bucket = static_cast<int>(i);
            return head;
        }
    }
    *bucket = -1;
    return nullptr;
}

namespace Testing {

void hashMapGrowthIs(bool enabled) noexcept { growthEnabled = enabled; }

bool hashMapBucketCountIs(HashMapGeneric& map, HashMapVTableGeneric* table, int linkPosition,
                          std::uint32_t count) {
    if (!std::has_single_bit(count) || count > maxBucketCount) return false;
    return map.relinkTo(table, linkPosition, count);
}

}  // namespace Testing

}  // namespace Kiv
