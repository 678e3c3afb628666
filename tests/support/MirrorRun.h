// The model-based property test of mirroring, one run: peer A's switch tree
// mirrored to peer B over a loopback pair, random operations on A, then a
// settle that delivers everything to B and checks the properties:
//   - every frame on the wire decodes and applies (B's dispatch records no
//     failure and skips nothing);
//   - B sent no attribute message back (A's input stays empty), but for
//     the one write-back of a port's mutable constructor values that B
//     makes when it applies the port's creation record again;
//   - B equals A (tests/support/TreeComparison.h);
//   - B's demultiplexer files no state machine of an entity gone from B's
//     tree.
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
// on each side before the run starts. The operations are those that mirror
// one message at a time:
//   - a random singular value (not a long string) of a random entity of A;
//   - a switch configuration's upstreamBridge or cardName set to a text of
//     none, a few or many thousand bytes (a run of many pieces, which a
//     later change may overtake mid-run);
//   - a bridge status's pciDevice set to null, to the tree's PCI device, or
//     to a device that has no id on the output yet: its write waits with the
//     record's pending bit until the settle gives the device its id (an
//     unavailable id is transient), and the output asks for the reference's
//     message to be begun again now and then (AttrLogRecordException, into
//     the writers that restart only, fewer times than the restart limit).
// The output also restarts records mid-way, at the lookup of an entity a
// creation record or orphan message names, after some of its bytes were
// written (the mounted run's).
// A mounted run (Start::mounted) makes B's tree from A's, mounted on the
// link, in an initial sync with operations between its drain steps, and adds
// the collection operations: adds, deletes and name or parameter clashes of
// pins, bridges, ports, non-transparent devices and hams, unused ports and
// command-sequence entries, and the owned children (ham, ohamDesc,
// deviceHam) set and cleared; each exception to "equal" it avoids is named
// where it is avoided.
// Under them runs a random flow-control schedule: the run's mode
// (immediate, or flow-controlled with deferWrites), A's output with no
// room, a window of a few pieces' room (at least one largest message), or
// plenty before each operation, and at the settle a few drain steps in
// random windows with the runtime's continueFlowOut refusing at random,
// then a drain with plenty of room until nothing is owed. Choices come from a seeded generator (the GoogleTest cases) or
// from the fuzzer's bytes (fuzz/). No GoogleTest here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "Kiv/Demuxer.h"
#include "Kiv/Exception.h"
#include "Kiv/Ptr.h"
#include "attrlog/StateMachines.h"
#include "runtime/AttrLogDispatch.h"
#include "runtime/AttrLogDrain.h"
#include "runtime/AttrLogMount.h"
#include "runtime/AttrLogTesting.h"
#include "runtime/Loopback.h"
#include "tests/support/SwitchTree.h"
#include "tests/support/TreeComparison.h"

namespace Mirroring {

// Where a run's choices come from: below(n) is in [0, n).
class Choices {
public:
    virtual ~Choices() = default;
    virtual unsigned below(unsigned n) = 0;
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
        return Inventory::PciAddress(static_cast<std::uint16_t>(c.below(2)), static_cast<std::uint8_t>(c.below(256)),
                                     static_cast<std::uint8_t>(c.below(32)), static_cast<std::uint8_t>(c.below(8)));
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
    cmp.add(*a.statuses, *b.statuses);
    cmp.add(*a.configs, *b.configs);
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
    // Applies what the other end sent; the first problem, or empty.
    std::string deliver() const {
        Kiv::NboAttrLog::DispatchReport const r = Kiv::NboAttrLog::dispatchAll(*demux);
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
    // entities), x's with the flag bits given (y's send in immediate mode);
    // x's entities, in order.
    std::vector<Kiv::Entity*> bindAlike(SwitchTree const& x, SwitchTree const& y, std::uint32_t firstId,
                                        std::uint32_t bits = Kiv::StreamAdapterFlag::sendEnabled) {
        std::vector<Kiv::Entity*> entities;
        std::uint32_t next = firstId;
        neighboursAlike(x, y, next);
        TreeComparison const walked = comparisonOf(x, y);
        for (auto const& [ex, ey] : walked.pairs()) {
            auto* const mx = const_cast<Kiv::Entity*>(ex);
            if (!run_detail::withModelType(*mx, [](auto&) {})) continue;
            Kiv::EntityId const id = Kiv::EntityIds::unifiedId(1, next++);
            a.bind(mx, id, bits);
            b.bind(const_cast<Kiv::Entity*>(ey), id, Kiv::StreamAdapterFlag::sendEnabled);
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
inline std::string keyText(Kiv::Name const& k) { return k.charPtr(); }
inline std::string keyText(Hardware::Gpio::PinId k) { return std::to_string(k.value()); }
inline std::string keyText(unsigned k) { return std::to_string(k); }

template <class T>
std::vector<std::function<void()>> peerResync(LinkEnd const& a, T& e,
                                              std::function<bool(Kiv::AttributeId, std::string const&)> const& keep) {
    using namespace Hardware::PcieSwitch;
    namespace Flag = Kiv::StreamAdapterFlag;
    Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> const sa = e.kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const>(a.out));
    std::vector<std::function<void()>> deletes;
    if (!sa) return deletes;
    bool const deferring = sa->flag(Flag::deferWrites);
    sa->flagIs(Flag::deferWrites, false);
    a.out->syncModeMessageIs(sa->entityId(), Kiv::StreamAdapter::syncModeResync);
    auto const resend = [&]<std::size_t I>() {
        static constexpr auto row = resync_detail::rowAt<T, I>;
        using Row = std::remove_cvref_t<decltype(row)>;
        if constexpr (Row::kind == AttributeKind::ownedChild) {
            if ((e.*row.accessor)() && keep(row.id, {})) sa->doNotification(row.id, nullptr);
        } else if constexpr (isKeyed(Row::kind)) {
            std::vector<typename Row::Key> keys;
            resync_detail::passes<T, row.id>(*sa, e, row.name, [&](auto const&, auto const& key) { keys.push_back(key); });
            for (typename Row::Key key : keys) {
                if (keep(row.id, keyText(key))) {
                    sa->doNotification(row.id, &key);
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
    // room of A's output). The first problem, or empty.
    template <class BeforeStep>
    std::string run(BeforeStep&& beforeStep, unsigned maxSteps = 1000000,
                    std::uint32_t bits = Kiv::StreamAdapterFlag::sendEnabled,
                    std::function<bool(Kiv::NboAttrLog::DecodedFrame const&)> const& allowedBack = {}) {
        Kiv::PtrInterface::NotifieeConst::Kiv_BitSet const flags(bits);
        Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> const statuses = Kiv::NboAttrLog::mountOn(a_.statuses, link_.a.out, flags);
        Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> const configs = Kiv::NboAttrLog::mountOn(a_.configs, link_.a.out, flags);
        Kiv::NboAttrLog::Demuxer& demuxA = *link_.a.demux;
        auto deliver = [&] {
            bytes_ += link_.b.in->bytesQueued();
            return link_.b.deliver();
        };
        std::string broken = deliver();
        for (unsigned step = 0; broken.empty() && Kiv::NboAttrLog::drainsScheduled(demuxA); ++step) {
            if (step == maxSteps) return "A still owes " + std::to_string(Kiv::NboAttrLog::drainsScheduled(demuxA)) + " records";
            beforeStep(step);
            Kiv::NboAttrLog::drainStep(demuxA);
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
        return link_.a.nothingReceived(allowedBack);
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
            link_.bindAlike(a_, b_, 0x10, bitsOf(deferred_));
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
            }, 100000, bitsOf(deferred_), [this](auto const& f) { return portWriteBack(f); });
            runtime_.refusing = false;
            runtime_.mayRefuse = nullptr;
        }
        entitiesFound();
    }

    // One random operation on A, with room on A's output or none.
    void step() {
        unsigned const kind = choices_.below(sync_ ? 12 : 8);
        if (kind >= 8) {
            Kiv::Entity& e = *entities_[choices_.below(static_cast<unsigned>(entities_.size()))];
            roomIs(randomRoom());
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
            std::string text(textLengths[choices_.below(4)], static_cast<char>('a' + choices_.below(26)));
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
    // owed, delivering to B after each drain, and checks the properties;
    // the first broken one, or empty.
    std::string settle() {
        if (!started_.empty()) return "the initial sync: " + started_;
        deletedSinceSettle_.clear();
        Kiv::NboAttrLog::Demuxer& demuxA = *link_.a.demux;
        runtime_.refusing = true;
        for (unsigned windows = choices_.below(4); windows--;) {
            roomIs(randomRoom());
            Kiv::NboAttrLog::drainStep(demuxA);
            if (std::string broken = link_.b.deliver(); !broken.empty()) return broken;
        }
        runtime_.refusing = false;
        newLateDevice();
        return quiet();
    }

    // Once settled: a resync that A drives on B (peerResync) of a random
    // entity with children, on its id on the link (a connection id opens
    // nothing on B), each child sent again but one in four; A then deletes
    // what it did not send again, and the run settles with room. B deletes
    // exactly what was not sent again when the trees are equal after it.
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
        roomIs(Room::plenty);
        std::vector<std::function<void()>> deletes;
        run_detail::withModelType(e, [&](auto& entity) {
            deletes = peerResync(link_.a, entity, [this](Kiv::AttributeId, std::string const&) { return resyncs_->below(4) != 0; });
        });
        if (std::string broken = link_.b.deliver(); !broken.empty()) return broken;
        for (auto const& d : deletes) d();
        entitiesFound();
        return quiet();
    }

    SwitchTree const& a() const { return a_; }
    SwitchTree const& b() const { return sync_ ? sync_->b() : b_; }
    unsigned operations() const { return operations_; }
    bool deferred() const { return deferred_; }

private:
    // Drains A with room until nothing is owed, delivering to B as it goes,
    // and checks the properties; the first broken one, or empty.
    std::string quiet() {
        Kiv::NboAttrLog::Demuxer& demuxA = *link_.a.demux;
        roomIs(Room::plenty);
        // Plenty of room is still bounded by the peer's input: deliver as
        // the drain goes.
        for (unsigned steps = 0; Kiv::NboAttrLog::drainsScheduled(demuxA) && steps < 10000; ++steps) {
            Kiv::NboAttrLog::drainStep(demuxA);
            if (std::string broken = link_.b.deliver(); !broken.empty()) return broken;
        }
        if (std::string const failure = Kiv::NboAttrLog::lastDrainFailure(demuxA); !failure.empty()) {
            return "a drain of A failed: " + failure;
        }
        if (unsigned const owed = Kiv::NboAttrLog::drainsScheduled(demuxA)) {
            return "A still owes " + std::to_string(owed) + " records with room";
        }
        for (std::string broken :
             {link_.b.deliver(), link_.a.nothingReceived([this](auto const& f) { return portWriteBack(f); })}) {
            if (!broken.empty()) return broken;
        }
        if (std::string broken = comparison().firstDifference(); !broken.empty()) return broken;
        return unfiledOnB();
    }

    // Empty when B's demultiplexer files the state machines of B's tree's
    // entities and nothing else: a child gone from B takes its state
    // machine with it.
    std::string unfiledOnB() const {
        Kiv::Ptr<Kiv::NboAttrLog::Out const> const out(link_.b.out);
        std::uint32_t filed = 0;
        TreeComparison const walked = comparisonOf(b(), b());
        for (auto const& [e, unused] : walked.pairs()) {
            auto const sa = const_cast<Kiv::Entity*>(e)->kivNboAttrLogSa(out);
            if (sa && !sa->entityId().isNull() && link_.b.demux->reactor(sa->entityId()) == sa) ++filed;
        }
        if (link_.b.demux->reactorCount() == filed) return {};
        return "B files " + std::to_string(link_.b.demux->reactorCount() - filed) +
               " state machines of entities gone from its tree";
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
    template <class T>
    void changeValue(T& e) {
        Choices& c = choices_;
        constexpr unsigned rows = [] {
            unsigned n = 0;
            Hardware::PcieSwitch::forEachAttribute<T>([&](auto const& row) {
                n += run_detail::isPlainValue<std::remove_cvref_t<decltype(row)>>();
            });
            return n;
        }();
        if constexpr (rows > 0) {
            unsigned pick = c.below(rows);
            Hardware::PcieSwitch::forEachAttribute<T>([&](auto const& row) {
                using Row = std::remove_cvref_t<decltype(row)>;
                if constexpr (run_detail::isPlainValue<Row>()) {
                    if (pick-- == 0) {
                        roomIs(randomRoom());
                        (e.*row.mutator)(run_detail::randomValue<typename Row::Value>(c));
                        ++operations_;
                    }
                }
            });
        }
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
            return Inventory::PciAddress(0, static_cast<unsigned char>(c.below(4)), static_cast<unsigned char>(c.below(4)), 0);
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
                    e.pinIs(c.below(2) ? "perst" : "other", id, static_cast<unsigned char>(1 + c.below(2)),
                            PinConfig::ActiveType(c.below(2)), PinConfig::Direction(c.below(2)), c.below(2));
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
                            [&] { e.pinIs(c.below(2) ? "perst" : "other", id, static_cast<unsigned char>(1 + c.below(2))); },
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
                    e.upstreamPortIs(id, static_cast<unsigned char>(c.below(4)), 4, static_cast<unsigned char>(c.below(3)), 0, 0);
                }, [&] { e.upstreamPortDel(id); });
                break;
            }
            case 1: {
                Kiv::Name const n = name("nt", 3);
                addOrDelete(1, n.charPtr(), e.nonTransparentHam(n) != nullptr, [&] {
                    e.nonTransparentHamIs(n, c.below(0x100), 0x40, "/dev/mem", "pex", "pciStatus", address(),
                                          Inventory::PciId(0x10b5, 0x87b0), c.below(2) == 1);
                }, [&] { e.nonTransparentHamDel(n); });
                break;
            }
            default:
                if (e.ham() && c.below(2)) {
                    e.hamDel();
                } else {
                    e.hamIs(name("ham", 2), c.below(0x100), 0x1000, "/dev/mem", "pex", "pciStatus", address(),
                            Inventory::PciId(0x10b5, 0x8608), c.below(2) == 1);
                }
                ++operations_;
            }
        } else if constexpr (std::is_same_v<T, NonTransparentDevice>) {
            if (c.below(2)) {
                unsigned const id = c.below(4);
                if (e.commandSequence(id) && c.below(2)) e.commandSequenceDel(id);
                else e.commandSequenceIs(NonTransparentCommand(id, c.below(0x20), c.below(0x100), c.below(20)));
                ++operations_;
            } else if (e.deviceHam() && c.below(2)) {
                e.deviceHamDel();
                ++operations_;
            } else {
                e.deviceHamIs(name("nt-ham", 2), c.below(0x4000), 0x100, "/dev/mem", "pex", "pciStatus", address(),
                              Inventory::PciId(0x10b5, 0x87b0), c.below(2) == 1);
                ++operations_;
            }
        }
    }

    // A port that B makes from its creation record writes its three
    // mutable constructor values back once: the one echo allowed.
    bool portWriteBack(Kiv::NboAttrLog::DecodedFrame const& f) const {
        using Port = Hardware::PcieSwitch::BridgePort;
        Kiv::AttributeId const a = f.header.attrId;
        return (a == Port::Attr::serDesDriveLevel.id || a == Port::Attr::txDeEmphasis.id ||
                a == Port::Attr::rxEqualization.id) &&
               std::find(ports_.begin(), ports_.end(), f.header.entityId) != ports_.end();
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
};

}  // namespace Mirroring
