// How entity ids are handed out (docs/wire-format.md, "Entity ids"):
//
//   bit 0      1: a unified id, the same for one entity on every demultiplexer
//   bit 1      connection ids: the end of the connection that handed it out
//   bits 2-47  a counter, from 1
//   bits 48-63 unified ids: the process's node number (from 1); connection ids: 0
//
// 0 is no entity; 1 (unified, node 0, counter 0) is the orphan channel, which
// no entity ever gets. A connection end hands out ids only with its own end
// bit, so the two peers of a connection never hand out the same id, and a
// unified id never equals a connection id.
#pragma once

#include <cstdint>

#include "Kiv/EntityId.h"

namespace Kiv::EntityIds {

inline constexpr EntityId orphanChannel{1, 0};

constexpr bool isUnified(EntityId const& id) noexcept { return id.low() & 1; }
// The connection end (0 or 1) that handed out a connection id.
constexpr unsigned endOf(EntityId const& id) noexcept { return (id.low() >> 1) & 1; }

constexpr EntityId connectionId(unsigned end, std::uint64_t counter) noexcept {
    return EntityId(counter << 2 | (end & 1u) << 1);
}
constexpr EntityId unifiedId(std::uint16_t node, std::uint64_t counter) noexcept {
    return EntityId(std::uint64_t{node} << 48 | (counter & 0x3FFFFFFFFFFFull) << 2 | 1u);
}

static_assert(connectionId(0, 1).value() == 4 && connectionId(1, 1).value() == 6);
static_assert(unifiedId(1, 1).value() == 0x0001000000000005ull);
static_assert(!isUnified(connectionId(1, 7)) && isUnified(unifiedId(1, 7)) && isUnified(orphanChannel));

}  // namespace Kiv::EntityIds
