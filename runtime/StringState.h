// What the runtime knows of a string's data beyond the framework's header.
#pragma once

#include "Kiv/String.h"

namespace Kiv {

// Data from newData, whose bytes its holder may still write in place; data
// the string operations made is fixed, and may carry a kept hash.
bool stringDataWritable(StringN<unsigned char>::Data const* d) noexcept;

}  // namespace Kiv
