// The framework bases of every attribute-log state machine:
// Kiv::StreamAdapter, a reactor that stands between one entity and one
// attribute-log output, and Kiv::Entity::KivNboAttrLogSa, the base that the
// model's and the neighbours' state machine classes derive from.
//
// A stream adapter keeps, besides the reactor's state (Kiv/Notifiee.h):
//   - the flag word: the reactor's Kiv_BitSet, bits named in
//     Kiv/StreamAdapterFlags.h, read with flags() and changed with flagIs;
//   - its entity id on its connection (Kiv/EntityIdScheme.h), null until it
//     is bound; a unified id has its lowest bit set;
//   - the sync mode (2 opens resync transactions, Kiv::StreamAdapter::SyncMode),
//     none at construction unless the policy says otherwise;
//   - its output and message-channel entry (held counted by
//     Kiv::Entity::KivNboAttrLogSa) and its demultiplexer (not counted: the
//     demultiplexer holds the state machines bound to it).
// Its deferred-output record is the one its demultiplexer holds for it.
//
// The yes/no answers (convertedToWritable, handlingFlowInFor,
// prepareImmediateTransmission, readOnlyRemoteOk, continueFlowOut, whether
// doThrowReadOnly raises) come from the runtime's policy, which tests script
// and record (runtime/AttrLogTesting.h). Without a script:
//   convertedToWritable false; handlingFlowInFor false; readOnlyRemoteOk
//   false; doThrowReadOnly raises; continueFlowOut: the output has room for
//   the largest message (true without an output);
//   prepareImmediateTransmission(id, lacksRoom): !lacksRoom. A false answer
//   is a deferral: the state machine then has a record (made at start id
//   when it had none, so that nothing from id on is lost).
//
// Life of a state machine on a connection, in the framework's order (one
// call, runtime/AttrLogMount.h): the entity's hook kivNboAttrLogSaIs makes
// it, the demultiplexer files it under its id (doEntityIdIs), kivOnInit, the
// orphan message (doSerializeOrphan), kivInstantiateSerialize.
//
// kivOnInit gives a state machine that has no id one from its demultiplexer
// and files it there. A state machine that the library made (not one bound
// to an id a peer sent, doEntityIdIs) also gets a record at start 0: the
// drain then sends its values and whole collections after its creation
// record or orphan message. One bound from a peer's record sends nothing of
// its own, which would echo the peer's state.
#pragma once

#include <cstdint>

#include "Kiv/AttributeId.h"
#include "Kiv/ConnectDesc.h"
#include "Kiv/Entity.h"
#include "Kiv/EntityId.h"
#include "Kiv/EntityIdScheme.h"
#include "Kiv/MsgChannel.h"
#include "Kiv/Notifiee.h"
#include "Kiv/Ptr.h"
#include "Kiv/StreamAdapterFlags.h"

namespace Kiv {

class KivAttr;

// Declared only: this header comes with every entity (Kiv/Entity.h), the
// streams and demultiplexers with their own headers.
namespace NboAttrLog {
class Demuxer;
class FlowOut;
class In;
class Out;
}  // namespace NboAttrLog

class StreamAdapter : public PtrInterface::NotifieeConst {
public:
    enum SyncMode : std::uint32_t { syncModeNone = 0, syncModeSynced = 1, syncModeResync = 2 };
    enum AttrTransactionType : std::uint32_t { transactionBegin = 0, transactionAbort = 1, transactionEnd = 2 };
    enum DeserializationOptions : std::uint32_t { deserializationDefault = 0 };

    // Flag word.
    std::uint32_t flags() const noexcept { return kiv_bitSet().value(); }
    bool flag(std::uint32_t bits) const noexcept { return (flags() & bits) != 0; }
    void flagIs(std::uint32_t bits, bool on) {
        std::uint32_t const word = on ? flags() | bits : flags() & ~bits;
        if (word != flags()) kiv_bitSetIs(Kiv_BitSet(word));
    }
    static constexpr std::uint32_t inheritedFlagsMask() noexcept { return StreamAdapterFlag::inheritedFlagsMask; }

    EntityId const& entityId() const noexcept { return entityId_; }
    bool hasUnifiedEntityId() const noexcept { return EntityIds::isUnified(entityId_); }
    // Whether the id was one a peer sent (doEntityIdIs) rather than one this
    // side handed out.
    bool isBoundFromPeer() const noexcept { return boundFromPeer_; }
    SyncMode syncMode() const noexcept { return syncMode_; }
    MsgChannel::Constrainer::KivEntry* msgChannel() const noexcept { return msgChannel_; }

    NboAttrLog::Out* nboAttrLogOut() const noexcept { return out_; }
    // The demultiplexer that files it, else that of its output's connection
    // (looked up each time, so a gone one is never returned); null without.
    virtual NboAttrLog::Demuxer* streamDemuxer() const;
    virtual NboAttrLog::Demuxer* streamDemuxer();
    // Set by the demultiplexer that files this state machine.
    virtual void streamDemuxerIs(NboAttrLog::Demuxer* d) { demuxer_ = d; }
    // The record the demultiplexer holds for this state machine, or null.
    Ptr<NboAttrLog::FlowOut> flowOut() const;

    bool continueFlowOut() const;
    bool readOnlyRemoteOk(AttributeId id) const;
    // The read-only refusal (Kiv::InternalException naming the attribute),
    // unless the policy lets the change through.
    void doThrowReadOnly(Ptr<KivAttr const> const& attr);
    // Ends an announcement: the state machine counts as announced.
    void doThis();
    bool isAnnounced() const noexcept { return announced_; }
    // Binds the state machine to an id that the peer sent, filing it in
    // demux; an id that demux holds for another state machine is refused
    // with Kiv::AttrLogEntityException, changing nothing. Bound from the
    // peer, the state machine of a child takes the connection's flags
    // (sendEnabled, flowControlled) of its entity's parent's state machine on
    // the same output, as doFixChildFlags would: the reader's binding of a
    // child the peer announced hands it only the inherited ones.
    void doEntityIdIs(EntityId const& id, Ptr<NboAttrLog::Demuxer> const& demux, bool fromPeer);
    // Gives the state machine an id this side hands out (unified when its
    // entity has a unified id) and files it in its demultiplexer; nothing
    // when it has an id.
    void entityIdAssign();
    // A child's state machine takes this one's connection state: the flags
    // outside the notification mask, and its sync mode.
    void doFixChildFlags(Ptr<StreamAdapter> const& child);

    virtual void syncModeIs(SyncMode mode);
    // The mode of number n; another number raises the range exception.
    static SyncMode SyncModeInstance(unsigned n);

    // The framework's own part of a drain: ids up to 5. 0: done.
    virtual AttributeId handleAttrFlowOut(AttributeId from);
    virtual void kivInstantiateSerialize();
    virtual void kivOnInit();
    // The base reader: records the id and skips the rest of the payload.
    void doBaseKivNboAttrLogSaMsg(AttributeId id, DeserializationOptions options, unsigned len,
                                  Ptr<NboAttrLog::In> const& in);

    // Operations the state machine classes override.
    virtual void freeResyncState(Ptr<NboAttrLog::FlowOut> const&) {}
    virtual Ptr<NboAttrLog::FlowOut> flowOutIs(Ptr<NboAttrLog::Out> const& out, ConnectDesc const& desc, bool flag,
                                               AttributeId start);
    virtual void handleAttrDeserialization(AttributeId id, DeserializationOptions options, unsigned len,
                                           Ptr<NboAttrLog::In> const& in);
    virtual void handleAttrTransaction(AttributeId id, AttrTransactionType type, unsigned arg);
    virtual void doSerializeOrphan();
    virtual void doNotification(AttributeId, void*) {}
    // Marks (true) or unmarks the state machine for deletion; the classes
    // with an adapter mark the adapter first.
    virtual void kivDoZombieReactors(bool zombie) {
        if (zombie != kivMarkedForDeletion()) kivMarkedForDeletionIs(zombie);
    }
    virtual void msgChannelIs(MsgChannel::Constrainer::KivEntry* entry) { msgChannel_ = entry; }
    virtual Entity* kivNotifierEntity() const;
    virtual Entity* kivNotifierEntity();

protected:
    StreamAdapter(Kiv_BitSet bits, NboAttrLog::Out* out, MsgChannel::Constrainer::KivEntry* entry);
    ~StreamAdapter() override;

    void outIs(NboAttrLog::Out* out) noexcept { out_ = out; }
    // A remounted state machine starts on its new output without an id.
    void entityIdForget() noexcept {
        entityId_ = EntityId();
        boundFromPeer_ = false;
        announced_ = false;
    }

private:
    friend class NboAttrLog::Demuxer;

    // doEntityIdIs's step for a peer's child.
    void connectionFlagsFromParent();

    EntityId entityId_;
    SyncMode syncMode_ = syncModeNone;
    NboAttrLog::Out* out_;
    MsgChannel::Constrainer::KivEntry* msgChannel_;
    NboAttrLog::Demuxer* demuxer_ = nullptr;
    bool boundFromPeer_ = false;
    bool announced_ = false;
};

class Entity::KivNboAttrLogSa : public StreamAdapter {
public:
    class HandlingScheduledFlowOutAnchor;

    bool isStreamAdapter() const override { return true; }

    bool convertedToWritable(bool b);
    bool handlingFlowInFor(AttributeId id);
    bool prepareImmediateTransmission(AttributeId id, bool lacksRoom);
    // Writes transaction marker type (0 begin, 1 abort, 2 end) for attribute
    // id on the output; nothing without an output.
    void sendTransactionMarker(AttributeId id, AttrTransactionType type, unsigned arg);
    void handleAttrTransaction(AttributeId id, AttrTransactionType type, unsigned arg) override;
    // Moves the state machine to out (null: to no output): its record and its
    // place in the old demultiplexer go; it keeps no id.
    virtual void doRemountSelf(Ptr<NboAttrLog::Out> const& out);
    void onNotificationException(AttributeId id) override;
    void onZeroReferences() override;
    // Holds the new entry counted.
    void msgChannelIs(MsgChannel::Constrainer::KivEntry* entry) override;

    // The exception that the last onNotificationException reported, by id.
    AttributeId lastNotificationException() const noexcept { return lastNotificationException_; }

protected:
    // bits: the initial flag word; u: kept for the framework; out: the output
    // (counted); entry: the message-channel entry (a
    // MsgChannel::Constrainer::KivEntry, counted; anything else counts as none).
    KivNboAttrLogSa(Kiv_BitSet bits, unsigned u, Ptr<NboAttrLog::Out> const& out, PtrInterface* entry);
    // The model's: its state machines' destructors end with it, and their
    // constructors run it when their body fails once the base is built. It
    // releases outRef_, then entry_, then the StreamAdapter part.
    ~KivNboAttrLogSa() override = default;

private:
    Ptr<MsgChannel::Constrainer::KivEntry> entry_;
    Ptr<NboAttrLog::Out> outRef_;
    AttributeId lastNotificationException_ = 0;
};

// Held by a drain for its length: sets drainingFlowOut when the state machine
// has a record and clears it otherwise, and puts the former value back on
// every way out.
class Entity::KivNboAttrLogSa::HandlingScheduledFlowOutAnchor {
public:
    HandlingScheduledFlowOutAnchor(Ptr<KivNboAttrLogSa> const& sa, bool hasFlowOut)
        : sa_(sa), saved_(sa->flag(StreamAdapterFlag::drainingFlowOut)) {
        sa_->flagIs(StreamAdapterFlag::drainingFlowOut, hasFlowOut);
    }
    ~HandlingScheduledFlowOutAnchor() { sa_->flagIs(StreamAdapterFlag::drainingFlowOut, saved_); }
    HandlingScheduledFlowOutAnchor(HandlingScheduledFlowOutAnchor const&) = delete;
    HandlingScheduledFlowOutAnchor& operator=(HandlingScheduledFlowOutAnchor const&) = delete;

private:
    Ptr<KivNboAttrLogSa> sa_;
    bool saved_;
};

}  // namespace Kiv
