// The answers the attribute-log policy gives while no test has installed
// one (runtime/AttrLogTesting.h). The default policy's virtuals return them,
// and the state machines' calls, asked several times per member of a whole
// send, take them inline instead of calling the policy. Internal to the
// runtime.
#pragma once

#include <typeinfo>

#include "Kiv/NboAttrLogOut.h"
#include "Kiv/StreamAdapter.h"
#include "runtime/AttrLogTesting.h"

namespace Kiv::NboAttrLog {
// The plain output (that class itself, not one made from it) has its
// class's largest size, known without a call; any other is asked.
inline bool isPlainOutput(Out const& out) noexcept { return &typeid(out) == &typeid(Out); }
}  // namespace Kiv::NboAttrLog

namespace Kiv::Testing {

namespace detail {
extern AttrLogPolicy defaultPolicy;
// No test's policy in force and no call record kept (attrLogPolicyIs and
// attrLogCallRecordingIs keep it): an answer then needs neither the policy
// nor a line, and the runtime's own read of it is one load, not a look-up
// through the symbol table.
[[gnu::visibility("hidden")]] extern bool quietDefaults;
}  // namespace detail

// No test's policy is in force.
inline bool defaultsInForce() noexcept { return detail::policyInForce == &detail::defaultPolicy; }
// Nor is anything recording.
inline bool quietDefaults() noexcept { return detail::quietDefaults; }

namespace defaultAnswer {

inline bool convertedToWritable() noexcept { return false; }
inline bool handlingFlowInFor() noexcept { return false; }
inline bool prepareImmediateTransmission(bool lacksRoom) noexcept { return !lacksRoom; }
inline bool restartsRecord() noexcept { return false; }
// hasSufficientBuffer, out of line: its call of maxMessageSize() needs a
// frame the plain output's answer does without.
[[gnu::visibility("hidden")]] bool hasSufficientBufferAsked(NboAttrLog::Out const& out) noexcept;
inline bool continueFlowOut(StreamAdapter const& sa) noexcept {
    NboAttrLog::Out const* const out = sa.nboAttrLogOut();
    if (!out) return true;
    if (NboAttrLog::isPlainOutput(*out)) [[likely]] {
        return out->freeSpace() >= out->NboAttrLog::Out::maxMessageSize();
    }
    return hasSufficientBufferAsked(*out);
}

}  // namespace defaultAnswer

}  // namespace Kiv::Testing
