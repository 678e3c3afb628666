// The reader's child cases (attrlog/Reader.h, which includes this at its
// end): a peer's creation record of an owned child or a member of a child
// collection, an element of a value map or of the ordered map, and the
// deletion of any of them. One reader per case for every type, read off the
// row of the type's table:
//
//   - the body is the create mutator's arguments, each read by its type, in
//     order: what the creation record carries (attrlog/Children.h) and what
//     the element message carries (the key and the value, the command). An
//     entity reference among them sets the message-channel entry to mode 1 as
//     it is read (an access descriptor's device, a configuration's status);
//     OvixAccelId and SmbusId refuse a byte above 0x7f; an enum number that
//     is none of its values is counted on the demultiplexer and kept;
//   - the key is the first argument of the key's type (a command's is its id).
//
// Explicit mode reads the body (and the wrapped record's skip to its
// envelope's end) and runs the state machine's own handler, with the key for
// a collection; the entity is not changed and the child's id is not read.
//
// Apply mode, creation records: the child's id that ends the record is
// peeked (read and the read position put back: the parent's handler reads it
// to bind the child's state machine), the create mutator runs under a
// DeserializingEidAnchor of that id and the entity, and when nothing was
// notified (entityReactorActive still set: the child was there already) the
// reader asks checkEphemeralEntityDeletion and runs the handler itself:
//   - a collection member (checkEphemeralEntityDeletion(member, id, true),
//     its answer unused; a member there already hears the mutator with its
//     state machine on this output silent, so the peer's values are not
//     sent back): a Kiv::NameInUseException from the mutator or from the
//     handler it calls (constructor values that differ from the present
//     member's) deletes the member and creates it afresh from the record,
//     with no anchor; then the member's element mark is cleared;
//   - an owned child (checkEphemeralEntityDeletion(child, id, false)): true
//     deletes the child and creates it afresh; false runs the handler.
// Then the message-channel entry goes to mode 1.
//
// Apply mode, value elements: the mutator, then the element mark of the
// member with exactly that key, when there is one (a notifiee may have
// removed it meanwhile: the member the key would otherwise lead to keeps its
// mark). Deletions: the key, then the delete by key (an owned child's clear
// reads nothing); an absent key changes nothing.
//
// A child that goes on this side (a deletion, the clash, an owned child
// replaced or deleted and made afresh, and a resync's end) takes its state
// machine on this output off the demultiplexer with it (removeChild).
//
// The deletes, which the table's rows do not carry, come from each type's
// writer list (ChildRemovals, made with its state machine); the maps are
// the writers' (kivMembers, attrlog/StateMachine.h).
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "Kiv/Exception.h"
#include "Kiv/MsgChannel.h"
#include "attrlog/Children.h"
#include "attrlog/Reader.h"
#include "model/AttributeTable.h"

namespace Hardware::PcieSwitch {

// What removes a child or member of T's attributes (AttributeDelete,
// model/AttributeTable.h): made from T's writer list, beside its state
// machine (KORRIN_ATTR_LOG_CHILD_REMOVALS).
template <class T>
struct ChildRemovals {
    static constexpr auto table = std::tuple<>();
};

namespace reader_detail {

template <class T, Kiv::AttributeId id>
constexpr std::size_t removalIndex() {
    constexpr std::size_t none = std::tuple_size_v<std::remove_cvref_t<decltype(ChildRemovals<T>::table)>>;
    std::size_t at = none, i = 0;
    std::apply([&](auto const&... r) { ((at = (at == none && r.id == id) ? i : at, ++i), ...); },
               ChildRemovals<T>::table);
    return at;
}
template <class T, Kiv::AttributeId id>
using RemovalAt = std::remove_cvref_t<decltype(std::get<removalIndex<T, id>()>(ChildRemovals<T>::table))>;
// The delete of id, as a default-made closure (a table entry read at run
// time would be emitted as a symbol).
template <class T, Kiv::AttributeId id>
using RemoveOf = decltype(RemovalAt<T, id>::remove);

template <class Mutator>
struct MutatorArguments;
template <class E, class R, class... A>
struct MutatorArguments<R (E::*)(A...)> {
    using type = std::tuple<std::remove_cvref_t<A>...>;
};
template <class E, class R, class... A>
struct MutatorArguments<R (E::*)(A...) noexcept> : MutatorArguments<R (E::*)(A...)> {};

// A mutator's arguments, read in order (a braced list reads left to right).
template <class... A>
std::tuple<A...> readArguments(ReadContext const& c, std::tuple<A...> const*) {
    return std::tuple<A...>{ValueRead<A>::read(c)...};
}

template <class Key, class Tuple>
constexpr std::size_t firstOfType() {
    std::size_t at = std::tuple_size_v<Tuple>;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((at = (at == std::tuple_size_v<Tuple> && std::is_same_v<std::tuple_element_t<I, Tuple>, Key>) ? I : at),
         ...);
    }(std::make_index_sequence<std::tuple_size_v<Tuple>>{});
    return at;
}

// The member's key among the arguments read.
template <class Key, class Tuple>
Key keyOf(Tuple const& args) {
    if constexpr (std::is_same_v<std::tuple_element_t<0, Tuple>, NonTransparentCommand>) {
        return std::get<0>(args).id();
    } else {
        static_assert(firstOfType<Key, Tuple>() < std::tuple_size_v<Tuple>, "the key is an argument");
        return std::get<firstOfType<Key, Tuple>()>(args);
    }
}

namespace Flag = Kiv::StreamAdapterFlag;

// The child's id that ends a creation record, left where it is.
Kiv::EntityId peekEntityId(ReadContext const& c);

// Whether T's attribute id holds entities (an owned child or a collection of
// children), which have state machines of their own.
template <class T, Kiv::AttributeId id>
constexpr bool holdsEntities() {
    bool holds = false;
    forEachAttribute<T>([&](auto const& row) {
        holds = holds || (row.id == id && isChildKind(std::remove_cvref_t<decltype(row)>::kind));
    });
    return holds;
}

// Removes what a peer's message or a resync removes: the member of key (the
// owned child, without one) through the row's delete, after which the
// removed child's state machine on sa's output, and its subtree's, leave the
// demultiplexer: its id is free for a re-creation, and nothing later filed
// under it reaches the gone child or keeps it alive.
// removeMember: the same for the member of key the caller stands on (a
// walk), with no lookup of it. Its own state machine on the output has
// mostly gone already, released by the removal's notification (memberWriter,
// the owned child's writer); the lookup asks the hook only where it may
// answer (childStateMachineOn).
template <class T, Kiv::AttributeId id, class... Key>
void removeMember(StateMachine<T> const& sa, T& e, Kiv::Ptr<typename ChildRow<T, id>::Child> const& gone,
                  Key const&... key) {
    RemoveOf<T, id>{}(e, key...);
    childAdapterDel<T, id>(sa, gone);
}
template <class T, Kiv::AttributeId id, class... Key>
void removeChild(StateMachine<T> const& sa, T& e, Key const&... key) {
    if constexpr (holdsEntities<T, id>()) {
        removeMember<T, id>(sa, e, (e.*ChildRow<T, id>::row.accessor)(key...), key...);
    } else {
        RemoveOf<T, id>{}(e, key...);
    }
}

template <class T, std::size_t I>
struct ChildCase {
    static constexpr auto row = std::get<I>(T::Attr::table);
    using Row = std::remove_cvref_t<decltype(row)>;
    using Key = typename Row::Key;
    using Arguments = typename MutatorArguments<decltype(Row::mutator)>::type;

    // The body: the mutator's arguments, read in order.
    static Arguments read(ReadContext const& c) { return readArguments(c, static_cast<Arguments const*>(nullptr)); }
    static auto create(T& e, Arguments const& args) {
        return std::apply([&](auto const&... a) { return (e.*row.mutator)(a...); }, args);
    }
    // The state machine's handler, with the member's key for a collection.
    static void handle(StateMachine<T>& sa, Arguments const& args) {
        if constexpr (std::is_void_v<Key>) {
            runHandler(sa, row.handler);
        } else {
            runHandler(sa, row.handler, keyOf<Key>(args));
        }
    }
};

// suppressWrites on a present member's state machine on the output the
// record came in on, for the length of its create mutator: the values the
// mutator sets on a member there already (a port's mutable constructor
// values) are the peer's, not news for it. A bit set before stays.
class AppliedToPresentMember {
public:
    explicit AppliedToPresentMember(Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> sa)
        : sa_(sa && !sa->flag(Flag::suppressWrites) ? std::move(sa) : nullptr) {
        if (sa_) sa_->flagIs(Flag::suppressWrites, true);
    }
    ~AppliedToPresentMember() {
        if (sa_) sa_->flagIs(Flag::suppressWrites, false);
    }
    AppliedToPresentMember(AppliedToPresentMember const&) = delete;
    AppliedToPresentMember& operator=(AppliedToPresentMember const&) = delete;

private:
    Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> const sa_;
};

// Apply mode, a member of a child collection.
template <class Case, class T>
void memberApplied(StateMachine<T>& sa, ReadContext const& c, T& e, typename Case::Arguments const& args) {
    static constexpr auto row = Case::row;
    typename Case::Key const key = keyOf<typename Case::Key>(args);
    Kiv::Ptr<typename child_detail::Pointee<typename Case::Row::Value>::type> member;
    bool clash = false;
    try {
        Kiv::Expect const scope(Kiv::NameInUseException::id);
        {
            Kiv::MsgChannel::DeserializingEidAnchor const anchor(peekEntityId(c), &e);
            auto const present = (e.*row.accessor)(key);
            AppliedToPresentMember const silent(
                present ? childStateMachineOn<typename ChildRow<T, row.id>::ChildSa>(sa, *present) : nullptr);
            member = Case::create(e, args);
        }
        if (sa.flag(Flag::entityReactorActive)) {
            Kiv::EntityId const id = peekEntityId(c);
            auto const present = (e.*row.accessor)(key);
            if (c.demux) c.demux->checkEphemeralEntityDeletion(present.ptr(), id, true);
            Case::handle(sa, args);
        }
    } catch (Kiv::NameInUseException const&) {
        clash = true;
    }
    if (clash) {
        // The peer's member wins: the present one goes, unannounced.
        removeChild<T, row.id>(sa, e, key);
        sa.flagIs(Flag::entityReactorActive, true);
        member = Case::create(e, args);
    }
    member->kivMarkedForDeletionIs(false);
}

// Apply mode, an owned child.
template <class Case, class T>
void ownedChildApplied(StateMachine<T>& sa, ReadContext const& c, T& e, typename Case::Arguments const& args) {
    static constexpr auto row = Case::row;
    {
        auto const before = (e.*row.accessor)();
        {
            Kiv::MsgChannel::DeserializingEidAnchor const anchor(peekEntityId(c), &e);
            Case::create(e, args);
        }
        // A child of other values replaced the one before, which is gone.
        if (before && before != (e.*row.accessor)()) childAdapterDel<T, row.id>(sa, before);
    }
    if (!sa.flag(Flag::entityReactorActive)) return;
    Kiv::EntityId const id = peekEntityId(c);
    auto const present = (e.*row.accessor)();
    if (c.demux && c.demux->checkEphemeralEntityDeletion(present.ptr(), id, false)) {
        removeChild<T, row.id>(sa, e);
        sa.flagIs(Flag::entityReactorActive, true);
        Case::create(e, args);
    } else {
        Case::handle(sa, args);
    }
}

// Apply mode, an element of a value map or of the ordered map.
template <class Case, class T>
void elementApplied(T& e, typename Case::Arguments const& args) {
    static constexpr auto row = Case::row;
    typename Case::Key const key = keyOf<typename Case::Key>(args);
    Case::create(e, args);
    // The member of exactly this key, if a notifiee left it there.
    auto const& map = T::KivNboAttrLogSa::kivMembers(e, CollectionTag<row.id>{});
    if (auto const* const node = map[key]) node->kivMarkedForDeletionIs(false);
}

// A creation record or a value element (positive id).
template <class T, std::size_t I>
void readCreation(StateMachine<T>& sa, ReadContext const& c) {
    using Case = ChildCase<T, I>;
    constexpr AttributeKind kind = Case::Row::kind;
    constexpr bool element = kind == AttributeKind::valueMap || kind == AttributeKind::orderedMap;
    typename Case::Arguments const args = Case::read(c);
    if constexpr (!element) skipToEnvelopeEnd(c);
    if (!c.apply) {
        Case::handle(sa, args);
        return;
    }
    Kiv::Ptr<T> const e = sa.notifier();
    if (!e) return;
    if constexpr (element) {
        elementApplied<Case>(*e, args);
        return;
    } else if constexpr (kind == AttributeKind::ownedChild) {
        ownedChildApplied<Case>(sa, c, *e, args);
    } else {
        memberApplied<Case>(sa, c, *e, args);
    }
    msgChannelModeIs(sa, Kiv::MsgChannel::modeReferenceApplied);
}

// A deletion: the key (nothing for an owned child), then the delete.
template <class T, std::size_t I>
void readRemoval(StateMachine<T>& sa, ReadContext const& c) {
    using Case = ChildCase<T, I>;
    static constexpr auto row = Case::row;
    if constexpr (std::is_void_v<typename Case::Key>) {
        if (!c.apply) {
            runHandler(sa, row.handler);
        } else if (Kiv::Ptr<T> const e = sa.notifier()) {
            removeChild<T, row.id>(sa, *e);
        }
    } else {
        typename Case::Key const key = ValueRead<typename Case::Key>::read(c);
        if (!c.apply) {
            runHandler(sa, row.handler, key);
        } else if (Kiv::Ptr<T> const e = sa.notifier()) {
            removeChild<T, row.id>(sa, *e, key);
        }
    }
}

template <class T, std::size_t I>
void readChildRow(StateMachine<T>& sa, ReadContext const& c) {
    if (c.id < 0) {
        readRemoval<T, I>(sa, c);
    } else {
        readCreation<T, I>(sa, c);
    }
}

}  // namespace reader_detail

}  // namespace Hardware::PcieSwitch

// T's ChildRemovals from its writer list (attrlog/StateMachine.h): for each
// owned child its <attr>Del(), for each collection its <coll>Del(key).
#define KORRIN_ATTR_LOG_CHILD_REMOVALS(T, WRITERS)                                                        \
    template <>                                                                                         \
    struct ChildRemovals<T> {                                                                           \
        using EntityType = T;                                                                           \
        static constexpr auto table =                                                                   \
            std::tuple_cat(std::tuple<>() WRITERS(KORRIN_ATTR_LOG_REMOVAL_SINGULAR, KORRIN_ATTR_LOG_REMOVAL_COLLECTION)); \
    };
#define KORRIN_ATTR_LOG_REMOVAL_SINGULAR(Attr, ...) __VA_OPT__(KORRIN_ATTR_LOG_REMOVAL_OWNED(Attr, __VA_ARGS__))
#define KORRIN_ATTR_LOG_REMOVAL_OWNED(Attr, attr)                                                     \
    , std::make_tuple(::Hardware::PcieSwitch::attributeDelete(                                          \
          ::Hardware::PcieSwitch::loggedId<EntityType>(#Attr, false), [](EntityType& e) { return e.attr##Del(); }))
#define KORRIN_ATTR_LOG_REMOVAL_COLLECTION(Coll, coll)                                                \
    , std::make_tuple(::Hardware::PcieSwitch::attributeDelete(                                          \
          ::Hardware::PcieSwitch::loggedId<EntityType>(#coll, true),                                  \
          [](EntityType& e, auto const& key) { return e.coll##Del(key); }))

// Transactions and sync mode, which delete through the same removals.
#include "attrlog/Resync.h"
