// A BridgeStatus mutator: unchanged, and changed with 0, 1, 4 and 16
// registered reactors, beside the floor: storing the value and calling one
// virtual handler on each observer of a std::vector.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "model/BridgeStatus.h"

namespace {

using Hardware::PcieSwitch::BridgeStatus;

class Counter : public BridgeStatus::Notifiee {
public:
    void onResetBridge() override { ++calls; }
    unsigned calls = 0;
};

std::vector<Kiv::Ptr<Counter>> registerCounters(Kiv::Ptr<BridgeStatus> const& status, long n) {
    std::vector<Kiv::Ptr<Counter>> counters;
    for (long i = 0; i < n; ++i) {
        auto c = Kiv::newPtr<Counter>();
        c->isRegisteredNotifieeIs(true);
        c->notifierIs(status);
        counters.push_back(c);
    }
    return counters;
}

void MutatorUnchanged(benchmark::State& state) {
    auto status = Kiv::newPtr<BridgeStatus>("br0");
    auto counters = registerCounters(status, 4);
    unsigned v = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(v);
        status->resetBridgeIs(v);
    }
}
BENCHMARK(MutatorUnchanged);

void MutatorChanged(benchmark::State& state) {
    auto status = Kiv::newPtr<BridgeStatus>("br0");
    auto counters = registerCounters(status, state.range(0));
    unsigned v = 0;
    for (auto _ : state) status->resetBridgeIs(++v);
    if (!counters.empty()) benchmark::DoNotOptimize(counters.front()->calls);
}
BENCHMARK(MutatorChanged)->ArgName("notifiees")->Arg(0)->Arg(1)->Arg(4)->Arg(16);

class Observer {
public:
    virtual ~Observer() = default;
    virtual void onResetBridge() = 0;
};

class CountingObserver : public Observer {
public:
    void onResetBridge() override { ++calls; }
    unsigned calls = 0;
};

void VectorOfObserversFloor(benchmark::State& state) {
    std::vector<std::unique_ptr<Observer>> observers;
    for (long i = 0; i < state.range(0); ++i) observers.push_back(std::make_unique<CountingObserver>());
    unsigned stored = 0;
    unsigned v = 0;
    for (auto _ : state) {
        if (stored == ++v) continue;
        stored = v;
        benchmark::DoNotOptimize(stored);
        benchmark::DoNotOptimize(observers.data());
        for (auto const& o : observers) o->onResetBridge();
    }
}
BENCHMARK(VectorOfObserversFloor)->ArgName("notifiees")->Arg(0)->Arg(1)->Arg(4)->Arg(16);

}  // namespace
