// The model-based property test of mirroring, one run: peer A's switch tree
// mirrored to peer B over a loopback pair, random operations on A, then a
// settle that drains both ends and applies every frame on the other end
// (none is read and discarded) and checks the properties:
//   - every frame on the wire decodes and applies (neither dispatch records
//     a failure, B skips nothing), and both drains end with room;
//   - B sent nothing back but its own changes, and the one write-back of a
//     port's mutable constructor values that B makes when it applies the
//     port's creation record, applied on A like any message;
//   - B equals A (tests/support/TreeComparison.h), and what B made of its
//     own during a resync is still there;
//   - no transaction marker reaches B where no collection changed: a
//     refused write owes what it refused, not whole collections;
//   - neither demultiplexer files a state machine of an entity gone from
//     its tree, the deleting side's included;
//   - live objects stay within a bound of the trees' size, so members added
//     and deleted leave nothing behind;
//   - a generic client of A's first switch configuration, its reports
//     deferred or at once as the run switches, heard every member that
//     changed.
// With a second source of choices, resyncOnB() after a settle has A drive a
// resync on B through sync mode (peerResync) and settles again.
// The caller checks the last one, that no counted object outlives the run.
//
//   Mirroring::SeededChoices choices(seed);
//   Mirroring::MirrorRun run(choices);
//   for (int i = 0; i < 50; ++i) run.step();
//   std::string broken = run.settle();   // empty when every property holds
//
// Both trees are built alike and every entity pair is bound to the same id
// on each side before the run starts, a bridge port's or status's now and
// then through the hook with entityReactorActive (0x10) in its bits. The
// operations are those that mirror one message at a time:
//   - a random singular value (not a long string) of a random entity of A;
//   - a switch configuration's upstreamBridge or cardName set to a text of
//     none, a few or many thousand bytes (a run of many pieces, which a
//     later change may overtake mid-run);
//   - a bridge status's pciDevice set to null, to the tree's PCI device, or
//     to a device that has no id on the output yet: its write waits with the
//     record's pending bit until the settle gives the device its id (an
//     unavailable id is transient; now and then A drains with room before,
//     and the drain must stop), and the output asks for the reference's
//     message to be begun again now and then (AttrLogRecordException, into
//     the writers that restart only, fewer times than the restart limit);
//   - a child announced again by its parent (the framework's replay),
//     deferred or at once, with a newer value of the child before or after
//     it, deferred or not;
//   - isNondestructing of a directory or switch configuration, refused at
//     once when there is no room;
//   - the hook kivNboAttrLogSaIs of an entity on A or B with its flags and
//     entityReactorActive;
//   - the generic client's reports switched between deferred and at once,
//     what was deferred delivered now and then.
// The output also restarts records mid-way, at the lookup of an entity a
// creation record or orphan message names, after some of its bytes were
// written (the mounted run's).
// A mounted run (Start::mounted) makes B's tree from A's, mounted on the
// link, in an initial sync with operations between its drain steps, and adds
// the collection operations: adds, deletes and name or parameter clashes of
// pins, bridges, ports, non-transparent devices and hams, unused ports and
// command-sequence entries, the owned children (ham, ohamDesc, deviceHam)
// set and cleared, and bridges added and deleted again under new names
// (churn); each exception to "equal" it avoids is named where it is avoided.
// A resync may follow newer values of the resynced entity's children that A
// defers, and while it is open B applies what came so far and changes,
// creates and deletes members of its own (ownChangesOnB).
// Under them runs a random flow-control schedule: the run's mode
// (immediate, or flow-controlled with deferWrites), A's output with no
// room, a window of a few pieces' room (at least one largest message), or
// plenty before each operation, and at the settle a few drain steps in
// random windows with the runtime's continueFlowOut refusing at random,
// then a drain with plenty of room until nothing is owed; B's output full
// or not for its own changes. Choices come from a seeded generator (the
// GoogleTest cases) or from the fuzzer's bytes (fuzz/). No GoogleTest here.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "Kiv/Demuxer.h"
#include "Kiv/EntityIdScheme.h"
#include "Kiv/Exception.h"
#include "Kiv/Ptr.h"
#include "attrlog/StateMachines.h"
#include "runtime/AttrLogDispatch.h"
#include "runtime/AttrLogDrain.h"
#include "runtime/AttrLogMount.h"
#include "runtime/AttrLogTesting.h"
#include "runtime/Loopback.h"
#include "runtime/Testing.h"
#include "tests/support/SwitchTree.h"
#include "tests/support/TreeComparison.h"

namespace Mirroring {

// Where a run's choices come from: below(n) is in [0, n).
class Choices {
public:
    virtual ~Choices() = default;
    virtual unsigned below(unsigned n) = 0;
    // Several choices, drawn left to right: drawn inside one call's arguments
    // they would come in the order the compiler picks, and a seed would run
    // another course under each compiler.
    template <class... Bounds>
    std::array<unsigned, sizeof...(Bounds)> draws(Bounds... n) {
        return {below(static_cast<unsigned>(n))...};
    }
};

class SeededChoices : public Choices {
public:
    explicit SeededChoices(std::uint32_t seed) : random_(seed) {}
    unsigned below(unsigned n) override { return n ? static_cast<unsigned>(random_() % n) : 0; }

private:
    std::mt19937 random_;
};

// The fuzzer's bytes, one or four per choice. Once they run out the choices
// go on from a generator seeded by their number: zeros for ever would be an
// output that refuses every continuation, and a sync that never ends.
class ByteChoices : public Choices {
public:
    ByteChoices(std::uint8_t const* data, std::size_t size)
        : data_(data), size_(size), after_(static_cast<std::uint32_t>(size) + 1) {}
    unsigned below(unsigned n) override {
        if (n <= 1) return 0;
        if (exhausted()) return static_cast<unsigned>(after_() % n);
        unsigned v = 0;
        for (unsigned bytes = n <= 256 ? 1 : 4; bytes--;) v = v << 8 | (at_ < size_ ? data_[at_++] : 0);
        return v % n;
    }
    bool exhausted() const { return at_ >= size_; }

private:
    std::uint8_t const* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    std::minstd_rand after_;
};

namespace run_detail {

using namespace Hardware::PcieSwitch;

// The values that go as one message: no long string, reference or constant.
template <class Row>
constexpr bool isPlainValue() {
    return (Row::kind == AttributeKind::value || Row::kind == AttributeKind::parameter) &&
           !std::is_same_v<typename Row::Value, Kiv::String8>;
}

template <class V>
V randomValue(Choices& c) {
    if constexpr (std::is_same_v<V, bool>) {
        return c.below(2) == 1;
    } else if constexpr (std::is_enum_v<V>) {
        return static_cast<V>(c.below(4));
    } else if constexpr (std::is_same_v<V, Kiv::Name>) {
        static char const* const names[] = {"", "br0", "br1", "up"};
        return Kiv::Name(names[c.below(4)]);
    } else if constexpr (std::is_same_v<V, Inventory::PciAddress>) {
        auto const [domain, bus, device, function] = c.draws(2, 256, 32, 8);
        return Inventory::PciAddress(static_cast<std::uint16_t>(domain), static_cast<std::uint8_t>(bus),
                                     static_cast<std::uint8_t>(device), static_cast<std::uint8_t>(function));
    } else {
        // Small numbers repeat, so that unchanged values are tried too.
        return static_cast<V>(c.below(2) ? c.below(4) : c.below(0x10000));
    }
}

// The id of T's last collection, 0 for none.
template <class T>
constexpr Kiv::AttributeId lastCollectionId() {
    Kiv::AttributeId last = 0;
    forEachAttribute<T>([&](auto const& row) {
        if (isKeyed(std::remove_cvref_t<decltype(row)>::kind)) last = row.id;
    });
    return last;
}

// Calls f(e) with e cast to its model type; false for another entity.
template <class F>
bool withModelType(Kiv::Entity& e, F&& f) {
    bool done = false;
#define KORRIN_RUN_TYPE(T, member) \
    if (!done) {                   \
        if (auto* t = dynamic_cast<T*>(&e)) f(*t), done = true; \
    }
    KORRIN_ENTITY_TYPES(KORRIN_RUN_TYPE)
#undef KORRIN_RUN_TYPE
    return done;
}

}  // namespace run_detail

// Two trees' entities paired in walk order (a standing for b), the
// neighbours' entities they refer to among them.
inline TreeComparison comparisonOf(SwitchTree const& a, SwitchTree const& b) {
    TreeComparison cmp;
    cmp.sameEntity(a.smbus.ptr(), b.smbus.ptr());
    cmp.sameEntity(a.pciDevice.ptr(), b.pciDevice.ptr());
    cmp.add(a.statuses, b.statuses);
    cmp.add(a.configs, b.configs);
    return cmp;
}

// One end of a link: its demultiplexer on its connection, and the entities
// whose state machines it made.
struct LinkEnd {
    Kiv::Ptr<Kiv::NboAttrLog::Demuxer> demux;
    Kiv::Ptr<Kiv::NboAttrLog::Out> out;
    Kiv::Ptr<Kiv::NboAttrLog::In> in;
    std::vector<Kiv::Ptr<Kiv::Entity>> bound;
    // Which skipped frames are no fault: ids this end released with the
    // children the other end's messages took away, whose state machines on
    // the other end may still send (none, when unset).
    std::function<bool(Kiv::EntityId const&)> skipAllowed;
    mutable unsigned markers = 0;  // transaction markers taken, for the caller to count

    LinkEnd(char const* name, Kiv::Ptr<Kiv::Connection> const& c, unsigned side, Kiv::Ptr<Kiv::NboAttrLog::Out> o,
            Kiv::Ptr<Kiv::NboAttrLog::In> i)
        : demux(Kiv::newPtr<Kiv::NboAttrLog::Demuxer>(Kiv::Name(name), side)), out(std::move(o)), in(std::move(i)) {
        demux->connectionIs(c);
    }
    ~LinkEnd() {
        for (auto const& e : bound) e->kivNboAttrLogSaDel(Kiv::Ptr<Kiv::NboAttrLog::Out const>(out));
        demux->connectionIs(nullptr);
    }
    void bind(Kiv::Entity* e, Kiv::EntityId id, std::uint32_t bits) {
        e->kivNboAttrLogSaIs(Kiv::PtrInterface::NotifieeConst::Kiv_BitSet(bits), 1, out, nullptr)
            ->doEntityIdIs(id, demux, true);
        bound.emplace_back(e);
    }
    // Applies what the other end sent; the first problem, or empty. The
    // messages applied join messages, when given.
    std::string deliver(Kiv::NboAttrLog::DispatchedMessages* messages = nullptr) const {
        Kiv::NboAttrLog::DispatchReport const r = Kiv::NboAttrLog::dispatchAll(*demux, 100000, messages);
        markers += r.frames - r.messageFrames - (r.skipped - static_cast<unsigned>(r.skippedFor.size()));
        if (!r.failures.empty()) return std::string(demux->name().charPtr()) + " failed to apply a frame: " + r.failures.front();
        auto const allowed = std::count_if(r.skippedFor.begin(), r.skippedFor.end(),
                                           [&](Kiv::EntityId const& id) { return skipAllowed && skipAllowed(id); });
        if (r.skipped > static_cast<unsigned>(allowed) || r.stopped) {
            return std::string(demux->name().charPtr()) + " skipped " + std::to_string(r.skipped - allowed) + " frames";
        }
        return {};
    }
    // Empty when the other end sent nothing (or nothing but the frames
    // allowed says may come); else what came first.
    std::string nothingReceived(std::function<bool(Kiv::NboAttrLog::DecodedFrame const&)> const& allowed = {}) const {
        auto got = Kiv::NboAttrLog::framesRead(in);
        if (allowed) std::erase_if(got, allowed);
        if (got.empty()) return {};
        return std::string(demux->name().charPtr()) + " received " + std::to_string(got.size()) +
               " frames, the first for attribute " + std::to_string(got.front().header.attrId);
    }
};

// A connection between two peers: end a on connection A, end b on B.
struct Link {
    Kiv::NboAttrLog::LoopbackPair pair;
    LinkEnd a;
    LinkEnd b;

    Link(char const* nameA, char const* nameB,
         std::uint32_t capacity = Kiv::NboAttrLog::LoopbackPair::defaultCapacity)
        : pair(capacity), a(nameA, pair.a(), 0, pair.outA(), pair.inA()), b(nameB, pair.b(), 1, pair.outB(), pair.inB()) {}

    // A referenced entity known under one id: x on end a, y on end b.
    void referenceIs(Kiv::Entity* x, Kiv::Entity* y, Kiv::EntityId const& id) const {
        a.demux->referenceIdIs(x, id);
        b.demux->referenceIdIs(y, id);
    }
    // The neighbours' entities the trees x and y refer to, under ids from
    // next on; next moves past them. A reference is sent as its target's id
    // on the output, and waits until it has one.
    void neighboursAlike(SwitchTree const& x, SwitchTree const& y, std::uint32_t& next) const {
        referenceIs(x.pciDevice.ptr(), y.pciDevice.ptr(), Kiv::EntityIds::unifiedId(1, next++));
        referenceIs(x.smbus.ptr(), y.smbus.ptr(), Kiv::EntityIds::unifiedId(1, next++));
    }

    // Binds each model entity of x on end a and its counterpart in y on end
    // b under one id, from firstId on in walk order (after the neighbours'
    // entities), x's with the flag bits given (y's send in immediate mode),
    // each with more(entity) added to the bits it is made with; x's
    // entities, in order.
    std::vector<Kiv::Entity*> bindAlike(SwitchTree const& x, SwitchTree const& y, std::uint32_t firstId,
                                        std::uint32_t bits = Kiv::StreamAdapterFlag::sendEnabled,
                                        std::function<std::uint32_t(Kiv::Entity const&)> const& more = {}) {
        std::vector<Kiv::Entity*> entities;
        std::uint32_t next = firstId;
        neighboursAlike(x, y, next);
        TreeComparison const walked = comparisonOf(x, y);
        std::vector<Kiv::Ptr<Kiv::Entity const>> held;  // a binding that deletes members must not free the walk's
        for (auto const& [ex, ey] : walked.pairs()) held.insert(held.end(), {Kiv::Ptr<Kiv::Entity const>(ex), Kiv::Ptr<Kiv::Entity const>(ey)});
        for (auto const& [ex, ey] : walked.pairs()) {
            auto* const mx = const_cast<Kiv::Entity*>(ex);
            if (!run_detail::withModelType(*mx, [](auto&) {})) continue;
            Kiv::EntityId const id = Kiv::EntityIds::unifiedId(1, next++);
            a.bind(mx, id, bits | (more ? more(*mx) : 0));
            b.bind(const_cast<Kiv::Entity*>(ey), id, Kiv::StreamAdapterFlag::sendEnabled | (more ? more(*ey) : 0));
            entities.push_back(mx);
        }
        return entities;
    }
};

// A resync of A's entity e driven from A onto the peer: sync mode 2 under
// the id of e's state machine on end a, then the creation record or element
// of each child that keep(attribute id, key as text) picks, written at once (the state machine's
// deferWrites is lifted for them; A's output needs room), then sync mode 1.
// On the peer the resync deletes the members it holds that were not sent
// again; owned children are never deleted, and keep their resyncMark unless
// sent again. Returns the deletes, on A, of the members not sent again: A's
// tree then stands for what B should hold. On an even (connection) id the
// sync mode opens no transaction on the peer, so nothing there changes.
// resent(attribute id, key as text), when given, runs after the open (id 0)
// and after each child sent again: the peer may apply what came so far and
// change things of its own while the resync is open.
inline std::string keyText(Kiv::Name const& k) { return k.charPtr(); }
inline std::string keyText(Hardware::Gpio::PinId k) { return std::to_string(k.value()); }
inline std::string keyText(unsigned k) { return std::to_string(k); }

template <class T>
std::vector<std::function<void()>> peerResync(
    LinkEnd const& a, T& e, std::function<bool(Kiv::AttributeId, std::string const&)> const& keep,
    std::function<void(Kiv::AttributeId, std::string const&)> const& resent = {}) {
    using namespace Hardware::PcieSwitch;
    namespace Flag = Kiv::StreamAdapterFlag;
    Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> const sa = e.kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const>(a.out));
    std::vector<std::function<void()>> deletes;
    if (!sa) return deletes;
    bool const deferring = sa->flag(Flag::deferWrites);
    sa->flagIs(Flag::deferWrites, false);
    a.out->syncModeMessageIs(sa->entityId(), Kiv::StreamAdapter::syncModeResync);
    if (resent) resent(0, {});
    auto const resend = [&]<std::size_t I>() {
        static constexpr auto row = resync_detail::rowAt<T, I>;
        using Row = std::remove_cvref_t<decltype(row)>;
        if constexpr (Row::kind == AttributeKind::ownedChild) {
            if ((e.*row.accessor)() && keep(row.id, {})) {
                sa->doNotification(row.id, nullptr);
                if (resent) resent(row.id, {});
            }
        } else if constexpr (isKeyed(Row::kind)) {
            std::vector<typename Row::Key> keys;
            resync_detail::passes<T, row.id>(*sa, e, row.name, [&](auto const&, auto const& key) { keys.push_back(key); });
            for (typename Row::Key key : keys) {
                if (keep(row.id, keyText(key))) {
                    sa->doNotification(row.id, &key);
                    if (resent) resent(row.id, keyText(key));
                } else {
                    deletes.emplace_back([&e, key] { reader_detail::RemoveOf<T, row.id>{}(e, key); });
                }
            }
        }
    };
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (resend.template operator()<I>(), ...);
    }(std::make_index_sequence<attributeCount<T>>{});
    a.out->syncModeMessageIs(sa->entityId(), Kiv::StreamAdapter::syncModeSynced);
    sa->flagIs(Flag::deferWrites, deferring);
    return deletes;
}

// Empty when end's demultiplexer files the state machines of tree's entities
// on end's output and nothing else; else how many it files beyond them, named
// by side (the demultiplexer's name by default): a child gone from the tree
// takes its state machine with it, on the side that deleted it too.
inline std::string strayStateMachines(LinkEnd const& end, SwitchTree const& tree, char const* side = nullptr) {
    Kiv::Ptr<Kiv::NboAttrLog::Out const> const out(end.out);
    std::uint32_t filed = 0;
    TreeComparison const walked = comparisonOf(tree, tree);
    for (auto const& [e, unused] : walked.pairs()) {
        auto const sa = const_cast<Kiv::Entity*>(e)->kivNboAttrLogSa(out);
        if (sa && !sa->entityId().isNull() && end.demux->reactor(sa->entityId()) == sa) ++filed;
    }
    std::uint32_t const all = end.demux->reactorCount();
    if (all == filed) return {};
    return std::string(side ? side : end.demux->name().charPtr()) + " files " + std::to_string(all - filed) +
           " state machines of entities gone from its tree";
}

// The initial sync of a whole tree: A's two directories mounted on the
// link's end a (the status tree first, so that the configurations'
// references find their targets' ids), drained until nothing is owed, each
// drain delivered to b, where the orphan messages make B's tree. B has its
// own neighbours' entities, known on both ends under the same ids.
//
//   Mirroring::InitialSync sync(link, a);
//   std::string broken = sync.run([&](unsigned step) { link.pair.outA()->freeSpaceIs(...); });
//   Mirroring::comparisonOf(a, sync.b()).firstDifference();
class InitialSync {
public:
    InitialSync(Link& link, SwitchTree const& a) : link_(link), a_(a) {
        b_.smbus = Kiv::newPtr<Hardware::SmbusDevice>(a.smbus->name());
        b_.pciDevice = Kiv::newPtr<Hardware::PciDeviceConfig>(a.pciDevice->name());
        std::uint32_t next = 1;
        link.neighboursAlike(a, b_, next);
    }
    ~InitialSync() {
        for (Kiv::Entity* root : {static_cast<Kiv::Entity*>(a_.configs.ptr()), static_cast<Kiv::Entity*>(a_.statuses.ptr())}) {
            root->kivNboAttrLogSaDel(Kiv::Ptr<Kiv::NboAttrLog::Out const>(link_.a.out));
        }
    }

    // Mounts and drains; beforeStep(n) runs before drain step n (to set the
    // room of A's output). What B sends back is applied on A as it comes;
    // a message that allowedBack(entity id, attribute) does not allow is a
    // problem. The first problem, or empty.
    using Allowed = std::function<bool(Kiv::EntityId const&, Kiv::AttributeId)>;
    template <class BeforeStep>
    std::string run(BeforeStep&& beforeStep, unsigned maxSteps = 1000000,
                    std::uint32_t bits = Kiv::StreamAdapterFlag::sendEnabled, Allowed const& allowedBack = {}) {
        Kiv::PtrInterface::NotifieeConst::Kiv_BitSet const flags(bits);
        Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> const statuses = Kiv::NboAttrLog::mountOn(a_.statuses, link_.a.out, flags);
        Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> const configs = Kiv::NboAttrLog::mountOn(a_.configs, link_.a.out, flags);
        Kiv::NboAttrLog::Demuxer& demuxA = *link_.a.demux;
        Kiv::NboAttrLog::DispatchedMessages back;
        auto deliver = [&] {
            bytes_ += link_.b.in->bytesQueued();
            std::string broken = link_.b.deliver();
            if (broken.empty()) broken = link_.a.deliver(&back);
            return broken;
        };
        std::string broken = deliver();
        for (unsigned step = 0; broken.empty() && Kiv::NboAttrLog::drainsScheduled(demuxA); ++step) {
            if (step == maxSteps) return "A still owes " + std::to_string(Kiv::NboAttrLog::drainsScheduled(demuxA)) + " records";
            beforeStep(step);
            Kiv::NboAttrLog::drainStep(demuxA);
            broken = deliver();
        }
        // What B owes A, if anything.
        for (unsigned step = 0; broken.empty() && Kiv::NboAttrLog::drainsScheduled(*link_.b.demux); ++step) {
            if (step == maxSteps) return "B still owes " + std::to_string(Kiv::NboAttrLog::drainsScheduled(*link_.b.demux)) + " records";
            Kiv::NboAttrLog::drainStep(*link_.b.demux);
            broken = deliver();
        }
        if (!broken.empty()) return broken;
        if (std::string const failure = Kiv::NboAttrLog::lastDrainFailure(demuxA); !failure.empty()) {
            return "a drain of A failed: " + failure;
        }
        b_.statuses = Kiv::Ptr<Hardware::PcieSwitch::PcieSwitchStatusDir>(
            dynamic_cast<Hardware::PcieSwitch::PcieSwitchStatusDir*>(link_.b.demux->entity(statuses->entityId()).ptr()));
        b_.configs = Kiv::Ptr<Hardware::PcieSwitch::PcieSwitchConfigDir>(
            dynamic_cast<Hardware::PcieSwitch::PcieSwitchConfigDir*>(link_.b.demux->entity(configs->entityId()).ptr()));
        if (!b_.statuses || !b_.configs) return "B made no directory of the orphans";
        std::erase_if(back, [&](auto const& m) { return allowedBack && allowedBack(m.first, m.second); });
        if (back.empty()) return {};
        return "A received " + std::to_string(back.size()) + " messages, the first for attribute " +
               std::to_string(back.front().second);
    }

    SwitchTree const& b() const { return b_; }
    // The bytes B received.
    std::uint64_t bytes() const { return bytes_; }

private:
    std::uint64_t bytes_ = 0;
    Link& link_;
    SwitchTree const& a_;
    SwitchTree b_;
};

// The runtime's answers, random where the run asks: continueFlowOut
// refusing while refusing is set, the output restarting the records whose
// header restarts() accepts, and any record at the lookup of an entity it
// names (a few times in a row at most).
class RandomRuntime : public Kiv::Testing::AttrLogPolicy {
public:
    explicit RandomRuntime(Choices& c) : choices_(c) {}
    bool continueFlowOut(Kiv::StreamAdapter const& sa) override {
        return !refusing || (mayRefuse && !mayRefuse(sa)) || choices_.below(3) != 0;
    }
    bool restartsRecord(Kiv::NboAttrLog::Out const&, Kiv::NboAttrLog::MsgHeader const& h) override {
        bool const restart = restarts(h) && inARow_ < 3 && choices_.below(2) == 1;
        inARow_ = restart ? inARow_ + 1 : 0;
        return restart;
    }
    // A record cut short where it looks up an entity it names (a creation
    // record's or an orphan message's body): the bytes before must not reach
    // the peer.
    bool restartsRecordAtLookup(Kiv::NboAttrLog::Out const&, Kiv::Entity const&) override {
        bool const restart = lookupsInARow_ < 3 && choices_.below(4) == 0;
        lookupsInARow_ = restart ? lookupsInARow_ + 1 : 0;
        return restart;
    }
    bool refusing = false;
    std::function<bool(Kiv::NboAttrLog::MsgHeader const&)> restarts = [](auto const&) { return false; };
    std::function<bool(Kiv::StreamAdapter const&)> mayRefuse;  // all, when unset

private:
    Choices& choices_;
    unsigned inARow_ = 0;
    unsigned lookupsInARow_ = 0;
};

// How B's tree comes to be: built alike with every entity pair bound under
// one id, or made on B from the orphan messages of A's tree mounted on the
// link (the initial sync), which the collection operations need: a child
// added on A is made on B from its creation record.
enum class Start { bound, mounted };

class MirrorRun {
public:
    // The run's mode is its first choice.
    // resyncs: the choices of resyncOnB, which the run then has; a mounted
    // run's entities then take unified ids, or not, by them before the
    // mount (a bound run's all have unified ids).
    explicit MirrorRun(Choices& c, Start start = Start::bound, TreeShape const& shape = {}, Choices* resyncs = nullptr)
        : choices_(c),
          resyncs_(resyncs),
          runtime_(c),
          deferred_(c.below(2) == 1),
          a_(switchTree(shape)),
          b_(start == Start::bound ? switchTree(shape) : SwitchTree{}) {
        using Hardware::PcieSwitch::BridgeStatus;
        runtime_.restarts = [this](Kiv::NboAttrLog::MsgHeader const& h) {
            return h.attrId == BridgeStatus::Attr::pciDevice.id && std::find(referenceWriters_.begin(), referenceWriters_.end(), h.entityId) != referenceWriters_.end();
        };
        newLateDevice();
        if (start == Start::bound) {
            // The hook made with entityReactorActive (0x10) in its bits, on
            // entities without collections: one with collections would open
            // and end a resync in its constructor, deleting its members.
            link_.bindAlike(a_, b_, 0x10, bitsOf(deferred_), [this](Kiv::Entity const& e) -> std::uint32_t {
                using namespace Hardware::PcieSwitch;
                bool const leaf = dynamic_cast<BridgePort const*>(&e) || dynamic_cast<BridgeStatus const*>(&e);
                return leaf && choices_.below(4) == 0 ? Kiv::StreamAdapterFlag::entityReactorActive : 0;
            });
        } else {
            // The initial sync in random windows, continueFlowOut refusing at
            // random, with operations on A between its first drain steps: a
            // whole collection's send parked mid-way meets changes to the
            // others. The runs without resyncs keep their seeds' courses:
            // only the configuration tree's adapters refuse there. With
            // resyncs the status tree's refuse too: a configuration's record
            // then waits for its status's.
            if (resyncs_) {
                // Of a node of their own: the sync's references take node 1's by hand.
                Kiv::Testing::unifiedIdNodeIs(2);
                TreeComparison const walked = comparisonOf(a_, a_);
                for (auto const& [e, unused] : walked.pairs()) {
                    if (run_detail::withModelType(*const_cast<Kiv::Entity*>(e), [](auto&) {}) && resyncs_->below(2)) {
                        Kiv::NboAttrLog::unifiedEntityIdIs(e);
                    }
                }
                Kiv::Testing::unifiedIdNodeIs(1);
            }
            sync_.emplace(link_, a_);
            entitiesFound();
            runtime_.refusing = true;
            bool const refuseStatuses = resyncs_ != nullptr;
            if (!refuseStatuses) runtime_.mayRefuse = [](Kiv::StreamAdapter const& sa) {
                using namespace Hardware::PcieSwitch;
                Kiv::Entity const* const e = sa.kivNotifierEntity();
                return !dynamic_cast<PcieSwitchStatusDir const*>(e) && !dynamic_cast<PcieSwitchStatus const*>(e) &&
                       !dynamic_cast<BridgeStatus const*>(e);
            };
            started_ = sync_->run([this](unsigned n) {
                if (n < operationsInSync && choices_.below(4) == 0) step();
                if (n == operationsInSync) newLateDevice();  // a reference waiting for its id gets it
                roomIs(choices_.below(2) ? Room::window : Room::plenty);
            }, 100000, bitsOf(deferred_), [this](Kiv::EntityId const& id, Kiv::AttributeId a) { return portWriteBack(id, a); });
            runtime_.refusing = false;
            runtime_.mayRefuse = nullptr;
        }
        entitiesFound();
        link_.b.markers = 0;
        // A generic client of A's first switch configuration, its reports
        // deferred or at once as the run switches.
        if (!configs_.empty()) {
            using Config = Hardware::PcieSwitch::PcieSwitchConfig;
            watched_ = Kiv::Ptr<Config>(configs_.front());
            Kiv::Ptr<Kiv::GenericIf> const w = Config::_fwkType()->genericIf_(watched_.ptr(), false);
            wrapper_ = Kiv::Ptr<Config::GenericIf_>(static_cast<Config::GenericIf_*>(w.ptr()));
            Kiv::Testing::genericRecordClear();
            Kiv::Testing::genericRecordingIs(true);
            keysHeld_ = keysOf(*watched_);
        }
    }
    ~MirrorRun() {
        for (SwitchTree const* t : {static_cast<SwitchTree const*>(&a_), &b()}) {
            TreeComparison const walked = comparisonOf(*t, *t);
            for (auto const& [e, unused] : walked.pairs()) const_cast<Kiv::Entity*>(e)->isNondestructingIs(false);
        }
        Kiv::Testing::genericDeferralIs(false);
        Kiv::Testing::genericRecordingIs(false);
        Kiv::Testing::genericRecordClear();
    }

    // One random operation on A, with room on A's output or none.
    void step() {
        unsigned const kind = choices_.below(sync_ ? 17 : 12);
        if (kind == 8) return announceAgain();
        if (kind == 9) {
            // isNondestructing, refused at once when there is no room: the
            // record made for it owes that value, not the collections after
            // it. On the entities no operation deletes (one that is set never
            // dies), cleared on both trees when the run ends.
            Kiv::Entity* const roots[] = {a_.configs.ptr(), a_.statuses.ptr(), configs_[choices_.below(static_cast<unsigned>(configs_.size()))]};
            Kiv::Entity& e = *roots[choices_.below(3)];
            roomIs(randomRoom());
            e.isNondestructingIs(!e.isNondestructing());
            ++operations_;
            return;
        }
        if (kind == 10) return hookWithEntityReactorActive();
        if (kind == 11) {
            // The generic client's reports, deferred or at once from here on;
            // what was deferred is delivered now and then.
            if (sync_ && watched_ && choices_.below(2)) {
                // A few members of the watched configuration changed, each
                // reported deferred or at once.
                collectionChanged_ = true;
                for (unsigned n = 2 + choices_.below(2); n--;) {
                    Kiv::Testing::genericDeferralIs(choices_.below(2) == 1);
                    roomIs(randomRoom());
                    try {
                        changeCollection(*watched_);
                    } catch (Kiv::Exception const&) {
                        // A clash, refused on A: nothing changed.
                    }
                }
                entitiesFound();
            }
            if (choices_.below(2) && wrapper_) Kiv::Testing::genericDispatch(*wrapper_);
            Kiv::Testing::genericDeferralIs(choices_.below(2) == 1);
            return;
        }
        if (kind == 16) return churn();
        if (kind >= 12) {
            Kiv::Entity& e = *entities_[choices_.below(static_cast<unsigned>(entities_.size()))];
            roomIs(randomRoom());
            collectionChanged_ = true;
            try {
                run_detail::withModelType(e, [&](auto& entity) { changeCollection(entity); });
            } catch (Kiv::Exception const&) {
                // A clash of name or constructor parameters, refused on A: nothing changed.
            }
            entitiesFound();
            return;
        }
        if (kind == 0) {
            auto& config = *configs_[choices_.below(static_cast<unsigned>(configs_.size()))];
            using Config = Hardware::PcieSwitch::PcieSwitchConfig;
            roomIs(randomRoom());
            auto const [length, letter] = choices_.draws(4, 26);
            std::string text(textLengths[length], static_cast<char>('a' + letter));
            if (!text.empty()) text[choices_.below(static_cast<unsigned>(text.size()))] = '-';
            (config.*(choices_.below(2) ? &Config::cardNameIs : &Config::upstreamBridgeIs))(Kiv::String8(text.c_str()));
            ++operations_;
            return;
        }
        if (kind == 1) {
            roomIs(randomRoom());
            auto& status = *bridgeStatuses_[choices_.below(static_cast<unsigned>(bridgeStatuses_.size()))];
            Kiv::Ptr<Hardware::PciDeviceConfig> const targets[] = {nullptr, a_.pciDevice, lates_.back().first};
            status.pciDeviceIs(targets[choices_.below(3)]);
            ++operations_;
            return;
        }
        Kiv::Entity& e = *entities_[choices_.below(static_cast<unsigned>(entities_.size()))];
        run_detail::withModelType(e, [&](auto& entity) { changeValue(entity); });
    }

    // Drains A in a few random windows, then with room until nothing is
    // owed, delivering to B after each drain (and what B sends to A), and
    // checks the properties; the first broken one, or empty. Now and then
    // A drains with room before the late device has its id: the drain stops
    // with the reference owed, and sends it once the id comes.
    std::string settle() {
        if (!started_.empty()) return "the initial sync: " + started_;

        deletedSinceSettle_.clear();
        Kiv::NboAttrLog::Demuxer& demuxA = *link_.a.demux;
        runtime_.refusing = true;
        for (unsigned windows = choices_.below(4); windows--;) {
            roomIs(randomRoom());
            Kiv::NboAttrLog::drainStep(demuxA);
            if (std::string broken = exchange(); !broken.empty()) return broken;
        }
        runtime_.refusing = false;
        if (choices_.below(3) == 0) {
            roomIs(Room::plenty);
            unsigned steps = 0;
            for (; Kiv::NboAttrLog::drainsScheduled(demuxA) && steps < 10000; ++steps) {
                Kiv::NboAttrLog::drainStep(demuxA);
                if (std::string broken = exchange(); !broken.empty()) return broken;
            }
            if (steps == 10000) return "A's drain ran 10000 steps with room and still owes a record";
        }
        newLateDevice();
        return quiet();
    }

    // Once settled: a resync that A drives on B (peerResync) of a random
    // entity with children, on its id on the link (a connection id opens
    // nothing on B), each child sent again but one in four; A then deletes
    // what it did not send again, and the run settles with room. B deletes
    // exactly what was not sent again when the trees are equal after it.
    // Before it A may change children's values with no room (deferred while
    // their records go again); while it is open B applies what came so far
    // and changes, creates and deletes members of its own (ownChangesOnB).
    std::string resyncOnB() {
        using namespace Hardware::PcieSwitch;
        std::vector<Kiv::Entity*> parents;
        for (Kiv::Entity* e : entities_) {
            if (dynamic_cast<PcieSwitchConfig*>(e) || dynamic_cast<PcieSwitchStatus*>(e) ||
                dynamic_cast<BridgeConfig*>(e) || dynamic_cast<NonTransparentDevice*>(e)) {
                parents.push_back(e);
            }
        }
        if (parents.empty()) return {};
        Kiv::Entity& e = *parents[resyncs_->below(static_cast<unsigned>(parents.size()))];
        changedOnA_.clear();
        for (unsigned n = resyncs_->below(3); n--;) {
            // A newer value of a child, deferred while the child is announced again.
            std::vector<Kiv::Entity*> children;
            for (Kiv::Entity* c : entities_) {
                if (c->parent().ptr() == &e) children.push_back(c);
            }
            if (children.empty()) break;
            Kiv::Entity& child = *children[resyncs_->below(static_cast<unsigned>(children.size()))];
            bool const changed = run_detail::withModelType(child, [&](auto& entity) { changeValue(entity, Room::none); });
            if (changed) changedOnA_.insert(&child);
        }
        std::vector<std::function<void()>> deletes;
        std::string broken;
        std::vector<Kiv::Entity*> resent;
        run_detail::withModelType(e, [&](auto& entity) {
            roomIs(Room::plenty);
            deletes = peerResync(
                link_.a, entity, [this](Kiv::AttributeId, std::string const&) { return resyncs_->below(4) != 0; },
                [&](Kiv::AttributeId id, std::string const& key) {
                    if (id != 0) {
                        if (Kiv::Entity* child = childOf(entity, id, key)) resent.push_back(child);
                    }
                    if (!broken.empty() || resyncs_->below(3) != 0) return;
                    broken = link_.b.deliver();
                    if (broken.empty()) ownChangesOnB(entity, resent);
                    roomIs(Room::plenty);
                });
        });
        if (broken.empty()) broken = link_.b.deliver();
        if (!broken.empty()) return broken;
        // What B changed of its own in a member A now deletes may cross the
        // deletion: under a connection id the resync opens nothing on B, so
        // B's change goes at once. A skips it.
        std::vector<Kiv::EntityId> children;
        for (Kiv::Entity* c : entities_) {
            if (c->parent().ptr() == &e) children.push_back(idOnA(*c));
        }
        for (auto const& d : deletes) d();
        entitiesFound();
        for (Kiv::Entity* c : entities_) std::erase(children, idOnA(*c));
        link_.a.skipAllowed = [children](Kiv::EntityId const& id) { return std::find(children.begin(), children.end(), id) != children.end(); };
        std::string const settled = quiet();
        link_.a.skipAllowed = nullptr;
        return settled;
    }

    // Entities with collections, made on A while their parent's state
    // machine sends nothing (suppressWrites): bridges with ports and a
    // non-transparent ham in a switch configuration, or a switch
    // configuration with a pin, a bridge with a port and a device in the
    // directory. The framework then makes each one's state machine through
    // the parent's descriptor (childAttrLogIs, which announces it) while the
    // parent's per-message bits are set, as while it applies a peer's
    // message (0x10) or propagates a sync mode (0x2000). The new state
    // machine's constructor runs a resync of its own: the members, none
    // announced yet, must stay and reach B. From its own choices, once the
    // run's operations are done, so that every seed's course up to here is
    // kept.
    void childrenMadeByDescriptor(Choices& c) {
        using namespace Hardware::PcieSwitch;
        using Hardware::Gpio::PinConfig;
        namespace Flag = Kiv::StreamAdapterFlag;
        Kiv::Ptr<Kiv::NboAttrLog::Out const> const out(link_.a.out);
        collectionChanged_ = true;  // the new entities' collections go whole
        // Makes the child under parent's state machine sa, unheard, then
        // through T's descriptor for attribute name.
        auto const madeThrough = [&]<class T>(T&, Kiv::Entity::KivNboAttrLogSa& sa, char const* name, auto&& make) {
            bool const suppressing = sa.flag(Flag::suppressWrites);
            sa.flagIs(Flag::suppressWrites, true);
            Kiv::Ptr<Kiv::Entity> const child = make();
            sa.flagIs(Flag::suppressWrites, suppressing);
            std::uint32_t const bit = c.below(2) ? Flag::entityReactorActive : Flag::syncModePropagating;
            roomIs(c.below(2) ? Room::none : Room::plenty);
            Kiv::Ptr<Kiv::KivAttr const> const attr(Kiv::newPtr<Kiv::KivAttr>(Kiv::Name(name), 0).ptr());
            sa.flagIs(bit, true);
            T::_fwkType()->childAttrLogIs(attr, Kiv::Ptr<Kiv::PtrInterface>(child.ptr()), link_.a.out);
            sa.flagIs(bit, false);
            // The connection's flags the descriptor's bits leave out, as the
            // framework gives them to every child it announces.
            sa.doFixChildFlags(Kiv::Ptr<Kiv::StreamAdapter>(child->kivNboAttrLogSa(out).ptr()));
            ++operations_;
        };
        for (unsigned n = 1 + c.below(3); n--;) {
            std::string const name = "made" + std::to_string(madeByDescriptor_.size());
            if (c.below(3) == 0) {
                auto const dirSa = a_.configs->kivNboAttrLogSa(out);
                Kiv::Ptr<PcieSwitchStatus> status;
                for (Kiv::Entity* e : entities_) {
                    if (auto* st = dynamic_cast<PcieSwitchStatus*>(e)) status = Kiv::Ptr<PcieSwitchStatus>(st);
                }
                if (!dirSa || !status) continue;
                Kiv::Ptr<PcieSwitchConfig> config;
                madeThrough(*a_.configs, *dirSa, "pcieSwitchConfig", [&] {
                    config = a_.configs->pcieSwitchConfigIs(Kiv::Name(name.c_str()), status, c.below(2) == 1);
                    config->pinIs("perst", Hardware::Gpio::PinId(1), 1, PinConfig::ActiveType(0), PinConfig::Direction(0), 0);
                    config->bridgeIs("br0", false)->upstreamPortIs(0, 1, 4, 0, 0, 0);
                    config->nonTransparentDeviceIs("nt0");
                    return Kiv::Ptr<Kiv::Entity>(config.ptr());
                });
                madeByDescriptor_.push_back([config, name] {
                    Kiv::Ptr<BridgeConfig> const bridge = config->bridge("br0");
                    std::size_t const held = config->pinMap().count() + config->bridgeMap().count() +
                                             config->nonTransparentDeviceMap().count() + (bridge ? bridge->upstreamPortMap().count() : 0);
                    return held == 4 ? std::string() : "A's switch configuration " + name + ", made through its directory's descriptor, holds " +
                                                           std::to_string(held) + " of its pin, bridge, bridge's port and device";
                });
                continue;
            }
            if (configs_.empty()) return;
            PcieSwitchConfig& config = *configs_[c.below(static_cast<unsigned>(configs_.size()))];
            auto const sa = config.kivNboAttrLogSa(out);
            if (!sa) continue;
            Kiv::Ptr<BridgeConfig> bridge;
            unsigned const ports = 1 + c.below(3);
            madeThrough(config, *sa, "bridge", [&] {
                bridge = config.bridgeIs(Kiv::Name(name.c_str()), c.below(2) == 1);
                for (unsigned p = 0; p < ports; ++p) {
                    bridge->upstreamPortIs(static_cast<unsigned char>(p), static_cast<unsigned char>(c.below(4)), 4, 0, 0, 0);
                }
                bridge->nonTransparentHamIs("nt0", c.below(0x100), 0x40, "/dev/mem", "pex", "pciStatus",
                                            Inventory::PciAddress(0, 1, 0, 0), Inventory::PciId(0x10b5, 0x87b0), true);
                return Kiv::Ptr<Kiv::Entity>(bridge.ptr());
            });
            madeByDescriptor_.push_back([bridge, name, members = ports + 1] {
                std::size_t const held = bridge->upstreamPortMap().count() + bridge->nonTransparentHamMap().count();
                return held == members ? std::string() : "A's bridge " + name + ", made through its switch's descriptor, holds " +
                                                              std::to_string(held) + " of its " + std::to_string(members) + " ports and hams";
            });
        }
        entitiesFound();
    }

    // Whether what childrenMadeByDescriptor made still holds its members on
    // A (B's are compared with A's by settle()): empty, or the first that
    // lost some.
    std::string membersMadeByDescriptorKept() const {
        for (auto const& kept : madeByDescriptor_) {
            if (std::string broken = kept(); !broken.empty()) return broken;
        }
        return {};
    }

    SwitchTree const& a() const { return a_; }
    SwitchTree const& b() const { return sync_ ? sync_->b() : b_; }
    unsigned operations() const { return operations_; }
    bool deferred() const { return deferred_; }

private:
    // Applies what each end sent to the other: B first, then A; the
    // messages A applies are kept for the check of echoes.
    std::string exchange() {
        if (std::string broken = link_.b.deliver(); !broken.empty()) return broken;
        return link_.a.deliver(&back_);
    }

    // Drains both ends with room until nothing is owed, applying every
    // frame on the other end as it goes, and checks the properties; the
    // first broken one, or empty.
    std::string quiet() {
        Kiv::NboAttrLog::Demuxer& demuxA = *link_.a.demux;
        Kiv::NboAttrLog::Demuxer& demuxB = *link_.b.demux;
        roomIs(Room::plenty);
        link_.pair.outB()->freeSpaceUnset();
        // Plenty of room is still bounded by the peer's input: deliver as
        // the drains go.
        for (unsigned steps = 0; steps < 10000; ++steps) {
            if (std::string broken = exchange(); !broken.empty()) return broken;
            bool const owedA = Kiv::NboAttrLog::drainsScheduled(demuxA) != 0;
            bool const owedB = Kiv::NboAttrLog::drainsScheduled(demuxB) != 0;
            if (!owedA && !owedB && !link_.a.in->bytesQueued() && !link_.b.in->bytesQueued()) break;
            if (owedA) Kiv::NboAttrLog::drainStep(demuxA);
            if (owedB) Kiv::NboAttrLog::drainStep(demuxB);
        }
        entitiesFound();  // what B made or deleted of its own is on A now
        for (auto* d : {&demuxA, &demuxB}) {
            char const* const side = d == &demuxA ? "A" : "B";
            if (std::string const failure = Kiv::NboAttrLog::lastDrainFailure(*d); !failure.empty()) {
                return std::string("a drain of ") + side + " failed: " + failure;
            }
            if (unsigned const owed = Kiv::NboAttrLog::drainsScheduled(*d)) {
                return std::string(side) + " still owes " + std::to_string(owed) + " records with room";
            }
        }
        // Nothing echoed: what A applied came from B's own changes, or is
        // a port's write-back.
        std::erase_if(back_, [this](auto const& m) { return ownOnB_ || portWriteBack(m.first, m.second); });
        if (!back_.empty()) {
            std::string const broken = "A received " + std::to_string(back_.size()) +
                                       " messages from B, the first for attribute " + std::to_string(back_.front().second);
            back_.clear();
            return broken;
        }
        ownOnB_ = false;
        // A refused write owes what it refused: no collection changed, so
        // none is sent whole again.
        unsigned const markers = std::exchange(link_.b.markers, 0);
        if (!std::exchange(collectionChanged_, false) && markers) {
            return "B received " + std::to_string(markers) +
                   " transaction markers, though no collection changed: a collection sent whole again";
        }
        if (std::string broken = comparison().firstDifference(); !broken.empty()) return broken;
        for (auto const& [what, present] : createdOnB_) {
            if (!present()) return "B's own " + what + ", made while a resync was open, is gone";
        }
        createdOnB_.clear();
        if (std::string broken = strayStateMachines(link_.a, a_, "A"); !broken.empty()) return broken;
        if (std::string broken = strayStateMachines(link_.b, b(), "B"); !broken.empty()) return broken;
        if (std::string broken = genericReports(); !broken.empty()) return broken;
        return bounded();
    }

    // Live objects stay within a bound of the trees' size: what churn of
    // members added and deleted leaves behind shows as growth.
    std::string bounded() {
        long const live = Kiv::Testing::liveObjectCount();
        long const entities = static_cast<long>(comparisonOf(a_, a_).pairs().size() + comparisonOf(b(), b()).pairs().size());
        if (liveAtFirstSettle_ < 0) {
            liveAtFirstSettle_ = live;
            entitiesAtFirstSettle_ = entities;
            return {};
        }
        long const allowed = liveAtFirstSettle_ + perEntity * std::max(0L, entities - entitiesAtFirstSettle_) + slack;
        if (live <= allowed) return {};
        return std::to_string(live - liveAtFirstSettle_) + " more live objects than at the first settle, for " +
               std::to_string(entities - entitiesAtFirstSettle_) + " more entities in the trees (" +
               std::to_string(churned_) + " members added and deleted)";
    }

    // The id of A's state machine of e, null without one.
    Kiv::EntityId idOnA(Kiv::Entity& e) const {
        auto const sa = e.kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const>(link_.a.out));
        return sa ? sa->entityId() : Kiv::EntityId();
    }
    // The entity standing for A's e on B: the one B files under e's id.
    Kiv::Entity* counterpart(Kiv::Entity& e) const {
        auto const sa = e.kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const>(link_.a.out));
        return sa ? link_.b.demux->entity(sa->entityId()).ptr() : nullptr;
    }
    // A's child of e that collection id holds under key, if an entity.
    Kiv::Entity* childOf(Kiv::Entity& e, Kiv::AttributeId, std::string const& key) const {
        if (key.empty()) return nullptr;
        for (Kiv::Entity* c : entities_) {
            if (c->parent().ptr() == &e && key == c->name().charPtr()) return c;
        }
        return nullptr;
    }

    // A's entity announces one of its children again (the framework's
    // replay), deferred or at once, and a newer value of the child may
    // follow before the record has reached B.
    void announceAgain() {
        using namespace Hardware::PcieSwitch;
        namespace Flag = Kiv::StreamAdapterFlag;
        std::vector<Kiv::Entity*> parents;
        for (Kiv::Entity* c : entities_) {
            if (c->parent() && run_detail::withModelType(*c->parent(), [](auto&) {})) parents.push_back(c->parent().ptr());
        }
        if (parents.empty()) return;
        Kiv::Entity& e = *parents[choices_.below(static_cast<unsigned>(parents.size()))];
        run_detail::withModelType(e, [&](auto& entity) {
            using T = std::remove_cvref_t<decltype(entity)>;
            Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> const sa =
                entity.kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const>(link_.a.out));
            if (!sa) return;
            std::vector<std::pair<std::function<void()>, std::string>> announcements;
            auto const collect = [&]<std::size_t I>() {
                static constexpr auto row = resync_detail::rowAt<T, I>;
                using Row = std::remove_cvref_t<decltype(row)>;
                if constexpr (Row::kind == AttributeKind::ownedChild) {
                    if ((entity.*row.accessor)()) announcements.emplace_back([sa] { sa->doNotification(row.id, nullptr); }, "");
                } else if constexpr (isKeyed(Row::kind)) {
                    resync_detail::passes<T, row.id>(*sa, entity, row.name, [&](auto const&, auto const& key) {
                        typename Row::Key k = key;
                        announcements.emplace_back([sa, k]() mutable { sa->doNotification(row.id, &k); }, keyText(k));
                    });
                }
            };
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                (collect.template operator()<I>(), ...);
            }(std::make_index_sequence<attributeCount<T>>{});
            if (announcements.empty()) return;
            auto const& [announce, key] = announcements[choices_.below(static_cast<unsigned>(announcements.size()))];
            Kiv::Entity* const child = childOf(entity, 0, key);
            auto const changeChild = [&] {
                run_detail::withModelType(*child, [&](auto& c) {
                    changeValue(c, choices_.below(2) ? std::optional<Room>(Room::none) : std::nullopt, true, true);
                });
            };
            if (child && choices_.below(2)) changeChild();  // not on B yet when the record goes
            roomIs(randomRoom());
            bool const deferring = sa->flag(Flag::deferWrites);
            if (choices_.below(2)) sa->flagIs(Flag::deferWrites, false);
            announce();
            sa->flagIs(Flag::deferWrites, deferring);
            ++operations_;
            if (child && choices_.below(4)) changeChild();
        });
    }

    // The hook kivNboAttrLogSaIs of an entity that has a state machine, on
    // A's end or B's, with its flags and entityReactorActive (0x10).
    void hookWithEntityReactorActive() {
        using Bits = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;
        Kiv::Entity* e = entities_[choices_.below(static_cast<unsigned>(entities_.size()))];
        bool const onB = choices_.below(2) == 1;
        LinkEnd const& end = onB ? link_.b : link_.a;
        if (onB) e = counterpart(*e);
        if (!e) return;
        auto const sa = e->kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const>(end.out));
        if (!sa) return;
        std::uint32_t const bits = (sa->flags() & Bits::notificationBitMask().value()) | Kiv::StreamAdapterFlag::entityReactorActive;
        e->kivNboAttrLogSaIs(Bits(bits), 1, end.out, nullptr);
    }

    // Members added and deleted again on A, each under a new name, a drain
    // step between now and then: what the deleted ones leave must not grow.
    void churn() {
        collectionChanged_ = true;
        auto& config = *configs_[choices_.below(static_cast<unsigned>(configs_.size()))];
        for (unsigned n = 10 + choices_.below(30); n--;) {
            Kiv::Name const name(("churn" + std::to_string(churned_++)).c_str());
            roomIs(randomRoom());
            config.bridgeIs(name, choices_.below(2) == 1);
            if (choices_.below(2)) Kiv::NboAttrLog::drainStep(*link_.a.demux);
            roomIs(randomRoom());
            config.bridgeDel(name);
            if (choices_.below(2)) Kiv::NboAttrLog::drainStep(*link_.a.demux);
        }
        ++operations_;
    }

    // B's own changes while A's resync of e is open: values of members
    // (not those A changed meanwhile), whether sent again yet or still
    // marked, members of e's collections made under keys A's operations
    // never use, with B's output full or not, and members sent again
    // deleted. What B makes must survive the resync's end and reach A.
    // Under a connection id nothing on B is marked, and B changes only
    // members sent again: its change to one that A has yet to send would
    // cross A's record on the wire, each side then keeping the other's value.
    template <class T>
    void ownChangesOnB(T& e, std::vector<Kiv::Entity*> const& resent) {
        using namespace Hardware::PcieSwitch;
        using Hardware::Gpio::PinConfig;
        using Hardware::Gpio::PinId;
        auto* const parent = dynamic_cast<T*>(counterpart(e));
        if (!parent) return;
        Kiv::Ptr<T> const held(parent);
        Choices& c = *resyncs_;
        ownOnB_ = true;
        auto const outB = link_.pair.outB();
        for (unsigned n = 1 + c.below(3); n--;) {
            if (c.below(2)) outB->freeSpaceIs(0);
            else outB->freeSpaceUnset();
            unsigned const what = c.below(3);
            std::vector<Kiv::Entity*> members;  // sent again already
            for (Kiv::Entity* m : resent) {
                if (!changedOnA_.contains(m) && counterpart(*m)) members.push_back(counterpart(*m));
            }
            if (what == 0) {
                // Any child, marked by the open resync or sent again; under a
                // connection id, which marks nothing, one sent again only.
                std::vector<Kiv::Entity*> children;
                if (!Kiv::EntityIds::isUnified(idOnA(e))) {
                    children = members;
                } else {
                    for (Kiv::Entity* m : entities_) {
                        if (m->parent().ptr() == &e && !changedOnA_.contains(m) && counterpart(*m)) children.push_back(counterpart(*m));
                    }
                }
                if (children.empty()) continue;
                Kiv::Entity& m = *children[c.below(static_cast<unsigned>(children.size()))];
                run_detail::withModelType(m, [&](auto& entity) { changeValue(entity, Room::plenty, false); });
                continue;
            }
            if (what == 1 && !members.empty()) {
                Kiv::Entity* const m = members[c.below(static_cast<unsigned>(members.size()))];
                Kiv::Name const key = m->name();
                if constexpr (std::is_same_v<T, PcieSwitchConfig>) {
                    if (dynamic_cast<BridgeConfig*>(m)) parent->bridgeDel(key);
                    else if (dynamic_cast<NonTransparentDevice*>(m)) parent->nonTransparentDeviceDel(key);
                } else if constexpr (std::is_same_v<T, PcieSwitchStatus>) {
                    parent->bridgeDel(key);
                } else if constexpr (std::is_same_v<T, BridgeConfig>) {
                    parent->upstreamPortDel(static_cast<unsigned char>(std::stoul(key.charPtr())));
                }
                continue;
            }
            unsigned const k = c.below(2);
            auto const made = [&](std::string what, auto&& present, auto&& make) {
                if (present()) return;
                make();
                createdOnB_.emplace_back(what, [held, present] { return present(); });
            };
            Kiv::Name const name(("own" + std::to_string(k)).c_str());
            if constexpr (std::is_same_v<T, PcieSwitchConfig>) {
                switch (c.below(4)) {
                case 0: made("bridge", [held, name] { return held->bridge(name) != nullptr; },
                             [&] { parent->bridgeIs(name, c.below(2) == 1); }); break;
                case 1: made("device", [held, name] { return held->nonTransparentDevice(name) != nullptr; },
                             [&] { parent->nonTransparentDeviceIs(name); }); break;
                case 2: {
                    auto const port = static_cast<unsigned char>(10 + k);
                    made("unused port", [held, port] { return held->unusedPort(port) != 0; },
                         [&] { parent->unusedPortIs(port, static_cast<unsigned char>(1 + c.below(3))); });
                    break;
                }
                default: {
                    PinId const id(static_cast<std::uint8_t>(6 + k));
                    made("pin", [held, id] { return held->pin(id) != nullptr; }, [&] {
                        parent->pinIs("own", id, 1, PinConfig::ActiveType::activeLow, PinConfig::Direction::input, 0);
                    });
                }
                }
            } else if constexpr (std::is_same_v<T, PcieSwitchStatus>) {
                if (c.below(2)) {
                    made("bridge", [held, name] { return held->bridge(name) != nullptr; }, [&] { parent->bridgeIs(name); });
                } else {
                    PinId const id(static_cast<std::uint8_t>(6 + k));
                    made("pin", [held, id] { return held->pin(id) != nullptr; }, [&] { parent->pinIs("own", id, 1); });
                }
            } else if constexpr (std::is_same_v<T, BridgeConfig>) {
                auto const id = static_cast<unsigned char>(6 + k);
                made("port", [held, id] { return held->upstreamPort(id) != nullptr; },
                     [&] { parent->upstreamPortIs(id, 1, 4, 2, 0, 0); });
            } else if constexpr (std::is_same_v<T, NonTransparentDevice>) {
                unsigned const id = 6 + k;
                made("command", [held, id] { return held->commandSequence(id) != nullptr; },
                     [&] { parent->commandSequenceIs(NonTransparentCommand(id, 1, 2, 3)); });
            }
        }
    }

    // What A's switch configuration holds, for its generic client: one
    // line per member, its collection's id and its key as the client's
    // reports name them, a value map's value after it.
    static std::set<std::string> keysOf(Hardware::PcieSwitch::PcieSwitchConfig const& config) {
        using namespace Hardware::PcieSwitch;
        using T = PcieSwitchConfig;
        std::set<std::string> keys;
        auto const walk = [&]<std::size_t I>() {
            static constexpr auto row = resync_detail::rowAt<T, I>;
            using Row = std::remove_cvref_t<decltype(row)>;
            if constexpr (isKeyed(Row::kind)) {
                auto const& map = comparison_detail::mapOf<T, row.id>(config);
                using Walk = MapWalk<std::remove_cvref_t<decltype(map)>>;
                for (auto it = Walk::first(map); Walk::current(it); it.advance()) {
                    auto const key = Walk::keyOf(*Walk::current(it));
                    char id[16];
                    std::snprintf(id, sizeof id, "0x%x", static_cast<unsigned>(row.id));
                    std::string line = id;
                    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(key)>, Kiv::Name>) {
                        line += std::string(" '") + key.charPtr() + "'";
                    } else {
                        line += " " + keyText(key);
                    }
                    if constexpr (Row::kind == AttributeKind::valueMap) line += "=" + std::to_string((config.*row.accessor)(key));
                    keys.insert(line);
                }
            }
        };
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (walk.template operator()<I>(), ...);
        }(std::make_index_sequence<attributeCount<T>>{});
        return keys;
    }

    // The generic client heard every member of A's watched configuration
    // that changed since the last settle: its key, or its collection's id
    // alone for several at once.
    std::string genericReports() {
        if (!wrapper_) return {};
        Kiv::Testing::genericDispatch(*wrapper_);
        std::vector<std::string> const record = Kiv::Testing::genericRecord();
        Kiv::Testing::genericRecordClear();
        std::set<std::string> const now = keysOf(*watched_);
        std::vector<std::string> changed;
        std::set_symmetric_difference(keysHeld_.begin(), keysHeld_.end(), now.begin(), now.end(), std::back_inserter(changed));
        keysHeld_ = now;
        for (std::string const& line : changed) {
            std::string const member = line.substr(0, line.find('='));
            std::string const collection = member.substr(0, member.find(' '));
            bool const heard = std::any_of(record.begin(), record.end(), [&](std::string const& r) {
                return r == "onAttribute " + member || r == "onAttribute " + collection;
            });
            if (!heard) return "the generic client of A's " + std::string(watched_->name().charPtr()) + " never heard onAttribute " + member;
        }
        return {};
    }

    static std::uint32_t bitsOf(bool deferred) {
        namespace Flag = Kiv::StreamAdapterFlag;
        return Flag::sendEnabled | (deferred ? Flag::flowControlled | Flag::deferWrites : 0);
    }
    // The late device of the operations gets its id on both ends (from then
    // on it is an ordinary target), and a new one without stands in.
    void newLateDevice() {
        if (!lates_.empty()) {
            Kiv::EntityId const id = Kiv::EntityIds::unifiedId(1, 0x100000 + static_cast<std::uint32_t>(lates_.size()));
            link_.referenceIs(lates_.back().first.ptr(), lates_.back().second.ptr(), id);
        }
        lates_.emplace_back(Kiv::newPtr<Hardware::PciDeviceConfig>("late"),
                            Kiv::newPtr<Hardware::PciDeviceConfig>("late"));
    }
    TreeComparison comparison() const {
        TreeComparison cmp = comparisonOf(a_, b());
        for (auto const& [x, y] : lates_) cmp.sameEntity(x.ptr(), y.ptr());
        return cmp;
    }
    enum class Room { none, window, plenty };
    Room randomRoom() { return static_cast<Room>(choices_.below(3)); }
    void roomIs(Room room) {
        auto const out = link_.pair.outA();
        switch (room) {
        case Room::none: out->freeSpaceIs(0); break;
        case Room::window: out->freeSpaceIs(0x8000 + choices_.below(0x10000)); break;
        case Room::plenty: out->freeSpaceUnset(); break;
        }
    }

    // A random plain value of one of the entity's rows.
    // On A's output with the room given (random when none), or on B's
    // (onA false), which the caller sets; among the constructor's mutable
    // values alone (a creation record carries them) with parametersOnly,
    // where the type has any; false when the entity has none.
    template <class T>
    bool changeValue(T& e, std::optional<Room> room = std::nullopt, bool onA = true, bool parametersOnly = false) {
        Choices& c = choices_;
        constexpr auto counted = [](bool parameters) {
            unsigned n = 0;
            Hardware::PcieSwitch::forEachAttribute<T>([&](auto const& row) {
                using Row = std::remove_cvref_t<decltype(row)>;
                n += run_detail::isPlainValue<Row>() && (!parameters || Row::kind == Hardware::PcieSwitch::AttributeKind::parameter);
            });
            return n;
        };
        constexpr unsigned rows = counted(false);
        if constexpr (rows > 0) {
            bool const parameters = parametersOnly && counted(true) > 0;
            unsigned pick = c.below(parameters ? counted(true) : rows);
            Hardware::PcieSwitch::forEachAttribute<T>([&](auto const& row) {
                using Row = std::remove_cvref_t<decltype(row)>;
                if constexpr (run_detail::isPlainValue<Row>()) {
                    if (parameters && Row::kind != Hardware::PcieSwitch::AttributeKind::parameter) return;
                    if (pick-- == 0) {
                        if (onA) roomIs(room ? *room : randomRoom());
                        (e.*row.mutator)(run_detail::randomValue<typename Row::Value>(c));
                        ++operations_;
                    }
                }
            });
        }
        return rows > 0;
    }

    // The model entities of A's tree, walked again after each collection
    // change. Ports and bridge statuses once seen stay on the lists of ids:
    // their frames may still be on the wire.
    void entitiesFound() {
        using namespace Hardware::PcieSwitch;
        entities_.clear();
        configs_.clear();
        bridgeStatuses_.clear();
        Kiv::Ptr<Kiv::NboAttrLog::Out const> const out(link_.a.out);
        auto const idOf = [&](Kiv::Entity& e) {
            auto const sa = e.kivNboAttrLogSa(out);
            return sa ? sa->entityId() : Kiv::EntityId();
        };
        TreeComparison const walked = comparisonOf(a_, a_);
        for (auto const& [ea, unused] : walked.pairs()) {
            auto* const e = const_cast<Kiv::Entity*>(ea);
            if (!run_detail::withModelType(*e, [](auto&) {})) continue;
            entities_.push_back(e);
            if (auto* c = dynamic_cast<PcieSwitchConfig*>(e)) configs_.push_back(c);
            if (dynamic_cast<BridgePort*>(e)) ports_.push_back(idOf(*e));
            if (auto* s = dynamic_cast<BridgeStatus*>(e)) {
                bridgeStatuses_.push_back(s);
                referenceWriters_.push_back(idOf(*e));
            }
        }
    }

    // Adds, deletes and clashes in the entity's collections, owned children
    // set and cleared; keys come from small pools, so that they meet.
    // Excepted from "equal", so the generator avoids it: a name-keyed child
    // deleted and added again under the same key before a settle, whose
    // delete and re-add merge into one dirty key on A's output, keeps B's old
    // entity (reAddMergesWithDelete).
    template <class T>
    void changeCollection(T& e) {
        using namespace Hardware::PcieSwitch;
        using Hardware::Gpio::PinConfig;
        using Hardware::Gpio::PinId;
        Choices& c = choices_;
        auto const name = [&](char const* prefix, unsigned pool) {
            return Kiv::Name((prefix + std::to_string(c.below(pool))).c_str());
        };
        auto const address = [&] {
            auto const [bus, device] = c.draws(4, 4);
            return Inventory::PciAddress(0, static_cast<unsigned char>(bus), static_cast<unsigned char>(device), 0);
        };
        // Deletes or adds one key of a collection: del(key) or add(key).
        auto const addOrDelete = [&](int collection, std::string const& key, bool present, auto&& add, auto&& del) {
            auto const at = std::make_tuple(static_cast<Kiv::Entity const*>(&e), collection, key);
            if (present && c.below(2)) {
                del();
                deletedSinceSettle_.insert(at);
            } else if (!deletedSinceSettle_.contains(at)) {  // reAddMergesWithDelete
                add();
            }
            ++operations_;
        };
        if constexpr (std::is_same_v<T, PcieSwitchConfig>) {
            switch (c.below(5)) {
            case 0: {
                PinId const id(static_cast<std::uint8_t>(c.below(4)));
                addOrDelete(0, std::to_string(id.value()), e.pin(id) != nullptr, [&] {
                    auto const [perst, level, active, direction, inverted] = c.draws(2, 2, 2, 2, 2);
                    e.pinIs(perst ? "perst" : "other", id, static_cast<unsigned char>(1 + level),
                            PinConfig::ActiveType(active), PinConfig::Direction(direction), inverted);
                }, [&] { e.pinDel(id); });
                break;
            }
            case 1: {
                Kiv::Name const n = name("br", 5);
                addOrDelete(1, n.charPtr(), e.bridge(n) != nullptr, [&] { e.bridgeIs(n, c.below(2) == 1); },
                            [&] { e.bridgeDel(n); });
                break;
            }
            case 2: {
                Kiv::Name const n = name("nt", 3);
                addOrDelete(2, n.charPtr(), e.nonTransparentDevice(n) != nullptr, [&] { e.nonTransparentDeviceIs(n); },
                            [&] { e.nonTransparentDeviceDel(n); });
                break;
            }
            case 3: {
                auto const port = static_cast<unsigned char>(4 + c.below(5));
                if (e.unusedPort(port) && c.below(2)) e.unusedPortDel(port);
                else e.unusedPortIs(port, static_cast<unsigned char>(c.below(3)));
                ++operations_;
                break;
            }
            default:
                if (e.ohamDesc() && c.below(2)) {
                    e.ohamDescDel();
                } else {
                    // Excepted from "equal", so the generator avoids it: a held
                    // access descriptor of the same name and device is kept and
                    // takes the values in place through its own setters, a
                    // change of the neighbour's entity, not mirrored
                    // (keptOhamDescValues). Each name has its own values here.
                    unsigned const n = c.below(2);
                    e.ohamDescIs(n ? "oham1" : "oham2", a_.smbus, Hardware::OvixAccelId(n), Hardware::SmbusId(3),
                                 Hardware::SmbusDeviceId(static_cast<unsigned char>(0x40 + n)),
                                 Hardware::SmbusAddrSize::addrSize8, n == 1, Hardware::SmbusDelay::delayNone,
                                 Hardware::SmbusDelay::delay1ms, false, Hardware::SmbusTimeout::timeout100ms,
                                 Hardware::OvixAgentId(2));
                }
                ++operations_;
            }
        } else if constexpr (std::is_same_v<T, PcieSwitchStatus>) {
            if (c.below(2)) {
                PinId const id(static_cast<std::uint8_t>(c.below(4)));
                addOrDelete(0, std::to_string(id.value()), e.pin(id) != nullptr,
                            [&] {
                                auto const [perst, level] = c.draws(2, 2);
                                e.pinIs(perst ? "perst" : "other", id, static_cast<unsigned char>(1 + level));
                            },
                            [&] { e.pinDel(id); });
            } else {
                Kiv::Name const n = name("br", 5);
                addOrDelete(1, n.charPtr(), e.bridge(n) != nullptr, [&] { e.bridgeIs(n); }, [&] { e.bridgeDel(n); });
            }
        } else if constexpr (std::is_same_v<T, BridgeConfig>) {
            switch (c.below(3)) {
            case 0: {
                auto const id = static_cast<unsigned char>(c.below(4));
                addOrDelete(0, std::to_string(id), e.upstreamPort(id) != nullptr, [&] {
                    auto const [width, level] = c.draws(4, 3);
                    e.upstreamPortIs(id, static_cast<unsigned char>(width), 4, static_cast<unsigned char>(level), 0, 0);
                }, [&] { e.upstreamPortDel(id); });
                break;
            }
            case 1: {
                Kiv::Name const n = name("nt", 3);
                addOrDelete(1, n.charPtr(), e.nonTransparentHam(n) != nullptr, [&] {
                    unsigned const base = c.below(0x100);
                    Inventory::PciAddress const at = address();
                    e.nonTransparentHamIs(n, base, 0x40, "/dev/mem", "pex", "pciStatus", at,
                                          Inventory::PciId(0x10b5, 0x87b0), c.below(2) == 1);
                }, [&] { e.nonTransparentHamDel(n); });
                break;
            }
            default:
                if (e.ham() && c.below(2)) {
                    e.hamDel();
                } else {
                    Kiv::Name const n = name("ham", 2);
                    unsigned const base = c.below(0x100);
                    Inventory::PciAddress const at = address();
                    e.hamIs(n, base, 0x1000, "/dev/mem", "pex", "pciStatus", at, Inventory::PciId(0x10b5, 0x8608),
                            c.below(2) == 1);
                }
                ++operations_;
            }
        } else if constexpr (std::is_same_v<T, NonTransparentDevice>) {
            if (c.below(2)) {
                unsigned const id = c.below(4);
                if (e.commandSequence(id) && c.below(2)) e.commandSequenceDel(id);
                else {
                    auto const [command, data, delay] = c.draws(0x20, 0x100, 20);
                    e.commandSequenceIs(NonTransparentCommand(id, command, data, delay));
                }
                ++operations_;
            } else if (e.deviceHam() && c.below(2)) {
                e.deviceHamDel();
                ++operations_;
            } else {
                Kiv::Name const n = name("nt-ham", 2);
                unsigned const base = c.below(0x4000);
                Inventory::PciAddress const at = address();
                e.deviceHamIs(n, base, 0x100, "/dev/mem", "pex", "pciStatus", at, Inventory::PciId(0x10b5, 0x87b0),
                              c.below(2) == 1);
                ++operations_;
            }
        }
    }

    // A port that B makes from its creation record writes its three
    // mutable constructor values back once: the one echo allowed.
    bool portWriteBack(Kiv::EntityId const& id, Kiv::AttributeId a) const {
        using Port = Hardware::PcieSwitch::BridgePort;
        return (a == Port::Attr::serDesDriveLevel.id || a == Port::Attr::txDeEmphasis.id ||
                a == Port::Attr::rxEqualization.id) &&
               std::find(ports_.begin(), ports_.end(), id) != ports_.end();
    }

    static constexpr unsigned operationsInSync = 40;  // drain steps that may have one
    Choices& choices_;
    Choices* const resyncs_;
    RandomRuntime runtime_;
    Kiv::Testing::AttrLogPolicyScope scope_{runtime_};
    bool const deferred_;
    std::vector<std::pair<Kiv::Ptr<Hardware::PciDeviceConfig>, Kiv::Ptr<Hardware::PciDeviceConfig>>> lates_;
    SwitchTree a_;
    SwitchTree b_;  // a bound run's
    Link link_{"a", "b"};
    std::optional<InitialSync> sync_;  // a mounted run's, which holds B's tree
    std::string started_;              // what broke the initial sync
    std::set<std::tuple<Kiv::Entity const*, int, std::string>> deletedSinceSettle_;
    std::vector<Kiv::Entity*> entities_;  // A's, held by its tree
    std::vector<Hardware::PcieSwitch::BridgeStatus*> bridgeStatuses_;
    std::vector<Hardware::PcieSwitch::PcieSwitchConfig*> configs_;
    static constexpr unsigned textLengths[] = {0, 12, 40000, 70000};
    std::vector<Kiv::EntityId> referenceWriters_;  // A's bridge statuses' ids
    std::vector<Kiv::EntityId> ports_;             // A's bridge ports' ids
    unsigned operations_ = 0;
    Kiv::NboAttrLog::DispatchedMessages back_;  // what A applied from B since the last settle
    bool ownOnB_ = false;
    bool collectionChanged_ = false;       // a collection of A changed since the last settle                  // B changed things of its own since
    std::set<Kiv::Entity*> changedOnA_;    // children A changed before the open resync
    std::vector<std::pair<std::string, std::function<bool()>>> createdOnB_;  // B's own members, present on B
    Kiv::Ptr<Hardware::PcieSwitch::PcieSwitchConfig> watched_;  // the generic client's entity, on A
    Kiv::Ptr<Hardware::PcieSwitch::PcieSwitchConfig::GenericIf_> wrapper_;
    std::set<std::string> keysHeld_;       // watched_'s members at the last settle (keysOf)
    unsigned churned_ = 0;                 // members added and deleted by churn()
    std::vector<std::function<std::string()>> madeByDescriptor_;  // whether each kept its members
    long liveAtFirstSettle_ = -1;
    long entitiesAtFirstSettle_ = 0;
    static constexpr long perEntity = 40;  // live objects an entity may bring, its state machines' included
    static constexpr long slack = 150;
};

}  // namespace Mirroring
