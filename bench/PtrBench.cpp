// Copy and drop of a counted pointer, with the thread-safe switch off and on,
// beside std::shared_ptr with plain and with atomic counts. libstdc++ counts
// plainly while the process has one thread, and atomically from the first
// second thread on (for good): the plain case runs first, the atomic one
// starts a thread that waits while it runs.
#include <benchmark/benchmark.h>

#include <future>
#include <memory>
#include <thread>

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
    std::promise<void> done;
    std::thread second;
    if (state.range(0)) second = std::thread([f = done.get_future()] { f.wait(); });
    auto p = std::make_shared<Plain>();
    for (auto _ : state) {
        std::shared_ptr<Plain> copy = p;
        benchmark::DoNotOptimize(copy);
    }
    done.set_value();
    if (second.joinable()) second.join();
}
BENCHMARK(SharedPtrCopyDrop)->ArgName("atomic")->Arg(0)->Arg(1);

}  // namespace
