/*
 * Decodes the big-endian frames that an attribute-log input has received, and the values inside
 * them. frameBegin() checks the frame at the read position and opens a window on its payload; the
 * next...() readers then move the read position through that window, and frameEnd() or frameSkip()
 * finishes the frame. payloadSectionIs() narrows the window to a single section. Short strings go
 * through a small hash table, so that a repeated name shares one string.
 */
#include "Kiv/NboAttrLogIn.h"

#include <algorithm>
#include <cstring>

#include "runtime/StringState.h"

namespace Kiv {

namespace {

std::uint32_t bigEndian32(unsigned char const* b) noexcept {
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

}  // namespace

// ByteConnection::In

ByteConnection::In::~In() = default;

// Reads n bytes, at most the 8 that copy holds, most significant first: 01 02 gives 1 << 8 | 2 =
// 258. The copy serves bytes that do not lie in one piece in the ring. The limit stays; only the
// read position moves.
std::uint64_t ByteConnection::In::numberRead(unsigned n, char const* what) {
    requireAvailable(n, what);
    Position const p = readPosition();
    unsigned char copy[8];
    unsigned char const* const b = bytesFrom(p, copy, n);
    std::uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = v << 8 | b[i];
    readWindowIs(advanced(p, n), readLimit());
    return v;
}

std::uint8_t ByteConnection::In::nextU8() { return static_cast<std::uint8_t>(numberRead(1, "a u8")); }

std::uint16_t ByteConnection::In::nextU16() { return static_cast<std::uint16_t>(numberRead(2, "a u16")); }

std::uint32_t ByteConnection::In::nextU32() { return static_cast<std::uint32_t>(numberRead(4, "a u32")); }

// Goes through the unsigned 32-bit value, so FF FF FF FF reads as -1.
int ByteConnection::In::nextint() { return static_cast<int>(static_cast<std::uint32_t>(numberRead(4, "an int"))); }

std::uint64_t ByteConnection::In::nextU64() { return numberRead(8, "a u64"); }

bool ByteConnection::In::nextbool() {
    requireAvailable(1, "a bool");
    unsigned char const b = byteAt(readPosition());
    // Thrown before the window moves, so a refused byte stays unread.
    if (b > 1) throwRangeException(format("bool byte 0x%02x is neither 0 nor 1", b));
    readWindowIs(advanced(readPosition(), 1), readLimit());
    return b == 1;
}

String8 ByteConnection::In::nextString() {
    requireAvailable(4, "a string's length");
    Position const p = readPosition();
    unsigned char copy[4];
    std::uint32_t const length = bigEndian32(bytesFrom(p, copy, 4));
    // The 4 length bytes are known to be there, so the subtraction cannot wrap; adding 4 to a huge
    // length could. With 10 bytes available, a length of 6 passes and 7 is refused.
    if (length > bytesAvailable() - 4) {
        throwRangeException(format("string of %u bytes past the end of the message (%u left)", length,
                                   bytesAvailable() - 4));
    }
    Position const at = advanced(p, 4);
    readWindowIs(at, readLimit());
    // The empty string never enters the table, where an empty entry marks a free slot.
    if (length == 0) return String8();
    if (length <= recentLength) {
        // Compared where they are; the string made of them is a copy, fixed,
        // so that it may be shared.
        unsigned char textCopy[recentLength];
        char const* const text = reinterpret_cast<char const*>(bytesFrom(at, textCopy, length));
        readWindowIs(advanced(at, length), readLimit());
        // The hash the string keeps, so that a name used as a key is not
        // hashed again. Texts of one kind differ in a byte or two, which
        // moves the hash's bits little: mixed once more, its top bits pick
        // the slot.
        std::uint32_t const h = stringBytesHash(reinterpret_cast<unsigned char const*>(text), length);
        std::uint32_t constexpr mask = recentSlots - 1;
        std::uint32_t const home = (h * 0x9E3779B9u) >> (32 - recentSlotsLog2);
        std::uint32_t slot = home;
        // Linear probing ends at a match or a free slot. There is always a free one, as the table
        // is never more than half full. The full hash is compared first, so that bytes are seldom
        // compared in vain.
        for (; !recent_[slot].empty(); slot = (slot + 1) & mask) {
            String8 const& r = recent_[slot];
            if (recentHash_[slot] == h && r.length() == length && std::memcmp(r.bytes(), text, length) == 0) return r;
        }
        // A half-full table is emptied instead of grown: with 64 slots, the 33rd distinct string
        // would clear it. The slot then goes back to home, because a later lookup starts there and
        // would stop at the free slot before reaching an entry placed further on.
        if (recentCount_ == recentSlots / 2) {
            for (String8& r : recent_) r = String8();
            recentCount_ = 0;
            slot = home;
        }
        String8 s(text, length);
        stringDataHashIs(s.data(), h);
        recent_[slot] = s;
        recentHash_[slot] = h;
        ++recentCount_;
        return s;
    }
    StringData* d = String8::newData(length);
    // s takes d over before the bytes are read, so d has an owner should nextBytes() throw.
    String8 s = String8::adopting(d);
    nextBytes(d->bytes, length);
    return s;
}

// NboAttrLog::In

namespace NboAttrLog {

In::~In() = default;

bool In::frameEnvelopeRead(std::uint8_t& kind, std::uint32_t& length) const {
    if (bytesQueued() < 5) return false;
    unsigned char b[5];
    bytesPeek(readPosition(), b, 5);
    return frameEnvelopeDecode(b, kind, length);
}

bool In::frameEnvelopeDecode(unsigned char const* b, std::uint8_t& kind, std::uint32_t& length) const {
    kind = b[0];
    length = bigEndian32(b + 1);
    // Both size checks come before the test for a whole frame: a frame that can never fit is
    // refused once its envelope is in, instead of being waited for without end.
    if (length > maxMessageSize()) {
        throwRangeException(format("attribute-log frame of %u bytes is longer than %u", length, maxMessageSize()));
    }
    // Added in 64 bits so that a length near the 32-bit limit does not wrap. A capacity of 64
    // admits 63 bytes, hence a length of 58 and not 59. Past this check, the 32-bit sum below
    // cannot wrap either.
    if (std::uint64_t{length} + 5 > capacity() - 1) {
        throwRangeException(format("attribute-log frame of %u bytes does not fit the input", length));
    }
    return bytesQueued() >= length + 5;
}

In::Frame In::frameBegin() {
    // An open frame must be ended first; noFrame here does not mean that the input is empty.
    if (inFrame()) return noFrame;
    // The envelope and a message's header (or a marker) at once; a whole
    // frame that has arrived holds every byte of them that is decoded.
    std::uint32_t const queued = bytesQueued();
    if (queued < 5) return noFrame;
    // Read in place where they lie before the ring's end: bytes past the
    // queued ones are then the ring's own, and never decoded.
    unsigned char copy[5 + msgHeaderSize];
    unsigned char const* const envelope = bytesFrom(readPosition(), copy, std::min<std::uint32_t>(queued, sizeof copy));
    std::uint8_t kind;
    std::uint32_t length;
    if (!frameEnvelopeDecode(envelope, kind, length)) return noFrame;
    Position const body = advanced(readPosition(), 5);
    Position const end = advanced(body, length);
    unsigned char const* const b = envelope + 5;
    if (kind == static_cast<std::uint8_t>(FrameKind::marker)) {
        if (length != markerSize) {
            throwRangeException(format("transaction marker of %u bytes, not %u", length, markerSize));
        }
        if (b[12] > 2) throwRangeException(format("transaction marker type %u is none of begin, abort, end", b[12]));
        marker_.entityId = EntityId::bytesRead(b);
        marker_.attrId = static_cast<AttributeId>(bigEndian32(b + 8));
        marker_.type = b[12];
        marker_.argument = bigEndian32(b + 13);
        payloadStart_ = end;
        payloadSize_ = 0;
        // A marker is decoded in full here, so its window is empty and nothing is left for the
        // readers.
        frameIs(end, end);
        return markerFrame;
    }
    if (kind != static_cast<std::uint8_t>(FrameKind::message)) {
        throwRangeException(format("unknown attribute-log frame kind %u", kind));
    }
    // Also keeps the payload subtraction below from wrapping.
    if (length < msgHeaderSize) {
        throwRangeException(format("attribute-log message of %u bytes is shorter than its header", length));
    }
    // Filled apart from header_, so a message refused by the checks below leaves the last header
    // and the read window as they were.
    MsgHeader h;
    h.entityId = EntityId::bytesRead(b);
    h.attrId = static_cast<AttributeId>(bigEndian32(b + 8));
    h.variableLength = b[12];
    h.fixedLength = bigEndian32(b + 13);
    h.recordKind = bigEndian32(b + 17);
    h.tailByte = b[21];
    std::uint32_t const payload = length - msgHeaderSize;
    if (h.variableLength > 1) throwRangeException(format("variable-length flag %u is neither 0 nor 1", h.variableLength));
    // Only a fixed-length message must match fixedLength; a variable-length one takes its size
    // from the envelope alone.
    if (h.variableLength == 0 && payload != h.fixedLength) {
        throwRangeException(format("payload of %u bytes where the header gives %u", payload, h.fixedLength));
    }
    header_ = h;
    payloadStart_ = advanced(body, msgHeaderSize);
    payloadSize_ = payload;
    frameIs(payloadStart_, end);
    return messageFrame;
}

void In::frameEnd() noexcept { frameDone(); }

// Ends the open frame, or passes over the next whole one without looking at its kind or header. A
// frame that frameBegin() refuses for its contents can thus be skipped, while one refused for its
// size throws here too. False means that no whole frame waits.
bool In::frameSkip() {
    if (inFrame()) {
        frameDone();
        return true;
    }
    std::uint8_t kind;
    std::uint32_t length;
    if (!frameEnvelopeRead(kind, length)) return false;
    Position const end = advanced(readPosition(), length + 5);
    frameIs(end, end);
    frameDone();
    return true;
}

// Walks from the payload's start on each call, so sections can be read in any order, and the first
// one numbered n wins.
void In::payloadSectionIs(std::uint8_t n) {
    if (!inFrame()) throwRangeException("payload section outside a message");
    Position p = payloadStart_;
    std::uint32_t left = payloadSize_;
    // Each section is an envelope, a number byte and a 4-byte length, then its bytes. In a payload
    // of 12, a first section of 2 bytes uses 5 + 2 = 7 and leaves 5, just enough for an empty
    // second section.
    while (left > 0) {
        if (left < sectionEnvelope) throwRangeException("payload section envelope past the end of the message");
        unsigned char b[sectionEnvelope];
        bytesPeek(p, b, sectionEnvelope);
        std::uint32_t const length = bigEndian32(b + 1);
        if (length > left - sectionEnvelope) {
            throwRangeException(format("payload section %u of %u bytes past the end of the message", b[0], length));
        }
        Position const from = advanced(p, sectionEnvelope);
        if (b[0] == n) {
            // The limit becomes the section's end, so reads cannot run on into the next section.
            readWindowIs(from, advanced(from, length));
            return;
        }
        p = advanced(from, length);
        left -= sectionEnvelope + length;
    }
    throwRangeException(format("the message has no payload section %u", n));
}

EntityId In::nextEntityId() {
    requireAvailable(EntityId::wireSize, "an entity id");
    Position const p = readPosition();
    unsigned char copy[EntityId::wireSize];
    EntityId const id = EntityId::bytesRead(bytesFrom(p, copy, EntityId::wireSize));
    readWindowIs(advanced(p, EntityId::wireSize), readLimit());
    return id;
}

// The reference is consumed in every case. Zero stands for a null entity, and an input without a
// connection, or whose connection has no entityIds(), yields null as well.
Ptr<Entity> In::nextEntity() {
    std::uint64_t const reference = nextU64();
    if (reference == 0) return Ptr<Entity>();
    Connection* const c = connection();
    Ptr<Connection::EntityIds> const ids = c ? c->entityIds() : Ptr<Connection::EntityIds>();
    return ids ? ids->entity(EntityId(reference)) : Ptr<Entity>();
}

TypeId In::nextTypeId() { return TypeId(nextString()); }

void In::entityIdAtIs(Position p, EntityId const& id) {
    // The bounds are tested in order: only once p is known to lie inside the payload can the
    // remaining size be computed without wrapping, and it must then hold a whole id.
    if (!inFrame() || p < start() || p >= end() || distance(payloadStart_, p) >= payloadSize_ ||
        payloadSize_ - distance(payloadStart_, p) < EntityId::wireSize) {
        throwRangeException("entity id overwrite outside the message's payload");
    }
    unsigned char b[EntityId::wireSize];
    id.bytesWrite(b);
    bytesOverwrite(p, b, EntityId::wireSize);
}

}  // namespace NboAttrLog

}  // namespace Kiv
