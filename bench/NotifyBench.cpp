// A BridgeStatus mutator: unchanged, and changed with 0, 1, 4 and 16
// registered reactors, beside the standard alternatives told of the same
// change by the same number of observers:
//   - VectorFloor: a plain vector of raw observers walked in place, the
//     floor (no safety against a handler dropping an observer);
//   - SharedSnapshot: a copy of a std::vector<std::shared_ptr<Observer>>
//     walked, the plain loop with the library's safety;
//   - Signals2: a boost::signals2 signal with one slot per observer.
// The alternatives live in their own unit (bench/support/Peers.cpp), so each
// handler call stays virtual, as the library's are behind its shared
// library. Beside the time: allocations per change (allocs_per_call).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/support/Allocations.h"
#include "bench/support/PerCall.h"
#include "bench/support/Peers.h"
#include "model/BridgeStatus.h"

namespace {

using Hardware::PcieSwitch::BridgeStatus;

class Counter : public BridgeStatus::Notifiee {
public:
    void onResetBridge() override { ++calls; }
    unsigned calls = 0;
};

class CountingObserver : public Bench::Observer {
public:
    void onChange() override { ++calls; }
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

// Runs change(v) once per iteration, with v new each time, and reports the
// allocations per call.
template <class Change>
void changes(benchmark::State& state, Change const& change) {
    Bench::perCall(state, change);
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
    changes(state, [&](unsigned v) { status->resetBridgeIs(v); });
    if (!counters.empty()) benchmark::DoNotOptimize(counters.front()->calls);
}
BENCHMARK(MutatorChanged)->ArgName("notifiees")->Arg(0)->Arg(1)->Arg(4)->Arg(16);

template <class Subject, class Observers>
void peer(benchmark::State& state, Subject& subject, Observers& observers) {
    changes(state, [&](unsigned v) { subject.valueIs(v); });
    if (!observers.empty()) benchmark::DoNotOptimize(observers.front()->calls);
}

void VectorFloor(benchmark::State& state) {
    std::vector<std::unique_ptr<CountingObserver>> observers;
    Bench::VectorSubject subject;
    for (long i = 0; i < state.range(0); ++i) {
        observers.push_back(std::make_unique<CountingObserver>());
        subject.observerAdd(observers.back().get());
    }
    peer(state, subject, observers);
}
BENCHMARK(VectorFloor)->ArgName("notifiees")->Arg(0)->Arg(1)->Arg(4)->Arg(16);

template <class Subject>
void SharedPeer(benchmark::State& state) {
    std::vector<std::shared_ptr<CountingObserver>> observers;
    Subject subject;
    for (long i = 0; i < state.range(0); ++i) {
        observers.push_back(std::make_shared<CountingObserver>());
        subject.observerAdd(observers.back());
    }
    peer(state, subject, observers);
}

void SharedSnapshot(benchmark::State& state) { SharedPeer<Bench::SnapshotSubject>(state); }
BENCHMARK(SharedSnapshot)->ArgName("notifiees")->Arg(0)->Arg(1)->Arg(4)->Arg(16);

void Signals2(benchmark::State& state) { SharedPeer<Bench::SignalSubject>(state); }
BENCHMARK(Signals2)->ArgName("notifiees")->Arg(0)->Arg(1)->Arg(4)->Arg(16);

}  // namespace
