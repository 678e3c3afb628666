// Test hooks of the runtime stand-in. Not part of the interface the library
// uses: only tests, benchmarks and the demo include this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Kiv/Ptr.h"

namespace Kiv {
class HashMapGeneric;
class HashMapVTableGeneric;
class LinkQueueGeneric;
class PtrInterface;
class RbTreeMapGeneric;
}  // namespace Kiv

namespace Kiv::Testing {

// Counted objects allocated through VFPtrInterface::operator new and not yet
// freed; counted with locked instructions only under the thread-safe switch.
long liveObjectCount() noexcept;

// What is wrong with an ordered map's tree (key order, red-black rules, parent
// links, count), or empty when nothing is. linkPosition is that of the members'
// link block; keyOf reads a member's key.
std::string rbTreeMapFault(RbTreeMapGeneric const& map, unsigned int linkPosition,
                           std::uint32_t (*keyOf)(PtrInterface const*));

// Sets the sequence key that the queue gives its next member, so that tests
// can reach the wrap from 2^32 - 1 to 0.
void linkQueueNextKeyIs(LinkQueueGeneric& queue, std::uint32_t key) noexcept;

// Process-wide switch of hash-map growth (on by default): off, maps keep
// their bucket count whatever they hold.
void hashMapGrowthIs(bool enabled) noexcept;

// Relinks the map's members into count buckets (a power of two), as growth
// would; false when count is not one or the array cannot be had.
bool hashMapBucketCountIs(HashMapGeneric& map, HashMapVTableGeneric* table, int linkPosition, std::uint32_t count);

// Readiness of the introspection reactor (ready at start). introspectionReadyAfter(n)
// makes the next n calls of IntrospectionReactor::global() find it not
// ready and the one after them ready; 0 makes it ready at once.
void introspectionReadyIs(bool ready) noexcept;
void introspectionReadyAfter(unsigned globalCalls) noexcept;

// The introspection record (off at start): while on, every call a model
// description makes to the introspection reactor, to a type or attribute
// descriptor, to defNoninstantiatingAttr and forcePointerAccessH, and every
// change of a type's flags, adds one line, in call order:
//
//   global
//   handleNameSpace Hardware
//   handleType Hardware::PcieSwitch::BridgePort base Kiv::Entity
//   sizeIs Hardware::PcieSwitch::BridgePort 48
//   typeFlags Hardware::PcieSwitch::BridgePort 0x00000000 0x08000000
//   constructorArgNameQEnq Hardware::PcieSwitch::BridgePort name
//   cloneForType Kiv::Entity.name Hardware::PcieSwitch::BridgePort
//   attributeQEnq Hardware::PcieSwitch::BridgePort Hardware::PcieSwitch::BridgePort.name
//   handleAttr Hardware::PcieSwitch::BridgePort.name id 0x1
//   defNoninstantiatingAttr Hardware::PcieSwitch::BridgePort.id value U8 key null
//       flags 0x00220109 0x40000400 introspection 0x2 id 0x102        (one line)
//   attrIs Hardware::PcieSwitch::BridgeConfig upstreamPort element Hardware::PcieSwitch::BridgePort
//       keyAttr null other null flags 0x09a20143 0x11000400 id 0x103  (one line)
//   keyTypeIs Hardware::PcieSwitch::BridgeConfig.upstreamPort U8
//   handleScopeExit
//
// Types appear by qualified name, attributes as <owner>.<name>, a missing
// one as null; ids and flags in hex, sizes in decimal. Lookups by name
// (attr) are not recorded: their results show in the calls they feed.
// Neither is the registry (typeNodeIs), which start-up and neighbouring
// libraries fill outside any description; nor do the runtime's own
// descriptors, made on first use, add anything.
void introspectionRecordingIs(bool on) noexcept;
std::vector<std::string> introspectionRecord();
void introspectionRecordClear() noexcept;

}  // namespace Kiv::Testing

namespace Kiv {
class GenericIf;
}  // namespace Kiv

namespace Kiv::Testing {

// The generic interface's deferral (off at start): while on,
// GenericIf::kivOnAttribute defers every change. It stores the change's id
// as the reactor's pending id when none is pending, -1 when another id is
// (-2 stays), counts the change in the pending count it is given (stopping
// at 255) and answers true; while off it answers false and changes nothing.
void genericDeferralIs(bool defer) noexcept;

// Runs reactor.handleNotification(nullptr) as the framework's dispatcher
// would, with the deferral off meanwhile (restored afterwards, also when the
// handler throws).
void genericDispatch(GenericIf& reactor);

// The generic record (off at start): while on, these calls on any generic
// value add one line each, in call order, ids in hex:
//
//   kivOnAttribute 0x105           actsm
//   redispatch                     handleNotification 0x10c   (the pending id)
//   onNotificationException 0x105  onZeroReferences
//   onAttribute 0x105              onAttribute 0x105 'b1' const   (key text, const flag)
//   attributeId 'x'                attributeOp 0x105 op 128
//   attributeIteratorConst 0x105   attributeIteratorKeyConst 0x105 'b1'
//   iterObj 0x105, iterInc, iterKey, iterClone, nonNull, iterDel   (each with the id)
void genericRecordingIs(bool on) noexcept;
std::vector<std::string> genericRecord();
void genericRecordClear() noexcept;

// While on (off at start), the client callbacks onAttribute(id) and
// onAttribute(id, key) throw Kiv::RangeException "generic client failure"
// after they are recorded.
void genericClientThrowsIs(bool on) noexcept;

// A new argument list (Kiv::GenericIf::List_) of these values, in order.
Ptr<GenericIf> genericListOf(std::vector<Ptr<GenericIf>> const& values);

}  // namespace Kiv::Testing
