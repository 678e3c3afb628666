// The chunked sends of PcieSwitchConfig's two texts, upstreamBridge (0x106)
// and cardName (0x109): a value goes as a run of chunk messages, one piece
// each, from offset 0 to its end, so that a long text never needs more than
// one message at a time and can be spread over several drain calls:
//
//   {own entity id, id, 1, 0, 0, 0}, token 1, the next piece (the output's
//   piece writer, docs/wire-format.md "Long strings"), token 3.
//
// A run's position {string, offset} holds its string counted, so a run that
// is resumed continues the text it began with. Between drain calls it is
// parked in the record's value cell, tagged with its attribute
// (Kiv/NboAttrLogFlow.h): each text resumes only its own run, and while one
// run is parked part-sent the other text waits (its dirty bit set), so two
// runs never interleave on the wire.
//
// One call, after the writer gate's G1 to G5 (attrlog/Writers.h; a refusal
// at G3 or G4 answers true, nothing being owed now, a text held by a resync
// mark being owed by the state machine; G1 and G2 answer false):
//   immediate mode, a record, not draining: prepareImmediateTransmission(id,
//     true), mark the dirty bit, false: the drain writes it;
//   another text's run parked in the record: mark, false; unless none of
//     it went yet (parked at offset 0): that one is freed, its dirty bit
//     owing it whole;
//   flow-controlled, its own run parked: while draining it is resumed;
//     otherwise mark, false;
//   immediate mode while draining: its own parked run, or a fresh one, goes
//     with a record: a chunk while a whole largest message (32768) is free
//     and the drain may go on, parked as soon as not;
//   otherwise a fresh run goes without a record: its first chunk only when
//     the output is ready with more than 0xBFFF free, then at once (or
//     instead) deferred: the record (made at 0x7fffffff when there is none)
//     gets the id as its current attribute, the dirty bit, one outstanding
//     key and the position.
// true: the text was sent to its end and is still the entity's (by content).
// A text changed while its run was parked: the old run is finished, then
// false, so the dirty bit stays and the next drain sends the new text from
// offset 0, which starts the value afresh on the peer.
//
// No exception is caught. A position taken from the record is not put back;
// the dirty bit, which the drain keeps set while a run is parked, makes the
// next drain start the text afresh.
#pragma once

#include <cstdint>

#include "Kiv/Entity.h"
#include "Kiv/FlowOut.h"
#include "Kiv/String.h"
#include "attrlog/Writers.h"

namespace Hardware::PcieSwitch {

namespace attrlog_detail {

// The free space a run's first piece without a record must exceed: one and
// a half largest messages.
inline constexpr std::uint32_t firstPieceWithoutRecord = 0xBFFF;

// The entity's text, read when a fresh run starts or a run completes.
using TextOf = Kiv::String8 const& (*)(Kiv::Entity const&);

// Whether the record holds attr's parked run.
bool holdsParkedRun(Kiv::NboAttrLog::FlowOut const& fo, Kiv::AttributeId attr) noexcept;

// One call of the send of the text that p names (above).
bool chunkedSend(Kiv::Entity::KivNboAttrLogSa& sa, GateParams const& p, TextOf text);

}  // namespace attrlog_detail

// kivHandle<Attr>Serialize of T's text id.
template <class T, Kiv::AttributeId id>
bool chunkedStringSend(StateMachine<T>& sa) {
    static_assert(isChunkedString<T>(id), "a text sent in pieces");
    static constexpr auto accessor = std::get<attrlog_detail::rowIndex<T>(id)>(T::Attr::table).accessor;
    attrlog_detail::writerReached(sa, id);
    GateParams const p{id, attrlog_detail::cacheSlot<T>(id), loggedMask<T>(id)};
    return attrlog_detail::chunkedSend(sa, p, [](Kiv::Entity const& e) -> Kiv::String8 const& {
        return (static_cast<T const&>(e).*accessor)();
    });
}

}  // namespace Hardware::PcieSwitch
