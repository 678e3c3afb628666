// The hexadecimal form of an id in the runtime's messages ("0x4").
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace Kiv {

inline std::string hexText(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

}  // namespace Kiv
