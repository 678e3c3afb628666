// Test hooks of the attribute-log runtime. Not part of the interface the
// library uses: only tests, benchmarks and the demo include this.
//
// The policy answers the state machines' yes/no questions; a test derives
// from it, overrides what it scripts and installs it for its length:
//
//   struct NoRoom : Kiv::Testing::AttrLogPolicy {
//       bool continueFlowOut(Kiv::StreamAdapter const&) override { return false; }
//   } policy;
//   Kiv::Testing::AttrLogPolicyScope scope(policy);
//
// The call record (off at start) has one line per runtime call of a state
// machine, in call order, with the answer where there is one:
//
//   handlingFlowInFor 0x106 -> false
//   prepareImmediateTransmission 0x106 lacksRoom -> false
//   convertedToWritable false -> true
//   readOnlyRemoteOk 0x106 -> false
//   continueFlowOut -> true
//   doThrowReadOnly enabled -> raises
//   checkEphemeralEntityDeletion 0x4 member -> false
//   handleAttrTransaction 0x103 0 0
//   sendTransactionMarker 0x103 1 0
//   syncModeIs 2
//   doEntityIdIs 0x6
//   doFixChildFlags 0x4
//   doThis
//   kivOnInit
//   kivInstantiateSerialize
//   doBaseKivNboAttrLogSaMsg 0x200 len 3
//   doRemountSelf null
//   onNotificationException 0x106
//   onZeroReferences
//
// Ids are hex, the output of doRemountSelf "null" or "out".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Kiv/AttributeId.h"
#include "Kiv/EntityId.h"

namespace Kiv {
class Entity;
class KivAttr;
class StreamAdapter;
namespace NboAttrLog {
class Demuxer;
class Out;
struct MsgHeader;
}
}  // namespace Kiv

namespace Kiv::Testing {

class AttrLogPolicy {
public:
    virtual ~AttrLogPolicy();
    virtual bool convertedToWritable(StreamAdapter const& sa, bool b);
    virtual bool handlingFlowInFor(StreamAdapter const& sa, AttributeId id);
    virtual bool prepareImmediateTransmission(StreamAdapter const& sa, AttributeId id, bool lacksRoom);
    virtual bool readOnlyRemoteOk(StreamAdapter const& sa, AttributeId id);
    virtual bool continueFlowOut(StreamAdapter const& sa);
    virtual bool doThrowReadOnlyRaises(StreamAdapter const& sa, KivAttr const* attr);
    virtual bool checkEphemeralEntityDeletion(NboAttrLog::Demuxer const& d, Entity* entity, EntityId const& eid,
                                              bool member);
    // The sync mode a new state machine starts in (0, none, by default; a
    // number that is no mode counts as none).
    virtual unsigned syncModeAtConstruction();
    // Whether the output wants the message it is committing begun again: true
    // drops it and raises Kiv::AttrLogRecordException at token 3 (never, by
    // default).
    virtual bool restartsRecord(NboAttrLog::Out const& out, NboAttrLog::MsgHeader const& header);
    // Whether the output wants the record begun again when it asks for the id
    // of an entity the record names, in the middle of the record's payload
    // and only where the writer restarts (an open Kiv::Expect(0x30) scope):
    // true raises Kiv::AttrLogRecordException there, the record cut short
    // after bytes of it were written (never, by default).
    virtual bool restartsRecordAtLookup(NboAttrLog::Out const& out, Entity const& named);
};

namespace detail {
// Read inline: the runtime asks them several times a message.
extern AttrLogPolicy* policyInForce;
extern bool callRecording;
}  // namespace detail

// The policy in force; the defaults of Kiv/StreamAdapter.h when none is installed.
inline AttrLogPolicy& attrLogPolicy() noexcept { return *detail::policyInForce; }
void attrLogPolicyIs(AttrLogPolicy* policy) noexcept;

class AttrLogPolicyScope {
public:
    explicit AttrLogPolicyScope(AttrLogPolicy& policy) noexcept { attrLogPolicyIs(&policy); }
    ~AttrLogPolicyScope() { attrLogPolicyIs(nullptr); }
    AttrLogPolicyScope(AttrLogPolicyScope const&) = delete;
    AttrLogPolicyScope& operator=(AttrLogPolicyScope const&) = delete;
};

void attrLogCallRecordingIs(bool on) noexcept;
inline bool attrLogCallRecording() noexcept { return detail::callRecording; }
std::vector<std::string> attrLogCallRecord();
void attrLogCallRecordClear() noexcept;
// Adds a line while recording (the runtime's own use).
void attrLogCallRecordAdd(std::string line);

// The node number of this process in unified ids (1 at start).
void unifiedIdNodeIs(std::uint16_t node) noexcept;

}  // namespace Kiv::Testing
