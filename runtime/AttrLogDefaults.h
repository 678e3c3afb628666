// The answers the attribute-log policy gives while no test has installed
// one (runtime/AttrLogTesting.h). The default policy's virtuals return them,
// and the state machines' calls, asked several times per member of a whole
// send, take them inline instead of calling the policy. Internal to the
// runtime.
#pragma once

#include "Kiv/NboAttrLogOut.h"
#include "Kiv/StreamAdapter.h"
#include "runtime/AttrLogTesting.h"

namespace Kiv::Testing {

namespace detail {
extern AttrLogPolicy defaultPolicy;
}  // namespace detail

// No test's policy is in force.
inline bool defaultsInForce() noexcept { return detail::policyInForce == &detail::defaultPolicy; }

namespace defaultAnswer {

inline bool convertedToWritable() noexcept { return false; }
inline bool handlingFlowInFor() noexcept { return false; }
inline bool prepareImmediateTransmission(bool lacksRoom) noexcept { return !lacksRoom; }
inline bool restartsRecord() noexcept { return false; }
inline bool continueFlowOut(StreamAdapter const& sa) noexcept {
    NboAttrLog::Out const* const out = sa.nboAttrLogOut();
    return !out || out->hasSufficientBuffer();
}

}  // namespace defaultAnswer

}  // namespace Kiv::Testing
