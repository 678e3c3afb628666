// A changed singular value (BridgeConfig resetBridge) with an attribute-log
// state machine on a loopback connection:
//   - Immediate: written at once, the message committed to the peer;
//   - Deferred: flow-controlled with deferWrites, marked in the record;
// beside the same change with no state machine, and the standard
// alternative: a std::function observer that encodes the same 31-byte frame
// into a std::vector. Beside the time: allocations per change
// (allocs_per_call). The peer's input is emptied, outside the timing, before
// it could run short of room.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "Kiv/Demuxer.h"
#include "attrlog/StateMachines.h"
#include "bench/support/Allocations.h"
#include "runtime/Loopback.h"

namespace {

using Hardware::PcieSwitch::BridgeConfig;
using Bits = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;
namespace Flag = Kiv::StreamAdapterFlag;

// Messages between two empties of the peer's input: well inside its room.
constexpr unsigned drainEvery = 1024;

template <class Change>
void changes(benchmark::State& state, Change const& change, Kiv::NboAttrLog::LoopbackPair* pair = nullptr) {
    long allocations = 0;
    unsigned v = 0;
    for (auto _ : state) {
        long const before = Bench::allocations().calls;
        change(++v);
        allocations += Bench::allocations().calls - before;
        if (pair && v % drainEvery == 0) {
            state.PauseTiming();
            Kiv::NboAttrLog::framesRead(pair->inB());
            state.ResumeTiming();
        }
    }
    state.counters["allocs_per_call"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}

void NoStateMachine(benchmark::State& state) {
    auto config = Kiv::newPtr<BridgeConfig>("br0", false);
    changes(state, [&](unsigned v) { config->resetBridgeIs(v); });
}
BENCHMARK(NoStateMachine);

void WithStateMachine(benchmark::State& state, std::uint32_t bits) {
    Kiv::NboAttrLog::LoopbackPair pair;
    auto demux = Kiv::newPtr<Kiv::NboAttrLog::Demuxer>(Kiv::Name("bench"), 1);
    demux->connectionIs(pair.a());
    auto config = Kiv::newPtr<BridgeConfig>("br0", false);
    auto sa = config->kivNboAttrLogSaIs(Bits(Flag::sendEnabled | bits), 1, pair.outA(), nullptr);
    sa->doEntityIdIs(Kiv::EntityId(0x10, 0), demux, true);
    config->resetBridgeIs(0);  // the first message grows the output's buffers
    changes(state, [&](unsigned v) { config->resetBridgeIs(v); }, &pair);
    demux->connectionIs(nullptr);
}

void Immediate(benchmark::State& state) { WithStateMachine(state, 0); }
BENCHMARK(Immediate);

void Deferred(benchmark::State& state) { WithStateMachine(state, Flag::flowControlled | Flag::deferWrites); }
BENCHMARK(Deferred);

// The standard alternative: an observer encoding the frame by hand.
void StdFunctionFrame(benchmark::State& state) {
    std::vector<unsigned char> wire;
    wire.reserve(drainEvery * 31);
    unsigned value = 0;
    std::vector<std::function<void()>> observers;
    observers.emplace_back([&] {
        unsigned char frame[31] = {0, 0, 0, 0, 26, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 8, 0, 0, 0, 0, 4};
        for (int i = 0; i < 4; ++i) frame[27 + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
        wire.insert(wire.end(), frame, frame + sizeof frame);
        if (wire.size() >= drainEvery * 31) wire.clear();
    });
    changes(state, [&](unsigned v) {
        if (v == value) return;
        value = v;
        for (auto const& o : observers) o();
    });
}
BENCHMARK(StdFunctionFrame);

}  // namespace
