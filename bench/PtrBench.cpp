// Copy and drop of a counted pointer, with the thread-safe switch off and on,
// beside std::shared_ptr (always atomic).
#include <benchmark/benchmark.h>

#include <memory>

#include "Kiv/Ptr.h"

namespace {

struct Counted : Kiv::PtrInterface {};
struct Plain {};

void KivPtrCopyDrop(benchmark::State& state) {
    Kiv::VFPtrInterface::enableThreadSafePointers = static_cast<unsigned char>(state.range(0));
    auto p = Kiv::newPtr<Counted>();
    for (auto _ : state) {
        Kiv::Ptr<Counted> copy = p;
        benchmark::DoNotOptimize(copy);
    }
    Kiv::VFPtrInterface::enableThreadSafePointers = 0;
}
BENCHMARK(KivPtrCopyDrop)->ArgName("threadSafe")->Arg(0)->Arg(1);

void SharedPtrCopyDrop(benchmark::State& state) {
    auto p = std::make_shared<Plain>();
    for (auto _ : state) {
        std::shared_ptr<Plain> copy = p;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(SharedPtrCopyDrop);

}  // namespace
