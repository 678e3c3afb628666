// Attribute-log inputs: Kiv::ByteConnection::In, an input over the ring of
// Kiv::Connection::In with typed reads in network byte order, and
// Kiv::NboAttrLog::In, which reads it frame by frame and adds the reads of
// entity ids, entity references and type ids.
//
// A reader takes one frame at a time. frameBegin() decodes the frame at the
// read position, a message (its header) or a transaction marker, and bounds
// every read to the frame; frameEnd() moves past the frame, whatever its
// reader consumed:
//
//   while (auto kind = in->frameBegin()) {
//       if (kind == Kiv::NboAttrLog::In::messageFrame) {
//           auto const& h = in->header();
//           bool v = in->nextbool();          // the payload's typed reads
//       }
//       in->frameEnd();
//   }
//
// Each typed read takes the next value and moves past it. A read past the
// read limit, a string longer than what is left, a bool byte other than 0 or
// 1 throws the range exception and moves nothing. A malformed frame is
// refused by frameBegin the same way, the read position left at the frame;
// frameSkip() then passes over it when its length can be trusted.
//
// A payload in sections (u8 section number, u32 length, bytes) is read one
// section at a time: payloadSectionIs(n) bounds the reads to section n,
// wherever the reader of an earlier section stopped.
//
// Entity ids travel as two 32-bit words (Kiv/EntityId.h); an entity
// reference is a u64 in network byte order, 0 for none, that nextEntity()
// resolves through the connection's entity-id table (null when the
// connection has no table or the table knows no entity of that id).
//
// Inputs are counted objects. The in-memory input of typed values,
// Kiv::NboAttrLog::ValueIn (runtime/ValueIn.h), overrides the typed reads
// and serves tests of entity creation.
#pragma once

#include <array>
#include <cstdint>

#include "Kiv/AttributeId.h"
#include "Kiv/Connection.h"
#include "Kiv/Entity.h"
#include "Kiv/EntityId.h"
#include "Kiv/Exception.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"

namespace Kiv {

// Selects the stream-reading constructor of a value type.
struct StreamBogon {};

// A type named by its qualified name, as the attribute log carries it.
class TypeId {
public:
    TypeId() noexcept = default;
    explicit TypeId(String8 name) noexcept : name_(std::move(name)) {}
    String8 const& name() const noexcept { return name_; }
    bool operator==(TypeId const& o) const noexcept { return name_ == o.name_; }

private:
    String8 name_;
};

namespace ByteConnection {

class In : public Connection::In {
public:
    explicit In(std::uint32_t capacity, std::uint32_t startOffset = 0) : Connection::In(capacity, startOffset) {}

    virtual std::uint8_t nextU8();
    virtual std::uint16_t nextU16();
    virtual std::uint32_t nextU32();
    virtual int nextint();
    virtual std::uint64_t nextU64();
    virtual bool nextbool();
    // u32 length, then the bytes.
    virtual String8 nextString();

protected:
    ~In() override;

    // Reads n (at most 8) bytes as a big-endian number.
    std::uint64_t numberRead(unsigned n, char const* what);

private:
    // The short texts read, shared with the next that equals one: a stream
    // repeats its device paths and driver names record after record, and
    // the names of one parent's children under every other parent. A set
    // open-addressed by the texts' hash, emptied when half full, so that a
    // stream of texts that never recur holds only the last few hundred.
    static constexpr std::uint32_t recentLength = 32;
    static constexpr unsigned recentSlotsLog2 = 9;
    static constexpr std::uint32_t recentSlots = 1u << recentSlotsLog2;
    std::array<String8, recentSlots> recent_;
    std::array<std::uint32_t, recentSlots> recentHash_{};  // each text's hash
    std::uint32_t recentCount_ = 0;
};

}  // namespace ByteConnection

namespace NboAttrLog {

// Wire values of the frame kinds.
enum class FrameKind : std::uint8_t { message = 0, marker = 1 };

// The header of an attribute-log message, fields in wire order.
struct MsgHeader {
    EntityId entityId;
    AttributeId attrId = 0;
    std::uint8_t variableLength = 0;
    std::uint32_t fixedLength = 0;
    std::uint32_t recordKind = 0;
    std::uint8_t tailByte = 0;

    bool operator==(MsgHeader const&) const noexcept = default;
};

// A transaction marker: type 0 begin, 1 abort, 2 end.
struct TransactionMarker {
    EntityId entityId;
    AttributeId attrId = 0;
    std::uint8_t type = 0;
    std::uint32_t argument = 0;

    bool operator==(TransactionMarker const&) const noexcept = default;
};

// Sizes on the wire.
constexpr std::uint32_t msgHeaderSize = 22;
constexpr std::uint32_t markerSize = 17;
constexpr std::uint32_t sectionEnvelope = 5;  // u8 number, u32 length

class In : public ByteConnection::In {
public:
    enum Frame { noFrame = 0, messageFrame, markerFrame };

    explicit In(std::uint32_t capacity, std::uint32_t startOffset = 0) : ByteConnection::In(capacity, startOffset) {}

    // Decodes the frame at the read position and bounds reads to its payload
    // (a marker has none). noFrame when no whole frame has arrived, or while
    // a frame is being read. A malformed frame throws the range exception.
    Frame frameBegin();
    // Moves past the frame being read; nothing outside a frame.
    void frameEnd() noexcept;
    // Passes over the frame being read, or else the frame at the read
    // position without decoding its body; false when that frame has not all
    // arrived. A length never valid throws the range exception: the stream
    // cannot be read further.
    bool frameSkip();
    bool isInFrame() const noexcept { return inFrame(); }
    // The current frame's header or marker.
    MsgHeader const& header() const noexcept { return header_; }
    TransactionMarker const& marker() const noexcept { return marker_; }
    // The current message's payload: its first position and its size.
    Position payloadStart() const noexcept { return payloadStart_; }
    std::uint32_t payloadSize() const noexcept { return payloadSize_; }

    // Bounds reads to section n of the current message's payload; a missing
    // section or a malformed section list throws the range exception.
    void payloadSectionIs(std::uint8_t n);

    EntityId nextEntityId();
    virtual Ptr<Entity> nextEntity();
    // The reference, refused with Kiv::AttrLogEntityException "Entity is the
    // wrong type" when it names an entity that is not a T.
    template <class T>
    Ptr<T> nextEntity() {
        Ptr<Entity> e = nextEntity();
        if (!e) return Ptr<T>();
        T* t = exactOrDynamicCast<T>(e.ptr());
        if (!t) throw AttrLogEntityException("Entity is the wrong type", Exception::IdBitArray());
        return Ptr<T>(t);
    }
    TypeId nextTypeId();

    // Overwrites the entity id at p with id, in its wire form; the eight
    // bytes must lie in the current frame's payload.
    void entityIdAtIs(Position p, EntityId const& id);

    // The peer uses the same entity ids as this side of the connection.
    bool unifiedEntityIds() const noexcept { return unifiedEntityIds_; }
    void unifiedEntityIdsIs(bool unified) noexcept { unifiedEntityIds_ = unified; }

protected:
    ~In() override;

private:
    // The kind byte and body length of the frame at the read position; false
    // when the frame has not all arrived. Throws for a length never valid.
    bool frameEnvelopeRead(std::uint8_t& kind, std::uint32_t& length) const;
    // The same from the envelope's five bytes, already copied out.
    bool frameEnvelopeDecode(unsigned char const* envelope, std::uint8_t& kind, std::uint32_t& length) const;

    MsgHeader header_;
    TransactionMarker marker_;
    Position payloadStart_ = 0;
    std::uint32_t payloadSize_ = 0;
    bool unifiedEntityIds_ = false;
};

}  // namespace NboAttrLog

}  // namespace Kiv
