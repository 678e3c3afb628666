/*
 * Holds the policy that answers the attribute-log state machines' yes/no questions, and the record
 * of their calls. The base policy forwards some questions to defaultAnswer and settles the rest
 * with constants; a test's override replaces either. Installing a policy and switching recording
 * both write a detail variable and then recompute quietDefaults from the two.
 */
#include "runtime/AttrLogTesting.h"

#include "runtime/AttrLogDefaults.h"

#include <utility>

#include "Kiv/KivType.h"
#include "Kiv/NboAttrLogOut.h"
#include "Kiv/StreamAdapter.h"

namespace Kiv::Testing {

namespace {

std::vector<std::string>& record() {
    static auto* lines = new std::vector<std::string>();  // lives until the process ends
    return *lines;
}

}  // namespace

AttrLogPolicy::~AttrLogPolicy() = default;

bool AttrLogPolicy::convertedToWritable(StreamAdapter const&, bool) { return defaultAnswer::convertedToWritable(); }
bool AttrLogPolicy::handlingFlowInFor(StreamAdapter const&, AttributeId) { return defaultAnswer::handlingFlowInFor(); }
bool AttrLogPolicy::restartsRecord(NboAttrLog::Out const&, NboAttrLog::MsgHeader const&) {
    return defaultAnswer::restartsRecord();
}
// Unlike restartsRecord, this has no defaultAnswer counterpart: the constant is the whole default.
bool AttrLogPolicy::restartsRecordAtLookup(NboAttrLog::Out const&, Entity const&) { return false; }
bool AttrLogPolicy::prepareImmediateTransmission(StreamAdapter const&, AttributeId, bool lacksRoom) {
    return defaultAnswer::prepareImmediateTransmission(lacksRoom);
}
bool AttrLogPolicy::readOnlyRemoteOk(StreamAdapter const&, AttributeId) { return false; }
bool AttrLogPolicy::continueFlowOut(StreamAdapter const& sa) { return defaultAnswer::continueFlowOut(sa); }

[[gnu::noinline]] bool defaultAnswer::hasSufficientBufferAsked(NboAttrLog::Out const& out) noexcept {
    return out.hasSufficientBuffer();
}
bool AttrLogPolicy::doThrowReadOnlyRaises(StreamAdapter const&, KivAttr const*) { return true; }
bool AttrLogPolicy::checkEphemeralEntityDeletion(NboAttrLog::Demuxer const&, Entity*, EntityId const&, bool) {
    return false;
}
unsigned AttrLogPolicy::syncModeAtConstruction() { return 0; }

namespace detail {
// Constant-initialised, so that the policy asked several times a message
// costs one load: no guard of a local static, no test for an installed one.
constinit AttrLogPolicy defaultPolicy;
constinit AttrLogPolicy* policyInForce = &defaultPolicy;
constinit bool callRecording = false;
// Starts true to match the two initial values above: default policy in force, recording off.
constinit bool quietDefaults = true;

namespace {
// Must run after every change to policyInForce or callRecording, or the flag goes stale.
void quietDefaultsUpdate() noexcept { quietDefaults = policyInForce == &defaultPolicy && !callRecording; }
}  // namespace
}  // namespace detail

void attrLogPolicyIs(AttrLogPolicy* policy) noexcept {
    // Null puts the default policy back, so policyInForce can be dereferenced unchecked. The
    // pointer is not owned: a policy must outlive its installation.
    detail::policyInForce = policy ? policy : &detail::defaultPolicy;
    detail::quietDefaultsUpdate();
}

void attrLogCallRecordingIs(bool on) noexcept {
    detail::callRecording = on;
    detail::quietDefaultsUpdate();
}
// Returns a copy, which later calls leave unchanged.
std::vector<std::string> attrLogCallRecord() { return record(); }
void attrLogCallRecordClear() noexcept { record().clear(); }
void attrLogCallRecordAdd(std::string line) {
    // Lines arriving while recording is off are dropped; those already held stay until cleared.
    if (detail::callRecording) record().push_back(std::move(line));
}

}  // namespace Kiv::Testing
