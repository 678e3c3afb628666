// The peer's side of a stream of value messages: a captured run of 512
// changes of BridgeConfig resetBridge, written by a state machine, is put
// into the peer's input again and again and
//   - Apply: dispatched to the peer's state machine, which applies each
//     value through the entity's mutator (and writes nothing back);
//   - DecodeOnly: decoded frame by frame with the value read, nothing
//     applied: the cost of the byte layer alone.
// Rate: messages per second (items_per_second).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Kiv/Demuxer.h"
#include "attrlog/StateMachines.h"
#include "runtime/AttrLogDispatch.h"
#include "runtime/Loopback.h"

namespace {

using Hardware::PcieSwitch::BridgeConfig;
using Bits = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;

constexpr unsigned messages = 512;

struct Stream {
    Kiv::NboAttrLog::LoopbackPair pair;
    Kiv::Ptr<Kiv::NboAttrLog::Demuxer> sender = Kiv::newPtr<Kiv::NboAttrLog::Demuxer>(Kiv::Name("sender"), 0);
    Kiv::Ptr<Kiv::NboAttrLog::Demuxer> peer = Kiv::newPtr<Kiv::NboAttrLog::Demuxer>(Kiv::Name("peer"), 1);
    Kiv::Ptr<BridgeConfig> mine = Kiv::newPtr<BridgeConfig>("br0", false);
    Kiv::Ptr<BridgeConfig> theirs = Kiv::newPtr<BridgeConfig>("br0", false);
    std::vector<unsigned char> captured;

    Stream() {
        sender->connectionIs(pair.a());
        peer->connectionIs(pair.b());
        Kiv::EntityId const id = Kiv::EntityIds::unifiedId(1, 0x10);
        Bits const bits(Kiv::StreamAdapterFlag::sendEnabled);
        mine->kivNboAttrLogSaIs(bits, 1, pair.outA(), nullptr)->doEntityIdIs(id, sender, true);
        theirs->kivNboAttrLogSaIs(bits, 1, pair.outB(), nullptr)->doEntityIdIs(id, peer, true);
        for (unsigned v = 1; v <= messages; ++v) mine->resetBridgeIs(v);
        captured = pair.inB()->queuedBytes();
        Kiv::NboAttrLog::framesRead(pair.inB());
    }
    ~Stream() {
        mine->kivNboAttrLogSaDel(Kiv::Ptr<Kiv::NboAttrLog::Out const>(pair.outA()));
        theirs->kivNboAttrLogSaDel(Kiv::Ptr<Kiv::NboAttrLog::Out const>(pair.outB()));
        sender->connectionIs(nullptr);
        peer->connectionIs(nullptr);
    }
    void refill() const {
        pair.inB()->bytesEnq(captured.data(), static_cast<std::uint32_t>(captured.size()));
    }
};

void Apply(benchmark::State& state) {
    Stream s;
    for (auto _ : state) {
        s.refill();
        Kiv::NboAttrLog::DispatchReport const r = Kiv::NboAttrLog::dispatchAll(*s.peer);
        benchmark::DoNotOptimize(r.delivered);
    }
    if (s.theirs->resetBridge() != messages) state.SkipWithError("the peer did not apply the stream");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * messages);
}
BENCHMARK(Apply);

void DecodeOnly(benchmark::State& state) {
    Stream s;
    Kiv::Ptr<Kiv::NboAttrLog::In> const in = s.pair.inB();
    for (auto _ : state) {
        s.refill();
        std::uint32_t sum = 0;
        while (in->frameBegin() == Kiv::NboAttrLog::In::messageFrame) {
            sum += in->nextU32();
            in->frameEnd();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * messages);
}
BENCHMARK(DecodeOnly);

}  // namespace
