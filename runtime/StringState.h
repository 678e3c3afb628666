// What the runtime knows of a string's data beyond the framework's header.
#pragma once

#include <cstdint>

#include "Kiv/String.h"

namespace Kiv {

// Data from newData, whose bytes its holder may still write in place; data
// the string operations made is fixed, and may carry a kept hash.
bool stringDataWritable(StringN<unsigned char>::Data const* d) noexcept;

// The hash that hash() gives for n bytes.
std::uint32_t stringBytesHash(unsigned char const* bytes, std::uint32_t n) noexcept;
// Keeps h, the hash of d's bytes, on fixed data d (other data is left alone).
void stringDataHashIs(StringN<unsigned char>::Data const* d, std::uint32_t h) noexcept;

}  // namespace Kiv
