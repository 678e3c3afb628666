// The writers of an entity type's collections: one element writer and one
// whole-collection send for all twelve, each collection supplying only its
// table row (model/AttributeTable.h) and the map its entity keeps.
//
// Kinds. A collection's key is u8, Hardware::Gpio::PinId, u32 or Kiv::Name;
// its element, by the row's kind, is
//   child entities (children, pins, a directory's)  Ptr<Child>, null: absent
//   unusedPort (valueMap)                            optional<u8>
//   commandSequence (orderedMap)                     optional<NonTransparentCommand>
// The state sent is the collection's when the writer runs, not the change
// notified: on<Coll>(key) looks the key up and hands the writer what it
// finds, so a key whose member is gone is written as a deletion.
//
// Element writer (kivHandle<Coll>SerializeSing), for collection a:
//   1 syncModePropagating: return, flags unchanged.
//   2 entityReactorActive clear: handlingFlowInFor(a): return;
//     suppressWrites, resyncMark or no sendEnabled: nothing; but a key held
//     back by resyncMark alone stays owed: it is held on the state machine
//     (out of its record) and goes into the record's set when the mark is
//     cleared (releaseHeldWrites).
//     entityReactorActive set (applying a peer's element): a value map writes
//     nothing; a child collection binds (below).
//   3 no output: nothing; else held for the call.
//   4 readOnlySender and not convertedToWritable(false): doThrowReadOnly with
//     a's descriptor slot (not while applying).
//   5 immediate mode: prepareImmediateTransmission(a, false) and room: the key
//     leaves the dirty-key set (back when the write throws) and the message
//     is written; else the key goes
//     into the set of the record asked of the demultiplexer (made, start
//     0x7fffffff, when there is none), so the change is kept and drained.
//   6 flow-controlled: written while draining, or with room and no
//     deferWrites (the set untouched); else the record is asked for, a
//     becomes its current attribute and the key goes into the set.
// Every exit after step 2's first test leaves entityReactorActive clear.
// A runtime's answer in steps 2 to 5 may change the collection: when the
// member it was handed is no longer the one under its key once they are in
// (deleted, or replaced), the writer writes nothing and leaves the key's
// mark as it is, since that change's own writer has sent or owes what the
// collection holds; its record after that deletion would keep on the peer
// a member that is gone. Only a move of the map's version looks again. A
// value, or a pin, changed in place keeps the version: one read from a node
// is written as its key holds it then, read again in that node while the
// version stays (else looked up), and nothing once it is gone; the peer
// would otherwise end with the value it replaced, sent before it.
//
// Messages, header {own id, attr, variableLength, fixedLength, 0, 0}, token 1,
// payload, token 3:
//   deletion of a child    -a  1/0  the key (a name as its String8)
//   unusedPort element  +0x110  0/2  u8 key, u8 value
//   unusedPort deletion -0x110  0/1  u8 key
//   commandSequence     +0x105  1/0  the command's four u32
//   its deletion        -0x105  1/0  u32 key
// A present child is announced by its own state machine's creation record
// (attrlog/Children.h; no element message), then doFixChildFlags, and doThis
// in sync mode 2 or while draining. A child id the record needs that is not
// yet available defers the key with the record's pending bit; a record the
// output restarts is begun again up to the shared bound. Applying binds the
// child's state machine (made by the child's own hook when it has none) to
// the id ending the peer's record and clears its resyncMark.
//
// Whole-collection send (kivHandle<Coll>SerializeColl), true when nothing of
// the collection is owed for now:
//   gate: syncModePropagating, or a flow-in of a while not applying: false;
//     suppressWrites, resyncMark, no sendEnabled, applying or no output:
//     true (resyncMark alone: the collection's dirty keys are held as the
//     element writer holds them); read-only refused as in step 4. Each
//     member then passes the element writer whole, gate and all: the
//     runtime's answers are its own at every call.
//   full send, when there is no record, or neither the record's
//     skip-full-sync bit nor the collection's synced bit is set: without a
//     record every member, no marker; with one, a begin marker and every
//     member in the collection's order, or, resuming, from the bookmarked key
//     (or its successor) without a new begin. After each member the record is
//     asked continueFlowOut(): refused, or the member set the pending bit or
//     was kept back in the dirty-key set (immediate mode refused it), the
//     send stops and bookmarks the key it resumes at (the member that set
//     the pending bit or was kept back, else the next) and answers false:
//     the peer deletes at the end marker what it was not sent; after the last
//     member the end marker, the synced bit, and true when no key is dirty.
//   dirty-key sweep, when the record's current attribute is a: the synced
//     bit and the end marker if still owed, then every dirty key, asking
//     continueFlowOut() before each (refused: false), written as the
//     collection holds it now (a deletion when absent); the pending bit, or
//     a key its writer kept back, stops it (false): true only when nothing
//     of the collection is left owed.
// The bookmark cell is tagged with a (Kiv/NboAttrLogFlow.h): a send resumes
// only at its own; another collection's is freed, that collection staying
// owed whole (its synced bit is clear), and this one starts with a begin
// marker. A key leaves the dirty-key set before its member is written, so a
// writer that defers it again keeps it; one whose writer throws is put back.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "Kiv/AttrLogException.h"
#include "Kiv/NboAttrLogFlow.h"
#include "Kiv/NboAttrLogOut.h"
#include "attrlog/OwnedChild.h"
#include "attrlog/Writers.h"
#include "model/MapWalk.h"
#include "model/NonTransparentCommand.h"
#include "neighbours/Gpio.h"

namespace Hardware::PcieSwitch {

namespace collection_detail {

constexpr bool holdsEntities(AttributeKind k) { return isChildKind(k) && k != AttributeKind::ownedChild; }

// A node's element: the entity (or the pin a pin node holds), or the value.
template <AttributeKind kind, class Node>
auto elementOfNode(Node const& node) {
    if constexpr (kind == AttributeKind::pinCollection) {
        return node.pin();
    } else if constexpr (kind == AttributeKind::orderedMap) {
        return std::optional<NonTransparentCommand>(node.command());
    } else if constexpr (kind == AttributeKind::valueMap) {
        return std::optional<unsigned char>(node.value());
    } else {
        return Kiv::Ptr<Node>(const_cast<Node*>(&node));
    }
}

// Collection id of T: its row, key, map and element.
template <class T, Kiv::AttributeId id>
struct Collection {
    using Row = flow_out_detail::RowAt<T, attrlog_detail::rowIndex<T>(id)>;
    static_assert(isKeyed(Row::kind), "a collection");
    static constexpr bool children = holdsEntities(Row::kind);
    // A value, or a pin, that its node holds: it may change in place.
    static constexpr bool inNode = !children || Row::kind == AttributeKind::pinCollection;
    using Key = typename Row::Key;
    using Map = std::remove_cvref_t<decltype(T::KivNboAttrLogSa::kivMembers(std::declval<T const&>(),
                                                                            CollectionTag<id>{}))>;
    using W = MapWalk<Map>;
    using Node = std::remove_cvref_t<decltype(*W::current(std::declval<typename W::Iterator const&>()))>;
    using Element = decltype(elementOfNode<Row::kind>(std::declval<Node const&>()));

    static Map const& map(T const& e) { return T::KivNboAttrLogSa::kivMembers(e, CollectionTag<id>{}); }
    // What the collection holds under key now.
    static Element lookup(T const& e, Key const& key) {
        Node const* const node = W::find(map(e), key);
        return node ? element(*node) : Element();
    }
    static Element element(Node const& node) { return elementOfNode<Row::kind>(node); }
    // Whether node still holds element (a pin compared uncounted).
    static bool holds(Node const& node, Element const& element) {
        if constexpr (Row::kind == AttributeKind::pinCollection) {
            return node.pin() == element;
        } else {
            return element == elementOfNode<Row::kind>(node);
        }
    }
    // The wire lengths of its deletion: fixed only for unusedPort.
    static constexpr std::uint8_t variableLength = Row::kind == AttributeKind::valueMap ? 0 : 1;
};

template <class Key>
void writeKey(Kiv::Ptr<Kiv::NboAttrLog::Out> const& out, Key const& key) {
    if constexpr (std::is_same_v<Key, Kiv::Name>) {
        writeName(out, key);
    } else {
        out << key;
    }
}

inline void writeFramed(Kiv::StreamAdapter const& sa, Kiv::Ptr<Kiv::NboAttrLog::Out> const& out,
                        Kiv::AttributeId attr, std::uint8_t variable, std::uint32_t fixed, auto const& payload) {
    out->nextHeaderIs(Kiv::NboAttrLog::MsgHeader{sa.entityId(), attr, variable, fixed, 0, 0});
    out << Kiv::Connection::Out::messageBegin;
    payload();
    out << Kiv::Connection::Out::messageEnd;
}

// The element message, or the deletion, of key.
template <class T, Kiv::AttributeId id>
void writeElement(Kiv::StreamAdapter const& sa, Kiv::Ptr<Kiv::NboAttrLog::Out> const& out,
                  typename Collection<T, id>::Key const& key, typename Collection<T, id>::Element const& element) {
    using C = Collection<T, id>;
    if (!element) {
        constexpr std::uint32_t fixed = C::variableLength ? 0 : sizeof(key);
        writeFramed(sa, out, -id, C::variableLength, fixed, [&] { writeKey(out, key); });
    } else if constexpr (C::Row::kind == AttributeKind::valueMap) {
        writeFramed(sa, out, id, 0, 2, [&] {
            out << key;
            out << *element;
        });
    } else if constexpr (C::Row::kind == AttributeKind::orderedMap) {
        writeFramed(sa, out, id, 1, 0, [&] { out << *element; });
    }
}

template <class T>
Kiv::Ptr<FlowOutRecord<T>> typed(Kiv::Ptr<DirtyWordFlowOut> const& fo) {
    // Every record of T's state machine is its FlowOutRecord (flowOutIs).
    return Kiv::Ptr<FlowOutRecord<T>>(static_cast<FlowOutRecord<T>*>(fo.ptr()));
}

// Key of collection id marked owed in record fo, or taken out of it (its
// mark's value; false when it had none): out of line, off the path of the
// members a whole send writes, where the set is empty or nearly.
template <class T, Kiv::AttributeId id>
[[gnu::noinline]] void keyOwedIn(FlowOutRecord<T>& fo, typename Collection<T, id>::Key const& key) {
    fo.template kivIsDirtyIs<id>(key, true);
}
template <class T, Kiv::AttributeId id>
[[gnu::noinline]] bool keyTakenOutOf(FlowOutRecord<T>& fo, typename Collection<T, id>::Key const& key) {
    return fo.template kivIsDirtyDel<id>(key);
}
template <class T, Kiv::AttributeId id>
[[gnu::always_inline]] inline bool keyTakenOut(Kiv::Ptr<FlowOutRecord<T>> const& fo,
                                               typename Collection<T, id>::Key const& key) {
    return fo && fo->template dirtyKeys<id>().count() != 0 && keyTakenOutOf<T, id>(*fo, key);
}

template <class T>
inline constexpr auto keyedIds = rowIds<T, decltype([](auto const& row) {
    return isKeyed(std::remove_cvref_t<decltype(row)>::kind);
})>();

// The keys of T's collections that the element writers held while a resync
// transaction marked T's state machine, each once, in a set of the record's
// own kind, and the collections that were owed whole then (as their synced
// bits). A key the record owed moves here as its member, and back likewise.
template <class T>
class HeldKeysOf final : public HeldWhileMarked::Keys {
public:
    template <Kiv::AttributeId id>
    using Key = typename DirtyKeySetsOf<T>::template Key<id>;
    template <Kiv::AttributeId id>
    using DirtyKey = typename DirtyKeySetsOf<T>::template DirtyKey<id>;

    template <Kiv::AttributeId id>
    void hold(Key<id> const& key) {
        keys_.template kivIsDirtyIs<id>(key, true);
    }
    // The same for a member the record let go of.
    template <Kiv::AttributeId id>
    void hold(Kiv::Ptr<DirtyKey<id>> const& taken) noexcept {
        keys_.template kivIsDirtyIs<id>(taken, true);
    }
    template <Kiv::AttributeId id>
    void holdWhole() noexcept {
        whole_ |= loggedMask<T>(id);
    }
    template <Kiv::AttributeId id>
    bool holds(Key<id> const& key) const {
        return keys_.template kivIsDirty<id>(key);
    }
    bool empty() const noexcept override { return whole_ == 0 && !keys_.hasDirtyKeys(); }
    void releaseInto(DirtyWordFlowOut& record) override {
        auto& fo = static_cast<FlowOutRecord<T>&>(record);
        [&]<std::size_t... J>(std::index_sequence<J...>) {
            (release<keyedIds<T>[J]>(fo), ...);
        }(std::make_index_sequence<keyedIds<T>.size()>());
        fo.kivDirtyBitSet0().word &= ~std::exchange(whole_, 0);
    }

private:
    template <Kiv::AttributeId id>
    void release(FlowOutRecord<T>& fo) noexcept {
        for (auto it = keys_.template dirtyKeysWalk<id>(); auto const m = keys_.template takeKivIsDirty<id>(it);
             it.advance()) {
            fo.template kivIsDirtyIs<id>(m, true);
        }
    }

    DirtyKeySetsOf<T> keys_;
    std::uint32_t whole_ = 0;
};

// Whether key of collection id is held under sa's mark: the resync end
// (attrlog/Resync.h) keeps such a member, still owed to the peer.
template <class T, Kiv::AttributeId id, class Key>
bool heldUnderMark(StateMachine<T> const& sa, Key const& key) {
    auto const* const keys = static_cast<HeldKeysOf<T> const*>(sa.heldKeys());
    return keys && keys->template holds<id>(key);
}

template <class T>
HeldKeysOf<T>& heldKeysOf(StateMachine<T>& sa) {
    auto* keys = static_cast<HeldKeysOf<T>*>(sa.heldKeys());
    if (!keys) {
        auto made = std::make_unique<HeldKeysOf<T>>();
        keys = made.get();
        sa.heldKeysIs(std::move(made));
    }
    return *keys;
}

// Holds key of collection id on sa, out of its record: owed once the mark
// goes (releaseHeldWrites), and not found again meanwhile by a drain.
template <class T, Kiv::AttributeId id>
[[gnu::noinline]] void holdKey(StateMachine<T>& sa, typename FlowOutRecord<T>::template Key<id> const& key) {
    HeldKeysOf<T>& held = heldKeysOf(sa);
    Kiv::Ptr<FlowOutRecord<T>> const fo = sa.flowOut();
    if (auto const taken = fo ? fo->template takeKivIsDirty<id>(key) : nullptr) {
        held.template hold<id>(taken);
    } else {
        held.template hold<id>(key);
    }
}

// The same for every key fo owes of collection id, in one walk.
template <class T, Kiv::AttributeId id>
void holdDirtyKeys(StateMachine<T>& sa, FlowOutRecord<T>& fo) {
    auto it = fo.template dirtyKeysWalk<id>();
    if (!FlowOutRecord<T>::template dirtyKeyAt<id>(it)) return;
    HeldKeysOf<T>& held = heldKeysOf(sa);
    for (; auto const taken = fo.template takeKivIsDirty<id>(it); it.advance()) held.template hold<id>(taken);
}

// The same for collection id owed whole in fo: marked sent in the record
// meanwhile, and a send of it cut short left without its bookmark, so that
// the drain, which could send none of it, does not come back to it at once;
// owed whole again, begun afresh, once the mark goes.
template <class T, Kiv::AttributeId id>
void holdWhole(StateMachine<T>& sa, FlowOutRecord<T>& fo) {
    heldKeysOf(sa).template holdWhole<id>();
    fo.template bitIs<id>(true);
    using Key = typename FlowOutRecord<T>::template Key<id>;
    static_cast<void>(Kiv::NboAttrLog::kivFlowOutBookmarkDeq<Key>(Kiv::Ptr<Kiv::NboAttrLog::FlowOut>(&fo), id));
}

// Who takes key out of the record for an immediate write (and puts it back
// when the write throws): the element writer itself, or the whole send,
// which took it out already.
enum class KeyOwedBy { writer, send };

// The member a writer was handed, and its collection's version then.
template <class T, Kiv::AttributeId id>
struct Handed {
    T const* owner;         // whose collection handed the member; null: not looked at again
    std::uint32_t version;  // its map's version then
    // The node a value or a pin was read from, null: none (absent, or not
    // read from the map). Alive while the version stays.
    typename Collection<T, id>::Node const* node;
};

// Whether the member handed in h is still the one under key (above): the
// lookup only once the version moved, out of the writer's line.
template <class T, Kiv::AttributeId id>
[[gnu::noinline, gnu::cold]] bool lookedUpAgain(T const& owner, typename Collection<T, id>::Key const& key,
                                                typename Collection<T, id>::Element const& element) {
    return Collection<T, id>::lookup(owner, key) == element;
}
template <class T, Kiv::AttributeId id>
[[gnu::always_inline]] inline bool stillHeld(Handed<T, id> const& h, typename Collection<T, id>::Key const& key,
                                             typename Collection<T, id>::Element const& element) {
    if (!h.owner || Collection<T, id>::map(*h.owner).version() == h.version) [[likely]] return true;
    return lookedUpAgain<T, id>(*h.owner, key, element);
}

// A value or a pin read from h's node, changed inside the write: in place
// the map's version stays, so only the node tells. What is under key now,
// in now, or null when it is gone.
template <class T, Kiv::AttributeId id>
[[gnu::noinline, gnu::cold]] typename Collection<T, id>::Element const* changedInWrite(
    Handed<T, id> const& h, typename Collection<T, id>::Key const& key, typename Collection<T, id>::Element& now) {
    using C = Collection<T, id>;
    now = C::map(*h.owner).version() == h.version ? C::element(*h.node) : C::lookup(*h.owner, key);
    return now ? &now : nullptr;
}

// What the writer writes of the member handed in h once the runtime's
// answers are in, or null: nothing. A child entity: itself while it is still
// the one under key. One read from a node, while the version stays: a value
// as the node holds it then, a pin while the node still holds it; else what
// is under key, nothing once it is gone. now holds what is not element.
template <class T, Kiv::AttributeId id>
[[gnu::always_inline]] inline typename Collection<T, id>::Element const* toWrite(
    Handed<T, id> const& h, typename Collection<T, id>::Key const& key,
    typename Collection<T, id>::Element const& element, typename Collection<T, id>::Element& now) {
    using C = Collection<T, id>;
    if constexpr (C::inNode) {
        if (!h.owner) return &element;
        if (!h.node) return stillHeld(h, key, element) ? &element : nullptr;  // absent, or not from the map
        if (C::map(*h.owner).version() == h.version) [[likely]] {
            if constexpr (C::children) {
                if (C::holds(*h.node, element)) [[likely]] return &element;  // the pin, uncounted
            } else {
                now = C::element(*h.node);  // read again: cheaper than comparing
                return &now;
            }
        }
        return changedInWrite(h, key, now);
    } else {
        return stillHeld(h, key, element) ? &element : nullptr;
    }
}

// The child's state machine announced (attrlog/OwnedChild.h), or null: none,
// or its record needs an id not yet available, and key is deferred with the
// record's pending bit.
template <class T, Kiv::AttributeId id>
[[gnu::always_inline]] inline Kiv::Ptr<Kiv::StreamAdapter> announcedOrDeferred(
    StateMachine<T>& sa, Kiv::Ptr<typename ChildRow<T, id>::Child> const& child,
    Kiv::Ptr<Kiv::NboAttrLog::Out> const& out, typename Collection<T, id>::Key const& key) {
    try {
        return attrlog_detail::announceChild<T, id>(sa, child, out);
    } catch (Kiv::EntityIdUnavailableException const&) {
        Kiv::Ptr<FlowOutRecord<T>> fo = sa.flowOut();
        if (!fo) {
            fo = typed<T>(deferralFlowOut(sa));
            if (fo) fo->attrIdIs(id);
        }
        if (fo) {
            keyOwedIn<T, id>(*fo, key);
            fo->kivDataBitsIs(fo->kivDataBits() | Kiv::NboAttrLog::FlowOut::pendingBit);
        }
        return nullptr;
    }
}

// The element writer's steps 5 and 6 and the write, once its gate (steps 1
// to 4) has passed, not applying. Inline in the writer: a whole send runs it
// for every member.
template <class T, Kiv::AttributeId id, KeyOwedBy owedBy>
[[gnu::always_inline]] inline void elementSend(StateMachine<T>& sa, Kiv::Ptr<Kiv::NboAttrLog::Out> const& out,
                                               typename Collection<T, id>::Key const& key,
                                               typename Collection<T, id>::Element const& element,
                                               Handed<T, id> const& handed) {
    namespace Flag = Kiv::StreamAdapterFlag;
    using C = Collection<T, id>;
    // The mode read with the gate's flags, before the output is asked.
    bool const immediate = !sa.flag(Flag::flowControlled);
    bool const room = out->hasSufficientBuffer();
    bool write = false;
    if (immediate) {                                                                         // 5
        write = sa.prepareImmediateTransmission(id, false) && room;
        if (!write) {
            if (Kiv::Ptr<FlowOutRecord<T>> const fo = typed<T>(deferralFlowOut(sa))) {
                // Asked of the demultiplexer, kept or made: it drains the key.
                keyOwedIn<T, id>(*fo, key);
            }
        }
    } else if (sa.flag(Flag::drainingFlowOut) || (room && !sa.flag(Flag::deferWrites))) {   // 6
        write = true;
    } else if (Kiv::Ptr<FlowOutRecord<T>> const fo = typed<T>(deferralFlowOut(sa))) {
        fo->attrIdIs(id);
        keyOwedIn<T, id>(*fo, key);
    }
    if (!write) return;
    typename C::Element changed;
    typename C::Element const* const now = toWrite(handed, key, element, changed);
    if (!now) return;
    auto const send = [&] {
        if constexpr (C::children) {
            if (*now) {
                // Null when deferred: nothing to settle.
                attrlog_detail::settleChild(sa, announcedOrDeferred<T, id>(sa, *now, out, key));
                return;
            }
        }
        writeElement<T, id>(sa, out, key, *now);
    };
    if constexpr (owedBy == KeyOwedBy::writer) {
        Kiv::Ptr<FlowOutRecord<T>> owedIn;  // the record whose key an immediate write took out
        if (immediate) {
            Kiv::Ptr<FlowOutRecord<T>> const fo = sa.flowOut();
            if (keyTakenOut<T, id>(fo, key)) owedIn = fo;
        }
        writeOrRemark(send, [&] {
            if (owedIn) keyOwedIn<T, id>(*owedIn, key);
        });
    } else {
        send();  // the whole send took the key out, and puts it back (memberSent)
    }
}

// The element writer's way while the reader applies the peer's record
// (entityReactorActive): a child member's state machine bound, nothing
// written. Apart: a send's members never take it.
template <class T, Kiv::AttributeId id>
[[gnu::noinline]] void elementApplied(StateMachine<T>& sa, typename Collection<T, id>::Element const& element) {
    ReactorActiveClear const clear(sa);
    if constexpr (Collection<T, id>::children) {
        if (!element) return;  // a removal applied: no member to bind
        Kiv::Ptr<Kiv::NboAttrLog::Out> const out(sa.nboAttrLogOut());
        if (out) attrlog_detail::bindAppliedChild(sa, out, *element);
    } else {
        (void)element;
    }
}

// The element writer (above), the key taken out of the record by owedBy.
// owner: the entity whose collection handed the member (null: none to look
// at again); node: the node of owner's map it was read from (null: absent,
// or not read from the map). held: the whole send's counted output, which
// serves while it is still sa's own (no count per member).
template <class T, Kiv::AttributeId id, KeyOwedBy owedBy>
void elementWrite(StateMachine<T>& sa, T const* owner, typename Collection<T, id>::Node const* node,
                  typename Collection<T, id>::Key const& key, typename Collection<T, id>::Element const& element,
                  Kiv::Ptr<Kiv::NboAttrLog::Out> const* held = nullptr) {
    namespace Flag = Kiv::StreamAdapterFlag;
    using C = Collection<T, id>;
    if (sa.flag(Flag::syncModePropagating)) return;                                       // 1
    if (sa.flag(Flag::entityReactorActive)) return elementApplied<T, id>(sa, element);
    Handed<T, id> const handed{owner, owner ? C::map(*owner).version() : 0, node};
    if (sa.handlingFlowInFor(id)) return;                                                  // 2
    ReactorActiveClear const clear(sa);
    if ((sa.flags() & (Flag::suppressWrites | Flag::resyncMark)) || !sa.flag(Flag::sendEnabled)) {
        if (attrlog_detail::heldByMark(sa.flags())) holdKey<T, id>(sa, key);
        return;
    }
    Kiv::NboAttrLog::Out* const current = sa.nboAttrLogOut();                                // 3
    if (!current) return;
    // On out, counted from here on: held while it is still sa's own.
    auto const send = [&](Kiv::Ptr<Kiv::NboAttrLog::Out> const& out) {
        if (sa.flag(Flag::readOnlySender) && !sa.convertedToWritable(false)) {              // 4
            sa.doThrowReadOnly(Kiv::Ptr<Kiv::KivAttr const>(attrlog_detail::cacheSlot<T>(id)));
        }
        elementSend<T, id, owedBy>(sa, out, key, element, handed);
    };
    if (held && held->ptr() == current) [[likely]] return send(*held);
    send(Kiv::Ptr<Kiv::NboAttrLog::Out>(current));
}

// One member of a whole send through the element writer. The send takes
// the key out of the record; a writer that defers puts it back; one that
// throws leaves it owed. Flattened: the writer's steps, the announcement and
// the creation record are one frame per member, not six nested calls; the
// cold ways stay out of line.
template <class T, Kiv::AttributeId id>
[[gnu::flatten]] void memberSent(StateMachine<T>& sa, T const& owner, Kiv::Ptr<FlowOutRecord<T>> const& fo,
                                 Kiv::Ptr<Kiv::NboAttrLog::Out> const& out, typename Collection<T, id>::Node const* node,
                                 typename Collection<T, id>::Key const& key,
                                 typename Collection<T, id>::Element const& element) {
    bool const owed = keyTakenOut<T, id>(fo, key);
    writeOrRemark([&] { elementWrite<T, id, KeyOwedBy::send>(sa, &owner, node, key, element, &out); },
                  [&] {
                      if (owed) keyOwedIn<T, id>(*fo, key);
                  });
}

// Whether key of collection id is still owed in record fo once its writer
// ran: kept back (the pending bit) or deferred (its mark).
template <class T, Kiv::AttributeId id>
[[gnu::always_inline]] inline bool stillOwed(FlowOutRecord<T> const& fo, typename Collection<T, id>::Key const& key) {
    return pending(fo) || fo.template kivIsDirty<id>(key);
}

// The full send's walk (above) from it to the end, or to where it stops: its
// answer then; none when it walked past the last member, the rest being the
// sweep's. Flattened: the iterator's step joins each member's.
template <class T, Kiv::AttributeId id>
[[gnu::flatten]] std::optional<bool> membersSentFrom(StateMachine<T>& sa, T const& e,
                                                     Kiv::Ptr<FlowOutRecord<T>> const& fo,
                                                     Kiv::Ptr<Kiv::NboAttrLog::Out> const& out,
                                                     typename Collection<T, id>::W::Iterator& it) {
    using C = Collection<T, id>;
    using W = typename C::W;
    for (; W::current(it); it.advance()) {
        typename C::Node const& node = *W::current(it);
        if (!W::keyed(node)) continue;
        // The member's own key: the iterator holds the member until it
        // moves on, and the key is not read after that.
        auto const& key = W::keyOf(node);
        if constexpr (requires { { W::held(it) } -> std::same_as<typename C::Element const&>; }) {
            memberSent<T, id>(sa, e, fo, out, &node, key, W::held(it));  // the iterator's count holds the member
        } else {
            memberSent<T, id>(sa, e, fo, out, &node, key, C::element(node));
        }
        if (!fo) continue;
        // A member its writer kept back is not on the wire yet: the end
        // marker must wait for it, or the peer deletes what it lacks.
        bool const stopped = stillOwed<T, id>(*fo, key);
        if (sa.continueFlowOut() && !stopped) continue;
        if (!stopped) {
            do it.advance();
            while (W::current(it) && !W::keyed(*W::current(it)));
            if (!W::current(it)) {
                sa.sendTransactionMarker(id, Kiv::StreamAdapter::transactionEnd, 0);
                fo->template bitIs<id>(true);
                return fo->template dirtyKeys<id>().count() == 0;
            }
        }
        Kiv::NboAttrLog::kivFlowOutBookmarkEnq(Kiv::Ptr<Kiv::NboAttrLog::FlowOut>(fo.ptr()), id,
                                               stopped ? key : W::keyOf(*W::current(it)));
        return false;
    }
    return std::nullopt;
}

}  // namespace collection_detail

// The element writer of T's collection id (above). A value or a pin handed
// as the collection holds it is read again in its node when written.
template <class T, Kiv::AttributeId id>
void elementWriter(StateMachine<T>& sa, typename collection_detail::Collection<T, id>::Key const& key,
                   typename collection_detail::Collection<T, id>::Element const& element) {
    using C = collection_detail::Collection<T, id>;
    Kiv::Ptr<T> const e = sa.notifier();
    typename C::Node const* node = nullptr;
    if constexpr (C::inNode) {
        if (e && element) {
            node = C::W::find(C::map(*e), key);
            if (node && !C::holds(*node, element)) node = nullptr;
        }
    }
    collection_detail::elementWrite<T, id, collection_detail::KeyOwedBy::writer>(sa, e.ptr(), node, key, element);
}

// on<Coll>(key): the writer with what the collection holds under key now. A
// member whose removal this is lets its state machine on the output go first,
// whatever the writer then sends or owes: its deletion is this one's.
template <class T, Kiv::AttributeId id, class Key>
void memberWriter(StateMachine<T>& sa, Key const& key) {
    using C = collection_detail::Collection<T, id>;
    attrlog_detail::writerReached(sa, id);
    Kiv::Ptr<T> const e = sa.notifier();
    if constexpr (C::children) {
        if (e) releaseLeavingChild<T, id>(sa, *e);
    }
    typename C::Node const* const node = e ? C::W::find(C::map(*e), key) : nullptr;
    collection_detail::elementWrite<T, id, collection_detail::KeyOwedBy::writer>(
        sa, e.ptr(), node, key, node ? C::element(*node) : typename C::Element());
}

// The whole-collection send of T's collection id (above).
template <class T, Kiv::AttributeId id>
bool collectionSend(StateMachine<T>& sa) {
    namespace Flag = Kiv::StreamAdapterFlag;
    using C = collection_detail::Collection<T, id>;
    using W = typename C::W;
    using Key = typename C::Key;
    if (sa.flag(Flag::syncModePropagating)) return false;
    if (!sa.flag(Flag::entityReactorActive) && sa.handlingFlowInFor(id)) return false;
    if ((sa.flags() & (Flag::suppressWrites | Flag::resyncMark | Flag::entityReactorActive)) ||
        !sa.flag(Flag::sendEnabled)) {
        // Keys owed before the mark came wait with those held under it; so
        // does the collection when it is owed whole.
        Kiv::Ptr<FlowOutRecord<T>> const fo = sa.flowOut();
        if (fo && attrlog_detail::heldByMark(sa.flags())) {
            collection_detail::holdDirtyKeys<T, id>(sa, *fo);
            if (!(fo->kivDataBits() & Kiv::NboAttrLog::FlowOut::skipFullSyncBit) && !fo->template bit<id>()) {
                collection_detail::holdWhole<T, id>(sa, *fo);
            }
        }
        return true;
    }
    Kiv::Ptr<Kiv::NboAttrLog::Out> const out(sa.nboAttrLogOut());
    if (!out) return true;
    if (sa.flag(Flag::readOnlySender) && !sa.convertedToWritable(false)) {
        sa.doThrowReadOnly(Kiv::Ptr<Kiv::KivAttr const>(attrlog_detail::cacheSlot<T>(id)));
    }
    Kiv::Ptr<T> const e = sa.notifier();
    if (!e) return true;
    typename C::Map const& map = C::map(*e);
    Kiv::Ptr<FlowOutRecord<T>> const fo = sa.flowOut();  // read once: one made meanwhile is not this send's
    Kiv::Ptr<Kiv::NboAttrLog::FlowOut> const base(fo.ptr());
    auto const write = [&](Key const& key, typename C::Node const* node, typename C::Element const& element) {
        collection_detail::memberSent<T, id>(sa, *e, fo, out, node, key, element);
    };

    bool const fullSend =
        !fo || (!(fo->kivDataBits() & Kiv::NboAttrLog::FlowOut::skipFullSyncBit) && !fo->template bit<id>());
    if (fullSend) {
        typename W::Iterator it = W::first(map);
        if (fo) {
            if (std::optional<Key> const resume = Kiv::NboAttrLog::kivFlowOutBookmarkDeq<Key>(base, id)) {
                it = W::from(map, *resume);
            } else {
                Kiv::NboAttrLog::kivFlowOutBookmarkDel(*fo);  // another collection's: it starts again whole
                sa.sendTransactionMarker(id, Kiv::StreamAdapter::transactionBegin, 0);
            }
        }
        if (std::optional<bool> const sent = collection_detail::membersSentFrom<T, id>(sa, *e, fo, out, it)) {
            return *sent;
        }
    }

    if (!fo || fo->attrId() != id) return true;
    if (!fo->template bit<id>()) {
        fo->template bitIs<id>(true);
        sa.sendTransactionMarker(id, Kiv::StreamAdapter::transactionEnd, 0);
    }
    for (auto it = fo->template dirtyKeysWalk<id>(); auto* const dirty = FlowOutRecord<T>::template dirtyKeyAt<id>(it);
         it.advance()) {
        if (!sa.continueFlowOut()) return false;
        Key const key = dirty->hashMapKey();
        typename C::Node const* const node = W::find(map, key);
        write(key, node, node ? C::element(*node) : typename C::Element());
        // Kept back (immediate mode refused it) or deferred: still owed.
        if (collection_detail::stillOwed<T, id>(*fo, key)) return false;
    }
    return true;
}

}  // namespace Hardware::PcieSwitch
