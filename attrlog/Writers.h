// The writers of a state machine's singular attributes: one gate, one value
// message shape and one deferral path for every type, each type supplying
// only its table (model/AttributeTable.h).
//
// The writer gate decides, for attribute a with descriptor slot d and dirty
// mask b, between writing the message now (write(out)), marking a in the
// deferred-output record, and nothing, in this order (F the flag word, read
// afresh at each step):
//
//   G1 syncModePropagating: return, F unchanged.
//   G2 entityReactorActive clear and handlingFlowInFor(a): return, F unchanged.
//   G3 suppressWrites, resyncMark, no sendEnabled, or entityReactorActive
//      (a value received from the peer is being applied): nothing; but a
//      change held back by resyncMark alone stays owed: b is held on the
//      state machine (out of its record, which could not send it), and goes
//      into the record when the mark is cleared (releaseHeldWrites).
//   G4 no output: nothing; else the output is held for the handler's length.
//   G5 readOnlySender and not convertedToWritable(false): doThrowReadOnly(d).
//   G6 room = the output's hasSufficientBuffer().
//   G7 immediate mode (flowControlled clear): prepareImmediateTransmission(a,
//      !room); true: clear b, write (b set again when the write throws);
//      false: mark b, in a record made (start 0x7fffffff) when the state
//      machine had none, so the change is kept.
//   G8 flow-controlled: write while draining, or with room and no
//      deferWrites (b untouched); otherwise ask the demultiplexer for the
//      record (start 0x7fffffff), make a its current attribute and mark b.
//   G9 after the write: done.
//
// Every exit after G2, an exception's included, leaves entityReactorActive
// clear. A message is begun only once G4 to G8 have passed, so a refusal or
// a deferral never leaves half a message.
//
// A value message is {own entity id, a, variableLength, fixedLength, 0, 0},
// token 1, one typed write of the entity's current value, token 3:
//   u8, bool (isNondestructing too)  0/1    unsigned char, bool
//   u32                              0/4    unsigned int
//   enum                             1/0    int (any number, named or not)
//   Kiv::Name                        1/0    String8 sharing the name ("" when empty)
//   Inventory::PciAddress            1/0    its own writer
//   entity reference                 1/0    u64 entity id on this output, 0 for null
// A deferred value is read when it is written, so it goes with its latest.
//
// An entity reference whose entity has no id on the output yet defers with
// the record's pending bit, which stops the drain there; a record restarted
// by the output is begun again from its header up to the shared bound
// (Kiv::writeRecordRestarting), after which the exception passes on.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "Kiv/AttrLogException.h"
#include "Kiv/ConnectDesc.h"
#include "Kiv/Demuxer.h"
#include "Kiv/NboAttrLogOut.h"
#include "attrlog/FlowOut.h"
#include "attrlog/StateMachine.h"
#include "model/Model.h"
#include "neighbours/Inventory.h"

namespace Hardware::PcieSwitch {

// The start attribute of a record a writer makes to defer: owes nothing of
// its own, so only the writer's mark is owed.
inline constexpr Kiv::AttributeId deferralStart = 0x7fffffff;

// The connection descriptor of every deferral: two empty paths, one shared.
Kiv::ConnectDesc const& deferralConnectDesc() noexcept;

// The record of sa after asking its demultiplexer for one (kept when sa has
// one); null without a demultiplexer. A new record owes nothing of its own.
Kiv::Ptr<DirtyWordFlowOut> deferralFlowOut(Kiv::Entity::KivNboAttrLogSa& sa);

// The record sa has, or null. Every record of a library state machine is a
// DirtyWordFlowOut: its flowOutIs makes no other.
inline Kiv::Ptr<DirtyWordFlowOut> dirtyWordFlowOut(Kiv::Entity::KivNboAttrLogSa const& sa) {
    Kiv::Ptr<Kiv::NboAttrLog::FlowOut> const fo = sa.flowOut();
    return Kiv::Ptr<DirtyWordFlowOut>(static_cast<DirtyWordFlowOut*>(fo.ptr()));
}

// Whether record fo's pending bit is set: a write was kept back (an entity
// it names has no id on the output yet), and the drain stops there.
inline bool pending(Kiv::NboAttrLog::FlowOut const& fo) noexcept {
    return (fo.kivDataBits() & Kiv::NboAttrLog::FlowOut::pendingBit) != 0;
}

namespace attrlog_detail {

// Whether a gate refusing flags f refuses for a resync mark alone: the
// change is then held until the mark goes, not dropped.
constexpr bool heldByMark(std::uint32_t f) noexcept {
    namespace Flag = Kiv::StreamAdapterFlag;
    return (f & (Flag::suppressWrites | Flag::resyncMark | Flag::entityReactorActive | Flag::sendEnabled)) ==
           (Flag::resyncMark | Flag::sendEnabled);
}

// Holds mask on sa (a library state machine) while a resync transaction
// marks it, taking it out of sa's record.
void holdWhileMarked(Kiv::Entity::KivNboAttrLogSa& sa, std::uint32_t mask);

}  // namespace attrlog_detail

// Clears entityReactorActive on every way out of the gate after G2.
class ReactorActiveClear {
public:
    explicit ReactorActiveClear(Kiv::Entity::KivNboAttrLogSa& sa) noexcept : sa_(sa) {}
    ~ReactorActiveClear() { sa_.flagIs(Kiv::StreamAdapterFlag::entityReactorActive, false); }
    ReactorActiveClear(ReactorActiveClear const&) = delete;
    ReactorActiveClear& operator=(ReactorActiveClear const&) = delete;

private:
    Kiv::Entity::KivNboAttrLogSa& sa_;
};

// The gate's parameters: attribute, descriptor slot, dirty mask.
struct GateParams {
    Kiv::AttributeId attr;
    Kiv::KivAttr const* slot;
    std::uint32_t mask;
};

// Runs write(); when it throws, remark() first puts back the mark taken out
// for it, so a write that failed stays owed.
template <class Write, class Remark>
void writeOrRemark(Write&& write, Remark&& remark) {
    try {
        write();
    } catch (...) {
        remark();
        throw;
    }
}

// The writer gate (above); write(out) writes one whole message.
template <class Write>
void writerGate(Kiv::Entity::KivNboAttrLogSa& sa, GateParams const& p, Write&& write) {
    namespace Flag = Kiv::StreamAdapterFlag;
    if (sa.flag(Flag::syncModePropagating)) return;                                           // G1
    if (!sa.flag(Flag::entityReactorActive) && sa.handlingFlowInFor(p.attr)) return;           // G2
    ReactorActiveClear const clear(sa);
    std::uint32_t const f = sa.flags();
    if ((f & (Flag::suppressWrites | Flag::resyncMark | Flag::entityReactorActive)) || !(f & Flag::sendEnabled)) {
        if (attrlog_detail::heldByMark(f)) attrlog_detail::holdWhileMarked(sa, p.mask);
        return;                                                                                // G3
    }
    Kiv::Ptr<Kiv::NboAttrLog::Out> const out(sa.nboAttrLogOut());                              // G4
    if (!out) return;
    if (sa.flag(Flag::readOnlySender) && !sa.convertedToWritable(false)) {                     // G5
        sa.doThrowReadOnly(Kiv::Ptr<Kiv::KivAttr const>(p.slot));
    }
    bool const room = out->hasSufficientBuffer();                                              // G6
    if (!sa.flag(Flag::flowControlled)) {                                                      // G7
        Kiv::Ptr<DirtyWordFlowOut> fo = dirtyWordFlowOut(sa);
        if (sa.prepareImmediateTransmission(p.attr, !room)) {
            bool const owed = fo && fo->kivDirtyBitSet0().bit(p.mask);
            if (owed) fo->kivDirtyBitSet0().bitIs(p.mask, false);
            writeOrRemark([&] { write(out); }, [&] { if (owed) fo->kivDirtyBitSet0().bitIs(p.mask, true); });
            return;                                                                            // G9
        }
        if (!fo) fo = deferralFlowOut(sa);
        if (fo) fo->kivDirtyBitSet0().bitIs(p.mask, true);
        return;
    }
    if (sa.flag(Flag::drainingFlowOut) || (room && !sa.flag(Flag::deferWrites))) {             // G8
        write(out);
        return;                                                                                // G9
    }
    if (Kiv::Ptr<DirtyWordFlowOut> const fo = deferralFlowOut(sa)) {
        fo->attrIdIs(p.attr);
        fo->kivDirtyBitSet0().bitIs(p.mask, true);
    }
}

namespace attrlog_detail {

// Header and typed write of one value type.
template <class V, class Enable = void>
struct ValueWire;
template <>
struct ValueWire<unsigned char> {
    static constexpr std::uint8_t variable = 0;
    static constexpr std::uint32_t fixed = 1;
    static void write(Kiv::Ptr<Kiv::NboAttrLog::Out> const& out, unsigned char v) { out << v; }
};
template <>
struct ValueWire<bool> {
    static constexpr std::uint8_t variable = 0;
    static constexpr std::uint32_t fixed = 1;
    static void write(Kiv::Ptr<Kiv::NboAttrLog::Out> const& out, bool v) { out << v; }
};
template <>
struct ValueWire<unsigned int> {
    static constexpr std::uint8_t variable = 0;
    static constexpr std::uint32_t fixed = 4;
    static void write(Kiv::Ptr<Kiv::NboAttrLog::Out> const& out, unsigned int v) { out << v; }
};
template <class E>
struct ValueWire<E, std::enable_if_t<std::is_enum_v<E>>> {
    static_assert(sizeof(E) == 4, "an enum goes as its 32-bit number");
    static constexpr std::uint8_t variable = 1;
    static constexpr std::uint32_t fixed = 0;
    static void write(Kiv::Ptr<Kiv::NboAttrLog::Out> const& out, E v) { out << static_cast<int>(v); }
};
template <>
struct ValueWire<Kiv::Name> {
    static constexpr std::uint8_t variable = 1;
    static constexpr std::uint32_t fixed = 0;
    static void write(Kiv::Ptr<Kiv::NboAttrLog::Out> const& out, Kiv::Name const& v) { out << v.string(); }
};
template <>
struct ValueWire<Inventory::PciAddress> {
    static constexpr std::uint8_t variable = 1;
    static constexpr std::uint32_t fixed = 0;
    static void write(Kiv::Ptr<Kiv::NboAttrLog::Out> const& out, Inventory::PciAddress v) { out << v; }
};

// One whole value message of sa's on out.
template <class V>
void writeValueMessage(Kiv::Entity::KivNboAttrLogSa const& sa, Kiv::Ptr<Kiv::NboAttrLog::Out> const& out,
                       Kiv::AttributeId attr, V const& v) {
    using Wire = ValueWire<V>;
    out->nextHeaderIs(Kiv::NboAttrLog::MsgHeader{sa.entityId(), attr, Wire::variable, Wire::fixed, 0, 0});
    out << Kiv::Connection::Out::messageBegin;
    Wire::write(out, v);
    out << Kiv::Connection::Out::messageEnd;
}

// The message of an entity reference: the entity's id on out, 0 for null,
// begun again from its header when the output restarts it. The
// referenced entity's missing id passes out (EntityIdUnavailableException).
void writeReferenceMessage(Kiv::Entity::KivNboAttrLogSa& sa, Kiv::Ptr<Kiv::NboAttrLog::Out> const& out,
                           Kiv::AttributeId attr, Kiv::Entity* (*referenced)(Kiv::Entity const&));

// Defers a reference whose entity has no id on the output yet: mark and
// pending bit, in a record made for the purpose when there was none.
void deferReference(Kiv::Entity::KivNboAttrLogSa& sa, Kiv::AttributeId attr, std::uint32_t mask);

// T's slots in the descriptor cache (types/DescriptorCache.h), as one array.
template <class T>
Kiv::KivAttr const* const* cacheSlotsOf() noexcept;
#define KORRIN_CACHE_SLOTS_OF(T, member) \
    template <>                          \
    Kiv::KivAttr const* const* cacheSlotsOf<T>() noexcept;
KORRIN_ENTITY_TYPES(KORRIN_CACHE_SLOTS_OF)
#undef KORRIN_CACHE_SLOTS_OF

// The descriptor slot of T's attribute id: the cache holds isNondestructing
// and then T's logged attributes, in the order of the dirty word's bits.
template <class T>
Kiv::KivAttr const* cacheSlot(Kiv::AttributeId id) noexcept {
    static_assert(sizeof(typename T::Attr::CacheSlots) == (loggedCount<T>() + 1) * sizeof(Kiv::KivAttr const*),
                  "the cache slots are the dirty word's attributes");
    return cacheSlotsOf<T>()[__builtin_ctz(loggedMask<T>(id))];
}

template <class T>
constexpr std::size_t rowIndex(Kiv::AttributeId id) {
    std::size_t at = 0, i = 0;
    forEachAttribute<T>([&](auto const& row) {
        if (row.id == id) at = i;
        ++i;
    });
    return at;
}

// Whether attribute id of T is written by this unit's singular writers:
// a value or a reference, not a long string (written in pieces) and not an
// owned child (written as its creation record).
template <class T, Kiv::AttributeId id>
constexpr bool hasValueWriter() {
    using Row = flow_out_detail::RowAt<T, rowIndex<T>(id)>;
    return (Row::kind == AttributeKind::value || Row::kind == AttributeKind::parameter ||
            Row::kind == AttributeKind::reference) &&
           !std::is_same_v<typename Row::Value, Kiv::String8>;
}

}  // namespace attrlog_detail

// The writer of T's singular attribute id on sa.
template <class T, Kiv::AttributeId id>
void singularWriter(StateMachine<T>& sa) {
    constexpr std::size_t index = attrlog_detail::rowIndex<T>(id);
    using Row = flow_out_detail::RowAt<T, index>;
    attrlog_detail::writerReached(sa, id);
    if constexpr (attrlog_detail::hasValueWriter<T, id>()) {
        static constexpr auto accessor = std::get<index>(T::Attr::table).accessor;
        GateParams const p{id, attrlog_detail::cacheSlot<T>(id), loggedMask<T>(id)};
        if constexpr (Row::kind == AttributeKind::reference) {
            writerGate(sa, p, [&](Kiv::Ptr<Kiv::NboAttrLog::Out> const& out) {
                try {
                    attrlog_detail::writeReferenceMessage(sa, out, id, [](Kiv::Entity const& e) -> Kiv::Entity* {
                        return (static_cast<T const&>(e).*accessor)().ptr();
                    });
                } catch (Kiv::EntityIdUnavailableException const&) {
                    attrlog_detail::deferReference(sa, id, p.mask);
                }
            });
        } else {
            writerGate(sa, p, [&](Kiv::Ptr<Kiv::NboAttrLog::Out> const& out) {
                if (Kiv::Ptr<T> const e = sa.notifier()) {
                    attrlog_detail::writeValueMessage(sa, out, id, ((*e).*accessor)());
                }
            });
        }
    }
}

// onIsNondestructing of every type.
template <class T>
void isNondestructingWriter(StateMachine<T>& sa) {
    attrlog_detail::writerReached(sa, isNondestructingId);
    GateParams const p{isNondestructingId, attrlog_detail::cacheSlot<T>(isNondestructingId), 1};
    writerGate(sa, p, [&](Kiv::Ptr<Kiv::NboAttrLog::Out> const& out) {
        if (Kiv::Ptr<T> const e = sa.notifier()) {
            attrlog_detail::writeValueMessage(sa, out, isNondestructingId, e->isNondestructing());
        }
    });
}

}  // namespace Hardware::PcieSwitch

// The owned children's and the texts' writers, after the gate they share.
#include "attrlog/LongString.h"
#include "attrlog/OwnedChild.h"
