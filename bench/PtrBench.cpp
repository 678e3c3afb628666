// Copy and drop of a counted pointer, with the thread-safe switch off and on,
// beside std::shared_ptr with plain and with atomic counts. libstdc++'s
// default policy counts plainly while the process has one thread, and
// atomically from the first second thread on, for good; so each case names
// its policy (_S_single: plain always; _S_atomic: atomic while a second
// thread runs, which the case starts), and the cases run in any order.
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

template <__gnu_cxx::_Lock_policy policy>
void copiesAndDrops(benchmark::State& state) {
    auto const p = std::__allocate_shared<Plain, policy>(std::allocator<Plain>());
    for (auto _ : state) {
        std::__shared_ptr<Plain, policy> copy = p;
        benchmark::DoNotOptimize(copy);
    }
}

void SharedPtrCopyDrop(benchmark::State& state) {
    std::promise<void> done;
    std::thread second;
    if (state.range(0)) second = std::thread([f = done.get_future()] { f.wait(); });
    if (state.range(0)) {
        copiesAndDrops<__gnu_cxx::_S_atomic>(state);
    } else {
        copiesAndDrops<__gnu_cxx::_S_single>(state);
    }
    done.set_value();
    if (second.joinable()) second.join();
}
BENCHMARK(SharedPtrCopyDrop)->ArgName("atomic")->Arg(0)->Arg(1);

}  // namespace
