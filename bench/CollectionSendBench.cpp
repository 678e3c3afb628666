// A switch status's bridges (PcieSwitchStatus bridge) sent on a loopback
// connection through the collection's send, called directly:
//   - WholeSend/N: owed whole, N bridges: the begin marker, N creation
//     records, the end marker (records and bytes per second);
//   - WholeSendMadeInMapOrder/N: the same, the bridges made in the order
//     the map visits them, so that the send reaches their memory in the
//     order it was allocated: what the map's hash order costs the send;
//   - Sweep/N/K: sent whole already, K of the N names dirty: K records; the
//     time grows with K, not with N;
// beside the standard alternative: the same records encoded from a
// std::unordered_map into a std::vector;
//   - Visit/N: the floor under WholeSend/N: the walk alone, each member
//     reached as the send reaches it (counted by the map's iterator, its
//     state machine found at its notifiee list's head), in the map's
//     bit-reversed hash order; beside VisitInCreationOrder/N, the same
//     reach over a vector of the members in the order they were made;
//   - CommandSend/N: a non-transparent device's N commands (commandSequence,
//     a value map) owed whole: N element messages between the markers, each
//     value read in its node as it is written; beside the same messages
//     encoded from a std::map into a std::vector (CommandEncoding/N). Neither side pauses per send: the
// whole send makes the collection owed again (one bit) inside the time, and
// the peer's input, a ring a few sends long, is emptied, untimed, only when
// full; the sweep times its sends alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "Kiv/Demuxer.h"
#include "attrlog/StateMachines.h"
#include "bench/support/Allocations.h"
#include "runtime/Loopback.h"

namespace {

using Hardware::PcieSwitch::NonTransparentCommand;
using Hardware::PcieSwitch::NonTransparentDevice;
using Hardware::PcieSwitch::PcieSwitchStatus;
using Bits = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;
namespace Flag = Kiv::StreamAdapterFlag;

// Sends go on only while the output has room for the largest message beyond
// them (WholeSend below).
constexpr std::size_t roomKept = 1u << 16;

// A ring that takes a few whole sends of n bridges (a record is about 50
// bytes), and 1 MiB at least: like the peer's vector, the bytes go where the
// last sends went, not through a ring far larger than the cache, and it is
// emptied once in many sends.
std::uint32_t ringBytesFor(long n) {
    std::size_t const fewSends = 3 * 64 * static_cast<std::size_t>(n) + roomKept;
    return static_cast<std::uint32_t>(std::bit_ceil(std::max<std::size_t>(fewSends, 1u << 20)));
}

// An entity of type E with n members on a loopback connection, its state
// machine (id 0x10) sending collection attr on the pair's output, on a ring
// a few whole sends long. Derived adds the members, calls mount() and gives
// serialize(): the collection's send.
template <class Derived, class E, Kiv::AttributeId attr>
struct Mounted {
    using Sa = typename E::KivNboAttrLogSa;
    Kiv::NboAttrLog::LoopbackPair pair;
    Kiv::Ptr<Kiv::NboAttrLog::Demuxer> demux = Kiv::newPtr<Kiv::NboAttrLog::Demuxer>(Kiv::Name("bench"), 1);
    Kiv::Ptr<E> entity;
    Kiv::Ptr<Sa> sa;
    Kiv::Ptr<typename Sa::FlowOut> fo;
    std::size_t sendBytes = 0;  // of one whole send

    Mounted(char const* name, long n) : pair(ringBytesFor(n)), entity(Kiv::newPtr<E>(name)) {
        demux->connectionIs(pair.a());
    }
    ~Mounted() { demux->connectionIs(nullptr); }
    // Once the members are in: the state machine, its record owing the
    // collection, and one whole send untimed (every child's state machine
    // made once).
    void mount() {
        auto made = entity->kivNboAttrLogSaIs(Bits(Flag::sendEnabled), 1, pair.outA(), nullptr);
        made->doEntityIdIs(Kiv::EntityId(0x10, 0), demux, true);
        sa = Kiv::Ptr<Sa>(static_cast<Sa*>(made.ptr()));
        demux->createFlowOut(Kiv::Ptr<Kiv::StreamAdapter>(sa.ptr()), Kiv::ConnectDesc::empty(), false, 0);
        fo = sa->flowOut();
        fo->attrIdIs(attr);
        static_cast<Derived&>(*this).serialize();
        sendBytes = received();
    }
    // The collection owed whole again, and sent.
    void sendWhole() {
        fo->template bitIs<attr>(false);
        benchmark::DoNotOptimize(static_cast<Derived&>(*this).serialize());
    }
    std::size_t received() const {
        std::size_t const n = pair.inB()->bytesQueued();
        Kiv::NboAttrLog::framesRead(pair.inB());
        return n;
    }
};

// The bridges' texts, "bridge0" on, in the order they are made.
std::vector<std::string> bridgeTexts(long bridges) {
    std::vector<std::string> texts;
    for (long i = 0; i < bridges; ++i) texts.push_back("bridge" + std::to_string(i));
    return texts;
}

struct Switch : Mounted<Switch, PcieSwitchStatus, 0x103> {
    std::vector<Kiv::Name> names;

    explicit Switch(long bridges) : Switch(bridgeTexts(bridges)) {}
    explicit Switch(std::vector<std::string> const& texts) : Mounted("ps", static_cast<long>(texts.size())) {
        for (auto const& text : texts) {
            names.emplace_back(text.c_str());
            entity->newBridge(names.back());
        }
        mount();
    }
    auto serialize() { return sa->kivHandleBridgeSerializeColl(); }
};

// The bridges' texts in the order the bridge map visits them: bridges made
// in that order lie in memory in the order a whole send reaches them.
std::vector<std::string> inMapOrder(Switch const& visited) {
    std::vector<std::string> ordered;
    for (PcieSwitchStatus::BridgeMap::Iterator it(&visited.entity->bridgeMap()); it; it.advance()) {
        ordered.emplace_back(it->name().charPtr());
    }
    return ordered;
}

// Sends whole until the peer's ring has no room for one more, then empties
// it with the timer paused: once in a few sends, not once per send. f is a
// Switch or a Device (below).
template <class Fixture>
void sendsWhole(benchmark::State& state, Fixture& f) {
    Kiv::Ptr<Kiv::NboAttrLog::In> const in = f.pair.inB();
    std::size_t bytes = 0;
    long allocations = 0;  // the sends' own: the peer's reads are not counted
    long mark = Bench::allocations().calls;
    for (auto _ : state) {
        if (in->bytesFree() < f.sendBytes + roomKept) {
            allocations += Bench::allocations().calls - mark;
            state.PauseTiming();
            bytes += f.received();
            state.ResumeTiming();
            mark = Bench::allocations().calls;
        }
        f.sendWhole();
    }
    allocations += Bench::allocations().calls - mark;
    bytes += f.received();
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["allocs_per_send"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

void WholeSend(benchmark::State& state) {
    Switch s(state.range(0));
    sendsWhole(state, s);
}
BENCHMARK(WholeSend)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void WholeSendMadeInMapOrder(benchmark::State& state) {
    // The first switch stays: its freed blocks would be reused out of order.
    Switch const first(state.range(0));
    Switch s(inMapOrder(first));
    sendsWhole(state, s);
}
BENCHMARK(WholeSendMadeInMapOrder)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// What a whole send cannot do without: each member counted and its state
// machine reached, the output compared. Their sum keeps the loads live.
std::uintptr_t reached(Kiv::NboAttrLog::Out const* out, Hardware::PcieSwitch::BridgeStatus const& bridge) {
    using Sa = Hardware::PcieSwitch::BridgeStatus::KivNboAttrLogSa;
    return reinterpret_cast<std::uintptr_t>(Hardware::PcieSwitch::childStateMachineAtHead<Sa>(out, bridge));
}

void Visit(benchmark::State& state) {
    Switch s(state.range(0));
    Kiv::NboAttrLog::Out const* const out = s.pair.outA().ptr();
    for (auto _ : state) {
        std::uintptr_t sum = 0;
        for (PcieSwitchStatus::BridgeMap::Iterator it(&s.entity->bridgeMap()); it; it.advance()) sum += reached(out, *it);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(Visit)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void VisitInCreationOrder(benchmark::State& state) {
    Switch s(state.range(0));
    Kiv::NboAttrLog::Out const* const out = s.pair.outA().ptr();
    std::vector<Hardware::PcieSwitch::BridgeStatus*> made;
    for (auto const& name : s.names) made.push_back(s.entity->bridge(name).ptr());
    for (auto _ : state) {
        std::uintptr_t sum = 0;
        for (auto* const bridge : made) {
            Kiv::Ptr<Hardware::PcieSwitch::BridgeStatus> const counted(bridge);
            sum += reached(out, *counted);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(VisitInCreationOrder)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Times the send alone (manual time): marking the names dirty and emptying
// the peer's ring stay outside.
void Sweep(benchmark::State& state) {
    Switch s(state.range(0));
    long const dirty = state.range(1);
    for (auto _ : state) {
        for (long i = 0; i < dirty; ++i) s.fo->kivIsDirtyIs<0x103>(s.names[static_cast<std::size_t>(i)], true);
        auto const start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(s.serialize());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        s.received();
    }
    state.SetItemsProcessed(state.iterations() * dirty);
    state.SetComplexityN(dirty);
}
BENCHMARK(Sweep)
    ->Args({1000, 1000})
    ->Args({1000, 100})
    ->Args({10000, 10000})
    ->Args({10000, 1000})
    ->Complexity(benchmark::oN)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The standard alternatives' send: every record encoded by encode(wire,
// record) into one vector, emptied before each send and grown once.
void put32(std::vector<unsigned char>& wire, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) wire.push_back(static_cast<unsigned char>(v >> s));
}
template <class Records, class Encode>
void encodesEach(benchmark::State& state, Records const& records, Encode const& encode) {
    std::vector<unsigned char> wire;
    std::size_t bytes = 0;
    long const mark = Bench::allocations().calls;
    for (auto _ : state) {
        wire.clear();
        for (auto const& record : records) encode(wire, record);
        bytes += wire.size();
        benchmark::DoNotOptimize(wire.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["allocs_per_send"] =
        static_cast<double>(Bench::allocations().calls - mark) / static_cast<double>(state.iterations());
}

// The standard alternative: each record's bytes (frame head, message
// header, name, the child's id) appended to a vector, in the map's order.
void StandardEncoding(benchmark::State& state) {
    std::unordered_map<std::string, std::uint64_t> bridges;
    for (long i = 0; i < state.range(0); ++i) bridges.emplace("bridge" + std::to_string(i), 0x20 + 2 * i);
    encodesEach(state, bridges, [](std::vector<unsigned char>& wire, auto const& bridge) {
        auto const& [name, id] = bridge;
        wire.push_back(0);
        put32(wire, static_cast<std::uint32_t>(22 + 4 + name.size() + 8));
        unsigned char head[22] = {0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0x97, 0};
        wire.insert(wire.end(), head, head + sizeof head);
        put32(wire, static_cast<std::uint32_t>(name.size()));
        wire.insert(wire.end(), name.begin(), name.end());
        unsigned char eid[8];
        std::memcpy(eid, &id, sizeof eid);
        wire.insert(wire.end(), eid, eid + sizeof eid);
    });
}
BENCHMARK(StandardEncoding)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A non-transparent device with n commands, owing them whole.
struct Device : Mounted<Device, NonTransparentDevice, 0x105> {
    explicit Device(long commands) : Mounted("nt", commands) {
        for (long i = 0; i < commands; ++i) {
            auto const id = static_cast<std::uint32_t>(i);
            entity->commandSequenceIs(NonTransparentCommand(id, 0x1000 + id, id * 3, 1));
        }
        mount();
    }
    auto serialize() { return sa->kivHandleCommandSequenceSerializeColl(); }
};

void CommandSend(benchmark::State& state) {
    Device d(state.range(0));
    sendsWhole(state, d);
}
BENCHMARK(CommandSend)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The standard alternative: each command's frame (frame head, message
// header, its four numbers) appended to a vector, in ascending id.
void CommandEncoding(benchmark::State& state) {
    struct Command {
        std::uint32_t id, address, regValue, delay;
    };
    std::map<std::uint32_t, Command> commands;
    for (long i = 0; i < state.range(0); ++i) {
        auto const id = static_cast<std::uint32_t>(i);
        commands.emplace(id, Command{id, 0x1000 + id, id * 3, 1});
    }
    encodesEach(state, commands, [](std::vector<unsigned char>& wire, auto const& command) {
        Command const& c = command.second;
        wire.push_back(0);
        put32(wire, 22 + 16);
        unsigned char head[22] = {0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 5, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        wire.insert(wire.end(), head, head + sizeof head);
        put32(wire, c.id);
        put32(wire, c.address);
        put32(wire, c.regValue);
        put32(wire, c.delay);
    });
}
BENCHMARK(CommandEncoding)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
