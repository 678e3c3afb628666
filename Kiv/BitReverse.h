// Kiv::bitReverse: the 32 bits of a key hash in reverse order. Every keyed
// collection orders its members by the reversed hash, so the walk order is
// the same whatever the bucket count (the top bits pick the bucket).
#pragma once

#include <cstdint>

namespace Kiv {

constexpr unsigned bitReverse(unsigned v) noexcept {
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
    return (v >> 16) | (v << 16);
}

static_assert(bitReverse(1) == 0x80000000u);
static_assert(bitReverse(6) == 0x60000000u);

}  // namespace Kiv
