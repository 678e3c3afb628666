// What a fuzz program does when one of its oracles fails: reports it and
// aborts, which libFuzzer records as a crash with its input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzzing {

[[noreturn]] inline void finding(char const* what, std::string_view detail = {}) {
    std::fprintf(stderr, "finding: %s %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

}  // namespace fuzzing
