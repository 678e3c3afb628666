// The drain of a state machine's deferred-output record,
// handleAttrFlowOut(from): one mechanism for all ten types over a step
// table that each type's attribute table gives (model/AttributeTable.h).
//
// The steps are isNondestructing (6), then every logged attribute in id
// order (attrlog/Logged.h), each of one kind:
//   singular        a value, a reference or an owned child: its on<Attr>()
//                   runs when its dirty bit is set;
//   collection      kivHandle<Coll>SerializeColl() runs at every pass; the
//                   send decides from its marks what is owed;
//   chunked string  a String8 value (PcieSwitchConfig upstreamBridge,
//                   cardName): its chunked send runs when its dirty bit is
//                   set or its own run is parked; the drain sets the bit to
//                   "not sent to its end" (attrlog/LongString.h).
// A type's unit lists only its writers (attrlog/<T>.h); the class macro
// (attrlog/StateMachine.h) turns the list into the writers of the steps.
//
// A drain, on the record r that the state machine has (none: the base
// drain's answer for ids up to 5, else 0):
//   1. drainingFlowOut is set for its length (HandlingScheduledFlowOutAnchor:
//      the old value comes back on every way out, an exception's too);
//   2. the pending bit is cleared, and every pending abort is sent (marker
//      type 1) and removed, in the map's order, whatever from is;
//   3. from <= 5: the base drain first; its non-zero answer is returned, and
//      when continueFlowOut() then says no, 6. from = a step's id: that
//      step. Any other from: 0.
//   4. each step makes its id r's current attribute, runs its writer as its
//      kind says, and decides:
//        singular: pending bit: this id; last step: 0; continueFlowOut()
//          false: the next step's id; else on.
//        collection or chunked string, not last: pending bit: this id;
//          continueFlowOut(): on (also when the writer returned false: it
//          stays owed); writer false: this id; r still owes anything: the
//          next step's id; else 0.
//        last collection: writer false or pending bit: this id; else 0.
// The next step's id passes over the ids without a step (BridgeConfig 0x106
// is followed by 0x108).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "Kiv/AttributeId.h"
#include "Kiv/Entity.h"
#include "Kiv/String.h"
#include "attrlog/Logged.h"
#include "model/AttributeTable.h"
#include "model/EntityPattern.h"

namespace Hardware::PcieSwitch {

enum class DrainStepKind : std::uint8_t { singular, collection, chunkedString };

struct DrainStep {
    Kiv::AttributeId id;
    DrainStepKind kind;
    std::uint32_t mask;  // the attribute's bit in the dirty word
};

// A step's writer: true when nothing of the attribute is owed any more (a
// singular writer always answers true).
using DrainWriter = bool (*)(Kiv::Entity::KivNboAttrLogSa&);

// T's drain steps, in order.
template <class T>
constexpr std::array<DrainStep, loggedCount<T>() + 1> drainSteps() {
    std::array<DrainStep, loggedCount<T>() + 1> steps{};
    steps[0] = DrainStep{isNondestructingId, DrainStepKind::singular, 1};
    std::size_t at = 1;
    forEachAttribute<T>([&](auto const& row) {
        using Row = std::remove_cvref_t<decltype(row)>;
        if (!isLogged(row)) return;
        DrainStepKind const kind = isKeyed(Row::kind)          ? DrainStepKind::collection
                                   : isChunkedString<T>(row.id) ? DrainStepKind::chunkedString
                                                                : DrainStepKind::singular;
        steps[at++] = DrainStep{row.id, kind, loggedMask<T>(row.id)};
    });
    return steps;
}

// The drain itself, over a type's steps and their writers (same order).
Kiv::AttributeId drainFlowOut(Kiv::Entity::KivNboAttrLogSa& sa, Kiv::AttributeId from, DrainStep const* steps,
                              DrainWriter const* writers, std::size_t count);

template <class T, std::size_t N>
Kiv::AttributeId drainFlowOut(Kiv::Entity::KivNboAttrLogSa& sa, Kiv::AttributeId from,
                              DrainWriter const (&writers)[N]) {
    static constexpr auto steps = drainSteps<T>();
    static_assert(N == steps.size(), "one writer per step");
    return drainFlowOut(sa, from, steps.data(), writers, N);
}

template <class T>
class StateMachine;
template <class T, Kiv::AttributeId id>
bool chunkedStringSend(StateMachine<T>& sa);

// The writers the class macro lists: a singular attribute's handler (a
// chunked string's send, whose answer the drain keeps), a collection's
// whole send.
template <class Sa, Kiv::AttributeId id, auto handler>
bool drainSingular(Kiv::Entity::KivNboAttrLogSa& sa) {
    if constexpr (isChunkedString<typename Sa::EntityType>(id)) {
        return chunkedStringSend<typename Sa::EntityType, id>(static_cast<Sa&>(sa));
    } else {
        (static_cast<Sa&>(sa).*handler)();
        return true;
    }
}
template <class Sa, auto send>
bool drainCollection(Kiv::Entity::KivNboAttrLogSa& sa) {
    return (static_cast<Sa&>(sa).*send)();
}

}  // namespace Hardware::PcieSwitch
