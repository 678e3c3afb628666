// The live-object count (Kiv::Testing::liveObjectCount) as the runtime's own
// allocators step it: once per counted object made and freed, whatever block
// the object lives in.
#pragma once

namespace Kiv::runtime_detail {

void liveObjectsAdd(long n) noexcept;

}  // namespace Kiv::runtime_detail
