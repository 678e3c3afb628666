#include "Kiv/Connection.h"

#include <algorithm>
#include <cstring>

#include "runtime/StringState.h"

namespace Kiv {

namespace {

void bigEndianWrite(unsigned char* to, std::uint32_t v) noexcept {
    to[0] = static_cast<unsigned char>(v >> 24);
    to[1] = static_cast<unsigned char>(v >> 16);
    to[2] = static_cast<unsigned char>(v >> 8);
    to[3] = static_cast<unsigned char>(v);
}

std::uint32_t bigEndianRead(unsigned char const* from) noexcept {
    return std::uint32_t{from[0]} << 24 | std::uint32_t{from[1]} << 16 | std::uint32_t{from[2]} << 8 | from[3];
}

}  // namespace

// Connection

Connection::~Connection() {
    if (out_) out_->connection_ = nullptr;
    if (in_) in_->connection_ = nullptr;
}

void Connection::outIs(Ptr<Out> const& out) {
    if (out == out_) return;
    if (out_) out_->connection_ = nullptr;
    out_ = out;
    if (out_) out_->connection_ = this;
}

void Connection::inIs(Ptr<In> const& in) {
    if (in == in_) return;
    if (in_) in_->connection_ = nullptr;
    in_ = in;
    if (in_) in_->connection_ = this;
}

Ptr<Entity> Connection::EntityIds::entity(EntityId const&) const { return Ptr<Entity>(); }

EntityId Connection::EntityIds::entityId(Entity const*) const { return EntityId(); }

Connection::EntityIds::~EntityIds() = default;

// Connection::In

Connection::In::In(std::uint32_t capacity, std::uint32_t startOffset)
    : ring_(new unsigned char[capacity < 2 ? 2 : capacity]()), end_(capacity < 2 ? 2 : capacity) {
    if (startOffset >= end_) startOffset = 0;
    readPosition_ = readLimit_ = writePosition_ = frameStart_ = frameEnd_ = start_ + startOffset;
}

// The feeder holds this input counted, so it is gone or let it go first.
Connection::In::~In() = default;

void Connection::In::startOffsetIs(std::uint32_t offset) {
    if (bytesQueued() != 0 || inFrame_) throwRangeException("ring start offset set while bytes are queued");
    if (offset >= capacity()) throwRangeException("ring start offset past the ring's end");
    if (feeder_ && feeder_->stagedInPeer_) feeder_->stageMoveOut();
    readPosition_ = readLimit_ = writePosition_ = frameStart_ = frameEnd_ = start_ + offset;
}

void Connection::In::readPositionIs(Position p) {
    if (!inFrame_ || p < start_ || p >= end_ || distance(frameStart_, p) > distance(frameStart_, readLimit_)) {
        throwRangeException("read position outside the message");
    }
    readPosition_ = p;
}

void Connection::In::readLimitIs(Position p) {
    if (!inFrame_ || p < start_ || p >= end_ ||
        distance(readPosition_, p) > distance(readPosition_, frameEnd_)) {
        throwRangeException("read limit outside the message");
    }
    readLimit_ = p;
}

void Connection::In::savedReadLimitIs(Position p) noexcept {
    if (inFrame_ && p >= start_ && p < end_ && distance(readPosition_, p) <= distance(readPosition_, frameEnd_)) {
        readLimit_ = p;
    }
}

void Connection::In::throwPastReadLimit(std::uint32_t n, char const* what) const {
    throwRangeException(format("reading %s: %u bytes past the end of the message (%u left)", what, n,
                               bytesAvailable()));
}

std::uint32_t Connection::In::nextBytes(std::uint32_t n) {
    requireAvailable(n, "bytes");
    readPosition_ = advanced(readPosition_, n);
    return n;
}

void Connection::In::nextBytes(unsigned char* to, std::uint32_t n) {
    requireAvailable(n, "bytes");
    bytesPeek(readPosition_, to, n);
    readPosition_ = advanced(readPosition_, n);
}

// Most copies do not wrap: one copy then, the second only for a wrap.
void Connection::In::bytesPeek(Position p, unsigned char* to, std::uint32_t n) const noexcept {
    if (n == 0) return;
    std::uint32_t const first = std::min(n, end_ - p);
    std::memcpy(to, &ring_[p - start_], first);
    if (n > first) std::memcpy(to + first, &ring_[0], n - first);
}

void Connection::In::bytesOverwrite(Position p, unsigned char const* from, std::uint32_t n) noexcept {
    if (n == 0) return;
    std::uint32_t const first = std::min(n, end_ - p);
    std::memcpy(&ring_[p - start_], from, first);
    if (n > first) std::memcpy(&ring_[0], from + first, n - first);
}

std::vector<unsigned char> Connection::In::queuedBytes() const {
    std::vector<unsigned char> bytes(bytesQueued());
    bytesPeek(readPosition_, bytes.data(), bytesQueued());
    return bytes;
}

void Connection::In::bytesEnq(unsigned char const* bytes, std::uint32_t n) {
    if (n > bytesFree()) throwRangeException(format("%u bytes received with room for %u", n, bytesFree()));
    bytesReceived(bytes, n);
}

// A frame the feeder staged here goes to its own stage first: only the
// feeder's frames may lie past the bytes received.
void Connection::In::feederIs(Out* out) noexcept {
    if (feeder_ && feeder_ != out && feeder_->stagedInPeer_) feeder_->stageMoveOut();
    Out* const former = feeder_;
    feeder_ = out;
    if (former && former != out) former->placingPeerUpdate();
    if (out) out->placingPeerUpdate();
}

void Connection::In::bytesReceived(unsigned char const* bytes, std::uint32_t n) noexcept {
    if (n == 0) return;
    if (feeder_ && feeder_->stagedInPeer_) [[unlikely]] feeder_->stageMoveOut();
    bytesOverwrite(writePosition_, bytes, n);
    writePosition_ = advanced(writePosition_, n);
}

void Connection::In::frameDone() noexcept {
    if (!inFrame_) return;
    readPosition_ = readLimit_ = frameStart_ = frameEnd_;
    inFrame_ = false;
    // Nothing waiting is the common case: the feeder sent its frames at once.
    if (feeder_ && feeder_->framesPending_ > 0) feeder_->deliver();
}

// Connection::Out

Connection::Out::~Out() {
    if (peerInput_ && peerInput_->feeder() == this) peerInput_->feederIs(nullptr);
}

Name Connection::Out::peerName() const { return connection_ ? connection_->peerName() : Name(); }

std::uint32_t Connection::Out::maxPieceSize() const {
    // A piece message: frame envelope, header, piece envelope, the piece;
    // maxMessageSize() bounds the frame's body, header and payload.
    std::uint32_t const overhead = 22 + pieceEnvelope;
    std::uint32_t const max = maxMessageSize();
    return max > overhead ? max - overhead : 1;
}

void Connection::Out::pieceSizeIs(std::uint32_t bytes) {
    if (bytes == 0 || bytes > maxPieceSize()) {
        throwRangeException(format("piece size %u outside 1 to %u", bytes, maxPieceSize()));
    }
    pieceSize_ = bytes;
}

void Connection::Out::peerInputIs(Ptr<In> const& in) {
    if (stagedInPeer_) stageMoveOut();
    if (peerInput_ && peerInput_->feeder() == this) peerInput_->feederIs(nullptr);
    peerInput_ = in;
    if (peerInput_) peerInput_->feederIs(this);
    placingPeerUpdate();
    freeSpaceOfPeerUpdate();
}

// Called by frameStage with nothing staged: nothing to keep.
void Connection::Out::stageRoomIs(std::size_t bytes) {
    if (bytes <= stageCapacity_) return;
    if (bytes > PTRDIFF_MAX) throwRangeException("largest message size too large to stage");
    stage_.reset(new unsigned char[bytes]);
    stageCapacity_ = bytes;
}

// The stage has room for the largest frame from the first frame staged on.
void Connection::Out::stageMoveOut() noexcept {
    unsigned char* const to = stage_.get();
    std::memcpy(to, stageBase_, static_cast<std::size_t>(stageEnd_ - stageBase_));
    stageEnd_ = to + (stageEnd_ - stageBase_);
    stageLimit_ = to + (stageLimit_ - stageBase_);
    stageBase_ = to;
    stagedInPeer_ = false;
}

void Connection::Out::stagedAppendRefused() {
    if (!staged_) throwRangeException("attribute-log write without a message");
    frameDrop();
    throwRangeException(format("attribute-log message longer than %u bytes", maxMessageSize()));
}

void Connection::Out::throwOutsidePayload() {
    throwRangeException("attribute-log write outside a message's payload");
}

void Connection::Out::stagedWrite(unsigned char const* bytes, std::uint32_t n) {
    unsigned char* const to = stagedAppend(n);
    if (n) std::memcpy(to, bytes, n);
}

void Connection::Out::stagedOverwrite(std::uint32_t offset, unsigned char const* bytes, std::uint32_t n) noexcept {
    std::memcpy(&stageBase_[frameEnvelope + offset], bytes, n);
}

// A frame the peer's ring can never hold would wait for room for good and
// hold back every frame behind it: refused when it is committed.
void Connection::Out::requireDeliverable(std::uint64_t frameSize) const {
    if (peerInput_ && frameSize > peerInput_->capacity() - 1) {
        throwRangeException(format("attribute-log frame of %llu bytes cannot fit the peer's input of %u",
                                   static_cast<unsigned long long>(frameSize), peerInput_->capacity() - 1));
    }
}

void Connection::Out::frameCommitOther() {
    if (!staged_) throwRangeException("attribute-log commit without a message");
    // Kept wide until checked: the largest body and its envelope pass 32 bits.
    std::size_t const size = static_cast<std::size_t>(stageEnd_ - stageBase_);
    bigEndianWrite(stageBase_ + 1, static_cast<std::uint32_t>(size - frameEnvelope));
    if (In* const peer = peerTakingNow(size)) {
        ++framesCommitted_;
        peer->bytesReceived(stageBase_, static_cast<std::uint32_t>(size));
        frameDrop();
        return;
    }
    if (peerInput_ && size > peerInput_->capacity() - 1) {
        frameDrop();
        requireDeliverable(size);
    }
    ++framesCommitted_;
    pending_.insert(pending_.end(), stageBase_, stageEnd_);
    bytesPending_ += size;
    ++framesPending_;
    placingPeerUpdate();
    frameDrop();
    deliver();
}

void Connection::Out::frameEnq(std::uint8_t kind, unsigned char const* body, std::uint32_t n) {
    if (n > maxMessageSize()) throwRangeException(format("attribute-log frame longer than %u bytes", maxMessageSize()));
    // It goes before a frame staged in the peer's ring, which waits on the stage.
    if (stagedInPeer_) stageMoveOut();
    unsigned char envelope[frameEnvelope];
    envelope[0] = kind;
    bigEndianWrite(envelope + 1, n);
    // Nothing waits and the peer has room (a marker, nearly always): the
    // frame goes straight to it, as the commit's own does.
    if (In* const peer = peerTakingNow(std::uint64_t{frameEnvelope} + n)) {
        ++framesCommitted_;
        // Before the ring's end, as nearly always: written in place at once,
        // unless another output feeds the ring and may have a frame staged
        // there (the peer's bytesReceived moves that out first).
        if (peer->feeder_ == this && peer->hasRoomAhead(frameEnvelope + n)) {
            unsigned char* const to = &peer->ring_[peer->writePosition_ - peer->start_];
            std::memcpy(to, envelope, frameEnvelope);
            if (n) std::memcpy(to + frameEnvelope, body, n);
            peer->writePosition_ = peer->advanced(peer->writePosition_, frameEnvelope + n);
            return;
        }
        peer->bytesReceived(envelope, frameEnvelope);
        peer->bytesReceived(body, n);
        return;
    }
    requireDeliverable(std::uint64_t{frameEnvelope} + n);
    // Whole or not at all: an envelope left without its body would be read
    // with the next frame's bytes.
    std::size_t const before = pending_.size();
    pending_.insert(pending_.end(), envelope, envelope + frameEnvelope);
    try {
        pending_.insert(pending_.end(), body, body + n);
    } catch (...) {
        pending_.resize(before);
        throw;
    }
    bytesPending_ += frameEnvelope + n;
    ++framesPending_;
    placingPeerUpdate();
    ++framesCommitted_;
    deliver();
}

void Connection::Out::deliver() {
    if (!peerInput_) return;
    while (framesPending_ > 0) {
        std::uint32_t const size = frameEnvelope + bigEndianRead(&pending_[pendingStart_ + 1]);
        if (size > peerInput_->bytesFree()) break;
        peerInput_->bytesReceived(&pending_[pendingStart_], size);
        pendingStart_ += size;
        bytesPending_ -= size;
        --framesPending_;
    }
    if (pendingStart_ == pending_.size()) {
        pending_.clear();
        pendingStart_ = 0;
    }
    placingPeerUpdate();
}

// Long-string pieces: u32 offset, u32 total length, u32 piece length, bytes.

Ptr<Connection::Out> const& operator<<(Ptr<Connection::Out> const& out, String8::IteratorConst& it) {
    std::uint32_t const total = it.length();
    std::uint32_t const offset =
        it.position() <= 0 ? 0 : std::min(static_cast<std::uint32_t>(it.position()), total);
    std::uint32_t const size = std::min(out->pieceSize() ? out->pieceSize() : out->maxPieceSize(), total - offset);
    unsigned char envelope[12];
    bigEndianWrite(envelope, offset);
    bigEndianWrite(envelope + 4, total);
    bigEndianWrite(envelope + 8, size);
    out->bytesWrite(envelope, sizeof envelope);
    out->bytesWrite(total ? it.data()->bytes + offset : nullptr, size);
    it.positionIs(static_cast<std::int32_t>(offset + size));
    return out;
}

Ptr<Connection::In> const& operator>>(Ptr<Connection::In> const& in, String8::Iterator& it) {
    Connection::In::Position const before = in->readPosition();
    unsigned char envelope[12];
    in->nextBytes(envelope, sizeof envelope);
    std::uint32_t const offset = bigEndianRead(envelope);
    std::uint32_t const total = bigEndianRead(envelope + 4);
    std::uint32_t const size = bigEndianRead(envelope + 8);
    // What the value holds so far: nothing at position 0 (a new value), else
    // the bytes before the position.
    std::uint32_t const held = it.position() > 0 ? std::min(static_cast<std::uint32_t>(it.position()), it.length()) : 0;
    char const* refusal = nullptr;
    if (offset > total || size > total - offset) {
        refusal = "long-string piece past the value's length";
    } else if (offset != 0 && offset != held) {
        refusal = "long-string piece out of order";
    } else if (size == 0 && offset != total) {
        refusal = "empty long-string piece before the value's end";
    } else if (size > in->bytesAvailable()) {
        refusal = "long-string piece past the end of the message";
    }
    if (refusal) {
        in->readPositionIs(before);
        throwRangeException(refusal);
    }
    // The value grows in a buffer of its own, to at most twice what has
    // arrived and never past the total: a run of many pieces copies each byte
    // a bounded number of times, and a total alone allocates nothing.
    std::uint32_t const filled = offset + size;
    bool const complete = filled == total;
    StringData* d = offset ? it.data() : nullptr;  // offset 0 starts afresh
    if (!filled) {
        it = String8::Iterator();
        return in;
    }
    // Grown in place only while the iterator holds the data alone and the
    // data is still a buffer from newData: a string the string operations
    // made (a short wire text among them) may have its hash kept, so it is
    // copied instead.
    if (!d || d->count != 1 || !stringDataWritable(d) || d->length < filled) {
        auto const grown = static_cast<std::uint32_t>(
            std::max<std::uint64_t>(filled, std::min<std::uint64_t>(total, 2 * std::uint64_t{filled})));
        StringData* const bigger = String8::newData(grown);
        String8 const value = String8::adopting(bigger);
        if (offset) std::memcpy(bigger->bytes, d->bytes, offset);
        std::memset(bigger->bytes + filled, 0, grown - filled);  // no stale bytes in a partial value
        it = String8::Iterator(value, static_cast<std::int32_t>(offset));
        d = bigger;
    }
    in->nextBytes(d->bytes + offset, size);
    if (complete) {
        d->length = total;
        d->bytes[total] = 0;
    }
    it.positionIs(complete ? 0 : static_cast<std::int32_t>(filled));
    return in;
}

}  // namespace Kiv
