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
// shows the cost linear in the members; allocs counts the heap blocks one
// resync asks for (the remaking between runs not counted).
//
// Keys held under a mark: a switch status's state machine owes N bridge
// names (PcieSwitchStatus bridge) in its record; marked as a resync
// transaction marks it, it holds the keys back out of the record, and once
// the mark goes they are owed in it again, so every run starts from where
// the last one ended:
//   - HeldByWriter/N: the element writer runs for each name under the mark;
//   - HeldBySend/N: the whole send under the mark holds them all at once;
//   - NodeMoves/N: the standard alternative: each name looked up in both of
//     two std::unordered_set and moved as its node (extract, insert: no
//     allocation) from one to the other, then all of them back.
// A flat rate (items_per_second, keys held and released) across N shows the
// cost linear in the keys; allocs_per_key counts what a key costs in heap.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Kiv/Demuxer.h"
#include "attrlog/StateMachines.h"
#include "bench/support/Allocations.h"
#include "runtime/Loopback.h"

namespace {

using Hardware::PcieSwitch::BridgeStatus;
using Hardware::PcieSwitch::PcieSwitchStatus;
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
    long allocations = 0;
    for (auto _ : state) {
        long const before = Bench::allocations().calls;
        d.sa->handleAttrTransaction(0x102, Kiv::StreamAdapter::transactionBegin, 0);
        for (std::int64_t i = m; i < n; ++i) d.children[static_cast<std::size_t>(i)]->flagIs(Flag::resyncMark, false);
        d.sa->handleAttrTransaction(0x102, Kiv::StreamAdapter::transactionEnd, 0);
        allocations += Bench::allocations().calls - before;
        state.PauseTiming();
        if (d.dir->bridgeStatusMap().count() != static_cast<std::uint32_t>(n - m)) state.SkipWithError("wrong deletions");
        for (std::int64_t i = 0; i < m; ++i) {
            d.demux->reactorDel(d.children[static_cast<std::size_t>(i)]->entityId());
            d.make(i);
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations) /
                                                  static_cast<double>(state.iterations()));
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
    long allocations = 0;
    for (auto _ : state) {
        long const before = Bench::allocations().calls;
        for (auto& entry : marked) entry.second = true;
        for (std::int64_t i = m; i < n; ++i) *marks[static_cast<std::size_t>(i)] = false;
        for (auto it = marked.begin(); it != marked.end();) it = it->second ? marked.erase(it) : std::next(it);
        allocations += Bench::allocations().calls - before;
        state.PauseTiming();
        for (std::int64_t i = 0; i < m; ++i) {
            auto const k = static_cast<std::size_t>(i);
            marks[k] = &marked.emplace(names[k], false).first->second;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations) /
                                                  static_cast<double>(state.iterations()));
}
BENCHMARK(MarkAndSweep)->Args({1000, 10})->Args({10000, 0})->Args({10000, 100})->Args({10000, 1000});

struct Owing {
    Kiv::NboAttrLog::LoopbackPair pair;
    Kiv::Ptr<Kiv::NboAttrLog::Demuxer> demux = Kiv::newPtr<Kiv::NboAttrLog::Demuxer>(Kiv::Name("peer"), 1);
    Kiv::Ptr<PcieSwitchStatus> status = Kiv::newPtr<PcieSwitchStatus>("ps");
    Kiv::Ptr<PcieSwitchStatus::KivNboAttrLogSa> sa;
    std::vector<Kiv::Name> names;

    explicit Owing(std::int64_t n) {
        demux->connectionIs(pair.a());
        auto const made = status->kivNboAttrLogSaIs(Bits(Flag::sendEnabled), 1, pair.outA(), nullptr);
        made->doEntityIdIs(Kiv::EntityIds::connectionId(0, 0x10), demux, true);
        sa = Kiv::Ptr<PcieSwitchStatus::KivNboAttrLogSa>(static_cast<PcieSwitchStatus::KivNboAttrLogSa*>(made.ptr()));
        // Sent whole already: only the names are owed, as deletions.
        demux->createFlowOut(Kiv::Ptr<Kiv::StreamAdapter>(sa.ptr()), Kiv::ConnectDesc::empty(), false, 0x7fffffff);
        auto const fo = sa->flowOut();
        fo->attrIdIs(0x103);
        for (std::int64_t i = 0; i < n; ++i) {
            names.emplace_back(nameOf(i).c_str());
            fo->kivIsDirtyIs<0x103>(names.back(), true);
        }
    }
    ~Owing() { demux->connectionIs(nullptr); }
    bool owesAll() const { return sa->flowOut()->dirtyKeys<0x103>().count() == names.size(); }
};

template <class Hold>
void heldUnderMark(benchmark::State& state, Hold const& hold) {
    Owing o(state.range(0));
    long allocations = 0;
    for (auto _ : state) {
        long const before = Bench::allocations().calls;
        o.sa->flagIs(Flag::resyncMark, true);
        hold(o);
        o.sa->flagIs(Flag::resyncMark, false);
        Hardware::PcieSwitch::releaseHeldWrites(*o.sa);
        allocations += Bench::allocations().calls - before;
    }
    if (!o.owesAll()) state.SkipWithError("keys lost");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    state.counters["allocs_per_key"] = benchmark::Counter(static_cast<double>(allocations) /
                                                          static_cast<double>(state.iterations() * state.range(0)));
}

void HeldByWriter(benchmark::State& state) {
    heldUnderMark(state, [](Owing& o) {
        for (Kiv::Name const& name : o.names) o.sa->kivHandleBridgeSerializeSing(name, nullptr);
    });
}
BENCHMARK(HeldByWriter)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void HeldBySend(benchmark::State& state) {
    heldUnderMark(state, [](Owing& o) { benchmark::DoNotOptimize(o.sa->kivHandleBridgeSerializeColl()); });
}
BENCHMARK(HeldBySend)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void NodeMoves(benchmark::State& state) {
    std::unordered_set<std::string> owed, held;
    std::vector<std::string> names;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        names.push_back(nameOf(i));
        owed.insert(names.back());
    }
    long allocations = 0;
    for (auto _ : state) {
        long const before = Bench::allocations().calls;
        for (std::string const& name : names) {
            if (held.contains(name)) continue;
            if (auto node = owed.extract(name)) {
                held.insert(std::move(node));
            } else {
                held.insert(name);
            }
        }
        while (!held.empty()) owed.insert(held.extract(held.begin()));
        allocations += Bench::allocations().calls - before;
    }
    if (owed.size() != names.size()) state.SkipWithError("keys lost");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    state.counters["allocs_per_key"] = benchmark::Counter(static_cast<double>(allocations) /
                                                          static_cast<double>(state.iterations() * state.range(0)));
}
BENCHMARK(NodeMoves)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
