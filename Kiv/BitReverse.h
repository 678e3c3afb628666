// Kiv::bitReverse: the 32 bits of a key hash in reverse order. Every keyed
// collection orders its members by the reversed hash, so the walk order is
// the same whatever the bucket count (the top bits pick the bucket).
#pragma once

#include <cstdint>

namespace Kiv {

// Every lookup and insertion hashes through here: always inline, and the
// byte order reversed in one instruction once the bits of each byte are.
[[gnu::always_inline]] constexpr unsigned bitReverse(unsigned v) noexcept {
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    return __builtin_bswap32(v);
}

static_assert(bitReverse(1) == 0x80000000u);
static_assert(bitReverse(6) == 0x60000000u);
static_assert(bitReverse(0x12345678u) == 0x1E6A2C48u);

}  // namespace Kiv
