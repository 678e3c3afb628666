// The non-template core of every Kiv::HashMap (Kiv/HashMap.h) and the callback
// table through which it reaches members of a class it does not know.
//
// Kiv::HashMapGeneric owns the bucket array: 2^b counted heads of chains whose
// links are the members' own fwkHmNext fields. Each chain is sorted by
// (rh, key), rh being the bit-reversed key hash, and a member lies in the
// bucket given by the top b bits of its rh, so the buckets in index order,
// each walked from its head, list the members in (rh, key) order whatever b.
// The template code inserts, looks up and steps inline; the operations named
// ...G here (growth, removal, emptying, resuming a walk) are the runtime's.
// Each takes the map's table and the link position: the byte offset of the
// member's fwkHmNext from the member's Kiv::PtrInterface base, at which the
// runtime reads links (it writes them only through the table's setNext).
//
// Growth: the runtime doubles the bucket count when the members outnumber the
// buckets, and goes back to one bucket when the map empties; every relinking
// changes the version. The bucket array is allocated with the global
// operator new; the map's destructor frees it.
#pragma once

#include <cstdint>

#include "Kiv/Ptr.h"

namespace Kiv {

class HashMapGeneric;
class HashMapVTableGeneric;

namespace Testing {
bool hashMapBucketCountIs(HashMapGeneric& map, HashMapVTableGeneric* table, int linkPosition, std::uint32_t count);
}

// Reads keys and writes links of one member class for the runtime. No data,
// no destructor slot; one stateless table per map instantiation.
class HashMapVTableGeneric {
public:
    // The member's rh.
    virtual unsigned hash(PtrInterface const* member) const = 0;
    // Whether the key that key points at equals the member's key.
    virtual bool keyEquals(void const* key, PtrInterface const* member) const = 0;
    // Whether the key lies below the member's key (rh plays no part); a null
    // key lies below every member.
    virtual bool keyLessThan(void const* key, PtrInterface const* member) const = 0;
    // Counted store of next into the member's fwkHmNext.
    virtual void setNext(PtrInterface* member, PtrInterface* next) const = 0;

protected:
    constexpr HashMapVTableGeneric() noexcept = default;
    ~HashMapVTableGeneric() = default;
};

class HashMapGeneric {
public:
    HashMapGeneric(HashMapGeneric const&) = delete;
    HashMapGeneric& operator=(HashMapGeneric const&) = delete;

    // Changes with every insertion, removal and relinking.
    std::uint32_t version() const noexcept { return version_; }
    std::uint32_t count() const noexcept { return count_; }
    std::uint32_t bucketCount() const noexcept { return bucketCount_; }

    // The top b bits of rh with 2^b buckets, 0 with one bucket. The product
    // rh * 2^b shifted right by 32 is that, with no shift by 32 for b = 0.
    std::uint32_t bucketIndex(unsigned rh) const noexcept {
        return static_cast<std::uint32_t>((std::uint64_t(rh) * bucketCount_) >> 32);
    }

    // Last step of every insertion: may relink the members into more buckets.
    void maybeGrowG(HashMapVTableGeneric* table, int linkPosition, int);

    // Unlinks the member (found by identity in the chain of rh), releasing the
    // link that held it, and clears the member's own link so that it holds no
    // member of the map any more. A member that is not in the map is left
    // alone and nothing changes: the result says whether one was removed.
    bool deleteMemberG(HashMapVTableGeneric* table, int linkPosition, int, unsigned rh,
                       Ptr<PtrInterface> const& member);

    // Unlinks and releases every member, one at a time and without recursion;
    // the map is consistent whenever a member's release runs its destructor.
    void emptyAllBucketsG(HashMapVTableGeneric* table, int linkPosition, int);

    // With no start member and no key: the first member of the map. With the
    // current member of a walk and a copy of its key: the first member that
    // lies strictly after that key, searched from the key's own bucket. Null
    // at the end. Where bucket is not null it receives the member's bucket
    // index (-1 at the end).
    PtrInterface* findNextG(HashMapVTableGeneric* table, int linkPosition, int, PtrInterface const* start,
                            int* bucket, void const* key) const;

    // The head of the first non-empty bucket above *bucket, its index stored
    // in *bucket; null and -1 at the end.
    PtrInterface* findNextBucketG(int* bucket) const;

protected:
    // count buckets, a power of two.
    explicit HashMapGeneric(unsigned count);
    ~HashMapGeneric();

    std::uint32_t runtimeWord_ = 0;  // unused
    std::uint32_t version_ = 0;
    std::uint32_t count_ = 0;
    std::uint32_t bucketCount_;
    Ptr<PtrInterface>* buckets_;

private:
    // Moves every member into a new array of count buckets; false (and no
    // change) when the array cannot be allocated.
    bool relinkTo(HashMapVTableGeneric* table, int linkPosition, std::uint32_t count);
    void emptied() noexcept;

    friend bool Testing::hashMapBucketCountIs(HashMapGeneric&, HashMapVTableGeneric*, int, std::uint32_t);
};

}  // namespace Kiv
