// Connections and their byte streams: Kiv::Connection with its output
// Kiv::Connection::Out and its input Kiv::Connection::In, the read-limit
// anchor Kiv::ConnectionInSizeAnchor and the long-string piece operators.
//
// A connection joins this process to one peer. It holds at most one output
// and at most one input (either may be missing), the peer's name and a slot
// for the table that maps entity ids on the connection to entities (filled by
// whoever hands ids out):
//
//   auto c = Kiv::newPtr<Kiv::Connection>("peer1");
//   c->outIs(out);                 // out->connection() is c
//   c->inIs(in);                   // in->connection() is c
//
// The output stages one frame at a time and commits it whole: nothing of a
// frame reaches the peer before it is committed, and a frame begun again is
// dropped unsent. Committed frames wait, whole, in the output's queue until
// the peer's input has room for them; none is dropped or cut. A frame that
// could never fit the peer's input is refused, and dropped, at its commit.
//
// The input is a ring buffer of capacity bytes between start() and end().
// Every position and limit lies in [start, end): a position that reaches the
// end is the start. A read is bounded by the read limit, which never lies
// outside the frame being read; outside a frame nothing can be read. A read
// that would pass the limit throws the range exception and moves nothing.
//
// Long strings travel in pieces. The piece writer writes the piece that
// follows an IteratorConst's position and moves it past the piece; the piece
// reader adds one piece to an Iterator and leaves its position at 0 when the
// value is complete (the whole value is then String8(it)):
//
//   Kiv::String8::IteratorConst run(value);
//   do { /* new message */ out << run; /* commit */ } while (!run.eot());
//
//   Kiv::String8::Iterator parked;                  // position 0, empty
//   { Kiv::ConnectionInSizeAnchor a(in, payloadLength); in >> parked; }
//   if (parked.position() == 0) apply(Kiv::String8(parked));
//
// Nothing here is thread-safe; a connection is used from one thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Kiv/Entity.h"
#include "Kiv/EntityId.h"
#include "Kiv/Exception.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"

namespace Kiv {

namespace NboAttrLog {
class Out;
}

class Connection : public PtrInterface {
public:
    class In;
    class Out;
    class EntityIds;

    explicit Connection(Name peerName) noexcept : peerName_(std::move(peerName)) {}

    Name const& peerName() const noexcept { return peerName_; }

    // The output and the input, either null when the connection has none.
    Ptr<Out> out() const noexcept { return out_; }
    Ptr<In> in() const noexcept { return in_; }
    // Binds the stream to this connection; the one it replaces is let go.
    void outIs(Ptr<Out> const& out);
    void inIs(Ptr<In> const& in);

    // The table of entity ids on this connection; null until one is given.
    Ptr<EntityIds> entityIds() const noexcept { return entityIds_; }
    void entityIdsIs(Ptr<EntityIds> const& ids) { entityIds_ = ids; }

protected:
    ~Connection() override;

private:
    Name peerName_;
    Ptr<Out> out_;
    Ptr<In> in_;
    Ptr<EntityIds> entityIds_;
};

// Entity ids on one connection, as the entity-reference read and the writers
// of references ask for them. The base knows no entity and no id.
class Connection::EntityIds : public PtrInterface {
public:
    // The entity known on the connection under id; null when none is.
    virtual Ptr<Entity> entity(EntityId const& id) const;
    // The id of entity on the connection; the null id when it has none.
    virtual EntityId entityId(Entity const* entity) const;

protected:
    EntityIds() noexcept = default;
    ~EntityIds() override;
};

class Connection::In : public PtrInterface {
public:
    using Position = std::uint32_t;

    // A ring of capacity bytes (2 when less); reading and receiving start at
    // startOffset, which lets a test place any frame across the ring's end.
    explicit In(std::uint32_t capacity, std::uint32_t startOffset = 0);

    Connection* connection() const noexcept { return connection_; }

    Position start() const noexcept { return start_; }
    Position end() const noexcept { return end_; }
    std::uint32_t capacity() const noexcept { return end_ - start_; }

    Position readPosition() const noexcept { return readPosition_; }
    Position readLimit() const noexcept { return readLimit_; }
    // Bytes between the read position and the read limit.
    std::uint32_t bytesAvailable() const noexcept { return distance(readPosition_, readLimit_); }

    // Moves the read position back or forth within the current frame, up to
    // the read limit: a peek saves the position and restores it. Anything
    // else throws the range exception.
    void readPositionIs(Position p);
    // Sets the read limit between the read position and the frame's end;
    // anything else throws the range exception.
    void readLimitIs(Position p);
    // Puts back a limit saved earlier, when it still lies between the read
    // position and the frame's end; never throws (anchors restore with it).
    void savedReadLimitIs(Position p) noexcept;

    // Skips n bytes; returns n.
    std::uint32_t nextBytes(std::uint32_t n);
    // Copies the next n bytes into to and moves past them.
    void nextBytes(unsigned char* to, std::uint32_t n);

    // The position n bytes after p, wrapped into [start, end); n < capacity.
    Position advanced(Position p, std::uint32_t n) const noexcept {
        std::uint64_t const q = std::uint64_t{p} + n;
        return static_cast<Position>(q >= end_ ? q - end_ + start_ : q);
    }
    // Bytes from p forward to q in ring order.
    std::uint32_t distance(Position p, Position q) const noexcept {
        return q >= p ? q - p : q + capacity() - p;
    }

    // Receiving side. Received bytes not yet read; free room, which keeps one
    // byte of the ring unused so that a full ring and an empty one differ.
    std::uint32_t bytesQueued() const noexcept { return distance(readPosition_, writePosition_); }
    // Room for more bytes. Inside a frame its bytes already read stay taken:
    // peeks, section walks and the in-place id overwrite go back to them.
    std::uint32_t bytesFree() const noexcept {
        // From the receive position on to the first byte still taken (the
        // frame's start, which outside a frame is the read position), less
        // the byte kept unused.
        Position const taken = frameStart_;
        return (taken > writePosition_ ? taken - writePosition_ : taken - writePosition_ + capacity()) - 1;
    }
    // A copy of the received bytes not yet read, from the read position.
    std::vector<unsigned char> queuedBytes() const;
    // Appends n received bytes; more than bytesFree() throws the range
    // exception and appends nothing.
    void bytesEnq(unsigned char const* bytes, std::uint32_t n);
    // The output that feeds this input: told when a frame has been read, so
    // that it can send what waits for room.
    Out* feeder() const noexcept { return feeder_; }
    // Moves an empty ring's read and receive position to start + offset;
    // throws the range exception while bytes are queued or offset is past
    // the ring.
    void startOffsetIs(std::uint32_t offset);
    void feederIs(Out* out) noexcept;

protected:
    ~In() override;

    // The largest frame body an input takes, as an output writes it.
    virtual std::uint32_t maxMessageSize() const { return 32768; }

    // The readable part of the frame being read is [frameStart, frameEnd):
    // reads and peeks stay in it. Outside a frame both are the read position.
    Position frameStart() const noexcept { return frameStart_; }
    Position frameEnd() const noexcept { return frameEnd_; }
    bool inFrame() const noexcept { return inFrame_; }
    // Enters a frame: reads start at frameStart and run to frameEnd.
    void frameIs(Position frameStart, Position frameEnd) noexcept {
        readPosition_ = frameStart;
        readLimit_ = frameEnd;
        frameStart_ = frameStart;
        frameEnd_ = frameEnd;
        inFrame_ = true;
    }
    // Sets the read position and limit inside the frame, unchecked.
    void readWindowIs(Position from, Position limit) noexcept {
        readPosition_ = from;
        readLimit_ = limit;
    }
    // Leaves the frame: the read position goes to its end; a feeder with
    // frames waiting is told, so that it sends them.
    void frameDone() noexcept;
    // Byte at p of the received data, read or not.
    unsigned char byteAt(Position p) const noexcept { return ring_[p - start_]; }
    // The received data from p up to the ring's end, in place.
    unsigned char const* bytesAt(Position p) const noexcept { return &ring_[p - start_]; }
    // Copies n received bytes from p without moving anything.
    void bytesPeek(Position p, unsigned char* to, std::uint32_t n) const noexcept;
    // The n received bytes from p, read in place when they lie before the
    // ring's end, as nearly all do; else copied into copy (n bytes).
    unsigned char const* bytesFrom(Position p, unsigned char* copy, std::uint32_t n) const noexcept {
        if (end_ - p >= n) return bytesAt(p);
        bytesPeek(p, copy, n);
        return copy;
    }
    void bytesOverwrite(Position p, unsigned char const* from, std::uint32_t n) noexcept;
    // Throws the range exception unless n bytes lie before the read limit.
    // Inline: every typed read asks it, and the answer is nearly always yes.
    void requireAvailable(std::uint32_t n, char const* what) const {
        if (n > bytesAvailable()) throwPastReadLimit(n, what);
    }

private:
    friend class Connection;
    friend class Out;

    [[noreturn]] void throwPastReadLimit(std::uint32_t n, char const* what) const;
    // Room in bytesFree() for a frame of n bytes written in place from the
    // receive position: before the bytes not yet read, or before the ring's
    // end with a byte to spare there, so that the receive position it moves
    // to lies before the end too.
    bool hasRoomAhead(std::size_t n) const noexcept {
        Position const taken = frameStart_;  // as in bytesFree()
        return (taken > writePosition_ ? taken : end_) - writePosition_ > n;
    }
    // bytesEnq for n bytes already known to fit bytesFree().
    void bytesReceived(unsigned char const* bytes, std::uint32_t n) noexcept;

    std::unique_ptr<unsigned char[]> ring_;
    Position start_ = 0;
    Position end_;
    Position readPosition_;
    Position readLimit_;
    Position writePosition_;
    Position frameStart_;
    Position frameEnd_;
    bool inFrame_ = false;
    Connection* connection_ = nullptr;
    Out* feeder_ = nullptr;
};

class Connection::Out : public PtrInterface {
public:
    enum TransactToken : std::uint8_t { messageBegin = 1, messageEnd = 3 };

    Out() noexcept = default;

    Connection* connection() const noexcept { return connection_; }
    // The connection's peer name; empty without a connection.
    Name peerName() const;

    // The largest frame body, header and payload, in bytes.
    virtual std::uint32_t maxMessageSize() const { return 32768; }

    // Ready flag and free space. Free space is what the peer's input can take
    // beyond the frames already waiting, or the value set by freeSpaceIs
    // while one is set; 0 while the output is not ready.
    bool isReady() const noexcept { return ready_; }
    void readyIs(bool ready) noexcept {
        ready_ = ready;
        freeSpaceOfPeerUpdate();
    }
    // Inline: every writer asks it before its message.
    std::uint32_t freeSpace() const noexcept {
        if (freeSpaceOfPeer_) [[likely]] {
            std::uint32_t const room = peerInput_.ptr()->bytesFree();
            return room > bytesPending() ? room - bytesPending() : 0;
        }
        return ready_ && freeSpaceSet_ ? freeSpace_ : 0;
    }
    void freeSpaceIs(std::uint32_t bytes) noexcept {
        freeSpaceSet_ = true;
        freeSpace_ = bytes;
        freeSpaceOfPeerUpdate();
    }
    void freeSpaceUnset() noexcept {
        freeSpaceSet_ = false;
        freeSpaceOfPeerUpdate();
    }

    // The largest piece of a long string in one message. It keeps a frame
    // with a header and one piece within maxMessageSize(); pieceSizeIs takes
    // 1 to maxPieceSize().
    std::uint32_t pieceSize() const noexcept { return pieceSize_; }
    void pieceSizeIs(std::uint32_t bytes);
    std::uint32_t maxPieceSize() const;

    // The payload of the staged message is open for writes.
    bool isPayloadOpen() const noexcept { return payloadOpen_; }
    // Appends n bytes to the open payload. Without one, or when the frame
    // would pass maxMessageSize(), throws the range exception; past the size
    // the staged frame is dropped.
    void bytesWrite(unsigned char const* bytes, std::uint32_t n) {
        unsigned char* const to = bytesAppend(n);
        if (n) std::memcpy(to, bytes, n);
    }
    // The same for n bytes that the caller writes in place, at once, at the
    // address returned: a number goes straight into the frame.
    unsigned char* bytesAppend(std::uint32_t n) {
        if (!payloadOpen_) [[unlikely]] throwOutsidePayload();
        // An open payload is a staged frame's: only the room is asked.
        if (n > static_cast<std::size_t>(stageLimit_ - stageEnd_)) [[unlikely]] stagedAppendRefused();
        unsigned char* const to = stageEnd_;
        stageEnd_ += n;
        return to;
    }

    // Sending side: the input the committed frames go to.
    Ptr<In> peerInput() const noexcept { return peerInput_; }
    void peerInputIs(Ptr<In> const& in);
    // Committed frames still waiting for room in the peer's input.
    std::uint32_t bytesPending() const noexcept { return static_cast<std::uint32_t>(bytesPending_); }
    std::uint32_t framesPending() const noexcept { return framesPending_; }
    // Frames committed since the output was made.
    std::uint32_t framesCommitted() const noexcept { return framesCommitted_; }
    // Moves waiting frames, whole and in order, into the peer's input while
    // they fit.
    void deliver();

protected:
    ~Out() override;

    // Staging: a frame of kind begins; its body is written with bytesWrite
    // once the payload is open; frameCommit queues it whole. A new
    // frameStage drops the frame staged before. Inline, with the commit's
    // common case: every message passes through both.
    //
    // When nothing waits and the peer's ring has room for the largest frame
    // before its end, the frame is staged in the ring itself, past the bytes
    // received: the peer reads none of it before the commit moves its
    // receive position, and the commit copies nothing. Anything else that
    // writes into that ring first moves the staged frame to the stage
    // (stageMoveOut), which always has room for it.
    void frameStage(std::uint8_t kind) {
        frameDrop();
        // Room for the largest frame, reserved once: the frame's writes then
        // only move its end. The stage is made anew only with nothing staged.
        std::uint32_t const maxSize = maxMessageSize();
        if (!stageHolds(maxSize)) [[unlikely]] stageRoomIs(stageBytesFor(maxSize));
        frameStageHeld(kind, maxSize);
    }
    bool isStaged() const noexcept { return staged_; }
    // Only a staged frame's payload opens.
    void payloadOpenIs(bool open) noexcept { payloadOpen_ = open && staged_; }
    // Appends body bytes whether or not the payload is open.
    void stagedWrite(unsigned char const* bytes, std::uint32_t n);
    // The same for n bytes that the caller writes in place, at once, at the
    // address returned: a header goes straight into the frame. The stage
    // holds the largest frame from its first one on, so an append within
    // the frame's limit only moves the end.
    unsigned char* stagedAppend(std::uint32_t n) {
        if (!staged_ || n > static_cast<std::size_t>(stageLimit_ - stageEnd_)) [[unlikely]] stagedAppendRefused();
        unsigned char* const to = stageEnd_;
        stageEnd_ += n;
        return to;
    }
    std::uint32_t stagedBodySize() const noexcept {
        return static_cast<std::uint32_t>(stageEnd_ - stageBase_ - frameEnvelope);
    }
    // Overwrites body bytes already staged at offset.
    void stagedOverwrite(std::uint32_t offset, unsigned char const* bytes, std::uint32_t n) noexcept;
    // A frame staged in the peer's ring is there already: its length
    // written, the peer's receive position moves past it. One on the stage
    // goes straight to the peer when nothing waits and the peer has room (a
    // frame within bytesFree() fits the peer's ring); else it waits, or is
    // refused when the ring could never hold it.
    void frameCommit() {
        if (stagedInPeer_) [[likely]] {
            unsigned char* const b = stageBase_;
            std::uint32_t const size = static_cast<std::uint32_t>(stageEnd_ - b);
            std::uint32_t const body = size - frameEnvelope;
            b[1] = static_cast<unsigned char>(body >> 24);
            b[2] = static_cast<unsigned char>(body >> 16);
            b[3] = static_cast<unsigned char>(body >> 8);
            b[4] = static_cast<unsigned char>(body);
            // Still nothing waits: a frame queued meanwhile moved this one out first.
            ++framesCommitted_;
            peerInput_.ptr()->writePosition_ += size;  // before the ring's end (hasRoomAhead)
            frameDrop();
            return;
        }
        frameCommitOther();
    }
    // The dropped frame's place (which may lie in the peer's ring) is
    // written again only through a new frameStage: every append asks for a
    // staged frame or an open payload first.
    void frameDrop() noexcept {
        staged_ = false;
        stagedInPeer_ = false;
        payloadOpen_ = false;
    }
    // Throws the range exception when a frame of frameSize bytes could never
    // fit the peer's input.
    void requireDeliverable(std::uint64_t frameSize) const;
    // Queues a frame of kind with the given body at once, beside any staged one.
    void frameEnq(std::uint8_t kind, unsigned char const* body, std::uint32_t n);

    static constexpr std::uint32_t frameEnvelope = 5;  // kind byte, u32 length
    static constexpr std::uint32_t pieceEnvelope = 12;  // offset, total, piece length

private:
    friend class Connection;
    friend class In;
    // The attribute-log output stages its messages with the size it read
    // first and commits their common case without a call.
    friend class NboAttrLog::Out;

    // The stage's size for frames of maxSize bytes and their envelope: where
    // the sum passes a 32-bit size_t, one that no stage holds and
    // stageRoomIs refuses, not a wrapped small one.
    static std::size_t stageBytesFor(std::uint32_t maxSize) noexcept {
        std::uint64_t const n = std::uint64_t{frameEnvelope} + maxSize;
        return n <= SIZE_MAX ? static_cast<std::size_t>(n) : SIZE_MAX;
    }
    // The stage holds a frame of maxSize bytes and its envelope.
    bool stageHolds(std::uint32_t maxSize) const noexcept { return stageBytesFor(maxSize) <= stageCapacity_; }
    // frameStage with maxMessageSize() read, and the stage holding it.
    void frameStageHeld(std::uint8_t kind, std::uint32_t maxSize) noexcept {
        std::size_t const limit = stageBytesFor(maxSize);  // held: stageHolds(maxSize)
        In* const peer = placingPeer_;
        bool const inPeer = peer && peer->hasRoomAhead(limit);
        unsigned char* const b = inPeer ? &peer->ring_[peer->writePosition_ - peer->start_] : stage_.get();
        // The byte first: stored after them, it could change the members
        // below for all the compiler knows, which the frame's first writes
        // then read again.
        b[0] = kind;
        stageBase_ = b;
        stageEnd_ = b + frameEnvelope;  // the length, written at the commit
        stageLimit_ = b + limit;
        staged_ = true;
        stagedInPeer_ = inPeer;
        payloadOpen_ = false;
    }

    void freeSpaceOfPeerUpdate() noexcept { freeSpaceOfPeer_ = ready_ && !freeSpaceSet_ && peerInput_; }
    // placingPeer_ anew, after the peer, its feeder or the waiting frames
    // changed.
    void placingPeerUpdate() noexcept {
        In* const peer = peerInput_.ptr();
        placingPeer_ = framesPending_ == 0 && peer && peer->feeder_ == this ? peer : nullptr;
    }

    // The staged frame, envelope first: room for the largest frame, made at
    // the first stage (again only if the largest grows) and kept.
    void stageRoomIs(std::size_t bytes);
    [[noreturn]] static void throwOutsidePayload();
    // The commit of a frame on the stage: straight to the peer when nothing
    // waits and it has room, else queued, or refused (also when nothing is
    // staged).
    void frameCommitOther();
    // The peer, when nothing waits and it has room for a frame of n bytes:
    // the frame may then go straight to it.
    In* peerTakingNow(std::uint64_t n) const noexcept {
        In* const peer = peerInput_.ptr();
        return framesPending_ == 0 && peer && n <= peer->bytesFree() ? peer : nullptr;
    }
    [[noreturn]] void stagedAppendRefused();
    // A frame staged in the peer's ring goes to the stage, before anything
    // else is written there or the peer changes.
    void stageMoveOut() noexcept;
    std::unique_ptr<unsigned char[]> stage_;
    // Where the staged frame lies (the stage, or the peer's ring), the end
    // of its bytes so far, and the end of the largest frame: the envelope
    // and maxMessageSize(), read when it was staged. Meaningful only while
    // a frame is staged.
    unsigned char* stageBase_ = nullptr;
    unsigned char* stageEnd_ = nullptr;
    unsigned char* stageLimit_ = nullptr;
    std::size_t stageCapacity_ = 0;
    // The waiting frames from pendingStart_ on, bytesPending_ bytes: one
    // word for every writer's freeSpace().
    std::vector<unsigned char> pending_;
    std::size_t pendingStart_ = 0;
    std::size_t bytesPending_ = 0;
    std::uint32_t framesPending_ = 0;
    std::uint32_t framesCommitted_ = 0;
    std::uint32_t freeSpace_ = 0;
    std::uint32_t pieceSize_ = 0;  // 0: maxPieceSize()
    bool freeSpaceSet_ = false;
    bool ready_ = true;
    // Ready, no free space set and a peer's input: freeSpace() asks that
    // input.
    bool freeSpaceOfPeer_ = false;
    bool staged_ = false;
    bool stagedInPeer_ = false;
    bool payloadOpen_ = false;
    Connection* connection_ = nullptr;
    Ptr<In> peerInput_;
    // The peer's input while frames may be staged in its ring: this output
    // feeds it and nothing waits; else null.
    In* placingPeer_ = nullptr;
};

// Confines reads of an input to the next size bytes for the life of the
// anchor, then puts the former read limit back, also when the scope is left
// by an exception. size past the current limit throws the range exception.
class ConnectionInSizeAnchor {
public:
    ConnectionInSizeAnchor(Ptr<Connection::In> const& in, unsigned int size) : in_(in), savedLimit_(in->readLimit()) {
        if (size > in->bytesAvailable()) throwRangeException("read limit past the end of the message");
        // The new limit wraps to the ring's start when it reaches the end.
        std::uint64_t limit = std::uint64_t{in->readPosition()} + size;
        if (limit >= in->end()) limit = limit - in->end() + in->start();
        in->readLimitIs(static_cast<Connection::In::Position>(limit));
    }
    ~ConnectionInSizeAnchor() { in_->savedReadLimitIs(savedLimit_); }

    ConnectionInSizeAnchor(ConnectionInSizeAnchor const&) = delete;
    ConnectionInSizeAnchor& operator=(ConnectionInSizeAnchor const&) = delete;

private:
    Ptr<Connection::In> in_;
    Connection::In::Position savedLimit_;
};

// Writes the piece of the iterated string that follows its position, at most
// the output's pieceSize() bytes, and moves the position past it. A position
// at 0 starts the value; an empty value is one empty piece.
Ptr<Connection::Out> const& operator<<(Ptr<Connection::Out> const& out, String8::IteratorConst& it);

// Reads one piece into it. A piece at offset 0 starts the value afresh; any
// other continues it and must start where the last one ended. When the piece
// completes the value, it holds the whole value at position 0; otherwise the
// bytes so far, at the position after them. Only a buffer from newData that
// the iterator holds alone is grown in place; any other string is copied.
// A malformed piece throws the range exception, leaving it and the input as
// they were.
Ptr<Connection::In> const& operator>>(Ptr<Connection::In> const& in, String8::Iterator& it);

}  // namespace Kiv
