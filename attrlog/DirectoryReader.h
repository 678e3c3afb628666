// The directories' reader of their collection (0x102), within the frame of
// attrlog/Reader.h: one design over the four directory types, each reading
// its child's creation record from the creation mutator of its table row.
//
//   +0x102  the creation record: the name, then the child's constructor
//           arguments in the mutator's order (an entity reference, after
//           which the message-channel entry takes mode 1, or a bool), then
//           the skip to an envelope's end; the child state machine's entity
//           id that ends the record is left in the input
//   -0x102  the name: the child's deletion
//
// Explicit mode consumes the record (not the entity id) and runs the state
// machine's keyed handler with the name; the directory is not changed.
//
// Apply mode, a creation record, under an expectation scope for the
// name-in-use exception:
//   1. the entity id is peeked; the creation mutator runs under a
//      DeserializingEidAnchor with that id and the directory. A new child is
//      notified, and the keyed handler, finding entityReactorActive set,
//      binds the child's state machine to the id and clears the flag;
//   2. the flag still set (the child was there with equal arguments, so
//      nothing was notified): the present child goes to the demultiplexer's
//      checkEphemeralEntityDeletion(child, id, true), whose answer is not
//      used, and the keyed handler is called directly, which re-binds it;
//   3. a child of that name with another constructor argument (a
//      configuration directory's creation raises the name-in-use exception):
//      it is deleted, entityReactorActive set again and the child created
//      anew, whose notification binds it; no anchor this time.
// Then the child's element mark is cleared and the message-channel entry
// takes mode 1. A deletion of an absent name changes nothing.
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "Kiv/Exception.h"
#include "Kiv/MsgChannel.h"
#include "attrlog/Children.h"
#include "attrlog/Reader.h"
#include "attrlog/StateMachine.h"

namespace Hardware::PcieSwitch::reader_detail {

// The position of T's directory collection in its table; none: the count.
template <class T>
constexpr std::size_t directoryRow() {
    std::size_t at = attributeCount<T>, i = 0;
    forEachAttribute<T>([&](auto const& row) {
        if (std::remove_cvref_t<decltype(row)>::kind == AttributeKind::directoryCollection) at = i;
        ++i;
    });
    return at;
}

// One constructor argument of a creation record.
template <class V>
V readArgument(ReadContext const& c) {
    if constexpr (std::is_same_v<V, bool>) {
        return c.input->nextbool();
    } else {
        V const ref = c.input->template nextEntity<typename ReferenceTarget<V>::type>();
        msgChannelModeIs(c.sa, Kiv::MsgChannel::modeReferenceApplied);
        return ref;
    }
}

template <class Mutator>
struct CreationRecord;
template <class T, class R, class... A>
struct CreationRecord<R (T::*)(Kiv::Name, A...)> {
    using Arguments = std::tuple<Kiv::Name, std::remove_cvref_t<A>...>;

    // The name, then the arguments, in order.
    static Arguments read(ReadContext const& c) {
        Arguments args;
        std::get<0>(args) = Kiv::Name(c.input->nextString());
        [&]<std::size_t... P>(std::index_sequence<P...>) {
            ((std::get<P + 1>(args) = readArgument<std::tuple_element_t<P + 1, Arguments>>(c)), ...);
        }(std::index_sequence_for<A...>{});
        return args;
    }
};

inline Kiv::EntityId peekEntityId(Input const& input) {
    Kiv::Connection::In::Position const at = input->readPosition();
    Kiv::EntityId const id = input->nextEntityId();
    input->readPositionIs(at);
    return id;
}

template <class T>
bool readDirectoryChild(StateMachine<T>& sa, ReadContext& c) {
    namespace Flag = Kiv::StreamAdapterFlag;
    static constexpr std::size_t I = directoryRow<T>();
    if constexpr (I == attributeCount<T>) {
        return false;
    } else {
        static constexpr auto row = std::get<I>(T::Attr::table);
        static constexpr auto collection = std::get<collectionPosition(
            T::KivNboAttrLogSa::resyncedCollections, row.id)>(T::KivNboAttrLogSa::resyncedCollections);
        if (c.id != row.id && c.id != -row.id) return false;
        auto const handler = [&](Kiv::Name const& name) {
            if (auto* const a = sa.adapter()) (a->*row.handler)(name);
        };
        Kiv::Ptr<T> const dir = sa.notifier();
        if (c.id < 0) {
            Kiv::Name const name(c.input->nextString());
            if (!c.apply) {
                handler(name);
            } else if (dir) {
                collection.del(*dir, name);
            }
            return true;
        }
        using Record = CreationRecord<decltype(row.mutator)>;
        typename Record::Arguments const args = Record::read(c);
        skipToEnvelopeEnd(c);
        Kiv::Name const& name = std::get<0>(args);
        if (!c.apply) {
            Kiv::Expect const expect(Kiv::NameInUseException::id);
            handler(name);
            return true;
        }
        if (!dir) return true;
        auto const create = [&] { return std::apply([&](auto const&... a) { return ((*dir).*row.mutator)(a...); }, args); };
        Kiv::Ptr<typename ChildRow<T, row.id>::Child> child;
        try {
            Kiv::Expect const expect(Kiv::NameInUseException::id);
            {
                Kiv::MsgChannel::DeserializingEidAnchor const anchor(peekEntityId(c.input), dir.ptr());
                child = create();
            }
            if (sa.flag(Flag::entityReactorActive)) {
                Kiv::EntityId const id = peekEntityId(c.input);
                if (c.demux) c.demux->checkEphemeralEntityDeletion(((*dir).*row.accessor)(name).ptr(), id, true);
                handler(name);
            }
        } catch (Kiv::NameInUseException const&) {
            collection.del(*dir, name);
            sa.flagIs(Flag::entityReactorActive, true);
            child = create();
        }
        child->kivMarkedForDeletionIs(false);
        msgChannelModeIs(sa, Kiv::MsgChannel::modeReferenceApplied);
        return true;
    }
}

}  // namespace Hardware::PcieSwitch::reader_detail
