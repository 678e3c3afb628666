// Kiv::HashMap beside std::unordered_map and std::map holding the same counted
// members: lookup hit and miss, insertion, a full walk, and a walk that
// deletes each member (every DelAll), for byte, 32-bit and name keys; name
// keys also beside std::unordered_map<std::string, ...>.
// Lookups probe in a shuffled order (fixed seed), so that no map gains from
// keys that lie next to each other in memory. Insertion is what a caller
// does for a key that may be present: look it up, make the member only when
// it is absent, link it (Kiv: memberWithKey, newMember; std: try_emplace).
// Byte keys stop at 128 members, so that half the byte values are left to
// miss; the 32-bit keys take the same integer path to 1 000 and 100 000.
//
// Beside them, lookups in a real name-keyed entity collection, a
// StandalonePciBridgeStatusDir's bridgeStatus children: through the model's
// accessor bridgeStatus(name), through its map, and in std::unordered_map of
// the same entities; each hit hands out the entity counted, as the accessor
// does.
//
// Rates are per member (items_per_second). Insertion and the deleting walk
// time only themselves (manual time), over batches of maps for the small
// sizes, so building and tearing down the rest stays out of the figures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "Kiv/HashMap.h"
#include "model/BridgeStatus.h"
#include "model/StandalonePciBridgeStatusDir.h"

namespace {

using u8 = unsigned char;
using u32 = std::uint32_t;
using Name = Kiv::Name;

template <class K>
class Node : public Kiv::PtrInterface {
public:
    explicit Node(K const& key) : key_(key) {}
    K const& hashMapKey() const { return key_; }
    Kiv::Ptr<Node> const& fwkHmNext() const { return fwkHmNext_; }
    unsigned tag = 1;

private:
    friend struct Kiv::HashMapMember<Node>;
    K key_;
    Kiv::Ptr<Node> fwkHmNext_;
};

// Present keys 0..n-1 and absent keys n..2n-1, in each key type.
template <class K>
K keyOf(unsigned i);
template <>
u8 keyOf<u8>(unsigned i) {
    return static_cast<u8>(i);
}
template <>
u32 keyOf<u32>(unsigned i) {
    return i;
}
template <>
Name keyOf<Name>(unsigned i) {
    char text[24];
    std::snprintf(text, sizeof text, "member-%u", i);
    return Name(text);
}

template <>
std::string keyOf<std::string>(unsigned i) {
    return "member-" + std::to_string(i);
}

template <class K>
std::vector<K> keys(unsigned from, unsigned n) {
    std::vector<K> v;
    v.reserve(n);
    for (unsigned i = 0; i < n; ++i) v.push_back(keyOf<K>(from + i));
    return v;
}

template <class K>
std::vector<K> shuffledKeys(unsigned from, unsigned n) {
    auto v = keys<K>(from, n);
    std::shuffle(v.begin(), v.end(), std::mt19937(12345));
    return v;
}

template <class K>
class KivHashMap {
public:
    using Map = Kiv::HashMap<Node<K>, K, Node<K>>;
    void insert(K const& k) {
        unsigned rh = Map::keyHash(k);
        if (!map_.memberWithKey(k, rh)) map_.newMember(Kiv::newPtr<Node<K>>(k), rh);
    }
    bool has(K const& k) const { return map_[k] != nullptr; }
    unsigned walk() const {
        unsigned sum = 0;
        for (typename Map::IteratorConst it(&map_); it; it.advance()) sum += it->tag;
        return sum;
    }
    void deleteAll() {
        for (typename Map::Iterator it(&map_); it; it.advance()) {
            Kiv::Ptr<Node<K>> member = it.ptr();
            map_.deleteMember(member, Map::keyHash(member->hashMapKey()));
        }
    }

private:
    Map map_;
};

// The library map's own hash and equality for names, inline as there.
struct NameHash {
    std::size_t operator()(Name const& n) const noexcept { return Kiv::HashMapKey<Name>::reversedHash(n); }
};
struct NameEqual {
    bool operator()(Name const& a, Name const& b) const noexcept { return Kiv::HashMapKey<Name>::equal(a, b); }
};
template <class K>
using StdHash = std::conditional_t<std::is_same_v<K, Name>, NameHash, std::hash<K>>;
template <class K>
using StdEqual = std::conditional_t<std::is_same_v<K, Name>, NameEqual, std::equal_to<K>>;

template <class Std>
class StdAdapter {
public:
    using K = typename Std::key_type;
    void insert(K const& k) {
        auto [it, added] = map_.try_emplace(k);
        if (added) it->second = Kiv::newPtr<Node<K>>(k);
    }
    bool has(K const& k) const { return map_.find(k) != map_.end(); }
    unsigned walk() const {
        unsigned sum = 0;
        for (auto const& entry : map_) sum += entry.second->tag;
        return sum;
    }
    void deleteAll() {
        for (auto it = map_.begin(); it != map_.end();) it = map_.erase(it);
    }

private:
    Std map_;
};

template <class K>
using StdUnorderedMap = StdAdapter<std::unordered_map<K, Kiv::Ptr<Node<K>>, StdHash<K>, StdEqual<K>>>;
template <class K>
using StdMap = StdAdapter<std::map<K, Kiv::Ptr<Node<K>>>>;

using Hardware::PcieSwitch::BridgeStatus;
using Hardware::PcieSwitch::StandalonePciBridgeStatusDir;

// The directory's children, through the model's accessor or its map.
class BridgeStatusDir {
public:
    void insert(Name const& k) { dir_->bridgeStatusIs(k); }

protected:
    Kiv::Ptr<StandalonePciBridgeStatusDir> dir_ = Kiv::newPtr<StandalonePciBridgeStatusDir>("standalone");
};

class BridgeStatusAccessor : public BridgeStatusDir {
public:
    bool has(Name const& k) const { return dir_->bridgeStatus(k) != nullptr; }
};

class BridgeStatusCollection : public BridgeStatusDir {
public:
    bool has(Name const& k) const { return Kiv::Ptr<BridgeStatus>(dir_->bridgeStatusMap()[k]) != nullptr; }
};

class StdBridgeStatusMap {
public:
    void insert(Name const& k) {
        auto [it, added] = map_.try_emplace(k);
        if (added) it->second = Kiv::newPtr<BridgeStatus>(k);
    }
    bool has(Name const& k) const {
        auto it = map_.find(k);
        return Kiv::Ptr<BridgeStatus>(it == map_.end() ? nullptr : it->second) != nullptr;
    }

private:
    std::unordered_map<Name, Kiv::Ptr<BridgeStatus>, NameHash, NameEqual> map_;
};

template <class C, class K>
void filled(C& c, std::vector<K> const& present) {
    for (auto const& k : present) c.insert(k);
}

template <class C, class K>
void lookup(benchmark::State& state, unsigned from) {
    unsigned n = static_cast<unsigned>(state.range(0));
    C c;
    filled(c, keys<K>(0, n));
    auto const probes = shuffledKeys<K>(from, n);
    unsigned i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.has(probes[i]));
        if (++i == n) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

template <class C, class K>
void LookupHit(benchmark::State& state) {
    lookup<C, K>(state, 0);
}
template <class C, class K>
void LookupMiss(benchmark::State& state) {
    lookup<C, K>(state, static_cast<unsigned>(state.range(0)));
}

template <class C, class K>
void Walk(benchmark::State& state) {
    unsigned n = static_cast<unsigned>(state.range(0));
    C c;
    filled(c, keys<K>(0, n));
    for (auto _ : state) benchmark::DoNotOptimize(c.walk());
    state.SetItemsProcessed(state.iterations() * n);
}

unsigned batchFor(unsigned n) { return n >= 4096 ? 1 : 4096 / n; }

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

template <class C, class K>
void Insert(benchmark::State& state) {
    unsigned n = static_cast<unsigned>(state.range(0));
    unsigned batch = batchFor(n);
    auto const present = keys<K>(0, n);
    for (auto _ : state) {
        std::vector<std::unique_ptr<C>> maps;
        for (unsigned b = 0; b < batch; ++b) maps.push_back(std::make_unique<C>());
        auto start = std::chrono::steady_clock::now();
        for (auto& c : maps) filled(*c, present);
        state.SetIterationTime(seconds(start));
    }
    state.SetItemsProcessed(state.iterations() * n * batch);
}

template <class C, class K>
void DeleteWalk(benchmark::State& state) {
    unsigned n = static_cast<unsigned>(state.range(0));
    unsigned batch = batchFor(n);
    auto const present = keys<K>(0, n);
    for (auto _ : state) {
        std::vector<std::unique_ptr<C>> maps;
        for (unsigned b = 0; b < batch; ++b) {
            maps.push_back(std::make_unique<C>());
            filled(*maps.back(), present);
        }
        auto start = std::chrono::steady_clock::now();
        for (auto& c : maps) c->deleteAll();
        state.SetIterationTime(seconds(start));
    }
    state.SetItemsProcessed(state.iterations() * n * batch);
}

#define KORRIN_HASHMAP_BENCH(Op, K, ...)                                                            \
    BENCHMARK_TEMPLATE(Op, KivHashMap<K>, K)->__VA_ARGS__;                                          \
    BENCHMARK_TEMPLATE(Op, StdUnorderedMap<K>, K)->__VA_ARGS__;                                     \
    BENCHMARK_TEMPLATE(Op, StdMap<K>, K)->__VA_ARGS__

#define KORRIN_HASHMAP_BENCH_ALL(K, ...)                                                            \
    KORRIN_HASHMAP_BENCH(LookupHit, K, __VA_ARGS__);                                                \
    KORRIN_HASHMAP_BENCH(LookupMiss, K, __VA_ARGS__);                                               \
    KORRIN_HASHMAP_BENCH(Insert, K, __VA_ARGS__->UseManualTime());                                  \
    KORRIN_HASHMAP_BENCH(Walk, K, __VA_ARGS__);                                                     \
    KORRIN_HASHMAP_BENCH(DeleteWalk, K, __VA_ARGS__->UseManualTime())

KORRIN_HASHMAP_BENCH_ALL(u8, Arg(16)->Arg(128));
KORRIN_HASHMAP_BENCH_ALL(u32, Arg(16)->Arg(1000)->Arg(100000));
KORRIN_HASHMAP_BENCH_ALL(Name, Arg(16)->Arg(1000)->Arg(100000));

// Name keys' peer with the standard string.
#define KORRIN_STRING_BENCH(Op, ...)                                                                \
    BENCHMARK_TEMPLATE(Op, StdUnorderedMap<std::string>, std::string)->Arg(16)->Arg(1000)->Arg(100000)__VA_ARGS__
KORRIN_STRING_BENCH(LookupHit);
KORRIN_STRING_BENCH(LookupMiss);
KORRIN_STRING_BENCH(Insert, ->UseManualTime());
KORRIN_STRING_BENCH(Walk);
KORRIN_STRING_BENCH(DeleteWalk, ->UseManualTime());

#define KORRIN_ENTITY_LOOKUP_BENCH(Op)                                                              \
    BENCHMARK_TEMPLATE(Op, BridgeStatusAccessor, Name)->Arg(16)->Arg(1000)->Arg(100000);            \
    BENCHMARK_TEMPLATE(Op, BridgeStatusCollection, Name)->Arg(16)->Arg(1000)->Arg(100000);          \
    BENCHMARK_TEMPLATE(Op, StdBridgeStatusMap, Name)->Arg(16)->Arg(1000)->Arg(100000)

KORRIN_ENTITY_LOOKUP_BENCH(LookupHit);
KORRIN_ENTITY_LOOKUP_BENCH(LookupMiss);

}  // namespace
