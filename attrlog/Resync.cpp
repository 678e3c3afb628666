/*
 * The untyped steps of a resync transaction: resyncTransaction runs flowInStep first and hands its
 * result to stringTransaction for a long string, whose false answer ends the transaction before
 * the base handler.
 */
#include "attrlog/Resync.h"

#include <string>

#include "Kiv/NboAttrLogFlow.h"

namespace Hardware::PcieSwitch::resync_detail {

Kiv::Ptr<Kiv::NboAttrLog::FlowIn> flowInStep(Sa& sa, Kiv::AttributeId id, Type type) {
    Kiv::NboAttrLog::Demuxer* const demux = sa.streamDemuxer();
    if (!demux || sa.entityId().isNull()) return nullptr;
    Kiv::Ptr<Kiv::NboAttrLog::FlowIn> flowIn = demux->flowIn(sa.entityId());
    // A flow-in open for another attribute is returned unchanged, even at a begin;
    // stringTransaction then turns it down by its aid.
    if (flowIn) {
        if (type == Kiv::StreamAdapter::transactionEnd && flowIn->aid() == id) flowIn->handlingTransactionIs(true);
    } else if (type == Kiv::StreamAdapter::transactionBegin &&
               !sa.flag(Kiv::StreamAdapterFlag::syncModePropagating)) {
        flowIn = demux->flowInIs(sa.entityId());
        flowIn->aidIs(id);
    }
    return flowIn;
}

bool stringTransaction(Sa& sa, Kiv::NboAttrLog::FlowIn* flowIn, Kiv::AttributeId id, Type type) {
    if (!flowIn || flowIn->aid() != id) return false;
    if (type == Kiv::StreamAdapter::transactionAbort || type == Kiv::StreamAdapter::transactionEnd) {
        // The iterator goes while flowIn is still filed; resyncTransaction's counted pointer keeps
        // flowIn itself alive through both deletions.
        Kiv::NboAttrLog::kivFlowInIteratorDel<Kiv::String8::Iterator>(flowIn, id);
        if (Kiv::NboAttrLog::Demuxer* const demux = sa.streamDemuxer()) demux->flowInDel(sa.entityId());
    }
    return true;
}

// With 3 members at the start the cap is 5, so a fifth pass that still leaves the collection
// unsettled ends here.
void throwUnsettled(Sa const& sa, char const* collection, std::uint32_t passes) {
    Kiv::Entity const* const e = sa.kivNotifierEntity();
    Kiv::throwInternalException(Kiv::String8("resync of ") + collection + " of " +
                                (e ? e->fullName() : Kiv::String8()) + " does not settle: still changing after " +
                                std::to_string(passes).c_str() + " passes");
}

}  // namespace Hardware::PcieSwitch::resync_detail
