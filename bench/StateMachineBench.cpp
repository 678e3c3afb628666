// What the attribute log adds to a change: a BridgeStatus mutator changing
// its value with 0, 1 and 2 state machines (each on its own output, its
// adapter at the head of the entity's list), beside the same change with
// none, one plain reactor listening in every case. The writers send nothing
// yet, so this is the adapters' cost: one forward each. Beside the time:
// allocations per change (allocs_per_call).
#include <benchmark/benchmark.h>

#include <vector>

#include "attrlog/BridgeStatus.h"
#include "bench/support/Allocations.h"
#include "model/BridgeStatus.h"
#include "runtime/Loopback.h"

namespace {

using Hardware::PcieSwitch::BridgeStatus;

// A reactor with the interface's empty handlers.
struct Listener : BridgeStatus::Notifiee {};

void ChangeWithStateMachines(benchmark::State& state) {
    auto status = Kiv::newPtr<BridgeStatus>("br0");
    auto listener = Kiv::newPtr<Listener>();
    listener->isRegisteredNotifieeIs(true);
    listener->notifierIs(status);
    std::vector<Kiv::NboAttrLog::LoopbackPair> pairs(static_cast<std::size_t>(state.range(0)));
    std::vector<Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa>> machines;
    for (auto const& pair : pairs) {
        machines.push_back(status->kivNboAttrLogSaIs(
            Kiv::PtrInterface::NotifieeConst::Kiv_BitSet(Kiv::StreamAdapterFlag::sendEnabled), 1, pair.outA(),
            nullptr));
    }
    long const before = Bench::allocations().calls;
    unsigned v = 0;
    for (auto _ : state) status->resetBridgeIs(++v);
    state.counters["allocs_per_call"] = benchmark::Counter(
        static_cast<double>(Bench::allocations().calls - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(ChangeWithStateMachines)->ArgName("stateMachines")->Arg(0)->Arg(1)->Arg(2);

}  // namespace
