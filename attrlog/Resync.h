// Resync transactions and sync mode: handleAttrTransaction and syncModeIs of
// every state machine, one mechanism over each type's resync list (its owned
// children and keyed collections, attrlog/StateMachine.h), deleting through
// the removals the reader uses (attrlog/ReaderChildren.h).
//
// A peer that sends a whole collection again frames it with transaction
// markers: 0 (begin) before the first member, 2 (end) after the last, 1
// (abort) for a transfer it gave up. The framework hands each marker to
// handleAttrTransaction(id, type, arg). At a begin every member present is
// marked; each member the peer sends again loses its mark (the reader clears
// an element mark, the child creation resyncMark); at the end the members
// still marked are deleted, each under entityReactorActive so that its
// notification is not sent back, and a deleted child's state machine leaves
// the demultiplexer with it. An owned child is marked but never deleted.
//
//   kind of row          mark at begin                 deleted at end
//   child collection,    resyncMark on the member's    marked, or without a
//   directory            state machine on the output   state machine of the
//                        (none: nothing)               member type's class
//   pins                 element mark on the held pin  the pin marked
//   value map, ordered   element mark on the node      the node marked
//   map
//   owned child          resyncMark on its state       never
//                        machine
// but a member whose key is dirty in this state machine's record or held
// under its own resync mark, one this side still owes the peer, stays (its
// element mark cleared) and is sent after the end.
//
// Each collection is walked in passes, in its own order, until a pass adds
// nothing to it: a notifiee of a deletion may change the collection, and a
// member it adds may lie behind the walk. A pass whose every change of the
// version was a removal (the count fell by as much as the version rose) has
// visited every member left, and so is the last; a removal alone never needs
// a pass to confirm it. The passes are capped at the members at the start
// plus 2; a collection still changing then (a notifiee that re-adds what the
// end deletes) raises the internal exception naming it. An abort (1), like
// any type other than 0 and 2, changes no member: it walks nothing.
//
// Before that, whatever the id, the flow-in step: the demultiplexer's flow-in
// of the state machine's id is told handlingTransactionIs(true) at an end of
// the attribute it was opened for; without one, a begin makes it (aid: the
// id), unless a received sync mode is being propagated. A state machine with
// no demultiplexer or no id yet has no flow-in to look at; it skips the step.
// The long strings (a String8 value) are then the flow-in's alone: without
// one opened for the id the transaction returns at once, else an abort or end
// frees the parked piece and the flow-in; only then comes the base handler.
// Every other id ends with the framework's base handler. A type with no
// resync attribute (BridgePort, BridgeStatus) has the base handler alone.
//
// syncModeIs stores the mode (the framework's); then, when the demultiplexer
// is in state 0 or 1 and the state machine is applying a peer's message
// (entityReactorActive), it opens (mode 2) or closes (any other) a
// transaction on every resync attribute, in id order. The constructor runs
// that second step once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "Kiv/AttrLogException.h"
#include "Kiv/Demuxer.h"
#include "Kiv/FlowOut.h"
#include "attrlog/Children.h"
#include "attrlog/FlowOut.h"
#include "attrlog/Reader.h"
#include "attrlog/StateMachine.h"
#include "model/MapWalk.h"
#include "model/PinCollection.h"

namespace Hardware::PcieSwitch {

namespace resync_detail {

using Type = Kiv::StreamAdapter::AttrTransactionType;
using Sa = Kiv::Entity::KivNboAttrLogSa;

// The flow-in step; the flow-in found or made, null without one.
Kiv::Ptr<Kiv::NboAttrLog::FlowIn> flowInStep(Sa& sa, Kiv::AttributeId id, Type type);
// A long string's transaction; false when it ends there, without the base.
bool stringTransaction(Sa& sa, Kiv::NboAttrLog::FlowIn* flowIn, Kiv::AttributeId id, Type type);
// The cap's refusal.
[[noreturn]] void throwUnsettled(Sa const& sa, char const* collection, std::uint32_t passes);

// entityReactorActive for the length of one deletion.
class DeletionAnchor {
public:
    explicit DeletionAnchor(Sa& sa) : sa_(sa) { sa_.flagIs(Kiv::StreamAdapterFlag::entityReactorActive, true); }
    ~DeletionAnchor() { sa_.flagIs(Kiv::StreamAdapterFlag::entityReactorActive, false); }
    DeletionAnchor(DeletionAnchor const&) = delete;
    DeletionAnchor& operator=(DeletionAnchor const&) = delete;

private:
    Sa& sa_;
};

// What carries a member's element mark: the pin a node holds, else the
// member itself.
template <class Node, class Pin>
Kiv::PtrInterface const* markHolder(PinNode<Node, Pin> const& node) {
    return node.pin().ptr();
}
inline Kiv::PtrInterface const* markHolder(Kiv::PtrInterface const& member) { return &member; }

// Walks T's collection id in passes until one adds nothing to it (above);
// act(member, keyOf) per member in the collection's order, keyOf() giving
// the key as a copy (the member may go), made only when asked: a walk that
// deletes nothing copies no key; a pin node without its pin has no key and
// is passed over.
template <class T, Kiv::AttributeId id, class Act>
void passesWithKeyOf(Sa const& sa, T const& e, char const* name, Act const& act) {
    auto const& map = T::KivNboAttrLogSa::kivMembers(e, CollectionTag<id>{});
    using W = MapWalk<std::remove_cvref_t<decltype(map)>>;
    std::uint32_t const cap = map.count() + 2;
    for (std::uint32_t pass = 1;; ++pass) {
        std::uint32_t const before = map.version();
        std::uint32_t const members = map.count();
        for (auto it = W::first(map); auto const* member = W::current(it); it.advance()) {
            if (W::keyed(*member)) act(*member, [member] { return W::keyOf(*member); });
        }
        std::uint32_t const changes = map.version() - before;
        if (changes == 0 || (map.count() < members && changes == members - map.count())) return;
        if (pass == cap) throwUnsettled(sa, name, cap);
    }
}

// The same with act(member, key), the key copied for every member.
template <class T, Kiv::AttributeId id, class Act>
void passes(Sa const& sa, T const& e, char const* name, Act const& act) {
    passesWithKeyOf<T, id>(sa, e, name, [&](auto const& member, auto const& keyOf) { act(member, keyOf()); });
}

template <class T, std::size_t I>
inline constexpr auto rowAt = std::get<I>(T::Attr::table);

template <class Row>
constexpr bool isLongString() {
    return (Row::kind == AttributeKind::value || Row::kind == AttributeKind::parameter) &&
           std::is_same_v<typename Row::Value, Kiv::String8>;
}

}  // namespace resync_detail

namespace collection_detail {
// Whether T's element writer of collection id holds key under sa's own
// resync mark (attrlog/Collections.h).
template <class T, Kiv::AttributeId id, class Key>
bool heldUnderMark(StateMachine<T> const& sa, Key const& key);
}  // namespace collection_detail

namespace resync_detail {

// The end's deletion of a child left marked, apart from the walk, which stays
// small enough to inline its step: unless its key is owed (below), the
// member the walk stands on is removed, with no lookup of it.
template <class T, Kiv::AttributeId id, class Owed>
[[gnu::noinline]] void dropMember(StateMachine<T>& sa, T& e, typename ChildRow<T, id>::Child const& member,
                                  Owed const& owed) {
    using Child = typename ChildRow<T, id>::Child;
    using W = MapWalk<std::remove_cvref_t<decltype(T::KivNboAttrLogSa::kivMembers(e, CollectionTag<id>{}))>>;
    // Held, so its stored key serves without a copy.
    Kiv::Ptr<Child> const gone(const_cast<Child*>(&member));
    auto const& key = W::keyOf(*gone);
    if (owed(key)) return;
    DeletionAnchor const deleting(sa);
    reader_detail::removeMember<T, id>(sa, e, gone, key);
}

// The transaction on T's row I, a resync attribute.
template <class T, std::size_t I>
void resyncRow(StateMachine<T>& sa, T& e, Type type) {
    namespace Flag = Kiv::StreamAdapterFlag;
    using Row = flow_out_detail::RowAt<T, I>;
    static constexpr auto row = rowAt<T, I>;
    if constexpr (Row::kind == AttributeKind::ownedChild) {
        using ChildSa = typename ChildRow<T, row.id>::ChildSa;
        if (type != Kiv::StreamAdapter::transactionBegin) return;
        if (auto const child = (e.*row.accessor)()) {
            if (Kiv::Ptr<ChildSa> const csa = childStateMachineOn<ChildSa>(sa, *child)) {
                csa->flagIs(Flag::resyncMark, true);
            }
        }
    } else {
        auto const remove = [&](auto const& key) {
            DeletionAnchor const deleting(sa);
            reader_detail::removeChild<T, row.id>(sa, e, key);
        };
        bool const begin = type == Kiv::StreamAdapter::transactionBegin;
        bool const end = type == Kiv::StreamAdapter::transactionEnd;
        // Any other type leaves every member as it is: no walk.
        if (!begin && !end) return;
        // A member whose element this side still owes the peer (one it made
        // and has not announced yet, in the record or held under the state
        // machine's own resync mark) is news to the peer, not left over: it
        // stays, and is announced after the end.
        Kiv::Ptr<FlowOutRecord<T>> const fo = end ? sa.flowOut() : nullptr;
        auto const owed = [&](auto const& key) {
            return (fo && fo->template kivIsDirty<row.id>(key)) || collection_detail::heldUnderMark<T, row.id>(sa, key);
        };
        if constexpr (Row::kind == AttributeKind::childCollection || Row::kind == AttributeKind::directoryCollection) {
            using ChildSa = typename ChildRow<T, row.id>::ChildSa;
            Kiv::NboAttrLog::Out const* const out = sa.nboAttrLogOut();
            // step(member, its state machine or null), one walk per type.
            auto const walk = [&](auto const& step) {
                passesWithKeyOf<T, row.id>(sa, e, row.name, [&](auto const& member, auto const&) {
                    // Uncounted from the head (valid until the deletion,
                    // which uses it no more: one that goes takes its adapter
                    // off the list first), else held as the hook answers.
                    if (ChildSa* const csa = childStateMachineAtHead<ChildSa>(out, member)) {
                        step(member, csa);
                    } else {
                        Kiv::Ptr<ChildSa> const held = childStateMachineFromHook<ChildSa>(out, member);
                        step(member, held.ptr());
                    }
                });
            };
            if (begin) {
                walk([](auto const&, ChildSa* csa) {
                    if (csa) csa->flagIs(Flag::resyncMark, true);
                });
            } else {
                walk([&](auto const& member, ChildSa* csa) {
                    if (!csa || csa->flag(Flag::resyncMark)) dropMember<T, row.id>(sa, e, member, owed);
                });
            }
        } else {
            passesWithKeyOf<T, row.id>(sa, e, row.name, [&](auto const& member, auto const& keyOf) {
                Kiv::PtrInterface const* const holder = markHolder(member);
                if (begin) {
                    holder->kivMarkedForDeletionIs(true);
                    return;
                }
                if (!holder->kivMarkedForDeletion()) return;
                auto const key = keyOf();
                if (owed(key)) {
                    holder->kivMarkedForDeletionIs(false);
                } else {
                    remove(key);
                }
            });
        }
    }
}

template <class T, std::size_t... I>
bool dispatchTransaction(StateMachine<T>& sa, Kiv::NboAttrLog::FlowIn* flowIn, Kiv::AttributeId id, Type type,
                         std::index_sequence<I...>) {
    bool goOn = true;
    auto const one = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
        using Row = flow_out_detail::RowAt<T, J>;
        if constexpr (isLongString<Row>()) {
            goOn = stringTransaction(sa, flowIn, id, type);
        } else if constexpr (isResynced(rowAt<T, J>)) {
            if (Kiv::Ptr<T> const e = sa.notifier()) resyncRow<T, J>(sa, *e, type);
        }
    };
    static_cast<void>(((id == rowAt<T, I>.id && (one(std::integral_constant<std::size_t, I>{}), true)) || ...));
    return goOn;
}

}  // namespace resync_detail

template <class T>
void resyncTransaction(StateMachine<T>& sa, Kiv::AttributeId id, Kiv::StreamAdapter::AttrTransactionType type,
                       unsigned arg) {
    if constexpr (!resyncAttributes<T>().empty()) {
        Kiv::Ptr<Kiv::NboAttrLog::FlowIn> const flowIn = resync_detail::flowInStep(sa, id, type);
        if (!resync_detail::dispatchTransaction(sa, flowIn.ptr(), id, type,
                                                std::make_index_sequence<attributeCount<T>>{})) {
            return;
        }
    }
    sa.Kiv::Entity::KivNboAttrLogSa::handleAttrTransaction(id, type, arg);
}

template <class T>
void resyncAll(StateMachine<T>& sa) {
    static constexpr auto resync = resyncAttributes<T>();
    if constexpr (!resync.empty()) {
        Kiv::NboAttrLog::Demuxer const* const demux = sa.streamDemuxer();
        if (!demux || demux->state() > 1 || !sa.flag(Kiv::StreamAdapterFlag::entityReactorActive)) return;
        auto const type = sa.syncMode() == Kiv::StreamAdapter::syncModeResync ? Kiv::StreamAdapter::transactionBegin
                                                                              : Kiv::StreamAdapter::transactionEnd;
        for (Kiv::AttributeId const id : resync) resyncTransaction(sa, id, type, 0);
    }
}

template <class T>
void resyncSyncMode(StateMachine<T>& sa, Kiv::StreamAdapter::SyncMode mode) {
    sa.Kiv::StreamAdapter::syncModeIs(mode);
    resyncAll(sa);
}

}  // namespace Hardware::PcieSwitch
