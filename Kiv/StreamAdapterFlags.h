// The bits of an attribute-log state machine's flag word, named once.
//
// The word is the reactor's notification flag word (Kiv_BitSet,
// Kiv/Notifiee.h): the bits inside notificationBitMask() (0xFA8FFFFF) are
// notification flags that a parent hands down to its children's state
// machines; the five outside it (0x100000, 0x200000, 0x400000, 0x1000000,
// 0x4000000) belong to the state machine's own connection state.
//
//   bit        name                 set while / meaning
//   0x4        readOnlySender       local changes are refused on this output
//   0x8        readOnlyProxy        the entity here is a read-only proxy
//   0x10       entityReactorActive  the reader applies a peer's value
//   0x20       resyncMark           a resync transaction marked the child
//   0x40       weakReactor          the reference to the entity is uncounted
//   0x100      suppressWrites       nothing is written
//   0x2000     syncModePropagating  a received sync mode is being copied
//   0x100000   flowControlled       deferrals go into a deferred-output record
//   0x400000   drainingFlowOut      the drain runs: writers write at once
//   0x2000000  childAnnounced       an adopted child is not announced again
//   0x4000000  sendEnabled          writing is allowed at all
//   0x8000000  deferWrites          flow-controlled writers defer even with room
#pragma once

#include <cstdint>

namespace Kiv::StreamAdapterFlag {

inline constexpr std::uint32_t readOnlySender = 0x4;
inline constexpr std::uint32_t readOnlyProxy = 0x8;
inline constexpr std::uint32_t entityReactorActive = 0x10;
inline constexpr std::uint32_t resyncMark = 0x20;
inline constexpr std::uint32_t weakReactor = 0x40;
inline constexpr std::uint32_t suppressWrites = 0x100;
inline constexpr std::uint32_t syncModePropagating = 0x2000;
inline constexpr std::uint32_t flowControlled = 0x100000;
inline constexpr std::uint32_t drainingFlowOut = 0x400000;
inline constexpr std::uint32_t childAnnounced = 0x2000000;
inline constexpr std::uint32_t sendEnabled = 0x4000000;
inline constexpr std::uint32_t deferWrites = 0x8000000;

// The flags a state machine hands down to its children's state machines:
// all but entityReactorActive, resyncMark, 0x400, 0x800, 0x1000 and
// syncModePropagating.
inline constexpr std::uint32_t inheritedFlagsMask = 0xFFFFC3CF;

}  // namespace Kiv::StreamAdapterFlag
