// A demultiplexer's entity-id lookup, the one every received frame and every
// reader's flow-in check makes: Kiv::NboAttrLog::EntityIdTable beside
// std::unordered_map keyed by the 64-bit id, holding the same counted
// flow-ins, for hits and misses, with 16 and 1 000 ids handed out by one
// connection end (ids 4, 8, 12, ...). Each hit hands out the record counted,
// as Demuxer::flowIn does. Rates are per lookup (items_per_second).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Kiv/EntityIdScheme.h"
#include "Kiv/EntityIdTable.h"
#include "Kiv/FlowOut.h"

namespace {

using Kiv::EntityId;
using Kiv::NboAttrLog::FlowIn;

std::vector<EntityId> ids(std::int64_t n, std::uint64_t first) {
    std::vector<EntityId> v;
    for (std::int64_t i = 0; i < n; ++i) v.push_back(Kiv::EntityIds::connectionId(0, first + i));
    return v;
}

void tableLookup(benchmark::State& state, bool hit) {
    Kiv::NboAttrLog::EntityIdTable<FlowIn> table;
    auto const held = ids(state.range(0), 1);
    for (EntityId const& id : held) table.entryIs(id, Kiv::newPtr<FlowIn>(id));
    auto const asked = hit ? held : ids(state.range(0), 1u << 20);
    std::size_t i = 0;
    for (auto _ : state) {
        Kiv::Ptr<FlowIn> r = table.entry(asked[i]);
        benchmark::DoNotOptimize(r);
        if (++i == asked.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void unorderedLookup(benchmark::State& state, bool hit) {
    std::unordered_map<std::uint64_t, Kiv::Ptr<FlowIn>> table;
    auto const held = ids(state.range(0), 1);
    for (EntityId const& id : held) table.emplace(id.value(), Kiv::newPtr<FlowIn>(id));
    auto const asked = hit ? held : ids(state.range(0), 1u << 20);
    std::size_t i = 0;
    for (auto _ : state) {
        auto it = table.find(asked[i].value());
        Kiv::Ptr<FlowIn> r = it == table.end() ? Kiv::Ptr<FlowIn>() : it->second;
        benchmark::DoNotOptimize(r);
        if (++i == asked.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_EntityIdTableHit(benchmark::State& s) { tableLookup(s, true); }
void BM_EntityIdTableMiss(benchmark::State& s) { tableLookup(s, false); }
void BM_UnorderedMapHit(benchmark::State& s) { unorderedLookup(s, true); }
void BM_UnorderedMapMiss(benchmark::State& s) { unorderedLookup(s, false); }

BENCHMARK(BM_EntityIdTableHit)->Arg(16)->Arg(1000);
BENCHMARK(BM_UnorderedMapHit)->Arg(16)->Arg(1000);
BENCHMARK(BM_EntityIdTableMiss)->Arg(16)->Arg(1000);
BENCHMARK(BM_UnorderedMapMiss)->Arg(16)->Arg(1000);

}  // namespace
