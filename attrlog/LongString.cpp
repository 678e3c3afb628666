/*
 * Pushes one text out piece by piece and keeps the place reached between calls. chunkedSend passes
 * its gates, takes the parked position out of the record or starts a new one, then alternates a
 * room check with writeChunk until the text or the room ends. An unfinished position goes to the
 * record's value cell, directly or through deferRun, where a later drain call picks it up.
 */
#include "attrlog/LongString.h"

#include <optional>

#include "Kiv/Demuxer.h"
#include "Kiv/NboAttrLogFlow.h"
#include "Kiv/NboAttrLogOut.h"

namespace Hardware::PcieSwitch::attrlog_detail {

namespace {

using Position = Kiv::String8::IteratorConst;
using Kiv::NboAttrLog::FlowCellKind;
using Kiv::NboAttrLog::FlowCellTag;

// The same text as the run's, by content (shared data needs no look).
bool sameText(Kiv::String8 const& now, Position const& run) noexcept {
    Kiv::String8::Data const* const a = now.data();
    Kiv::String8::Data const* const b = run.data();
    if (a == b) return true;
    // With a data block missing on either side only the lengths are compared, as the content
    // comparison below dereferences both pointers.
    if (!a || !b) return now.length() == run.length();
    return *a == *b;
}

void writeChunk(Kiv::StreamAdapter const& sa, Kiv::Ptr<Kiv::NboAttrLog::Out> const& out, Kiv::AttributeId attr,
                Position& run) {
    out->nextHeaderIs(Kiv::NboAttrLog::MsgHeader{sa.entityId(), attr, 1, 0, 0, 0});
    out << Kiv::Connection::Out::messageBegin;
    // Moves run past the piece written; chunkedSend's loop counts on this, since it never advances
    // the position itself.
    out << run;
    out << Kiv::Connection::Out::messageEnd;
}

// A run without a record, left to the drain.
void deferRun(Kiv::Entity::KivNboAttrLogSa& sa, GateParams const& p, Position const& run) {
    Kiv::Ptr<DirtyWordFlowOut> const fo = deferralFlowOut(sa);
    if (!fo) return;
    fo->attrIdIs(p.attr);
    fo->kivDirtyBitSet0().bitIs(p.mask, true);
    fo->outstandingKeysIs(1);
    Kiv::NboAttrLog::kivFlowOutValueEnq(Kiv::Ptr<Kiv::NboAttrLog::FlowOut>(fo.ptr()), p.attr, run);
}

// Frees another text's run parked before its first piece went: nothing of
// it is on the wire, and its dirty bit owes it whole. False, the run left in
// place, when some of it went.
bool unsentRunFreed(Kiv::Ptr<Kiv::NboAttrLog::FlowOut> const& fo) {
    // The offset is read by taking the position out, so the tag is kept first to put a part-sent
    // run back under it. Parked at 0, the run stays out and the answer is true; parked at 500, it
    // goes back unchanged.
    FlowCellTag const tag = Kiv::NboAttrLog::kivFlowOutValueTag(*fo);
    std::optional<Position> const run = Kiv::NboAttrLog::kivFlowOutValueDeq<Position>(fo, tag.attr);
    if (!run) return false;
    if (run->position() == 0) return true;
    Kiv::NboAttrLog::kivFlowOutValueEnq(fo, tag.attr, *run);
    return false;
}

}  // namespace

bool holdsParkedRun(Kiv::NboAttrLog::FlowOut const& fo, Kiv::AttributeId attr) noexcept {
    return Kiv::NboAttrLog::kivFlowOutValueTag(fo) == FlowCellTag{attr, FlowCellKind::stringPosition};
}

bool chunkedSend(Kiv::Entity::KivNboAttrLogSa& sa, GateParams const& p, TextOf text) {
    namespace Flag = Kiv::StreamAdapterFlag;
    if (sa.flag(Flag::syncModePropagating)) return false;                                    // G1
    if (!sa.flag(Flag::entityReactorActive) && sa.handlingFlowInFor(p.attr)) return false;   // G2
    ReactorActiveClear const clear(sa);
    std::uint32_t const f = sa.flags();
    if ((f & (Flag::suppressWrites | Flag::resyncMark | Flag::entityReactorActive)) || !(f & Flag::sendEnabled)) {
        if (heldByMark(f)) {
            // Sent afresh from offset 0 once the mark goes: a run parked
            // meanwhile would keep the drain coming back.
            if (Kiv::Ptr<DirtyWordFlowOut> const fo = dirtyWordFlowOut(sa); fo && holdsParkedRun(*fo, p.attr)) {
                static_cast<void>(
                    Kiv::NboAttrLog::kivFlowOutValueDeq<Position>(Kiv::Ptr<Kiv::NboAttrLog::FlowOut>(fo.ptr()), p.attr));
            }
            holdWhileMarked(sa, p.mask);
        }
        return true;                                                                          // G3
    }
    Kiv::Ptr<Kiv::NboAttrLog::Out> const out(sa.nboAttrLogOut());                             // G4
    if (!out) return true;
    if (sa.flag(Flag::readOnlySender) && !sa.convertedToWritable(false)) {                    // G5
        sa.doThrowReadOnly(Kiv::Ptr<Kiv::KivAttr const>(p.slot));
    }

    bool const flowControlled = sa.flag(Flag::flowControlled);
    bool const draining = sa.flag(Flag::drainingFlowOut);
    Kiv::Ptr<DirtyWordFlowOut> const fo = dirtyWordFlowOut(sa);
    std::optional<Position> run;
    if (fo) {
        auto const owed = [&] {
            fo->kivDirtyBitSet0().bitIs(p.mask, true);
            return false;
        };
        if (!flowControlled && !draining) {
            sa.prepareImmediateTransmission(p.attr, true);
            return owed();
        }
        Kiv::Ptr<Kiv::NboAttrLog::FlowOut> const base(fo.ptr());
        bool const own = holdsParkedRun(*fo, p.attr);
        // unsentRunFreed can empty the cell, so it is asked last, once the cell is known to hold
        // something other than this text's run.
        if (fo->valueIter() && !own && !unsentRunFreed(base)) return owed();
        if (own && !draining) return owed();
        if (own) run = Kiv::NboAttrLog::kivFlowOutValueDeq<Position>(base, p.attr);
    }
    // True only while draining, as the returns above end the other cases that have a record. A
    // fresh flow-controlled run gets false even when a record exists, and so may go through
    // deferRun.
    bool const withRecord = fo && (run || !flowControlled);
    Kiv::Entity const* const entity = sa.kivNotifierEntity();
    if (!run) {
        // Only a fresh run needs the entity; a resumed one carries its string in the position.
        if (!entity) return true;
        run = Position(text(*entity));
    }

    // Without a record at most one piece goes per call: with 49152 free on a ready output the
    // first is written and wrote sends the second pass to deferRun; with 49151 even the first is
    // deferred. The end is tested after the write, so an empty text still sends one message.
    for (bool wrote = false;; wrote = true) {
        if (withRecord) {
            if ((draining && !sa.continueFlowOut()) || out->freeSpace() < out->maxMessageSize()) {
                Kiv::NboAttrLog::kivFlowOutValueEnq(Kiv::Ptr<Kiv::NboAttrLog::FlowOut>(fo.ptr()), p.attr, *run);
                return false;
            }
        } else if (wrote || !(out->isReady() && out->freeSpace() > firstPieceWithoutRecord)) {
            deferRun(sa, p, *run);
            return false;
        }
        writeChunk(sa, out, p.attr, *run);
        if (run->eot()) return !entity || sameText(text(*entity), *run);
    }
}

}  // namespace Hardware::PcieSwitch::attrlog_detail
