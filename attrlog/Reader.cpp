/*
 * Does the parts of reading a peer's message that are the same for every entity type: bounds
 * checks, the envelope's head and tail, the sync-mode message, id peeks and long strings in
 * pieces. The steps share one ReadContext, whose payload is fixed when the call begins, so
 * consumed() is an offset into the message. unwrapEnvelope must run before dispatch, because it
 * replaces the id and sets the payloadEnd that skipToEnvelopeEnd later moves to. Unfinished
 * strings outlive the call in the demultiplexer's flow-in record. Refusals are thrown, leaving the
 * cleanup to the callers' guards.
 */
#include "attrlog/Reader.h"

#include <algorithm>

namespace Hardware::PcieSwitch::reader_detail {

// A length equal to what is left passes. Nothing is consumed here, so a refusal leaves the read
// position where it was.
void requireWithinMessage(Input const& input, unsigned len, char const* what) {
    if (len > input->bytesAvailable()) {
        Kiv::throwRangeException(Kiv::String8(what) + ": length runs past the end of the message");
    }
}

void msgChannelModeIs(Kiv::Entity::KivNboAttrLogSa const& sa, Kiv::MsgChannel::Mode mode) {
    if (Kiv::MsgChannel::Constrainer::KivEntry* const entry = sa.msgChannel()) entry->modeIs(mode);
}

// The order matters: convertedToWritable is asked only when readOnlyRemoteOk has not already
// allowed the id.
void checkReadOnlyProxy(Kiv::Entity::KivNboAttrLogSa& sa, Kiv::AttributeId id) {
    if (!sa.flag(Kiv::StreamAdapterFlag::readOnlyProxy)) return;
    if (sa.readOnlyRemoteOk(id) || sa.convertedToWritable(false)) return;
    Kiv::Entity const* const e = sa.kivNotifierEntity();
    Kiv::NboAttrLog::Out const* const out = sa.nboAttrLogOut();
    Kiv::throwInternalException(Kiv::String8("write-update from readonly proxy: ") +
                                (e ? e->fullName() : Kiv::String8()) + " peerName: " +
                                (out ? out->peerName().string() : Kiv::String8()));
}

namespace {
// Sets syncModePropagating on an adapter for the length of its syncModeIs.
class PropagatingAnchor {
public:
    explicit PropagatingAnchor(Kiv::Ptr<Kiv::StreamAdapter> sa) : sa_(std::move(sa)) {
        sa_->flagIs(Kiv::StreamAdapterFlag::syncModePropagating, true);
    }
    ~PropagatingAnchor() { sa_->flagIs(Kiv::StreamAdapterFlag::syncModePropagating, false); }
    PropagatingAnchor(PropagatingAnchor const&) = delete;
    PropagatingAnchor& operator=(PropagatingAnchor const&) = delete;

private:
    // Counted, so the adapter is still there for the destructor to clear its flag, whatever
    // syncModeIs lets go.
    Kiv::Ptr<Kiv::StreamAdapter> sa_;
};
}  // namespace

void readSyncMode(ReadContext const& c) {
    Kiv::StreamAdapter::SyncMode const mode = Kiv::StreamAdapter::SyncModeInstance(c.input->nextU32());
    Kiv::Entity::KivNboAttrLogSa& sa = c.sa;
    Kiv::Ptr<Kiv::Entity> const self(sa.kivNotifierEntity());
    // Only a unified id names the same entity on every demultiplexer.
    if (sa.hasUnifiedEntityId()) {
        if (Kiv::Ptr<Kiv::NboAttrLog::DemuxerManager> const manager = Kiv::globalNboAttrLogDemuxerManager()) {
            for (auto it = manager->nboDemuxerIterator(); it; it.nboAdvance()) {
                Kiv::Ptr<Kiv::StreamAdapter> const found = it.demuxer()->reactor(sa.entityId());
                // The id may be unbound on this demultiplexer or bound to another entity; neither
                // takes the mode.
                if (!found || found->kivNotifierEntity() != self.ptr()) continue;
                // Lives for one turn of the loop. While it does, ownedChildWriter returns at this
                // flag instead of writing.
                PropagatingAnchor const propagating(found);
                found->syncModeIs(mode);
            }
        }
    }
    msgChannelModeIs(sa, Kiv::MsgChannel::modeSynced);
    if (mode != Kiv::StreamAdapter::syncModeSynced || !self) return;
    Kiv::Ptr<Kiv::Entity> const parent = self->parent();
    auto const* const dir = dynamic_cast<Kiv::Dir const*>(parent.ptr());
    if (!dir) return;
    // Cleared ahead of the guard's own exit, so that an owned child's writer run from here on
    // takes its sending path, not the binding one.
    sa.flagIs(Kiv::StreamAdapterFlag::entityReactorActive, false);
    // The name may by now belong to another entity, whose entry must not be marked synced.
    if (Kiv::Ptr<Kiv::Dir::Entry> const entry = dir->entry(self->name()); entry && entry->entity() == self) {
        entry->syncStateIs(Kiv::MsgChannel::modeSynced);
    }
}

// Both offsets count from the start of the payload, and the two themselves fill its first 4 bytes.
// An idListEnd of 12 thus means two candidates, at 4 and 8; 10 is refused, as (10 - 4) % 4 is 2.
void unwrapEnvelope(ReadContext& c, Kiv::AttributeId const* set, std::size_t n) {
    std::uint32_t const idListEnd = c.input->nextU16();
    std::uint32_t const payloadEnd = c.input->nextU16();
    if (idListEnd < 4 || idListEnd > c.payload || (idListEnd - 4) % 4 != 0) {
        Kiv::throwRangeException("malformed envelope: the id list ends off a candidate or past the message");
    }
    if (payloadEnd != 0 && (payloadEnd < idListEnd || payloadEnd > c.payload)) {
        Kiv::throwRangeException("malformed envelope: the element ends before its ids or past the message");
    }
    while (c.consumed() < idListEnd) {
        Kiv::AttributeId const candidate = c.input->nextint();
        Kiv::AttributeId const magnitude = candidate < 0 ? -candidate : candidate;
        if (std::find(set, set + n, magnitude) == set + n) continue;
        // Passes over the candidates left, so that reading resumes at idListEnd: with 16 and a
        // match on the first, 8 bytes are consumed and 8 skipped.
        if (std::uint32_t const rest = idListEnd - c.consumed()) c.input->nextBytes(rest);
        c.id = candidate;
        break;
    }
    // Four more bytes follow the list for a positive id, an unmatched 0x90 included; a negative id
    // has none to drop.
    if (c.id > 0) c.input->nextU32();
    c.payloadEnd = payloadEnd;
}

void skipToEnvelopeEnd(ReadContext const& c) {
    if (c.payloadEnd == 0) return;
    std::uint32_t const consumed = c.consumed();
    // Refused before the subtraction below, which is unsigned and would wrap to a huge skip.
    if (consumed > c.payloadEnd) Kiv::throwRangeException("malformed envelope: the element runs past its end");
    if (consumed < c.payloadEnd) c.input->nextBytes(c.payloadEnd - consumed);
}

Kiv::EntityId peekEntityId(ReadContext const& c) {
    Kiv::Connection::In::Position const at = c.input->readPosition();
    Kiv::EntityId const id = c.input->nextEntityId();
    c.input->readPositionIs(at);
    return id;
}

// Read raw ahead of the typed read, whose null result alone cannot tell id 0 from an id that names
// nothing.
std::uint64_t peekReference(ReadContext const& c) {
    Kiv::Connection::In::Position const at = c.input->readPosition();
    std::uint64_t const id = c.input->nextU64();
    c.input->readPositionIs(at);
    return id;
}

void refuseUnknownReference(std::uint64_t id) {
    throw Kiv::AttrLogEntityException(
        Kiv::format("Entity id 0x%llx names no entity on this connection", static_cast<unsigned long long>(id)),
        Kiv::Exception::IdBitArray());
}

void skipPayload(ReadContext const& c) {
    requireWithinMessage(c.input, c.len, "skipped attribute");
    if (c.len > 0) c.input->nextBytes(c.len);
}

// True hands over the whole value, and the caller then frees the flow-in record. False means that
// more is to come or that the piece was dropped.
bool readStringPiece(ReadContext& c, Kiv::String8& value) {
    using It = Kiv::String8::Iterator;
    requireWithinMessage(c.input, c.len, "string piece");
    // The piece's offset, peeked: 0 starts a value, any other continues one.
    std::uint32_t offset = 0;
    // A piece too short to hold an offset keeps 0 and so counts as a fresh start.
    if (c.len >= 4) {
        Kiv::Connection::In::Position const at = c.input->readPosition();
        offset = c.input->nextU32();
        c.input->readPositionIs(at);
    }
    Kiv::NboAttrLog::FlowIn* const record = c.flowIn.ptr();
    bool const parked = record && record->iter();
    // No piece: the value parked stays as it is, awaiting its next one.
    if (c.len == 0 && parked) return false;
    if (offset != 0 && parked && record->aid() != c.id) {
        // Continues another attribute's value: never joined to it.
        c.input->nextBytes(c.len);
        return false;
    }
    // A continuation grows the value parked under the same id in place (a
    // refused piece leaves it as it was); any other piece is read into a
    // value of its own, so that a malformed one changes nothing parked.
    It fresh;
    It* const it = offset != 0 && parked ? Kiv::NboAttrLog::kivFlowInIterator<It>(record, c.id, true) : &fresh;
    // With length 0 and nothing parked, the fresh iterator is left untouched and yields the empty
    // value.
    if (c.len > 0) {
        Kiv::ConnectionInSizeAnchor const anchor(c.input, c.len);
        c.input >> *it;
    }
    // A value started afresh replaces the one parked, whoever parked it.
    if (it == &fresh && parked) Kiv::NboAttrLog::kivFlowInIteratorDel<It>(record, c.id);
    // Position 0 after a read marks a complete value; any other means that pieces are still due.
    if (it->position() == 0) {
        value = Kiv::String8(*it);
        return true;
    }
    if (it == &fresh) {
        // A record is made only now, for a value that needs another message. A continued value is
        // already parked and was grown in place.
        if (!record && c.demux) c.flowIn = c.demux->flowInIs(c.sa.entityId());
        if (c.flowIn) Kiv::NboAttrLog::kivFlowInIteratorIs<It>(c.flowIn.ptr(), c.id, fresh);
    }
    return false;
}

}  // namespace Hardware::PcieSwitch::reader_detail
