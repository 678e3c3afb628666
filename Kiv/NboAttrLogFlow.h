// The typed resume cells of the flow records, and the inline operations that
// alone put cells behind their untyped pointers and take them out again.
//
//   cell        pointer              holds
//   bookmark    FlowOut::bookmark    the key at which a collection send resumes
//   value       FlowOut::valueIter   a long string and the position reached
//   flow-in     FlowIn::iter         the piece of a long string read so far
//
// A flow owns its cell while the pointer is set and holds at most one of each
// kind; storing a cell over a held one is a broken invariant and stops the
// process.
//
// A record's two cells are tagged with the attribute whose send parked them
// and the kind of what they hold (FlowCellTag). One record serves every
// collection and string of its state machine, and its current attribute
// moves with every drain step, so only the tag says whose a cell is: a send
// takes only its own cell, and a cell is freed by its own tag whatever the
// record's current attribute.
//
//   kivFlowOutBookmarkEnq(fo, 0x105, Kiv::Name("br3"));            // send stopped
//   if (auto key = kivFlowOutBookmarkDeq<Kiv::Name>(fo, 0x105)) ... // its own: taken
//   kivFlowOutBookmarkTag(*fo);   // {attr, kind} of the held cell; attr 0: none
//   kivFlowOutBookmarkDel(*fo);   // frees the held cell, whoever parked it
//   kivFlowOutValueEnq(fo, 0x109, String8::IteratorConst(text, 4096));
//   kivFlowOutValueDeq<String8::IteratorConst>(fo, 0x109);
//   kivFlowOutCellsDel(*fo);      // both; the library's records run it as they go
//
// Deq of a cell that is not the caller's (another attribute, or another kind)
// leaves it where it is and gives nothing. Cells come from the ordinary
// global allocation. A flow-in's cell is freed only through
// kivFlowInIteratorDel, also when the flow-in goes.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include "Kiv/Entity.h"
#include "Kiv/Exception.h"
#include "Kiv/FatalAssert.h"
#include "Kiv/FlowOut.h"
#include "Kiv/String.h"

namespace Kiv::NboAttrLog {

// Where the flow invariants are reported from.
inline constexpr char const* flowAssertFile = "/usr/include/Kiv/NboAttrLogFlow";

// What a record's cell holds: a key of one of the collection key types, or a
// long string's position.
enum class FlowCellKind : std::uint8_t { none, u8Key, byteIdKey, u32Key, nameKey, stringPosition };

struct FlowCellTag {
    AttributeId attr = 0;
    FlowCellKind kind = FlowCellKind::none;
    bool operator==(FlowCellTag const&) const noexcept = default;
};

// How a value of type V is kept in a cell: its kind and stored form. A
// one-byte identifier class (a GPIO pin id) is kept as its byte.
template <class V>
struct FlowCellValue {
    static_assert(sizeof(V) == 1 && requires(V v) { v.value(); }, "no cell form for this type");
    static constexpr FlowCellKind kind = FlowCellKind::byteIdKey;
    using Stored = unsigned char;
    static Stored stored(V const& v) noexcept { return static_cast<unsigned char>(v.value()); }
    static V value(Stored s) noexcept { return V(s); }
};
template <class V, FlowCellKind k>
struct FlowCellAsItself {
    static constexpr FlowCellKind kind = k;
    using Stored = V;
    static Stored const& stored(V const& v) noexcept { return v; }
    static V const& value(Stored const& s) noexcept { return s; }
};
template <>
struct FlowCellValue<unsigned char> : FlowCellAsItself<unsigned char, FlowCellKind::u8Key> {};
template <>
struct FlowCellValue<unsigned int> : FlowCellAsItself<unsigned int, FlowCellKind::u32Key> {};
template <>
struct FlowCellValue<Name> : FlowCellAsItself<Name, FlowCellKind::nameKey> {};
template <>
struct FlowCellValue<String8::IteratorConst>
    : FlowCellAsItself<String8::IteratorConst, FlowCellKind::stringPosition> {};

// A record's cell: its tag, then what it holds. The record's untyped pointer
// points at the head.
struct FlowCellHead {
    FlowCellTag tag;
};
template <class Stored>
struct FlowOutCell : FlowCellHead {
    FlowOutCell(FlowCellTag t, Stored v) : FlowCellHead{t}, value(std::move(v)) {}
    Stored value;
};

// A flow-in's cell.
template <class It>
struct FlowInCell {
    It it;
};

namespace flow_detail {

inline FlowCellTag tagOf(void const* cell) noexcept {
    return cell ? static_cast<FlowCellHead const*>(cell)->tag : FlowCellTag{};
}

template <class Stored>
FlowOutCell<Stored>* typed(void* cell) noexcept {
    return static_cast<FlowOutCell<Stored>*>(static_cast<FlowCellHead*>(cell));
}

inline void cellDel(void* cell) noexcept {
    switch (tagOf(cell).kind) {
        case FlowCellKind::u8Key:
        case FlowCellKind::byteIdKey: delete typed<unsigned char>(cell); break;
        case FlowCellKind::u32Key: delete typed<unsigned int>(cell); break;
        case FlowCellKind::nameKey: delete typed<Name>(cell); break;
        case FlowCellKind::stringPosition: delete typed<String8::IteratorConst>(cell); break;
        case FlowCellKind::none: break;
    }
}

template <class V>
void* cellOf(AttributeId attr, V const& v) {
    using C = FlowCellValue<V>;
    FlowCellHead* const head = new FlowOutCell<typename C::Stored>(FlowCellTag{attr, C::kind}, C::stored(v));
    return head;
}

// The value of cell when it is attr's and of V's kind; the cell is freed.
template <class V>
std::optional<V> cellTaken(void* cell, AttributeId attr) {
    using C = FlowCellValue<V>;
    if (!cell || !(tagOf(cell) == FlowCellTag{attr, C::kind})) return std::nullopt;
    auto* const held = typed<typename C::Stored>(cell);
    std::optional<V> v(C::value(held->value));
    delete held;
    return v;
}

}  // namespace flow_detail

template <class Key>
void kivFlowOutBookmarkEnq(Ptr<FlowOut> const& rsc, AttributeId attr, Key const& key) {
    if (rsc->bookmark()) __assert_fail("!rsc->bookmark()", flowAssertFile, 23, "");
    rsc->bookmarkIs(flow_detail::cellOf(attr, key));
}

// The key attr's send parked, taken out; nothing when the record holds no
// bookmark or another's.
template <class Key>
std::optional<Key> kivFlowOutBookmarkDeq(Ptr<FlowOut> const& rsc, AttributeId attr) {
    std::optional<Key> key = flow_detail::cellTaken<Key>(rsc->bookmark(), attr);
    if (key) rsc->bookmarkIs(nullptr);
    return key;
}

inline FlowCellTag kivFlowOutBookmarkTag(FlowOut const& rsc) noexcept { return flow_detail::tagOf(rsc.bookmark()); }

// Frees the held bookmark by its own tag; nothing when none is held.
inline void kivFlowOutBookmarkDel(FlowOut& rsc) {
    if (void* const cell = rsc.bookmark()) {
        rsc.bookmarkIs(nullptr);
        flow_detail::cellDel(cell);
    }
}

template <class It>
void kivFlowOutValueEnq(Ptr<FlowOut> rsc, AttributeId attr, It const& it) {
    if (rsc->valueIter()) __assert_fail("!rsc->valueIter()", flowAssertFile, 51, "");
    rsc->valueIterIs(flow_detail::cellOf(attr, it));
}

// The position attr's send parked, taken out; nothing when the record holds
// none or another's.
template <class It>
std::optional<It> kivFlowOutValueDeq(Ptr<FlowOut> rsc, AttributeId attr) {
    std::optional<It> it = flow_detail::cellTaken<It>(rsc->valueIter(), attr);
    if (it) rsc->valueIterIs(nullptr);
    return it;
}

inline FlowCellTag kivFlowOutValueTag(FlowOut const& rsc) noexcept { return flow_detail::tagOf(rsc.valueIter()); }

inline void kivFlowOutValueDel(FlowOut& rsc) {
    if (void* const cell = rsc.valueIter()) {
        rsc.valueIterIs(nullptr);
        flow_detail::cellDel(cell);
    }
}

// Frees both of the record's cells, whoever parked them.
inline void kivFlowOutCellsDel(FlowOut& rsc) {
    kivFlowOutBookmarkDel(rsc);
    kivFlowOutValueDel(rsc);
}

// The parked iterator, whatever its attribute; else null when existingOnly;
// else a new cell at position 0 of an empty string, parked under aid.
template <class It>
It* kivFlowInIterator(FlowIn* rrc, AttributeId aid, bool existingOnly) {
    if (auto* cell = static_cast<FlowInCell<It>*>(rrc->iter())) return &cell->it;
    if (existingOnly) return nullptr;
    auto* cell = new FlowInCell<It>{It(String8(), 0)};
    rrc->aidIs(aid);
    if (rrc->iter()) __assert_fail("!rrc->iter()", flowAssertFile, 115, "");
    rrc->iterIs(cell);
    return &cell->it;
}

template <class It>
void kivFlowInIteratorIs(FlowIn* rrc, AttributeId aid, It const& it) {
    auto* cell = new FlowInCell<It>{it};
    if (rrc->iter()) __assert_fail("!rrc->iter()", flowAssertFile, 128, "");
    rrc->aidIs(aid);
    rrc->iterIs(cell);
}

// Frees the parked iterator, if any, and clears the flow-in's iterator and
// attribute id; a flow-in without one is left as it is.
template <class It>
void kivFlowInIteratorDel(FlowIn* rrc, AttributeId) {
    auto* cell = static_cast<FlowInCell<It>*>(rrc->iter());
    if (!cell) return;
    delete cell;
    rrc->iterIs(nullptr);
    rrc->aidIs(0);
}

}  // namespace Kiv::NboAttrLog
