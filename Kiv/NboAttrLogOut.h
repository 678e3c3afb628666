// Kiv::NboAttrLog::Out: the attribute-log output of a connection, and its
// typed writers Kiv::NboAttrLog::operator<<.
//
// Every message is written in the same four steps; the output stages it and
// commits it whole at token 3, so the peer sees all of it or nothing:
//
//   out->nextHeaderIs(header);               // entity id, attribute id, ...
//   out << Kiv::Connection::Out::messageBegin;   // token 1
//   out << true;                             // the payload's typed writes
//   out << Kiv::Connection::Out::messageEnd;     // token 3: committed
//
// A new header drops a message staged before it and not yet committed (a
// writer that caught Kiv::AttrLogRecordException begins again), and an
// exception that leaves a message half written leaves it unsent. With
// variableLength 0 a payload that is not fixedLength bytes is refused at
// token 3.
//
// Integers go in network byte order (u16, u32, int, u64); u8 and bool are
// one byte; a String8 is a u32 length and its bytes; a TypeId its qualified
// name as a String8; an EntityId its two words (Kiv/EntityId.h).
//
// Transaction markers and the sync-mode message are frames of their own,
// queued at once beside a staged message. The payload may be divided into
// numbered sections (currentPayloadSectionIs), each written with its length.
//
// reverseLog() is the attribute-log input of the same connection, null when
// the connection has none or its input is not an attribute-log input.
#pragma once

#include <cstdint>

#include "Kiv/Connection.h"
#include "Kiv/NboAttrLogIn.h"

namespace Kiv::NboAttrLog {

class Out : public Connection::Out {
public:
    // Numbers of the payload sections of the orphan message.
    enum PayloadSection : std::uint8_t { typeSection = 1, argumentSection = 3, entityIdSection = 4 };

    // The attribute of the sync-mode message.
    static constexpr AttributeId syncModeAttr = 0x87;
    // The attribute of the orphan message (sent to EntityIds::orphanChannel).
    static constexpr AttributeId orphanAttr = 0x88;

    Out() noexcept = default;

    // Stages a new message with this header; drops one staged before.
    void nextHeaderIs(MsgHeader const& header);
    // Token 1 opens the staged message's payload, token 3 commits the
    // message; any other token, or one out of turn, throws the range
    // exception.
    void transactTokenIs(TransactToken token);
    // Begins payload section n of the open payload, ending the one before.
    void currentPayloadSectionIs(PayloadSection n);

    // Room for a message of the largest size: ready, and at least
    // maxMessageSize() bytes free.
    bool hasSufficientBuffer() const noexcept { return freeSpace() >= maxMessageSize(); }

    // Queues a transaction marker frame at once.
    void transactionMarkerIs(TransactionMarker const& marker);
    // Queues the sync-mode message of an entity: header {id, 0x87, 0, 4, 0,
    // 0} and the mode as a u32.
    void syncModeMessageIs(EntityId const& id, std::uint32_t mode);

    inline Ptr<In> reverseLog() const;

protected:
    ~Out() override;

private:
    // A staged frame with its payload not open is a header waiting for
    // token 1; token 3 reads the header from the frame.

    // Body offset of the open section's length, 0 when none is open.
    std::uint32_t sectionLengthAt_ = 0;

    friend Ptr<Out> const& operator<<(Ptr<Out> const& out, Connection::Out::TransactToken token);

    void sectionClose() noexcept;
    // The staged message's header, as written.
    MsgHeader stagedHeader() const noexcept;
    // nextHeaderIs with maxMessageSize() read, the stage holding it.
    void headerStage(MsgHeader const& header, std::uint32_t maxSize);
    // The same for a stage that is made anew first.
    void headerStageGrowing(MsgHeader const& header, std::uint32_t maxSize);
    // nextHeaderIs with maxMessageSize() asked: an output other than the
    // plain one, or a stage to grow.
    void headerStageAsking(MsgHeader const& header);
    // transactTokenIs for its common cases, calling nothing; false, with
    // nothing done, for any other.
    bool tokenTakenAtOnce(TransactToken token) noexcept;
    // transactTokenIs for every case, its refusals among them.
    void transactTokenChecked(TransactToken token);
};

inline Ptr<In> Out::reverseLog() const {
    Connection* const c = connection();
    if (!c) return Ptr<In>();
    Ptr<Connection::In> const in = c->in();
    return Ptr<In>(exactOrDynamicCast<In>(in.ptr()));  // asked for every message applied
}

// The typed writers; each writes into the open payload and returns out.
Ptr<Out> const& operator<<(Ptr<Out> const& out, Connection::Out::TransactToken token);
Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned char v);
Ptr<Out> const& operator<<(Ptr<Out> const& out, bool v);
Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned short v);
Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned int v);
Ptr<Out> const& operator<<(Ptr<Out> const& out, int v);
Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned long long const& v);
Ptr<Out> const& operator<<(Ptr<Out> const& out, String8 const& v);
Ptr<Out> const& operator<<(Ptr<Out> const& out, TypeId const& v);
Ptr<Out> const& operator<<(Ptr<Out> const& out, EntityId const& v);
// One piece of a long string (Kiv/Connection.h).
Ptr<Out> const& operator<<(Ptr<Out> const& out, String8::IteratorConst& it);

}  // namespace Kiv::NboAttrLog
