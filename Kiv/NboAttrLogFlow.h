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
// process. Deq takes the cell back (an empty result when none is held):
//
//   Kiv::NboAttrLog::kivFlowOutBookmarkEnq<Kiv::Name>(fo, key);       // send interrupted
//   Kiv::Name resume = Kiv::NboAttrLog::kivFlowOutBookmarkDeq<Kiv::Name>(fo);   // resumed
//
// Cells come from the ordinary global allocation. A flow-in's cell is freed
// only through kivFlowInIteratorDel, also when the flow-in goes.
#pragma once

#include "Kiv/Entity.h"
#include "Kiv/Exception.h"
#include "Kiv/FatalAssert.h"
#include "Kiv/FlowOut.h"
#include "Kiv/String.h"

namespace Kiv::NboAttrLog {

// Where the flow invariants are reported from.
inline constexpr char const* flowAssertFile = "/usr/include/Kiv/NboAttrLogFlow";

template <class Key>
struct FlowOutBookmarkCell {
    Key key;
};

template <class It>
struct FlowOutValueCell {
    It it;
};

template <class It>
struct FlowInCell {
    It it;
};

template <class Key>
void kivFlowOutBookmarkEnq(Ptr<FlowOut> const& rsc, Key const& key) {
    if (rsc->bookmark()) __assert_fail("!rsc->bookmark()", flowAssertFile, 23, "");
    rsc->bookmarkIs(new FlowOutBookmarkCell<Key>{key});
}

template <class Key>
Key kivFlowOutBookmarkDeq(Ptr<FlowOut> const& rsc) {
    auto* cell = static_cast<FlowOutBookmarkCell<Key>*>(rsc->bookmark());
    if (!cell) return Key();
    Key key = cell->key;
    delete cell;
    rsc->bookmarkIs(nullptr);
    return key;
}

template <class It>
void kivFlowOutValueEnq(Ptr<FlowOut> rsc, It const& it) {
    if (rsc->valueIter()) __assert_fail("!rsc->valueIter()", flowAssertFile, 51, "");
    rsc->valueIterIs(new FlowOutValueCell<It>{it});
}

template <class It>
It kivFlowOutValueDeq(Ptr<FlowOut> rsc) {
    auto* cell = static_cast<FlowOutValueCell<It>*>(rsc->valueIter());
    if (!cell) return It(String8(), 0);
    It it = cell->it;
    delete cell;
    rsc->valueIterIs(nullptr);
    return it;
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
