// Add-and-delete churn of a collection member: one cycle per iteration, a
// bridge with a port and a non-transparent ham added to a switch
// configuration and deleted again.
//   - MirroredMemberChurn: the switch mirrored from peer A to peer B over a
//     loopback pair (tests/support/MirrorRun.h), A in immediate or deferred
//     mode; the add and then the delete are each written (or owed and
//     drained), delivered and applied on B, and B's frames on A (the port's
//     write-back) applied on A. Beside the time: the live objects
//     and the state machines filed on both ends that the cycles left
//     (live_growth, filed_growth; 0 when a deleted member takes its state
//     machines with it).
//   - UnmirroredMemberChurn: the same cycle on a switch with no state
//     machine, the cost of the model alone.
// Both on a tree of 10 and of 1 000 bridges: a cycle's cost does not grow
// with what else the connection mirrors.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "Kiv/Demuxer.h"
#include "bench/support/Trees.h"
#include "runtime/Testing.h"
#include "tests/support/MirrorRun.h"
#include "tests/support/Strays.h"
#include "tests/support/SwitchTree.h"

namespace {

using namespace Hardware::PcieSwitch;
namespace Flag = Kiv::StreamAdapterFlag;

using Bench::shapeOf;

// settle() runs after the add and after the delete.
template <class Settle>
void cycle(PcieSwitchConfig& sw, Settle const& settle) {
    Kiv::Ptr<BridgeConfig> const br = sw.bridgeIs("churn", true);
    br->upstreamPortIs(5, 3, 4, 0, 0, 0);
    br->nonTransparentHamIs("nt", 0x100, 0x40, "/dev/mem", "pex", "pciStatus", Inventory::PciAddress(0, 1, 2, 0),
                            Inventory::PciId(0x10b5, 0x87b0), true);
    settle();
    sw.bridgeDel("churn");
    settle();
}

void MirroredMemberChurn(benchmark::State& state) {
    bool const deferred = state.range(1) != 0;
    Mirroring::SwitchTree const a = Mirroring::switchTree(shapeOf(static_cast<unsigned>(state.range(0))));
    Mirroring::SwitchTree const b = Mirroring::switchTree(shapeOf(static_cast<unsigned>(state.range(0))));
    Mirroring::Link link("a", "b");
    link.bindAlike(a, b, 0x10, Flag::sendEnabled | (deferred ? Flag::flowControlled | Flag::deferWrites : 0));
    Kiv::Ptr<PcieSwitchConfig> const sw = a.configs->pcieSwitchConfig("sw0");
    auto const settle = [&] {
        Kiv::NboAttrLog::drainAll(*link.a.demux);
        std::string broken = link.b.deliver();
        if (broken.empty()) broken = link.a.deliver();
        if (!broken.empty()) state.SkipWithError(broken.c_str());
    };
    settle();
    Mirroring::Filed const filedA = Mirroring::filedOn(link.a), filedB = Mirroring::filedOn(link.b);
    Mirroring::LiveObjects const live;
    for (auto _ : state) cycle(*sw, settle);
    Mirroring::Filed const nowA = Mirroring::filedOn(link.a), nowB = Mirroring::filedOn(link.b);
    state.counters["live_growth"] = static_cast<double>(live.grown());
    state.counters["filed_growth"] = static_cast<double>(nowA.stateMachines + nowB.stateMachines) -
                                     static_cast<double>(filedA.stateMachines + filedB.stateMachines);
}
BENCHMARK(MirroredMemberChurn)
    ->ArgNames({"bridges", "deferred"})
    ->ArgsProduct({{10, 1000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void UnmirroredMemberChurn(benchmark::State& state) {
    Mirroring::SwitchTree const a = Mirroring::switchTree(shapeOf(static_cast<unsigned>(state.range(0))));
    Kiv::Ptr<PcieSwitchConfig> const sw = a.configs->pcieSwitchConfig("sw0");
    Mirroring::LiveObjects const live;
    for (auto _ : state) cycle(*sw, [] {});
    state.counters["live_growth"] = static_cast<double>(live.grown());
}
BENCHMARK(UnmirroredMemberChurn)->ArgName("bridges")->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
