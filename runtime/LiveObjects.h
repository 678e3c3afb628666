// The live-object count (Kiv::Testing::liveObjectCount) as the runtime's own
// allocators step it: once per block of the counted allocation made and
// freed, and once per flow-in, whether its block is new or kept from the
// last one freed. Objects that share one block (a state machine, its adapter
// and its record) count once, while any of them lives.
#pragma once

namespace Kiv::runtime_detail {

void liveObjectsAdd(long n) noexcept;

}  // namespace Kiv::runtime_detail
