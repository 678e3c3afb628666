#include "Kiv/NboAttrLogOut.h"

#include <bit>
#include <cstring>

#include "Kiv/Exception.h"
#include "runtime/AttrLogDefaults.h"
#include "runtime/AttrLogTesting.h"

namespace Kiv::NboAttrLog {

namespace {

// Network byte order: the most significant byte first. Four and eight bytes
// go as one swapped store on a little-endian host: a header holds three such
// numbers.
template <unsigned N>
void bigEndianWrite(unsigned char* to, std::uint64_t v) noexcept {
    constexpr bool swapped = std::endian::native == std::endian::little;
    if constexpr (swapped && N == 4) {
        std::uint32_t const b = __builtin_bswap32(static_cast<std::uint32_t>(v));
        std::memcpy(to, &b, 4);
    } else if constexpr (swapped && N == 8) {
        std::uint64_t const b = __builtin_bswap64(v);
        std::memcpy(to, &b, 8);
    } else {
        for (unsigned i = 0; i < N; ++i) to[i] = static_cast<unsigned char>(v >> (8 * (N - 1 - i)));
    }
}

constexpr std::uint32_t variableLengthAt = 12;  // in the header

void headerWrite(unsigned char* b, MsgHeader const& h) noexcept {
    h.entityId.bytesWrite(b);
    bigEndianWrite<4>(b + 8, static_cast<std::uint32_t>(h.attrId));
    b[variableLengthAt] = h.variableLength;
    bigEndianWrite<4>(b + 13, h.fixedLength);
    bigEndianWrite<4>(b + 17, h.recordKind);
    b[21] = h.tailByte;
}

std::uint32_t bigEndianRead(unsigned char const* b) noexcept {
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

MsgHeader headerRead(unsigned char const* b) noexcept {
    MsgHeader h;
    h.entityId = EntityId::bytesRead(b);
    h.attrId = static_cast<AttributeId>(bigEndianRead(b + 8));
    h.variableLength = b[variableLengthAt];
    h.fixedLength = bigEndianRead(b + 13);
    h.recordKind = bigEndianRead(b + 17);
    h.tailByte = b[21];
    return h;
}

// At most 16 bytes, as a name nearly always is, without a call: two moves
// that overlap in the middle.
inline void shortCopy(unsigned char* to, unsigned char const* from, std::uint32_t n) noexcept {
    auto const pair = [&]<class W>(W) {
        W first, last;
        std::memcpy(&first, from, sizeof(W));
        std::memcpy(&last, from + n - sizeof(W), sizeof(W));
        std::memcpy(to, &first, sizeof(W));
        std::memcpy(to + n - sizeof(W), &last, sizeof(W));
    };
    if (n >= 8) {
        pair(std::uint64_t{});
    } else if (n >= 4) {
        pair(std::uint32_t{});
    } else if (n) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// A string longer than that, apart: a length too large to add 4 to asks for
// more than any frame holds, and is refused.
[[gnu::noinline]] Ptr<Out> const& longStringWrite(Ptr<Out> const& out, unsigned char const* from, std::uint32_t n) {
    unsigned char* const to = out->bytesAppend(n <= 0xFFFFFFFFu - 4 ? 4 + n : 0xFFFFFFFFu);
    bigEndianWrite<4>(to, n);
    std::memcpy(to + 4, from, n);
    return out;
}

template <unsigned N>
Ptr<Out> const& numberWrite(Ptr<Out> const& out, std::uint64_t v) {
    bigEndianWrite<N>(out->bytesAppend(N), v);
    return out;
}

}  // namespace

Out::~Out() = default;

// A message's header staged, maxMessageSize() read and the stage holding
// it. Inline in nextHeaderIs: every message passes through it.
[[gnu::always_inline]] inline void Out::headerStage(MsgHeader const& header, std::uint32_t maxSize) {
    frameStageHeld(static_cast<std::uint8_t>(FrameKind::message), maxSize);
    unsigned char* const to = stagedAppend(msgHeaderSize);
    sectionLengthAt_ = 0;
    headerWrite(to, header);
}

// The plain output's header, once the stage holds its class's largest size,
// calls nothing and keeps nothing on the way. Any other output is asked.
void Out::nextHeaderIs(MsgHeader const& header) {
    if (isPlainOutput(*this)) [[likely]] {
        std::uint32_t const maxSize = Out::maxMessageSize();
        if (stageHolds(maxSize)) [[likely]] return headerStage(header, maxSize);
    }
    headerStageAsking(header);
}

[[gnu::noinline]] void Out::headerStageAsking(MsgHeader const& header) {
    std::uint32_t maxSize;
    try {
        maxSize = maxMessageSize();
    } catch (...) {
        frameDrop();  // a new header ends the message staged before it, also when it fails
        throw;
    }
    if (!stageHolds(maxSize)) [[unlikely]] return headerStageGrowing(header, maxSize);
    headerStage(header, maxSize);
}

[[gnu::noinline]] void Out::headerStageGrowing(MsgHeader const& header, std::uint32_t maxSize) {
    frameDrop();
    stageRoomIs(stageBytesFor(maxSize));
    headerStage(header, maxSize);
}

MsgHeader Out::stagedHeader() const noexcept { return headerRead(stageBase_ + frameEnvelope); }

void Out::sectionClose() noexcept {
    if (!sectionLengthAt_) return;
    unsigned char b[4];
    bigEndianWrite<4>(b, stagedBodySize() - sectionLengthAt_ - 4);
    stagedOverwrite(sectionLengthAt_, b, 4);
    sectionLengthAt_ = 0;
}

// The refusals, out of line: every message passes both tokens, and the
// common path then needs no frame.
namespace {

[[noreturn, gnu::cold, gnu::noinline]] void throwUnknownToken(unsigned token) {
    throwRangeException(format("unknown transact token %u", token));
}

[[noreturn, gnu::cold, gnu::noinline]] void throwPayloadLength(std::uint32_t payload, std::uint32_t fixed) {
    throwRangeException(format("payload of %u bytes where the header gives %u", payload, fixed));
}

[[noreturn, gnu::cold, gnu::noinline]] void throwRestart() {
    throw AttrLogRecordException(String8("the output restarts the record"), Exception::IdBitArray());
}

}  // namespace

// The common cases first, each a few compares: token 3 of an open payload
// staged in the peer's ring, with no section open and a length nothing
// checks, while no test policy is in force (read as the runtime's one
// hidden flag, which also asks that nothing records); token 1 after a header.
// Everything else goes the checked way.
inline bool Out::tokenTakenAtOnce(TransactToken token) noexcept {
    if (token == messageEnd) {
        if (stagedInPeer_ && isPayloadOpen() && !sectionLengthAt_ && stageBase_[frameEnvelope + variableLengthAt] &&
            Testing::quietDefaults()) [[likely]] {
            frameCommit();  // its way in the peer's ring, which calls nothing
            return true;
        }
    } else if (token == messageBegin && isStaged() && !isPayloadOpen()) [[likely]] {
        payloadOpenIs(true);
        return true;
    }
    return false;
}

void Out::transactTokenIs(TransactToken token) {
    if (!tokenTakenAtOnce(token)) transactTokenChecked(token);
}

[[gnu::noinline]] void Out::transactTokenChecked(TransactToken token) {
    if (token == messageBegin) {
        if (!isStaged() || isPayloadOpen()) throwRangeException("token 1 without a new message header");
        payloadOpenIs(true);
        return;
    }
    if (token != messageEnd) throwUnknownToken(token);
    if (!isPayloadOpen()) {
        // A header that token 3 finds without its payload goes unsent:
        // token 1 may not open it after this.
        frameDrop();
        throwRangeException("token 3 without an open message payload");
    }
    sectionClose();
    std::uint32_t const payload = stagedBodySize() - msgHeaderSize;
    MsgHeader const header = stagedHeader();
    if (header.variableLength == 0 && payload != header.fixedLength) {
        frameDrop();
        throwPayloadLength(payload, header.fixedLength);
    }
    if (!Testing::defaultsInForce()) {
        bool restarts;
        try {
            restarts = Testing::attrLogPolicy().restartsRecord(*this, header);
        } catch (...) {
            frameDrop();  // a token 3 that fails commits nothing, then or later
            throw;
        }
        if (restarts) {
            frameDrop();
            throwRestart();
        }
    }
    frameCommit();
}

void Out::currentPayloadSectionIs(PayloadSection n) {
    if (!isPayloadOpen()) throwRangeException("payload section outside a message's payload");
    if (!sectionLengthAt_ && stagedBodySize() > msgHeaderSize) {
        // Bytes before the first section would be read as a section envelope.
        throwRangeException("payload section after unsectioned payload bytes");
    }
    sectionClose();
    unsigned char b[sectionEnvelope] = {static_cast<unsigned char>(n), 0, 0, 0, 0};
    stagedWrite(b, sectionEnvelope);
    sectionLengthAt_ = stagedBodySize() - 4;
}

void Out::transactionMarkerIs(TransactionMarker const& marker) {
    if (marker.type > 2) throwRangeException(format("transaction marker type %u is none of begin, abort, end", marker.type));
    unsigned char b[markerSize];
    marker.entityId.bytesWrite(b);
    bigEndianWrite<4>(b + 8, static_cast<std::uint32_t>(marker.attrId));
    b[12] = marker.type;
    bigEndianWrite<4>(b + 13, marker.argument);
    frameEnq(static_cast<std::uint8_t>(FrameKind::marker), b, markerSize);
}

void Out::syncModeMessageIs(EntityId const& id, std::uint32_t mode) {
    MsgHeader h;
    h.entityId = id;
    h.attrId = syncModeAttr;
    h.fixedLength = 4;
    unsigned char b[msgHeaderSize + 4];
    headerWrite(b, h);
    bigEndianWrite<4>(b + msgHeaderSize, mode);
    frameEnq(static_cast<std::uint8_t>(FrameKind::message), b, sizeof b);
}

namespace {

// Called last: the token writer keeps nothing for after it.
[[gnu::noinline]] Ptr<Out> const& tokenChecked(Ptr<Out> const& out, Connection::Out::TransactToken token) {
    out->transactTokenIs(token);
    return out;
}

}  // namespace

Ptr<Out> const& operator<<(Ptr<Out> const& out, Connection::Out::TransactToken token) {
    if (out->tokenTakenAtOnce(token)) [[likely]] return out;
    return tokenChecked(out, token);
}

Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned char v) { return numberWrite<1>(out, v); }

Ptr<Out> const& operator<<(Ptr<Out> const& out, bool v) { return numberWrite<1>(out, v ? 1 : 0); }

Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned short v) { return numberWrite<2>(out, v); }

Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned int v) { return numberWrite<4>(out, v); }

Ptr<Out> const& operator<<(Ptr<Out> const& out, int v) { return numberWrite<4>(out, static_cast<std::uint32_t>(v)); }

Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned long long const& v) { return numberWrite<8>(out, v); }

Ptr<Out> const& operator<<(Ptr<Out> const& out, String8 const& v) {
    StringData const* const d = v.data();  // null for the empty string
    std::uint32_t const n = d ? d->length : 0;
    if (n > 16) [[unlikely]] return longStringWrite(out, d->bytes, n);
    // One append for the length and the bytes.
    unsigned char* const to = out->bytesAppend(4 + n);
    bigEndianWrite<4>(to, n);
    shortCopy(to + 4, n ? d->bytes : nullptr, n);
    return out;
}

Ptr<Out> const& operator<<(Ptr<Out> const& out, TypeId const& v) { return out << v.name(); }

Ptr<Out> const& operator<<(Ptr<Out> const& out, EntityId const& v) {
    v.bytesWrite(out->bytesAppend(EntityId::wireSize));
    return out;
}

Ptr<Out> const& operator<<(Ptr<Out> const& out, String8::IteratorConst& it) {
    Kiv::operator<<(Ptr<Connection::Out>(out), it);
    return out;
}

}  // namespace Kiv::NboAttrLog
