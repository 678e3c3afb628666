/*
 * Sends an entity's dirty attributes in resumable passes. A pass clears the pending bit and sends
 * the queued aborts, then runs the base drain and the table's steps in order. Whenever it must
 * stop, it returns the attribute id from which the next pass takes up; 0 ends the drain.
 */
#include "attrlog/Drain.h"

#include "Kiv/FlowOut.h"
#include "Kiv/StreamAdapter.h"
#include "attrlog/LongString.h"
#include "attrlog/Writers.h"

namespace Hardware::PcieSwitch {

namespace {

// The framework's own attributes, which the base drain sends.
constexpr Kiv::AttributeId lastBaseId = 5;

using Kiv::NboAttrLog::FlowOut;

// Every pending abort, in the map's order; the map is empty afterwards.
void sendPendingAborts(Kiv::Entity::KivNboAttrLogSa& sa, FlowOut& fo) {
    for (FlowOut::PendingAbortMap::Iterator it(&fo.pendingAbort()); it; it.advance()) {
        Kiv::AttributeId const id = it->hashMapKey();
        sa.sendTransactionMarker(id, Kiv::StreamAdapter::transactionAbort, 0);
        fo.pendingAbortDel(id);
    }
}

}  // namespace

// The steps and writers arrays are parallel, and count must be at least 1, since steps[0] is read
// without a check.
Kiv::AttributeId drainFlowOut(Kiv::Entity::KivNboAttrLogSa& sa, Kiv::AttributeId from, DrainStep const* steps,
                              DrainWriter const* writers, std::size_t count) {
    Kiv::Ptr<DirtyWordFlowOut> const fo = dirtyWordFlowOut(sa);
    Kiv::Entity::KivNboAttrLogSa::HandlingScheduledFlowOutAnchor const anchor(
        Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa>(&sa), fo.ptr() != nullptr);
    if (fo) {
        fo->kivDataBitsIs(static_cast<unsigned char>(fo->kivDataBits() & ~FlowOut::pendingBit));
        sendPendingAborts(sa, *fo);
    }
    std::size_t at = 0;
    if (from <= lastBaseId) {
        Kiv::AttributeId const base = sa.Kiv::StreamAdapter::handleAttrFlowOut(from);
        if (base != 0 || !fo) return base;
        // The base part is finished, so a stop here resumes at the first table step.
        if (!sa.continueFlowOut()) return steps[0].id;
    } else {
        while (at < count && steps[at].id != from) ++at;
        if (at == count || !fo) return 0;
    }
    for (;; ++at) {
        DrainStep const& step = steps[at];
        bool const last = at + 1 == count;
        Kiv::AttributeId const next = last ? 0 : steps[at + 1].id;
        auto& word = fo->kivDirtyBitSet0();
        fo->attrIdIs(step.id);
        if (step.kind == DrainStepKind::singular) {
            // The writer's result is not used; only pending() holds the drain at this step.
            if (word.bit(step.mask)) writers[at](sa);
            if (pending(*fo)) return step.id;
            if (last) return 0;
            if (!sa.continueFlowOut()) return next;
            continue;
        }
        bool done = true;
        if (step.kind == DrainStepKind::collection) {
            done = writers[at](sa);
        } else if (word.bit(step.mask) || attrlog_detail::holdsParkedRun(*fo, step.id)) {
            // A parked run brings the writer back even when the dirty bit is clear; the bit then
            // stays set exactly while the writer is unfinished.
            done = writers[at](sa);
            word.bitIs(step.mask, !done);
        }
        if (last) return !done || pending(*fo) ? step.id : 0;
        if (pending(*fo)) return step.id;
        if (sa.continueFlowOut()) continue;
        if (!done) return step.id;
        // With nothing left dirty, 0 spares a further pass over the remaining steps.
        return fo->hasDirtyAttributes() ? next : 0;
    }
}

}  // namespace Hardware::PcieSwitch
