// Building and tearing down a directory of 100 switch configurations with 32
// bridges each (3 301 entities), with no observer and with two per entity,
// beside the standard alternative: the same tree of structs in
// std::unordered_map<std::string, std::unique_ptr<...>> with a
// std::vector<Observer*> per node, told of every child added and removed.
//
// Reported per entity: the time of one build and teardown (time_per_entity)
// and the peak of the memory held while the tree stands, observers included,
// from the counting global operator new (bench/support/Allocations.h): the
// bytes asked for (peak_bytes_per_entity) and the allocator's blocks that
// hold them, its per-block overhead included (peak_block_bytes_per_entity).
// The std tree tells its observers from another unit, so that, as in the
// library, each handler call stays virtual.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/support/Allocations.h"
#include "bench/support/Peers.h"
#include "model/PcieSwitchConfigDir.h"

namespace {

using namespace Hardware::PcieSwitch;

[[maybe_unused]] bool const bytesCounted = (Bench::countBytesIs(true), true);

constexpr int configCount = 100;
constexpr int bridgesPerConfig = 32;
constexpr long entityCount = 1 + configCount + configCount * bridgesPerConfig;

std::vector<std::string> names(char const* prefix, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

// Measures one build and teardown per iteration; build() returns what holds
// the tree, whose release tears it down.
template <class Build>
void measure(benchmark::State& state, Build const& build) {
    auto& held = Bench::allocations();
    long peakPerEntity = 0;
    long peakBlockPerEntity = 0;
    for (auto _ : state) {
        long const base = held.requestedBytes;
        long const blockBase = held.blockBytes;
        Bench::resetAllocationPeaks();
        {
            auto tree = build();
            benchmark::DoNotOptimize(tree);
        }
        peakPerEntity = (held.peakRequestedBytes - base) / entityCount;
        peakBlockPerEntity = (held.peakBlockBytes - blockBase) / entityCount;
    }
    // Seconds per entity, shown with an SI prefix (n for nanoseconds).
    state.counters["time_per_entity"] = benchmark::Counter(
        static_cast<double>(entityCount), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["peak_bytes_per_entity"] = static_cast<double>(peakPerEntity);
    state.counters["peak_block_bytes_per_entity"] = static_cast<double>(peakBlockPerEntity);
}

// The library's tree.

class DirWatcher : public PcieSwitchConfigDir::Notifiee {
public:
    void onPcieSwitchConfig(Kiv::Name) override { ++calls; }
    unsigned calls = 0;
};
class ConfigWatcher : public PcieSwitchConfig::Notifiee {
public:
    void onBridge(Kiv::Name) override { ++calls; }
    unsigned calls = 0;
};
class BridgeWatcher : public BridgeConfig::Notifiee {
public:
    void onEnabled() override { ++calls; }
    unsigned calls = 0;
};

struct KivTree {
    std::vector<Kiv::Ptr<Kiv::PtrInterface::NotifieeConst>> observers;  // released after the tree
    Kiv::Ptr<PcieSwitchConfigDir> dir;
};

// Weak, as the library's adapters: the tree's life is its holders'.
template <class W, class E>
void watch(KivTree& tree, E const& entity, int observers) {
    for (int i = 0; i < observers; ++i) {
        auto w = Kiv::newPtr<W>();
        w->isRegisteredNotifieeIs(true);
        w->notifierIs(entity);
        w->isWeakReferenceIs(true);
        tree.observers.push_back(w);
    }
}

void KivSwitchTree(benchmark::State& state) {
    int const observers = static_cast<int>(state.range(0));
    std::vector<Kiv::Name> configNames, bridgeNames;
    for (auto const& n : names("sw", configCount)) configNames.emplace_back(n.c_str());
    for (auto const& n : names("br", bridgesPerConfig)) bridgeNames.emplace_back(n.c_str());
    measure(state, [&] {
        auto tree = std::make_unique<KivTree>();
        tree->observers.reserve(static_cast<std::size_t>(entityCount * observers));
        tree->dir = Kiv::newPtr<PcieSwitchConfigDir>("config");
        watch<DirWatcher>(*tree, tree->dir, observers);
        for (auto const& configName : configNames) {
            Kiv::Ptr<PcieSwitchConfig> config = tree->dir->pcieSwitchConfigIs(configName, nullptr, false);
            watch<ConfigWatcher>(*tree, config, observers);
            for (auto const& bridgeName : bridgeNames) {
                watch<BridgeWatcher>(*tree, config->bridgeIs(bridgeName, false), observers);
            }
        }
        return tree;
    });
}
BENCHMARK(KivSwitchTree)->ArgName("observers")->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

// The standard alternative.

using Bench::Observer;

class CountingObserver : public Observer {
public:
    void onChild(std::string const&) override { ++calls; }
    unsigned calls = 0;
};

// A node with its own observers, told of each child added and removed.
struct StdNode {
    void tell(std::string const& name) const { Bench::tellChild(observers, name); }
    std::vector<Observer*> observers;
};

struct StdBridge : StdNode {
    explicit StdBridge(bool hotplug) : hotplug(hotplug) {}
    bool hotplug;
    bool enabled = false;
    unsigned resetBridge = 0;
};

template <class Child>
struct StdParent : StdNode {
    ~StdParent() {
        for (auto it = children.begin(); it != children.end();) {
            std::string const name = it->first;
            it = children.erase(it);
            tell(name);
        }
    }
    Child& childIs(std::string const& name, Child* made) {
        auto [it, added] = children.try_emplace(name);
        if (added) {
            it->second.reset(made);
            tell(name);
        } else {
            delete made;
        }
        return *it->second;
    }
    std::unordered_map<std::string, std::unique_ptr<Child>> children;
};

struct StdConfig : StdParent<StdBridge> {
    bool biosConfig = false;
    bool inReset = true;
    std::string cardName;
};

using StdDir = StdParent<StdConfig>;

struct StdTree {
    std::vector<std::unique_ptr<Observer>> observers;  // released after the tree
    std::unique_ptr<StdDir> dir;
};

void watch(StdTree& tree, StdNode& node, int observers) {
    for (int i = 0; i < observers; ++i) {
        tree.observers.push_back(std::make_unique<CountingObserver>());
        node.observers.push_back(tree.observers.back().get());
    }
}

void StdSwitchTree(benchmark::State& state) {
    int const observers = static_cast<int>(state.range(0));
    auto const configNames = names("sw", configCount);
    auto const bridgeNames = names("br", bridgesPerConfig);
    measure(state, [&] {
        auto tree = std::make_unique<StdTree>();
        tree->observers.reserve(static_cast<std::size_t>(entityCount * observers));
        tree->dir = std::make_unique<StdDir>();
        watch(*tree, *tree->dir, observers);
        for (auto const& configName : configNames) {
            StdConfig& config = tree->dir->childIs(configName, new StdConfig);
            watch(*tree, config, observers);
            for (auto const& bridgeName : bridgeNames) {
                watch(*tree, config.childIs(bridgeName, new StdBridge(false)), observers);
            }
        }
        return tree;
    });
}
BENCHMARK(StdSwitchTree)->ArgName("observers")->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
