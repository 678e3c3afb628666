// A long text from a switch configuration to its peer, in pieces.
//   - SendCardName: a 1 MiB cardName over a window (the peer's ring) just
//     above each threshold of the chunked send, 32768 free with a record and
//     more than 0xBFFF without one, in immediate and in flow-controlled mode;
//     the peer reads after every drain call. Counters: pieces and drain calls
//     per value; rate: bytes per second.
//   - Reassemble/<length>: the peer's reader joining a captured run of
//     largest pieces of a text of that length, beside AppendPieces/<length>,
//     the standard alternative: std::string appending the same pieces (at
//     1048576, also SendCardName's). Both should grow linearly in the length
//     (the reported complexity).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Kiv/Demuxer.h"
#include "attrlog/StateMachines.h"
#include "runtime/AttrLogDispatch.h"
#include "runtime/AttrLogDrain.h"
#include "runtime/Loopback.h"

namespace {

using Hardware::PcieSwitch::PcieSwitchConfig;
using Bits = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;

constexpr std::uint32_t mebibyte = 1u << 20;
constexpr std::uint32_t slack = 64;

// Two switch configurations over a loopback pair, the second applying what
// the first sends.
struct Link {
    Kiv::NboAttrLog::LoopbackPair pair;
    Kiv::Ptr<Kiv::NboAttrLog::Demuxer> sender = Kiv::newPtr<Kiv::NboAttrLog::Demuxer>(Kiv::Name("sender"), 1);
    Kiv::Ptr<Kiv::NboAttrLog::Demuxer> peer = Kiv::newPtr<Kiv::NboAttrLog::Demuxer>(Kiv::Name("peer"), 0);
    Kiv::Ptr<PcieSwitchConfig> mine = Kiv::newPtr<PcieSwitchConfig>("sw", nullptr, false);
    Kiv::Ptr<PcieSwitchConfig> theirs = Kiv::newPtr<PcieSwitchConfig>("sw", nullptr, false);

    Link(std::uint32_t capacity, bool flowControlled) : pair(capacity) {
        sender->connectionIs(pair.a());
        peer->connectionIs(pair.b());
        Kiv::EntityId const id = Kiv::EntityIds::unifiedId(1, 0x60);
        std::uint32_t const bits = Kiv::StreamAdapterFlag::sendEnabled |
                                   (flowControlled ? Kiv::StreamAdapterFlag::flowControlled : 0u);
        mine->kivNboAttrLogSaIs(Bits(bits), 1, pair.outA(), nullptr)->doEntityIdIs(id, sender, true);
        theirs->kivNboAttrLogSaIs(Bits(Kiv::StreamAdapterFlag::sendEnabled), 1, pair.outB(), nullptr)
            ->doEntityIdIs(id, peer, true);
    }
    ~Link() {
        mine->kivNboAttrLogSaDel(Kiv::Ptr<Kiv::NboAttrLog::Out const>(pair.outA()));
        theirs->kivNboAttrLogSaDel(Kiv::Ptr<Kiv::NboAttrLog::Out const>(pair.outB()));
        sender->connectionIs(nullptr);
        peer->connectionIs(nullptr);
    }
};

Kiv::String8 text(std::uint32_t length, char c) { return Kiv::String8(std::string(length, c).c_str(), length); }

void SendCardName(benchmark::State& state) {
    Link link(static_cast<std::uint32_t>(state.range(0)) + slack, state.range(1) != 0);
    Kiv::String8 const values[2] = {text(mebibyte, 'a'), text(mebibyte, 'b')};
    std::uint64_t pieces = 0, drains = 0, n = 0;
    for (auto _ : state) {
        std::uint32_t const before = link.pair.outA()->framesCommitted();
        link.mine->cardNameIs(values[n++ & 1]);
        Kiv::NboAttrLog::dispatchAll(*link.peer);
        while (Kiv::NboAttrLog::drainStep(*link.sender)) {
            ++drains;
            Kiv::NboAttrLog::dispatchAll(*link.peer);
        }
        pieces += link.pair.outA()->framesCommitted() - before;
    }
    if (!(link.theirs->cardName() == values[(n - 1) & 1])) state.SkipWithError("the peer lacks the value");
    state.counters["pieces"] = benchmark::Counter(static_cast<double>(pieces), benchmark::Counter::kAvgIterations);
    state.counters["drainCalls"] =
        benchmark::Counter(static_cast<double>(drains), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * mebibyte);
}
BENCHMARK(SendCardName)
    ->ArgsProduct({{0x8000, 0xC000}, {0, 1}})
    ->ArgNames({"window", "flowControlled"})
    ->Unit(benchmark::kMillisecond);

std::uint32_t largestPiece() {
    Kiv::NboAttrLog::LoopbackPair pair;
    return pair.outA()->maxPieceSize();
}

// The frames of one run of a text of the given length, each as it arrived.
std::vector<std::vector<unsigned char>> capturedRun(Link& link, std::uint32_t length) {
    std::vector<std::vector<unsigned char>> frames;
    Kiv::String8 const value = text(length, 'r');
    Kiv::String8::IteratorConst run(value);
    Kiv::Ptr<Kiv::NboAttrLog::Out> const out = link.pair.outA();
    do {
        out->nextHeaderIs(Kiv::NboAttrLog::MsgHeader{Kiv::EntityIds::unifiedId(1, 0x60),
                                                     PcieSwitchConfig::Attr::cardName.id, 1, 0, 0, 0});
        out << Kiv::Connection::Out::messageBegin;
        out << run;
        out << Kiv::Connection::Out::messageEnd;
        frames.push_back(link.pair.inB()->queuedBytes());
        Kiv::NboAttrLog::framesRead(link.pair.inB());
    } while (!run.eot());
    return frames;
}

void Reassemble(benchmark::State& state) {
    auto const length = static_cast<std::uint32_t>(state.range(0));
    Link link(Kiv::NboAttrLog::LoopbackPair::defaultCapacity, false);
    auto const frames = capturedRun(link, length);
    for (auto _ : state) {
        for (auto const& f : frames) {
            link.pair.inB()->bytesEnq(f.data(), static_cast<std::uint32_t>(f.size()));
            Kiv::NboAttrLog::dispatchAll(*link.peer);
        }
    }
    if (link.theirs->cardName().length() != length) state.SkipWithError("the peer did not join the pieces");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * length);
    state.SetComplexityN(length);
}
BENCHMARK(Reassemble)->RangeMultiplier(4)->Range(64 << 10, 16 << 20)->Complexity(benchmark::oN);

void AppendPieces(benchmark::State& state) {
    auto const length = static_cast<std::uint32_t>(state.range(0));
    std::string const value(length, 'r');
    std::uint32_t const piece = largestPiece();
    for (auto _ : state) {
        std::string joined;
        for (std::uint32_t at = 0; at < length; at += piece) joined.append(value, at, piece);
        benchmark::DoNotOptimize(joined.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * length);
    state.SetComplexityN(length);
}
BENCHMARK(AppendPieces)->RangeMultiplier(4)->Range(64 << 10, 16 << 20)->Complexity(benchmark::oN);

}  // namespace
