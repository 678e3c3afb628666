// The writers of owned single children (BridgeConfig ham, NonTransparentDevice
// deviceHam, PcieSwitchConfig ohamDesc): one template over the table row.
//
// The writer gate of the singular writers (attrlog/Writers.h), except that a
// set entityReactorActive (the reader applying the peer's record for the
// attribute) takes the binding path instead of returning:
//
//   sending: no child: the clear message {own id, -id, 0, 0, 0, 0}, token 1,
//     token 3. A child: make or adopt its state machine with the parent's
//     flags & inheritedFlagsMask & notificationBitMask and write its creation
//     record (attrlog/Children.h), begun again when the output restarts it;
//     then doFixChildFlags, and doThis in sync mode 2 or while draining. An
//     entity id the record needs that is not yet available defers the
//     attribute with the record's pending bit, so the drain tries it again.
//   binding: the child's state machine (made by the child's own hook when it
//     has none; nothing is written) takes the entity id that ends the peer's
//     record, and loses resyncMark. When this state machine's own id is even
//     (not unified), the id in the input is overwritten by this one's own.
//     The read-only flags and the dirty bit are not looked at.
//
// Every exit after the gate's first two leaves entityReactorActive clear.
// Before all that, a child leaving the attribute (cleared or replaced) takes
// its state machine on the output off it (releaseLeavingChild).
#pragma once

#include <type_traits>

#include "Kiv/Demuxer.h"
#include "Kiv/NboAttrLogIn.h"
#include "attrlog/Children.h"
#include "attrlog/Writers.h"

namespace Hardware::PcieSwitch {

namespace attrlog_detail {

// The bits a parent hands its children on every write.
inline Kiv::PtrInterface::NotifieeConst::Kiv_BitSet childBits(Kiv::StreamAdapter const& sa) {
    using Bits = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;
    return Bits(sa.flags() & Kiv::StreamAdapter::inheritedFlagsMask() & Bits::notificationBitMask().value());
}

// The clear message of owned child attr.
void writeClearMessage(Kiv::StreamAdapter const& sa, Kiv::Ptr<Kiv::NboAttrLog::Out> const& out,
                       Kiv::AttributeId attr);

// The binding path's steps after the child's state machine is in hand, up
// to the resync mark cleared; false when there is no input to bind from.
bool bindChildFromInput(Kiv::Entity::KivNboAttrLogSa& sa, Kiv::Ptr<Kiv::NboAttrLog::Out> const& out,
                        Kiv::Entity::KivNboAttrLogSa& childSa);

}  // namespace attrlog_detail

namespace attrlog_detail {

// Binds the state machine of child, a child the reader is applying from the
// peer's record, to the id that ends the record (made by the child's own
// hook when it has none; nothing is written).
template <class Child>
void bindAppliedChild(Kiv::Entity::KivNboAttrLogSa& sa, Kiv::Ptr<Kiv::NboAttrLog::Out> const& out,
                      Child& child) {
    Kiv::ValidPtr<Kiv::Entity::KivNboAttrLogSa> const csa =
        child.kivNboAttrLogSaIs(childBits(sa), 1, out, sa.msgChannel());
    if (!bindChildFromInput(sa, out, *csa)) return;
    // The hook makes the child's own class; anything else holds no writes.
    if (auto* const own = Kiv::exactOrDynamicCast<typename Child::KivNboAttrLogSa>(csa.ptr())) releaseHeldWrites(*own);
}

// Makes or adopts the state machine of child attribute id's child and writes
// its creation record, begun again when the output restarts it; the child's
// state machine, or null, counted as the stream adapter settleChild hands
// on. A missing entity id passes out (Kiv::EntityIdUnavailableException).
// held: the writer's counted output, which serves while it is still sa's own.
template <class T, Kiv::AttributeId id>
Kiv::Ptr<Kiv::StreamAdapter> announceChild(StateMachine<T>& sa, Kiv::Ptr<typename ChildRow<T, id>::Child> const& child,
                                           Kiv::Ptr<Kiv::NboAttrLog::Out> const& held) {
    using Counted = Kiv::Ptr<Kiv::StreamAdapter>;
    // No child: nothing to announce (childAdapterOn's answer), asked once,
    // before the attempts, which cannot change it.
    if (!child) return nullptr;
    auto const announce = [&]() -> Counted {
        if (held && held.ptr() == sa.nboAttrLogOut()) {
            return childAdapterOnBoth<T, id, Counted>(sa, held, childBits(sa), child, 1, sa.msgChannel());
        }
        return childAdapterIs<T, id, Counted>(sa, childBits(sa), child, 1, sa.msgChannel());
    };
    // A record that names an entity restarts within itself, so the shared
    // bound counts once.
    if constexpr (bodyNamesEntity<typename ChildRow<T, id>::Child>()) {
        return announce();
    } else {
        return Kiv::writeRecordRestarting(announce);
    }
}

// After an announcement: the child's flags fixed, and doThis in sync mode 2
// or while draining. csa is the announcement's own count, handed on as it
// is: no copy per member.
inline void settleChild(Kiv::Entity::KivNboAttrLogSa& sa, Kiv::Ptr<Kiv::StreamAdapter> const& csa) {
    if (!csa) return;
    sa.doFixChildFlags(csa);
    if (sa.syncMode() == Kiv::StreamAdapter::syncModeResync || sa.flag(Kiv::StreamAdapterFlag::drainingFlowOut)) {
        csa->doThis();
    }
}

}  // namespace attrlog_detail

template <class T, Kiv::AttributeId id>
void ownedChildWriter(StateMachine<T>& sa) {
    namespace Flag = Kiv::StreamAdapterFlag;
    using R = ChildRow<T, id>;
    static constexpr auto accessor = R::row.accessor;
    attrlog_detail::writerReached(sa, id);
    auto const current = [&]() -> Kiv::Ptr<typename R::Child> {
        Kiv::Ptr<T> const e = sa.notifier();
        return e ? ((*e).*accessor)() : nullptr;
    };
    // A child that is leaving (cleared or replaced) lets its state machine go.
    if (Kiv::Ptr<T> const e = sa.notifier()) releaseLeavingChild<T, id>(sa, *e);
    if (sa.flag(Flag::syncModePropagating)) return;
    if (sa.flag(Flag::entityReactorActive)) {
        ReactorActiveClear const clear(sa);
        Kiv::Ptr<typename R::Child> const child = current();
        Kiv::Ptr<Kiv::NboAttrLog::Out> const out(sa.nboAttrLogOut());
        if (child && out) attrlog_detail::bindAppliedChild(sa, out, *child);
        return;
    }
    GateParams const p{id, attrlog_detail::cacheSlot<T>(id), loggedMask<T>(id)};
    writerGate(sa, p, [&](Kiv::Ptr<Kiv::NboAttrLog::Out> const& out) {
        Kiv::Ptr<typename R::Child> const child = current();
        if (!child) {
            attrlog_detail::writeClearMessage(sa, out, id);
            return;
        }
        Kiv::Ptr<Kiv::NboAttrLog::Demuxer> const demux(sa.streamDemuxer());
        Kiv::Ptr<Kiv::StreamAdapter> csa;
        try {
            csa = attrlog_detail::announceChild<T, id>(sa, child, out);
        } catch (Kiv::EntityIdUnavailableException const&) {
            attrlog_detail::deferReference(sa, id, p.mask);
            return;
        }
        attrlog_detail::settleChild(sa, csa);
    });
}

// The writer of T's singular attribute id: an owned child's, a text's in
// pieces (attrlog/LongString.h), or a value's.
template <class T, Kiv::AttributeId id>
void attributeWriter(StateMachine<T>& sa) {
    if constexpr (flow_out_detail::RowAt<T, attrlog_detail::rowIndex<T>(id)>::kind == AttributeKind::ownedChild) {
        ownedChildWriter<T, id>(sa);
    } else if constexpr (isChunkedString<T>(id)) {
        chunkedStringSend<T, id>(sa);
    } else {
        singularWriter<T, id>(sa);
    }
}

}  // namespace Hardware::PcieSwitch

// The collections' writers, after the child steps they share.
#include "attrlog/Collections.h"
