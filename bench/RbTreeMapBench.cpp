// The ordered map beside std::map<unsigned int, Command>, at 10, 1 000 and
// 10 000 members with keys in a fixed shuffled order:
// - Insert: build the map and drop it;
// - Overwrite: store every key again; the ordered map's insertion replaces the
//   member with a new one, std::map assigns the value in place;
// - OverwriteInPlace: the ordered map's lookup, then the value assigned in the
//   member found, as the model stores an existing command;
// - Lookup: find every key;
// - WalkDelete: walk the map deleting each member (maps built untimed, in
//   batches of about 10 000 members).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "Kiv/RbTreeMap.h"

namespace {

struct Command {
    std::uint32_t id, address, regValue, delay;
};

// The key is read out of the stored command, so a member's command.id must not change while it is
// in a map, or the tree order no longer matches its keys. The tree links sit inside the node.
struct CommandNode : Kiv::PtrInterface {
    explicit CommandNode(Command const& c) noexcept : command(c) {}
    unsigned int fwkKey() const noexcept { return command.id; }
    Command command;
    Kiv::RbTreeMapGeneric::Links fwkRbLinks;
};

using KivMap = Kiv::RbTreeMap<CommandNode, unsigned int, Command>;
using StdMap = std::map<unsigned int, Command>;

// Multiplying by an odd constant is one-to-one modulo 2^32, so the keys are distinct: 0, 1, 2 give
// 0, 2654435761, 1013904226. The fixed seed repeats the same order on each call, so both maps get
// the same sequence.
std::vector<unsigned int> shuffledKeys(std::int64_t n) {
    std::vector<unsigned int> keys;
    for (std::int64_t i = 0; i < n; ++i) keys.push_back(static_cast<unsigned int>(i) * 2654435761u);
    std::shuffle(keys.begin(), keys.end(), std::mt19937(42));
    return keys;
}

// The id equals the key, which lets a stored command be overwritten without moving its member.
Command commandOf(unsigned int key) { return Command{key, key + 1, key + 2, key + 3}; }

void fill(KivMap& map, std::vector<unsigned int> const& keys) {
    for (unsigned int k : keys) map.newMember(Kiv::newPtr<CommandNode>(commandOf(k)));
}

// emplace leaves an existing key's value alone, so this fill suits only an empty map; StdOverwrite
// stores again with insert_or_assign.
void fill(StdMap& map, std::vector<unsigned int> const& keys) {
    for (unsigned int k : keys) map.emplace(k, commandOf(k));
}

void KivInsert(benchmark::State& state) {
    auto const keys = shuffledKeys(state.range(0));
    for (auto _ : state) {
        // Declared inside the loop, so the map's destruction is timed too.
        KivMap map;
        fill(map, keys);
        benchmark::DoNotOptimize(map.root());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void StdInsert(benchmark::State& state) {
    auto const keys = shuffledKeys(state.range(0));
    for (auto _ : state) {
        StdMap map;
        fill(map, keys);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void KivOverwrite(benchmark::State& state) {
    auto const keys = shuffledKeys(state.range(0));
    KivMap map;
    fill(map, keys);
    // The first fill above is untimed; here every key is already present, so each pass allocates a
    // full set of new nodes.
    for (auto _ : state) fill(map, keys);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void KivOverwriteInPlace(benchmark::State& state) {
    auto const keys = shuffledKeys(state.range(0));
    KivMap map;
    fill(map, keys);
    for (auto _ : state) {
        // The lookup result is used unchecked, since the fill above inserted every key.
        for (unsigned int k : keys) map[k]->command = commandOf(k);
        // Makes the compiler treat the stores as observed, so it cannot drop them.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void StdOverwrite(benchmark::State& state) {
    auto const keys = shuffledKeys(state.range(0));
    StdMap map;
    fill(map, keys);
    for (auto _ : state) {
        for (unsigned int k : keys) map.insert_or_assign(k, commandOf(k));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void KivLookup(benchmark::State& state) {
    auto const keys = shuffledKeys(state.range(0));
    KivMap map;
    fill(map, keys);
    for (auto _ : state) {
        for (unsigned int k : keys) benchmark::DoNotOptimize(map[k]);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void StdLookup(benchmark::State& state) {
    auto const keys = shuffledKeys(state.range(0));
    StdMap map;
    fill(map, keys);
    for (auto _ : state) {
        for (unsigned int k : keys) benchmark::DoNotOptimize(map.find(k));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Maps per batch: 1000 for 10 members, 10 for 1000, 1 for 10000. Sizes above 10000 still get one
// map; n must not be zero.
std::int64_t batchOf(std::int64_t n) { return std::max<std::int64_t>(1, 10000 / n); }

void KivWalkDelete(benchmark::State& state) {
    auto const keys = shuffledKeys(state.range(0));
    // The maps outlive the iterations: each timed pass leaves them empty for the next untimed
    // fill.
    std::vector<KivMap> maps(static_cast<std::size_t>(batchOf(state.range(0))));
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& map : maps) fill(map, keys);
        state.ResumeTiming();
        for (auto& map : maps) {
            // The iterator is advanced after its member is deleted, so the walk relies on
            // memberDel(it) leaving it usable.
            for (KivMap::Iterator it(&map); it.current(); it.advance()) map.memberDel(it);
        }
    }
    // Counts deleted members: with size 10, each iteration deletes 10 * 1000.
    state.SetItemsProcessed(state.iterations() * state.range(0) * batchOf(state.range(0)));
}

void StdWalkDelete(benchmark::State& state) {
    auto const keys = shuffledKeys(state.range(0));
    std::vector<StdMap> maps(static_cast<std::size_t>(batchOf(state.range(0))));
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& map : maps) fill(map, keys);
        state.ResumeTiming();
        for (auto& map : maps) {
            // erase invalidates the iterator it is given, so the walk continues from the one it
            // returns.
            for (auto it = map.begin(); it != map.end();) it = map.erase(it);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * batchOf(state.range(0)));
}

// One list for every case keeps the rows comparable; a size added here also reaches batchOf as its
// divisor.
#define SIZES ->Arg(10)->Arg(1000)->Arg(10000)
BENCHMARK(KivInsert) SIZES;
BENCHMARK(StdInsert) SIZES;
BENCHMARK(KivOverwrite) SIZES;
BENCHMARK(KivOverwriteInPlace) SIZES;
BENCHMARK(StdOverwrite) SIZES;
BENCHMARK(KivLookup) SIZES;
BENCHMARK(StdLookup) SIZES;
BENCHMARK(KivWalkDelete) SIZES;
BENCHMARK(StdWalkDelete) SIZES;

}  // namespace
