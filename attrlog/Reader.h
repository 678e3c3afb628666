// The reader of a state machine: handleAttrDeserialization, one frame for
// every type, each type supplying only its table (model/AttributeTable.h).
//
// Two modes. Apply mode (no input passed: the framework's delivery of a
// peer's message) reads from the output's reverse log and applies the value
// through the entity's mutator; the mutator's notification reaches the
// state machine's writer first, which finds entityReactorActive set and
// sends nothing back. Explicit mode (an input passed) consumes the value
// and runs the state machine's own handler instead, through its adapter.
//
// The frame, in order:
//   1. the input: the one passed, else the reverse log; none: return, nothing
//      read, no flag touched;
//   2. apply mode: entityReactorActive already set refuses with "entity
//      reactor is already active" (the flag belongs to the application in
//      progress); else set, and cleared again on every way out;
//   3. apply mode on a read-only proxy (readOnlyProxy): refused unless
//      readOnlyRemoteOk(id) or convertedToWritable(false), for every id;
//   4. a sized envelope (0x90, -0x90) on a type with children: its head is
//      read and the first candidate id of the type's envelope set (its owned
//      children and child collections, either sign) taken in its place;
//      without one, the envelope goes to the base handler;
//   5. dispatch: isNondestructing (6), the sync-mode message (0x87), and by
//      the type's table: a value or mutable constructor argument (read,
//      then mutator or handler; a constructor argument has no handler), an
//      entity reference (checked in both modes for its type and for an
//      entity that its non-zero id names, then the message-channel entry to
//      mode 1), a long string (one piece a message, through the flow-in
//      record of the state machine's id, held to the end: only long strings
//      use one, so only they look it up), a reference given only with
//      the constructor (its payload skipped), and the children: the creation
//      record of an owned child or a collection's member, a value element,
//      and the negative ids that delete or clear them
//      (attrlog/ReaderChildren.h). Any other id, the constants and the
//      other negative ids among them, goes to the framework's base handler.
//
// A length from the message is trusted only as far as the message goes: a
// skip or a piece longer than what is left is refused with the range
// exception before anything is applied. So are an envelope's offsets, the
// peer's as well: 4 <= idListEnd <= payload, on a candidate boundary;
// payloadEnd 0 or from idListEnd to the payload's end. The skip to
// payloadEnd after a wrapped creation record only moves forward, and an
// element that ran past payloadEnd is refused; a wrapped deletion skips
// nothing. The child's id that ends a creation record is read only where
// its eight bytes are in the message.
//
// Long strings: a piece at offset 0 starts the value afresh, freeing
// whatever another attribute had parked; a later piece continues only the
// same attribute's parked value and is otherwise dropped, so two values are
// never joined. A message of length 0 while a value is parked carries no
// piece and changes nothing; without one it is the empty value. A piece
// refused as malformed leaves what was parked as it was. A value complete in
// one message needs no record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "Kiv/AttrLogException.h"
#include "Kiv/Demuxer.h"
#include "Kiv/Dir.h"
#include "Kiv/Exception.h"
#include "Kiv/NboAttrLogFlow.h"
#include "Kiv/NboAttrLogIn.h"
#include "Kiv/NboAttrLogOut.h"
#include "attrlog/FlowOut.h"
#include "attrlog/StateMachine.h"
#include "model/NonTransparentCommand.h"
#include "model/PcieSwitchEnums.h"
#include "neighbours/Gpio.h"
#include "neighbours/Inventory.h"
#include "neighbours/Smbus.h"

namespace Hardware::PcieSwitch {

namespace reader_detail {

using Input = Kiv::Ptr<Kiv::NboAttrLog::In>;

// Sets entityReactorActive for an apply-mode call and clears it on every way
// out; refuses when the flag is already set, leaving it to its owner.
class ReactorActiveGuard {
public:
    ReactorActiveGuard(Kiv::Entity::KivNboAttrLogSa& sa, bool apply) : sa_(sa), owns_(apply) {
        if (!apply) return;
        if (sa.flag(Kiv::StreamAdapterFlag::entityReactorActive)) {
            Kiv::throwInternalException("entity reactor is already active");
        }
        sa.flagIs(Kiv::StreamAdapterFlag::entityReactorActive, true);
    }
    ~ReactorActiveGuard() {
        if (owns_) sa_.flagIs(Kiv::StreamAdapterFlag::entityReactorActive, false);
    }
    ReactorActiveGuard(ReactorActiveGuard const&) = delete;
    ReactorActiveGuard& operator=(ReactorActiveGuard const&) = delete;

private:
    Kiv::Entity::KivNboAttrLogSa& sa_;
    bool owns_;
};

// What one dispatch step needs.
struct ReadContext {
    Kiv::Entity::KivNboAttrLogSa& sa;
    Kiv::AttributeId id;
    unsigned len;
    Input const& input;
    bool apply;
    Kiv::NboAttrLog::Demuxer* demux = nullptr;
    Kiv::Ptr<Kiv::NboAttrLog::FlowIn> flowIn;  // a long string's, looked up by its row
    std::uint32_t payload = 0;     // bytes available when the call began
    std::uint32_t payloadEnd = 0;  // an envelope's, 0 when none was given

    std::uint32_t consumed() const { return payload - input->bytesAvailable(); }
};

inline constexpr Kiv::AttributeId envelopeId = 0x90;

// The rows an envelope may wrap: owned children and child collections.
template <class Row>
constexpr bool isWrappable(Row const&) {
    return isChildKind(Row::kind);
}
// T's envelope set, positive ids; a candidate of either sign matches.
template <class T>
constexpr auto envelopeSet() {
    return rowIds<T, decltype([](auto const& row) { return isWrappable(row); })>();
}

// Reads an envelope's head and takes the first candidate in set (n ids) as
// c.id; c.id stays ±0x90 when none is. Malformed offsets are refused.
void unwrapEnvelope(ReadContext& c, Kiv::AttributeId const* set, std::size_t n);
// After a wrapped element's known fields: forward to payloadEnd.
void skipToEnvelopeEnd(ReadContext const& c);

// Refuses a length from the message that runs past the message.
void requireWithinMessage(Input const& input, unsigned len, char const* what);
// Sets the message-channel entry's mode, when the state machine has one.
void msgChannelModeIs(Kiv::Entity::KivNboAttrLogSa const& sa, Kiv::MsgChannel::Mode mode);
// The read-only proxy refusal (step 3).
void checkReadOnlyProxy(Kiv::Entity::KivNboAttrLogSa& sa, Kiv::AttributeId id);
// The sync-mode message (0x87), the same in both modes.
void readSyncMode(ReadContext const& c);
// A reference given only with the constructor: its payload skipped.
void skipPayload(ReadContext const& c);
// One piece of a long string; true when it completed value.
bool readStringPiece(ReadContext& c, Kiv::String8& value);

// The number of an enum's value, as its conversion takes it.
inline PcieSwitchFamily enumOf(unsigned n, PcieSwitchFamily*) { return PcieSwitchFamilyInstance(n); }
inline PcieSwitchLocation enumOf(unsigned n, PcieSwitchLocation*) { return PcieSwitchLocationInstance(n); }
inline PcieSwitchModel enumOf(unsigned n, PcieSwitchModel*) { return PcieSwitchModelInstance(n); }
inline Inventory::NonTransparentDeviceType enumOf(unsigned n, Inventory::NonTransparentDeviceType*) {
    return Inventory::NonTransparentDeviceTypeInstance(n);
}
inline Hardware::SmbusAddrSize enumOf(unsigned n, Hardware::SmbusAddrSize*) { return Hardware::SmbusAddrSizeInstance(n); }
inline Hardware::SmbusDelay enumOf(unsigned n, Hardware::SmbusDelay*) { return Hardware::SmbusDelayInstance(n); }
inline Hardware::SmbusTimeout enumOf(unsigned n, Hardware::SmbusTimeout*) { return Hardware::SmbusTimeoutInstance(n); }
inline Hardware::Gpio::PinConfig::ActiveType enumOf(unsigned n, Hardware::Gpio::PinConfig::ActiveType*) {
    return Hardware::Gpio::PinConfig::ActiveTypeInstance(n);
}
inline Hardware::Gpio::PinConfig::Direction enumOf(unsigned n, Hardware::Gpio::PinConfig::Direction*) {
    return Hardware::Gpio::PinConfig::DirectionInstance(n);
}

// The typed read of one value type, the counterpart of its writer's.
template <class V, class Enable = void>
struct ValueRead;
template <>
struct ValueRead<unsigned char> {
    static unsigned char read(ReadContext const& c) { return c.input->nextU8(); }
};
template <>
struct ValueRead<bool> {
    static bool read(ReadContext const& c) { return c.input->nextbool(); }
};
template <>
struct ValueRead<unsigned int> {
    static unsigned int read(ReadContext const& c) { return c.input->nextU32(); }
};
template <>
struct ValueRead<Kiv::Name> {
    static Kiv::Name read(ReadContext const& c) { return Kiv::Name(c.input->nextString()); }
};
template <>
struct ValueRead<Kiv::String8> {
    static Kiv::String8 read(ReadContext const& c) { return c.input->nextString(); }
};
// The value types that read themselves from the input.
template <class V>
    requires std::is_same_v<V, Inventory::PciAddress> || std::is_same_v<V, Inventory::PciId> ||
             std::is_same_v<V, NonTransparentCommand>
struct ValueRead<V> {
    static V read(ReadContext const& c) { return V(c.input.ptr(), Kiv::StreamBogon{}); }
};
// The one-byte identifiers; OvixAccelId and SmbusId refuse a byte above 0x7f.
template <class V>
    requires std::is_same_v<V, Hardware::Gpio::PinId> || std::is_same_v<V, Hardware::OvixAccelId> ||
             std::is_same_v<V, Hardware::SmbusId> || std::is_same_v<V, Hardware::SmbusDeviceId> ||
             std::is_same_v<V, Hardware::OvixAgentId>
struct ValueRead<V> {
    static V read(ReadContext const& c) { return V(c.input->nextU8()); }
};
// The entity id at the read position, not moved past.
std::uint64_t peekReference(ReadContext const& c);
// Refuses a reference whose id names no entity on the connection.
[[noreturn]] void refuseUnknownReference(std::uint64_t id);

// An entity reference: checked for its type and, unless 0 (null), for an
// entity that its id names on the connection, then the message-channel entry
// goes to mode 1, in both modes. A refusal has consumed the id and changes
// nothing.
template <class X>
struct ValueRead<Kiv::Ptr<X>> {
    static Kiv::Ptr<X> read(ReadContext const& c) {
        std::uint64_t const id = peekReference(c);
        Kiv::Ptr<X> ref = c.input->template nextEntity<X>();
        if (!ref && id != 0) refuseUnknownReference(id);
        msgChannelModeIs(c.sa, Kiv::MsgChannel::modeReferenceApplied);
        return ref;
    }
};
// An unknown number is counted on the demultiplexer and kept as it came.
template <class E>
struct ValueRead<E, std::enable_if_t<std::is_enum_v<E>>> {
    static E read(ReadContext const& c) {
        unsigned const n = c.input->nextU32();
        try {
            Kiv::Expect const expect(Kiv::RangeException::id);
            return enumOf(n, static_cast<E*>(nullptr));
        } catch (Kiv::RangeException const&) {
            if (c.demux) c.demux->unknownEnumsInc(1);
            return static_cast<E>(n);
        }
    }
};

// The state machine's own handler of a row (with the member's key for a
// collection), through its adapter, which forwards to the state machine's
// virtual of the same name.
template <class T, class Handler, class... Key>
void runHandler(StateMachine<T>& sa, Handler handler, Key const&... key) {
    if (auto* const a = sa.adapter()) (a->*handler)(key...);
}

// The kinds whose messages attrlog/ReaderChildren.h reads: children and
// keyed values; readChildRow reads T's row I of those.
constexpr bool isChildRow(AttributeKind k) { return k == AttributeKind::ownedChild || isKeyed(k); }
template <class T, std::size_t I>
void readChildRow(StateMachine<T>& sa, ReadContext const& c);

// Reads T's row I; false when the row is not one this reader handles.
template <class T, std::size_t I>
bool readRow(StateMachine<T>& sa, ReadContext& c) {
    using Row = flow_out_detail::RowAt<T, I>;
    using V = typename Row::Value;
    if constexpr (isChildRow(Row::kind)) {
        readChildRow<T, I>(sa, c);
        return true;
    } else if (c.id < 0) {
        return false;
    } else if constexpr (Row::kind == AttributeKind::referenceParameter) {
        skipPayload(c);
        return true;
    } else if constexpr (Row::kind == AttributeKind::reference) {
        static constexpr auto row = std::get<I>(T::Attr::table);
        V const ref = ValueRead<V>::read(c);
        if (!c.apply) {
            runHandler(sa, row.handler);
        } else if (Kiv::Ptr<T> const e = sa.notifier()) {
            ((*e).*row.mutator)(ref);
        }
        return true;
    } else if constexpr ((Row::kind == AttributeKind::value || Row::kind == AttributeKind::parameter) &&
                         std::is_same_v<V, Kiv::String8>) {
        static constexpr auto row = std::get<I>(T::Attr::table);
        if (c.demux) c.flowIn = c.demux->flowIn(sa.entityId());
        msgChannelModeIs(sa, Kiv::MsgChannel::modeReferenceApplied);
        if (!c.apply) {
            runHandler(sa, row.handler);
            return true;
        }
        Kiv::String8 value;
        if (readStringPiece(c, value)) {
            if (Kiv::Ptr<T> const e = sa.notifier()) ((*e).*row.mutator)(value);
            if (c.flowIn) {
                Kiv::NboAttrLog::kivFlowInIteratorDel<Kiv::String8::Iterator>(c.flowIn.ptr(), c.id);
                if (c.demux) c.demux->flowInDel(sa.entityId());
            }
        }
        return true;
    } else if constexpr (Row::kind == AttributeKind::value || Row::kind == AttributeKind::parameter) {
        static constexpr auto row = std::get<I>(T::Attr::table);
        V const v = ValueRead<V>::read(c);
        if (c.apply) {
            if (Kiv::Ptr<T> const e = sa.notifier()) ((*e).*row.mutator)(v);
        } else if constexpr (Row::kind == AttributeKind::value) {
            // A mutable constructor argument is read and dropped.
            runHandler(sa, row.handler);
        }
        return true;
    } else {
        return false;
    }
}

// The id of T's row I, as a constant (a row read at run time would be emitted).
template <class T, std::size_t I>
inline constexpr Kiv::AttributeId rowIdAt = std::get<I>(T::Attr::table).id;

template <class T, std::size_t... I>
bool dispatchByTable(StateMachine<T>& sa, ReadContext& c, std::index_sequence<I...>) {
    bool handled = false;
    // Ids are unique: the first row of the id, or of its negative (a
    // deletion), ends the walk.
    static_cast<void>(
        (((c.id == rowIdAt<T, I> || c.id == -rowIdAt<T, I>) && (handled = readRow<T, I>(sa, c), true)) || ...));
    return handled;
}

}  // namespace reader_detail

template <class T>
void readAttribute(StateMachine<T>& sa, Kiv::AttributeId id, Kiv::StreamAdapter::DeserializationOptions options,
                   unsigned len, Kiv::Ptr<Kiv::NboAttrLog::In> const& in) {
    using namespace reader_detail;
    Input input = in;
    if (!input) {
        if (Kiv::NboAttrLog::Out* const out = sa.nboAttrLogOut()) input = out->reverseLog();
        if (!input) return;
    }
    bool const apply = !in;
    ReactorActiveGuard const guard(sa, apply);
    if (apply) checkReadOnlyProxy(sa, id);
    ReadContext c{sa, id, len, input, apply, nullptr, nullptr, input->bytesAvailable(), 0};
    static constexpr auto set = envelopeSet<T>();
    if constexpr (!set.empty()) {
        if (id == envelopeId || id == -envelopeId) unwrapEnvelope(c, set.data(), set.size());
    }
    c.demux = sa.streamDemuxer();
    id = c.id;
    if (id == isNondestructingId) {
        bool const v = input->nextbool();
        if (!apply) {
            sa.onIsNondestructing();
        } else if (Kiv::Ptr<T> const e = sa.notifier()) {
            e->isNondestructingIs(v);
        }
        return;
    }
    if (id == Kiv::NboAttrLog::Out::syncModeAttr) {
        readSyncMode(c);
        return;
    }
    if (dispatchByTable(sa, c, std::make_index_sequence<attributeCount<T>>{})) return;
    sa.doBaseKivNboAttrLogSaMsg(id, options, len, in);
}

}  // namespace Hardware::PcieSwitch

// The child cases, after what they use.
#include "attrlog/ReaderChildren.h"
