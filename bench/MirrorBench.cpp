// Mirroring a switch tree from peer A to peer B, beside the same data and
// the same changes encoded with Protocol Buffers (bench/peer/SwitchTree.proto),
// serialized, parsed and applied to a plain std-container tree
// (bench/peer/ProtobufPeer.h), each batch of records in an arena of its own.
//   - InitialSync: the tree of tests/support/SwitchTree.h with 10, 1 000 and
//     10 000 bridges (up to 100 per switch), every entity and value sent and
//     applied; per sync the time, the bytes on the wire (wire_bytes), the
//     allocations (allocs_per_sync) and, of the library's time, the share
//     of the teardown (teardown_share: both trees' state machines, B's
//     tree and the link, against the sync before it). The library's link
//     is made outside the time.
//   - SingularChanges: 100 000 changes of one bridge's resetBridge, each
//     written, delivered, applied and heard by an observer on B before the
//     next; the rate is changes per second (items_per_second).
// The library's initial sync: A's directories mounted on the connection
// (orphan, instantiation), drained with plenty of room, each drain
// delivered to B, which builds its tree from what arrives
// (tests/support/MirrorRun.h, InitialSync).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "Kiv/Demuxer.h"
#include "attrlog/StateMachines.h"
#include "bench/peer/ProtobufPeer.h"
#include "bench/support/Allocations.h"
#include "bench/support/Trees.h"
#include "runtime/AttrLogDispatch.h"
#include "runtime/Loopback.h"
#include "tests/support/MirrorRun.h"
#include "tests/support/SwitchTree.h"

namespace {

using namespace Hardware::PcieSwitch;
using Bits = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;

constexpr unsigned changeCount = 100000;

using Bench::shapeOf;

// One sync of tree a per iteration: sync(a, phases) returns the bytes it put
// on the wire, and times and counts the allocations of its phases; what it
// does outside them stays out of the time (manual time) and the counts.
// Reported beside the time: allocations per sync, the bytes, and the time
// that tore the trees and the link down against the sync's own
// (teardown_share; 0 on the peer, whose teardown is in its sync phase).
class Stopwatch {
public:
    using Clock = std::chrono::steady_clock;
    void start() {
        allocationsAtStart_ = Bench::allocations().calls;
        started_ = Clock::now();
    }
    void stop() {
        elapsed_ += Clock::now() - started_;
        allocations_ += Bench::allocations().calls - allocationsAtStart_;
    }
    double seconds() const { return std::chrono::duration<double>(elapsed_).count(); }
    long allocations() const { return allocations_; }

private:
    Clock::time_point started_;
    Clock::duration elapsed_{};
    long allocationsAtStart_ = 0;
    long allocations_ = 0;
};

struct Phases {
    Stopwatch sync;      // write, deliver, apply, notify
    Stopwatch teardown;  // both trees' state machines, B's tree, the link
};

template <class Sync>
void syncs(benchmark::State& state, Sync const& sync) {
    Mirroring::SwitchTree const a = Mirroring::switchTree(shapeOf(static_cast<unsigned>(state.range(0))));
    long allocations = 0;
    double syncSeconds = 0, teardownSeconds = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        Phases phases;
        bytes = sync(a, phases);
        state.SetIterationTime(phases.sync.seconds() + phases.teardown.seconds());
        allocations += phases.sync.allocations() + phases.teardown.allocations();
        syncSeconds += phases.sync.seconds();
        teardownSeconds += phases.teardown.seconds();
    }
    state.counters["allocs_per_sync"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.counters["wire_bytes"] = static_cast<double>(bytes);
    state.counters["teardown_share"] = syncSeconds > 0 ? teardownSeconds / syncSeconds : 0;
}

// The teardown's own function, so that a profile can collect it alone
// (callgrind --toggle-collect='*tearDown*').
[[gnu::noinline]] void tearDown(std::optional<Mirroring::InitialSync>& sync, std::optional<Mirroring::Link>& link) {
    sync.reset();
    link.reset();
}

// The link (two rings, two demultiplexers on their connections) is made
// before the time starts: the peer has no connection to make.
void LibraryInitialSync(benchmark::State& state) {
    syncs(state, [&](Mirroring::SwitchTree const& a, Phases& phases) {
        std::optional<Mirroring::Link> link(std::in_place, "a", "b");
        std::optional<Mirroring::InitialSync> sync;
        phases.sync.start();
        sync.emplace(*link, a);
        std::string const broken = sync->run([](unsigned) {});
        benchmark::DoNotOptimize(sync->b().configs.ptr());
        auto const bytes = static_cast<std::size_t>(sync->bytes());
        phases.sync.stop();
        if (!broken.empty()) state.SkipWithError(broken.c_str());
        phases.teardown.start();
        tearDown(sync, link);
        phases.teardown.stop();
        return bytes;
    });
}
BENCHMARK(LibraryInitialSync)
    ->ArgName("bridges")
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void ProtobufInitialSync(benchmark::State& state) {
    syncs(state, [](Mirroring::SwitchTree const& a, Phases& phases) {
        phases.sync.start();
        std::string wire;
        {
            google::protobuf::Arena arena;
            auto* batch = google::protobuf::Arena::CreateMessage<korrin_bench::Batch>(&arena);
            Peer::Encoder(*batch).tree(a.statuses, a.configs);
            batch->SerializeToString(&wire);
        }
        {
            google::protobuf::Arena arena;
            auto* parsed = google::protobuf::Arena::CreateMessage<korrin_bench::Batch>(&arena);
            parsed->ParseFromString(wire);
            Peer::Observer observer;
            Peer::Tree b(observer);
            b.apply(*parsed);
            benchmark::DoNotOptimize(observer.changes);
        }
        phases.sync.stop();
        return wire.size();
    });
}
BENCHMARK(ProtobufInitialSync)
    ->ArgName("bridges")
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// B's observer of the changed bridge.
class ResetWatcher : public BridgeConfig::Notifiee {
public:
    void onResetBridge() override { ++heard; }
    unsigned long heard = 0;
};

void LibrarySingularChanges(benchmark::State& state) {
    Kiv::NboAttrLog::LoopbackPair pair;
    auto demuxA = Kiv::newPtr<Kiv::NboAttrLog::Demuxer>(Kiv::Name("a"), 0);
    auto demuxB = Kiv::newPtr<Kiv::NboAttrLog::Demuxer>(Kiv::Name("b"), 1);
    demuxA->connectionIs(pair.a());
    demuxB->connectionIs(pair.b());
    auto mine = Kiv::newPtr<BridgeConfig>("br0", false);
    auto theirs = Kiv::newPtr<BridgeConfig>("br0", false);
    Kiv::EntityId const id = Kiv::EntityIds::unifiedId(1, 0x10);
    Bits const bits(Kiv::StreamAdapterFlag::sendEnabled);
    mine->kivNboAttrLogSaIs(bits, 1, pair.outA(), nullptr)->doEntityIdIs(id, demuxA, true);
    theirs->kivNboAttrLogSaIs(bits, 1, pair.outB(), nullptr)->doEntityIdIs(id, demuxB, true);
    auto watcher = Kiv::newPtr<ResetWatcher>();
    watcher->isRegisteredNotifieeIs(true);
    watcher->notifierIs(theirs);
    watcher->isWeakReferenceIs(true);
    long allocations = 0;
    unsigned v = 0;
    for (auto _ : state) {
        long const before = Bench::allocations().calls;
        for (unsigned i = 0; i < changeCount; ++i) {
            mine->resetBridgeIs(++v);
            Kiv::NboAttrLog::dispatchAll(*demuxB, 1);
        }
        allocations += Bench::allocations().calls - before;
    }
    if (theirs->resetBridge() != v || watcher->heard != v) state.SkipWithError("B did not hear every change");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * changeCount);
    state.counters["allocs_per_change"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations() * changeCount);
    mine->kivNboAttrLogSaDel(Kiv::Ptr<Kiv::NboAttrLog::Out const>(pair.outA()));
    theirs->kivNboAttrLogSaDel(Kiv::Ptr<Kiv::NboAttrLog::Out const>(pair.outB()));
    demuxA->connectionIs(nullptr);
    demuxB->connectionIs(nullptr);
}
BENCHMARK(LibrarySingularChanges)->Unit(benchmark::kMillisecond);

void ProtobufSingularChanges(benchmark::State& state) {
    Peer::Observer observer;
    Peer::Tree b(observer);
    {
        korrin_bench::Batch batch;
        auto* orphan = batch.add_record()->mutable_orphan();
        orphan->set_type(1);
        orphan->set_entity(2);
        auto* config = batch.add_record()->mutable_switch_config();
        config->set_parent(2);
        config->set_name("sw0");
        config->set_entity(3);
        auto* bridge = batch.add_record()->mutable_bridge();
        bridge->set_parent(3);
        bridge->set_name("br0");
        bridge->set_entity(0x10);
        b.apply(batch);
    }
    korrin_bench::Record sent, received;
    std::string wire;
    long allocations = 0;
    unsigned v = 0;
    unsigned last = 0;
    for (auto _ : state) {
        long const before = Bench::allocations().calls;
        for (unsigned i = 0; i < changeCount; ++i) {
            // The sender's change, compared first as the library's mutator does.
            if (++v == last) continue;
            last = v;
            korrin_bench::Value* value = sent.mutable_value();
            value->set_entity(0x10);
            value->set_attr(static_cast<std::uint32_t>(BridgeConfig::Attr::resetBridge.id));
            value->set_number(v);
            sent.SerializeToString(&wire);
            received.ParseFromString(wire);
            b.apply(received);
        }
        allocations += Bench::allocations().calls - before;
    }
    if (observer.changes != v + 3) state.SkipWithError("B did not hear every change");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * changeCount);
    state.counters["allocs_per_change"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations() * changeCount);
}
BENCHMARK(ProtobufSingularChanges)->Unit(benchmark::kMillisecond);

}  // namespace
