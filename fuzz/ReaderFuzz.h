// What the reader fuzz programs share: a receiving peer holding a small tree
// of entities, each with its state machine on the connection, and the
// chunks of the input turned into the frames the peer would send.
//
// A chunk: u8 target (the index, modulo their number, of the tree's state
// machines in walk order; bit 7 set: explicit mode), u8 attribute (the
// index, modulo their number plus one, of the target type's candidate ids:
// its table's ids, their negatives, 6, 0x87, 0x88, 0x90 and -0x90; the one
// past them: the next four bytes as the id), u8 n, then n payload bytes.
// Target 0xff is a transaction marker instead: u8 target (as above, bit 7
// not looked at), u8 attribute as above, u8 type. A chunk cut short by the
// input's end is not sent.
//
// The oracles, beside the sanitizers, after every chunk:
//   - only framework exceptions leave a reader;
//   - the reader stays in its frame, and leaving the frame consumes it all;
//   - no state machine of the tree keeps entityReactorActive;
//   - every collection of the tree finds each of its members by its key and
//     counts what a walk visits;
//   - no two state machines of the tree hold one entity id, and the
//     demultiplexer files each under its own;
//   - a message refused with the range exception (a malformed or truncated
//     payload) leaves the tree as it was: a twin of the tree takes every
//     chunk but those, and the two trees compare equal after each refusal.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Kiv/Demuxer.h"
#include "attrlog/StateMachines.h"
#include "fuzz/Finding.h"
#include "model/Model.h"
#include "runtime/Loopback.h"
#include "tests/support/TreeComparison.h"

namespace reader_fuzz {

using namespace Hardware::PcieSwitch;
using Sa = Kiv::Entity::KivNboAttrLogSa;
using Bits = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;

// A state machine of the tree and its type's candidate ids.
struct Target {
    Kiv::Entity* entity;
    Kiv::Ptr<Sa> sa;
    std::vector<Kiv::AttributeId> ids;
};

template <class T>
std::vector<Kiv::AttributeId> candidates() {
    std::vector<Kiv::AttributeId> ids;
    if constexpr (child_detail::HasTable<T>::value) {
        forEachAttribute<T>([&](auto const& row) {
            ids.push_back(row.id);
            ids.push_back(-row.id);
        });
    }
    for (Kiv::AttributeId const id : {6, 0x87, 0x88, 0x90, -0x90}) ids.push_back(id);
    return ids;
}

// T's collection id finds each member by its key and counts what a walk
// visits; visit(element) for each member that holds one.
template <class T, Kiv::AttributeId id, class Visit>
void walkCollection(T const& e, Visit const& visit) {
    using C = collection_detail::Collection<T, id>;
    auto const& map = C::map(e);
    std::uint32_t visited = 0;
    for (auto it = C::W::first(map); C::W::current(it); it.advance(), ++visited) {
        auto const& node = *C::W::current(it);
        if (!C::W::keyed(node)) continue;
        if (C::W::find(map, C::W::keyOf(node)) != &node) fuzzing::finding("a member is not found by its key");
        visit(C::element(node));
    }
    if (visited != map.count()) fuzzing::finding("a collection counts other than it walks");
}

template <class C, class Visit>
void walkChild(C& child, Visit const& visit);

// Visits e, then every child entity below it; checks each collection.
template <class T, class Visit>
void walk(T& e, Visit const& visit) {
    visit(e);
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
                static constexpr auto row = std::get<I>(T::Attr::table);
                using Row = std::remove_cvref_t<decltype(row)>;
                if constexpr (Row::kind == AttributeKind::ownedChild) {
                    if (auto const child = (e.*row.accessor)()) walkChild(*child, visit);
                } else if constexpr (isKeyed(Row::kind)) {
                    walkCollection<T, row.id>(e, [&](auto const& element) {
                        if constexpr (collection_detail::holdsEntities(Row::kind)) {
                            if (element) walkChild(*element, visit);
                        }
                    });
                }
            }(),
            ...);
    }(std::make_index_sequence<attributeCount<T>>{});
}

template <class C, class Visit>
void walkChild(C& child, Visit const& visit) {
    if constexpr (child_detail::HasTable<C>::value) {
        walk(child, visit);
    } else {
        visit(child);
    }
}

// A peer holding a tree: end 1 of a loopback pair whose rings wrap soon
// (rings of the default size, which the writers need to find room, with the
// data starting near their end) (the
// receiving peer, its state machines bound to the sending peer's ids), or
// end 0 (the sending peer, under the same ids as its own).
class Receiver {
public:
    explicit Receiver(unsigned end = 1)
        : pair_(Kiv::NboAttrLog::LoopbackPair::defaultCapacity, Kiv::NboAttrLog::LoopbackPair::defaultCapacity - 200),
          demux_(Kiv::newPtr<Kiv::NboAttrLog::Demuxer>(Kiv::Name("fuzz"), end)), end_(end) {
        demux_->connectionIs(end ? pair_.b() : pair_.a());
    }
    ~Receiver() {
        for (auto const& t : targets()) {
            t.sa->doRemountSelf(nullptr);
            t.entity->isNondestructingIs(false);
        }
        for (auto const& e : nondestructing_) e->isNondestructingIs(false);
        nondestructing_.clear();
        roots_.clear();
        rootEntities_.clear();
        demux_->connectionIs(nullptr);
    }
    Receiver(Receiver const&) = delete;
    Receiver& operator=(Receiver const&) = delete;

    // Adds root to the tree, binding a state machine to every library entity
    // in it that has none yet.
    template <class T>
    void rootIs(Kiv::Ptr<T> const& root) {
        roots_.push_back([root](Receiver const& r, std::vector<Target>& out) { r.collect(*root, out); });
        rootEntities_.emplace_back(root.ptr());
        compareRoots_.push_back([](Mirroring::TreeComparison& c, Kiv::Entity const& a, Kiv::Entity const& b) {
            c.add(static_cast<T const&>(a), static_cast<T const&>(b));
        });
        walk(*root, [&](auto& e) {
            using E = std::remove_cvref_t<decltype(e)>;
            if constexpr (child_detail::HasTable<E>::value) {
                if (e.kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const>(out().ptr()))) return;
                auto const sa = e.kivNboAttrLogSaIs(Bits(Kiv::StreamAdapterFlag::sendEnabled), 1, out(), nullptr);
                sa->doEntityIdIs(Kiv::EntityIds::connectionId(0, ++bound_), demux_, end_ == 1);
            }
        });
    }

    // The tree's state machines in walk order; checks every collection.
    std::vector<Target> targets() const {
        std::vector<Target> out;
        for (auto const& root : roots_) root(*this, out);
        return out;
    }

    // Sends one chunk at data (size bytes left); the bytes it took, 0 when it
    // was cut short. refused, when given, tells whether the reader or the
    // transaction refused it with the range exception.
    std::size_t chunk(std::uint8_t const* data, std::size_t size, bool* refused = nullptr);

    // The first difference between this tree and twin's, built alike; empty
    // when they are equal.
    std::string differenceFrom(Receiver const& twin) const {
        Mirroring::TreeComparison c;
        for (std::size_t i = 0; i < rootEntities_.size(); ++i) {
            compareRoots_[i](c, *rootEntities_[i], *twin.rootEntities_[i]);
        }
        return c.firstDifference();
    }

    // After every chunk.
    void check() const;

    // Its own output and input, and the other peer's output.
    Kiv::Ptr<Kiv::NboAttrLog::Out> out() const { return end_ ? pair_.outB() : pair_.outA(); }
    Kiv::Ptr<Kiv::NboAttrLog::In> in() const { return end_ ? pair_.inB() : pair_.inA(); }
    Kiv::Ptr<Kiv::NboAttrLog::Out> peerOut() const { return end_ ? pair_.outA() : pair_.outB(); }
    Kiv::Ptr<Kiv::NboAttrLog::In> peerIn() const { return end_ ? pair_.inA() : pair_.inB(); }

private:
    template <class T>
    void collect(T& root, std::vector<Target>& targets) const {
        // The neighbours' children too: a peer's record binds their state
        // machines to its ids.
        walk(root, [&](auto& e) {
            using E = std::remove_cvref_t<decltype(e)>;
            if (auto sa = e.kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const>(out().ptr()))) {
                targets.push_back(Target{&e, sa, candidates<E>()});
            }
        });
    }

    Kiv::NboAttrLog::LoopbackPair pair_;
    Kiv::Ptr<Kiv::NboAttrLog::Demuxer> demux_;
    std::vector<std::function<void(Receiver const&, std::vector<Target>&)>> roots_;
    std::vector<Kiv::Ptr<Kiv::Entity>> rootEntities_;
    std::vector<void (*)(Mirroring::TreeComparison&, Kiv::Entity const&, Kiv::Entity const&)> compareRoots_;
    // The entities the peer made nondestructing (isNondestructing, 6): by
    // design they outlive their last reference, also once the peer deletes
    // them from the tree, so they are kept here and made ordinary again at
    // the end rather than reported as leaks.
    std::vector<Kiv::Ptr<Kiv::Entity>> nondestructing_;
    unsigned end_;
    std::uint64_t bound_ = 0x100;
};

inline std::size_t Receiver::chunk(std::uint8_t const* data, std::size_t size, bool* refused) {
    if (size < 3) return 0;
    std::vector<Target> const all = targets();
    if (all.empty()) return 0;
    std::size_t at = 0;
    bool const marker = data[at] == 0xff;
    if (marker) ++at;
    std::uint8_t const target = data[at++];
    if (size < at + 1) return 0;
    Target const& t = all[(target & 0x7f) % all.size()];
    std::uint8_t const pick = data[at++];
    Kiv::AttributeId id = 0;
    if (pick % (t.ids.size() + 1) < t.ids.size()) {
        id = t.ids[pick % (t.ids.size() + 1)];
    } else {
        if (size < at + 4) return 0;
        for (int i = 0; i < 4; ++i) id = static_cast<Kiv::AttributeId>(static_cast<std::uint32_t>(id) << 8 | data[at++]);
    }
    if (size < at + 1) return 0;
    if (marker) {
        try {
            t.sa->handleAttrTransaction(id, static_cast<Kiv::StreamAdapter::AttrTransactionType>(data[at++] % 4), 0);
        } catch (Kiv::RangeException const&) {
            if (refused) *refused = true;
        } catch (Kiv::Exception const&) {
        } catch (...) {
            fuzzing::finding("a transaction threw other than a framework exception");
        }
        return at;
    }
    std::size_t const n = data[at++];
    if (size < at + n) return 0;
    Kiv::Ptr<Kiv::NboAttrLog::Out> const out = peerOut();
    out->nextHeaderIs(Kiv::NboAttrLog::MsgHeader{t.sa->entityId(), id, 1, 0, 0, 0});
    out << Kiv::Connection::Out::messageBegin;
    for (std::size_t i = 0; i < n; ++i) out << static_cast<unsigned char>(data[at + i]);
    out << Kiv::Connection::Out::messageEnd;
    at += n;
    Kiv::Ptr<Kiv::NboAttrLog::In> const in = this->in();
    if (in->frameBegin() != Kiv::NboAttrLog::In::messageFrame) fuzzing::finding("the frame did not arrive");
    std::uint32_t const payload = in->payloadSize();
    try {
        t.sa->handleAttrDeserialization(id, Kiv::StreamAdapter::deserializationDefault, payload,
                                        target & 0x80 ? in : nullptr);
    } catch (Kiv::RangeException const&) {
        if (refused) *refused = true;
    } catch (Kiv::Exception const&) {
    } catch (...) {
        fuzzing::finding("a reader threw other than a framework exception");
    }
    if (!in->isInFrame() || in->bytesAvailable() > payload) fuzzing::finding("a reader left its frame");
    if (t.entity->isNondestructing() &&
        std::find(nondestructing_.begin(), nondestructing_.end(), t.entity) == nondestructing_.end()) {
        nondestructing_.emplace_back(t.entity);
    }
    in->frameEnd();
    if (in->isInFrame() || in->bytesQueued() != 0) fuzzing::finding("a frame did not end at its end");
    // What the tree sent back is not looked at.
    Kiv::NboAttrLog::framesRead(peerIn());
    return at;
}

inline void Receiver::check() const {
    std::set<std::uint64_t> ids;
    for (auto const& t : targets()) {
        if (t.sa->flag(Kiv::StreamAdapterFlag::entityReactorActive)) fuzzing::finding("entityReactorActive left set");
        Kiv::EntityId const id = t.sa->entityId();
        if (id.isNull()) continue;
        if (!ids.insert(id.value()).second) fuzzing::finding("an entity id bound twice");
        if (demux_->reactor(id).ptr() != t.sa.ptr()) fuzzing::finding("a state machine not filed under its id");
    }
}

// The configuration family: a configuration directory with one switch
// (a bridge with a port and a ham, a non-transparent device with a command,
// a pin, an unused port) and a standalone bridge directory with one bridge.
template <class Add>
void configTree(Add const& add) {
    auto const dir = Kiv::newPtr<PcieSwitchConfigDir>("cd");
    auto const sw = dir->pcieSwitchConfigIs("sw", nullptr, false);
    auto const br = sw->bridgeIs("br", false);
    br->upstreamPortIs(1, 2, 4, 0, 0, 0);
    br->hamIs("ham", 1, 2, "f", "dev", "dir", Inventory::PciAddress(0, 3, 0, 1), Inventory::PciId(1, 2), false);
    sw->nonTransparentDeviceIs("nt")->commandSequenceIs(NonTransparentCommand(1, 2, 3, 4));
    sw->pinIs("p", 2, 1, Hardware::Gpio::PinConfig::ActiveType::activeLow, Hardware::Gpio::PinConfig::Direction::input,
              0);
    sw->unusedPortIs(3, 1);
    add(dir);
    auto const standalone = Kiv::newPtr<StandalonePciBridgeConfigDir>("bd");
    standalone->bridgeConfigIs("sb", true);
    add(standalone);
}

// The status family: a status directory with one switch status (a bridge
// status, a pin) and a standalone bridge status directory with one status.
template <class Add>
void statusTree(Add const& add) {
    auto const dir = Kiv::newPtr<PcieSwitchStatusDir>("sd");
    auto const st = dir->pcieSwitchStatusIs("st");
    st->bridgeIs("bs");
    st->pinIs("p", 4, 1);
    add(dir);
    auto const standalone = Kiv::newPtr<StandalonePciBridgeStatusDir>("bsd");
    standalone->bridgeStatusIs("x");
    add(standalone);
}

// Runs the input against the tree that build(receiver) makes.
template <class Build>
int run(std::uint8_t const* data, std::size_t size, Build const& build) {
    Receiver r;
    build(r);
    r.check();
    Receiver twin;
    build(twin);
    for (std::size_t at = 0; at < size;) {
        bool refused = false;
        std::size_t const took = r.chunk(data + at, size - at, &refused);
        if (took == 0) break;
        if (!refused) {
            twin.chunk(data + at, size - at);
        } else if (std::string const difference = r.differenceFrom(twin); !difference.empty()) {
            fuzzing::finding("a message refused with the range exception changed the tree:", difference);
        }
        at += took;
        r.check();
    }
    return 0;
}

}  // namespace reader_fuzz
