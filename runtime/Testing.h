// Test hooks of the runtime stand-in. Not part of the interface the library
// uses: only tests, benchmarks and the demo include this.
#pragma once

#include <cstdint>
#include <string>

namespace Kiv {
class HashMapGeneric;
class HashMapVTableGeneric;
class LinkQueueGeneric;
class PtrInterface;
class RbTreeMapGeneric;
}  // namespace Kiv

namespace Kiv::Testing {

// Counted objects allocated through VFPtrInterface::operator new and not yet freed.
long liveObjectCount() noexcept;

// What is wrong with an ordered map's tree (key order, red-black rules, parent
// links, count), or empty when nothing is. linkPosition is that of the members'
// link block; keyOf reads a member's key.
std::string rbTreeMapFault(RbTreeMapGeneric const& map, unsigned int linkPosition,
                           std::uint32_t (*keyOf)(PtrInterface const*));

// Sets the sequence key that the queue gives its next member, so that tests
// can reach the wrap from 2^32 - 1 to 0.
void linkQueueNextKeyIs(LinkQueueGeneric& queue, std::uint32_t key) noexcept;

// Process-wide switch of hash-map growth (on by default): off, maps keep
// their bucket count whatever they hold.
void hashMapGrowthIs(bool enabled) noexcept;

// Relinks the map's members into count buckets (a power of two), as growth
// would; false when count is not one or the array cannot be had.
bool hashMapBucketCountIs(HashMapGeneric& map, HashMapVTableGeneric* table, int linkPosition, std::uint32_t count);

}  // namespace Kiv::Testing
