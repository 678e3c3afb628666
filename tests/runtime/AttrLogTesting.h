// Names and small helpers shared by the attribute-log runtime tests.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/Loopback.h"

namespace AttrLogTesting {

using Kiv::EntityId;
using Kiv::Ptr;
using Kiv::String8;
using Kiv::NboAttrLog::In;
using Kiv::NboAttrLog::LoopbackPair;
using Kiv::NboAttrLog::MsgHeader;
using Kiv::NboAttrLog::Out;
using Bytes = std::vector<unsigned char>;
using Token = Kiv::Connection::Out::TransactToken;

// The frame envelope and the header before a message's payload.
constexpr std::uint32_t frameOverhead = 5 + Kiv::NboAttrLog::msgHeaderSize;

inline MsgHeader variableHeader(Kiv::AttributeId attr = 0x102) { return MsgHeader{EntityId(5, 0), attr, 1, 0, 0, 0}; }

// An input of the given ring that has received the bytes.
inline Ptr<In> receiving(Bytes const& bytes, std::uint32_t capacity, std::uint32_t start = 0) {
    auto in = Kiv::newPtr<In>(capacity, start);
    in->bytesEnq(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return in;
}

}  // namespace AttrLogTesting
