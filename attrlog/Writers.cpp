/*
 * Moves owed attribute writes between two places: the dirty word of a state machine's
 * deferred-output record, and the mask and keys held on the state machine itself while a resync
 * mark is set. holdWhileMarked takes a bit out of the record, and releaseHeldWrites puts it back
 * through deferralFlowOut once the mark is gone. The rest writes or defers entity references and
 * finds a type's descriptor slots.
 */
#include "attrlog/Writers.h"

#include "types/DescriptorCache.h"

namespace Hardware::PcieSwitch {

Kiv::ConnectDesc const& deferralConnectDesc() noexcept {
    static Kiv::ConnectDesc const desc = Kiv::ConnectDesc::empty();
    return desc;
}

Kiv::Ptr<DirtyWordFlowOut> deferralFlowOut(Kiv::Entity::KivNboAttrLogSa& sa) {
    Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> const self(&sa);
    Kiv::Ptr<Kiv::NboAttrLog::Demuxer> const demux(sa.streamDemuxer());
    if (!demux) return nullptr;
    demux->createFlowOut(Kiv::Ptr<Kiv::StreamAdapter>(self.ptr()), deferralConnectDesc(), false, deferralStart);
    return dirtyWordFlowOut(sa);
}

void releaseHeldWrites(HeldWhileMarked& held, Kiv::Entity::KivNboAttrLogSa& sa) {
    if (sa.flag(Kiv::StreamAdapterFlag::resyncMark) || held.holdsNothing()) return;
    // Keys and masks are read first and cleared only once there is a record, so without a
    // demultiplexer they stay held for a later call.
    HeldWhileMarked::Keys* const keys = held.heldKeys();
    std::uint32_t const masks = held.heldWhileMarked();
    if (Kiv::Ptr<DirtyWordFlowOut> const fo = deferralFlowOut(sa)) {
        held.heldWhileMarkedIs(0);
        // Or-ed in, so bits the record already owes survive: 0b0100 owed and 0b0011 held give
        // 0b0111.
        fo->kivDirtyBitSet0().word |= masks;
        if (keys) {
            keys->releaseInto(*fo);
            held.heldKeysIs(nullptr);  // nothing held again costs no call
        }
    }
}

namespace attrlog_detail {

void holdWhileMarked(Kiv::Entity::KivNboAttrLogSa& sa, std::uint32_t mask) {
    auto* const held = dynamic_cast<HeldWhileMarked*>(&sa);
    // A state machine with no place to hold the mask keeps its record as it is.
    if (!held) return;
    held->heldWhileMarkedIs(held->heldWhileMarked() | mask);
    // A drain that reached the mark's writer would find it again at once.
    if (Kiv::Ptr<DirtyWordFlowOut> const fo = dirtyWordFlowOut(sa)) fo->kivDirtyBitSet0().bitIs(mask, false);
}

// The cache's slots of one type are its CacheSlots, pointers one after the
// other in table order, as the start-up fills them.
#define KORRIN_CACHE_SLOTS_OF(T, member)                                                    \
    template <>                                                                             \
    Kiv::KivAttr const* const* cacheSlotsOf<T>() noexcept {                                 \
        return reinterpret_cast<DescriptorCache::Slot const*>(&descriptorCache.member);     \
    }
KORRIN_ENTITY_TYPES(KORRIN_CACHE_SLOTS_OF)
#undef KORRIN_CACHE_SLOTS_OF

void writeReferenceMessage(Kiv::Entity::KivNboAttrLogSa& sa, Kiv::Ptr<Kiv::NboAttrLog::Out> const& out,
                           Kiv::AttributeId attr, Kiv::Entity* (*referenced)(Kiv::Entity const&)) {
    Kiv::writeRecordRestarting([&] {
        Kiv::Ptr<Kiv::NboAttrLog::Demuxer> const demux(sa.streamDemuxer());
        // Looked up inside the lambda, so a restarted record reads the reference and asks for its
        // id afresh.
        Kiv::Entity const* const self = sa.kivNotifierEntity();
        Kiv::Entity* const target = self ? referenced(*self) : nullptr;
        // Asked for before the header is set, so a missing id throws with no message begun.
        unsigned long long const id =
            target ? target->entityId(Kiv::Ptr<Kiv::NboAttrLog::Out const>(out.ptr()), false, true, true).value() : 0;
        out->nextHeaderIs(Kiv::NboAttrLog::MsgHeader{sa.entityId(), attr, 1, 0, 0, 0});
        out << Kiv::Connection::Out::messageBegin;
        out << id;
        out << Kiv::Connection::Out::messageEnd;
    });
}

void deferReference(Kiv::Entity::KivNboAttrLogSa& sa, Kiv::AttributeId attr, std::uint32_t mask) {
    Kiv::Ptr<DirtyWordFlowOut> fo = dirtyWordFlowOut(sa);
    if (!fo) {
        fo = deferralFlowOut(sa);
        // Only a record made here takes attr as its current attribute; an existing one keeps its
        // position.
        if (fo) fo->attrIdIs(attr);
    }
    if (!fo) return;
    fo->kivDirtyBitSet0().bitIs(mask, true);
    fo->kivDataBitsIs(fo->kivDataBits() | Kiv::NboAttrLog::FlowOut::pendingBit);
}

}  // namespace attrlog_detail

}  // namespace Hardware::PcieSwitch
