// Test hooks of the library's attribute-log state machines. Not part of the
// interface: only tests and benchmarks include this.
//
// Every writer of a state machine (onIsNondestructing and the type's
// on<Attr>, on<Coll>(key)) reports that it was reached, to the probe
// installed here (none at start), before it does its work (a long string's
// chunked send too, also when the drain calls it):
//
//   Hardware::PcieSwitch::Testing::writerProbeIs(
//       [](Kiv::Entity::KivNboAttrLogSa const& sa, Kiv::AttributeId id) { ... });
#pragma once

#include "Kiv/AttributeId.h"
#include "Kiv/Entity.h"

namespace Hardware::PcieSwitch::Testing {

using WriterProbe = void (*)(Kiv::Entity::KivNboAttrLogSa const& sa, Kiv::AttributeId id);
void writerProbeIs(WriterProbe probe) noexcept;

}  // namespace Hardware::PcieSwitch::Testing
