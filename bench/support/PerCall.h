// Runs a benchmark's step once per iteration, given the iteration's number
// from 1 (so a step can change a value each time), and reports the
// allocations per call (allocs_per_call).
#pragma once

#include <benchmark/benchmark.h>

#include "bench/support/Allocations.h"

namespace Bench {

template <class Step>
void perCall(benchmark::State& state, Step const& step) {
    long const before = allocations().calls;
    unsigned i = 0;
    for (auto _ : state) step(++i);
    state.counters["allocs_per_call"] = benchmark::Counter(static_cast<double>(allocations().calls - before) /
                                                           static_cast<double>(state.iterations()));
}

}  // namespace Bench
