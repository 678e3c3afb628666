// A resync of a directory's children: a begin marks every child's state
// machine, the peer re-sends all but M of them (each re-send clears its
// child's mark, as the child creation does), and the end deletes the M left
// marked. Between runs the M are made again, untimed.
//   - Directory: StandalonePciBridgeStatusDir, N children with state
//     machines on the connection (handleAttrTransaction begin and end);
//   - MarkAndSweep: the standard alternative, a std::unordered_map of N
//     names to a mark, marked, cleared for N - M and swept.
// Both sides clear the N - M marks through what they hold (the child's state
// machine, a pointer to the name's mark), with no lookup by name: the
// re-sends' own lookups are the reader's (ReaderBench).
// Arguments: N children, M not re-sent. Time per resync; the rate
// (items_per_second) counts the children walked, so a flat rate across N
// shows the cost linear in the members.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Kiv/Demuxer.h"
#include "attrlog/StateMachines.h"
#include "runtime/Loopback.h"

namespace {

using Hardware::PcieSwitch::BridgeStatus;
using Hardware::PcieSwitch::StandalonePciBridgeStatusDir;
using Bits = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;
namespace Flag = Kiv::StreamAdapterFlag;

std::string nameOf(std::int64_t n) { return "bridge" + std::to_string(n); }

struct Mirrored {
    Kiv::NboAttrLog::LoopbackPair pair;
    Kiv::Ptr<Kiv::NboAttrLog::Demuxer> demux = Kiv::newPtr<Kiv::NboAttrLog::Demuxer>(Kiv::Name("peer"), 1);
    Kiv::Ptr<StandalonePciBridgeStatusDir> dir = Kiv::newPtr<StandalonePciBridgeStatusDir>("dir");
    Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> sa;
    std::vector<Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa>> children;
    std::uint64_t next = 0x100;

    explicit Mirrored(std::int64_t n) {
        demux->connectionIs(pair.a());
        sa = dir->kivNboAttrLogSaIs(Bits(Flag::sendEnabled), 1, pair.outA(), nullptr);
        sa->doEntityIdIs(Kiv::EntityIds::connectionId(0, 0x10), demux, true);
        children.resize(static_cast<std::size_t>(n));
        for (std::int64_t i = 0; i < n; ++i) make(i);
    }
    ~Mirrored() {
        children.clear();
        dir->bridgeStatusDelAll();
        demux->connectionIs(nullptr);
    }
    // Child i with its state machine, bound as a peer's record binds it.
    void make(std::int64_t i) {
        auto const child = dir->bridgeStatusIs(Kiv::Name(nameOf(i).c_str()));
        auto const csa = child->kivNboAttrLogSaIs(Bits(Flag::sendEnabled), 1, pair.outA(), nullptr);
        csa->doEntityIdIs(Kiv::EntityIds::connectionId(0, next++), demux, true);
        children[static_cast<std::size_t>(i)] = csa;
        // A child made here is announced by the directory's writer: the
        // record goes, and so does the child's own record to drain, as for
        // a child the peer announced.
        Kiv::NboAttrLog::framesRead(pair.inB());
        demux->flowOutDel(csa.ptr());
    }
};

void Directory(benchmark::State& state) {
    std::int64_t const n = state.range(0), m = state.range(1);
    Mirrored d(n);
    for (auto _ : state) {
        d.sa->handleAttrTransaction(0x102, Kiv::StreamAdapter::transactionBegin, 0);
        for (std::int64_t i = m; i < n; ++i) d.children[static_cast<std::size_t>(i)]->flagIs(Flag::resyncMark, false);
        d.sa->handleAttrTransaction(0x102, Kiv::StreamAdapter::transactionEnd, 0);
        state.PauseTiming();
        if (d.dir->bridgeStatusMap().count() != static_cast<std::uint32_t>(n - m)) state.SkipWithError("wrong deletions");
        for (std::int64_t i = 0; i < m; ++i) {
            d.demux->reactorDel(d.children[static_cast<std::size_t>(i)]->entityId());
            d.make(i);
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}
BENCHMARK(Directory)->Args({1000, 10})->Args({10000, 0})->Args({10000, 100})->Args({10000, 1000});

void MarkAndSweep(benchmark::State& state) {
    std::int64_t const n = state.range(0), m = state.range(1);
    std::unordered_map<std::string, bool> marked;
    std::vector<std::string> names;
    std::vector<bool*> marks;  // each name's mark, held as the library holds each child's state machine
    for (std::int64_t i = 0; i < n; ++i) {
        names.push_back(nameOf(i));
        marks.push_back(&marked.emplace(names.back(), false).first->second);
    }
    for (auto _ : state) {
        for (auto& entry : marked) entry.second = true;
        for (std::int64_t i = m; i < n; ++i) *marks[static_cast<std::size_t>(i)] = false;
        for (auto it = marked.begin(); it != marked.end();) it = it->second ? marked.erase(it) : std::next(it);
        state.PauseTiming();
        for (std::int64_t i = 0; i < m; ++i) {
            auto const k = static_cast<std::size_t>(i);
            marks[k] = &marked.emplace(names[k], false).first->second;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}
BENCHMARK(MarkAndSweep)->Args({1000, 10})->Args({10000, 0})->Args({10000, 100})->Args({10000, 1000});

}  // namespace
