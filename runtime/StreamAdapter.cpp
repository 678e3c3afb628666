#include "Kiv/StreamAdapter.h"

#include <string>

#include "Kiv/AttrLogException.h"
#include "Kiv/Connection.h"
#include "Kiv/Demuxer.h"
#include "Kiv/FlowOut.h"
#include "Kiv/KivType.h"
#include "Kiv/NboAttrLogIn.h"
#include "Kiv/NboAttrLogOut.h"
#include "runtime/AttrLogDefaults.h"
#include "runtime/AttrLogTesting.h"
#include "runtime/HexText.h"

namespace Kiv {

namespace {

char const* answer(bool b) { return b ? " -> true" : " -> false"; }

// A line is built only while recording: a change, or a state machine made,
// allocates nothing and formats nothing on its account. Built out of line,
// from values its lambda copies, so that the answers asked once per message
// or member need no frame of their own when nothing records.
template <class Line>
[[gnu::cold, gnu::noinline]] void recordLine(Line const& line) {
    Testing::attrLogCallRecordAdd(std::string(line()));
}
template <class Line>
[[gnu::always_inline]] inline void recordCall(Line const& line) {
    if (Testing::attrLogCallRecording()) [[unlikely]] recordLine(line);
}
void recordCall(char const* line) {
    if (Testing::attrLogCallRecording()) Testing::attrLogCallRecordAdd(line);
}

NboAttrLog::Demuxer* demuxerOfOutput(NboAttrLog::Out const* out) {
    return out ? NboAttrLog::demuxerOf(out->connection()).ptr() : nullptr;
}

// The start of a record that owes nothing until marked: the largest id,
// above every attribute, so no value is dirty and every collection synced.
constexpr AttributeId owesNothingStart = 0x7fffffff;

// The connection-state flags a child's state machine takes from its parent's.
constexpr std::uint32_t connectionFlags =
    StreamAdapterFlag::flowControlled | 0x200000u | 0x1000000u | StreamAdapterFlag::sendEnabled;

// A refusal of prepareImmediateTransmission defers the change: the record
// that will carry its mark exists from now on. One made here owes nothing of
// its own: the writer marks what it was refused, so a refused value costs
// that value only. Out of line: the answer is asked for every member sent.
[[gnu::cold, gnu::noinline]] void deferralRecordIs(StreamAdapter& sa) {
    if (NboAttrLog::Demuxer* const demux = sa.streamDemuxer()) {
        demux->createFlowOut(Ptr<StreamAdapter>(&sa), ConnectDesc::empty(), false, owesNothingStart);
    }
}

// The answers asked once per member of a whole send take the quiet
// defaults (runtime/AttrLogDefaults.h) with no frame of their own; a
// policy's answer and its line come from these, out of line.
[[gnu::noinline]] bool continueFlowOutAsked(StreamAdapter const& sa) {
    bool const a = Testing::defaultsInForce() ? Testing::defaultAnswer::continueFlowOut(sa)
                                              : Testing::attrLogPolicy().continueFlowOut(sa);
    recordCall([a] { return std::string("continueFlowOut") + answer(a); });
    return a;
}
[[gnu::noinline]] bool handlingFlowInForAsked(StreamAdapter const& sa, AttributeId id) {
    bool const a = Testing::defaultsInForce() ? Testing::defaultAnswer::handlingFlowInFor()
                                              : Testing::attrLogPolicy().handlingFlowInFor(sa, id);
    recordCall([id, a] { return "handlingFlowInFor " + hexText(static_cast<std::uint32_t>(id)) + answer(a); });
    return a;
}
[[gnu::noinline]] bool prepareImmediateTransmissionAsked(StreamAdapter& sa, AttributeId id, bool lacksRoom) {
    bool const a = Testing::defaultsInForce() ? Testing::defaultAnswer::prepareImmediateTransmission(lacksRoom)
                                              : Testing::attrLogPolicy().prepareImmediateTransmission(sa, id, lacksRoom);
    recordCall([id, lacksRoom, a] {
        return "prepareImmediateTransmission " + hexText(static_cast<std::uint32_t>(id)) +
               (lacksRoom ? " lacksRoom" : " room") + answer(a);
    });
    if (!a) deferralRecordIs(sa);
    return a;
}

}  // namespace

StreamAdapter::StreamAdapter(Kiv_BitSet bits, NboAttrLog::Out* out, MsgChannel::Constrainer::KivEntry* entry)
    : out_(out), msgChannel_(entry) {
    kiv_bitSetIs(bits);
    unsigned const mode = Testing::attrLogPolicy().syncModeAtConstruction();
    if (mode <= syncModeResync) syncMode_ = static_cast<SyncMode>(mode);
}

StreamAdapter::~StreamAdapter() = default;

NboAttrLog::Demuxer* StreamAdapter::streamDemuxer() const { return demuxer_ ? demuxer_ : demuxerOfOutput(out_); }
NboAttrLog::Demuxer* StreamAdapter::streamDemuxer() { return demuxer_ ? demuxer_ : demuxerOfOutput(out_); }

Ptr<NboAttrLog::FlowOut> StreamAdapter::flowOut() const {
    NboAttrLog::Demuxer* const demux = streamDemuxer();
    return demux ? demux->flowOutOf(this) : nullptr;
}

bool StreamAdapter::continueFlowOut() const {
    if (Testing::quietDefaults()) [[likely]] return Testing::defaultAnswer::continueFlowOut(*this);
    return continueFlowOutAsked(*this);
}

bool StreamAdapter::readOnlyRemoteOk(AttributeId id) const {
    bool const a = Testing::attrLogPolicy().readOnlyRemoteOk(*this, id);
    recordCall([&] { return "readOnlyRemoteOk " + hexText(static_cast<std::uint32_t>(id)) + answer(a); });
    return a;
}

void StreamAdapter::doThrowReadOnly(Ptr<KivAttr const> const& attr) {
    bool const raises = Testing::attrLogPolicy().doThrowReadOnlyRaises(*this, attr.ptr());
    String8 const name = attr ? attr->name().string() : String8("an attribute");
    recordCall([&] {
        return std::string("doThrowReadOnly ") + name.charPtr() + (raises ? " -> raises" : " -> returns");
    });
    if (raises) throwInternalException(String8("read-only connection refuses a change of ") + name);
}

void StreamAdapter::doThis() {
    announced_ = true;
    recordCall("doThis");
}

void StreamAdapter::doEntityIdIs(EntityId const& id, Ptr<NboAttrLog::Demuxer> const& demux, bool fromPeer) {
    recordCall([&] { return "doEntityIdIs " + hexText(id.value()); });
    if (id.isNull() || id == EntityIds::orphanChannel) {
        throw AttrLogEntityException(String8("entity id ") + hexText(id.value()).c_str() + " names no entity",
                                     Exception::IdBitArray());
    }
    if (demux) {
        if (fromPeer && !EntityIds::isUnified(id) && EntityIds::endOf(id) == demux->end()) {
            throw AttrLogEntityException(String8("entity id ") + hexText(id.value()).c_str() +
                                             " is one this end hands out",
                                         Exception::IdBitArray());
        }
        if (!demux->reactorIs(id, Ptr<StreamAdapter>(this))) {
            throw AttrLogEntityException(String8("entity id ") + hexText(id.value()).c_str() +
                                             " is bound to another state machine",
                                         Exception::IdBitArray());
        }
    } else {
        entityId_ = id;
    }
    boundFromPeer_ = fromPeer;
    if (fromPeer) connectionFlagsFromParent();
}

// The state machine of a child that the peer announced was made with the
// parent's handed-down flags, which leave the connection's out (sendEnabled
// among them): it takes them from the parent's state machine on its output,
// as doFixChildFlags gives them to a child this side announces, so that its
// own changes reach the peer.
void StreamAdapter::connectionFlagsFromParent() {
    Entity* const e = kivNotifierEntity();
    Ptr<Entity> const parent = e ? e->parent() : nullptr;
    if (!parent || !out_) return;
    Ptr<Entity::KivNboAttrLogSa> const psa = parent->kivNboAttrLogSa(Ptr<NboAttrLog::Out const>(out_));
    if (!psa || psa.ptr() == this) return;
    std::uint32_t const word = (flags() & ~connectionFlags) | (psa->flags() & connectionFlags);
    if (word != flags()) kiv_bitSetIs(Kiv_BitSet(word));
}

// One that kivNboAttrLogSaDel unfiled keeps its id: the registration files
// it again (under that id while it is free), or the record its next
// kivOnInit makes would be one the demultiplexer holds for a state machine
// it no longer reaches.
void StreamAdapter::entityIdAssign() {
    NboAttrLog::Demuxer* const demux = streamDemuxer();
    Ptr<StreamAdapter> const self(this);
    if (!entityId_.isNull()) {
        if (!demux || demux->reactor(entityId_) == self) return;
        if (demux->reactorIs(entityId_, self)) return;
        entityId_ = EntityId();
    }
    if (!demux) return;
    EntityId id = NboAttrLog::unifiedEntityId(kivNotifierEntity());
    if (id.isNull() || !demux->reactorIs(id, self)) demux->reactorIs(demux->newConnectionId(), self);
}

namespace {

// Unchanged, as nearly always in a whole send: the child's word is not
// written again.
[[gnu::always_inline]] inline void childFlagsFixed(StreamAdapter const& parent, StreamAdapter& child) {
    std::uint32_t const word = (child.flags() & ~connectionFlags) | (parent.flags() & connectionFlags);
    if (word != child.flags()) child.kiv_bitSetIs(StreamAdapter::Kiv_BitSet(word));
}
[[gnu::noinline]] void childFlagsFixedRecorded(StreamAdapter const& parent, StreamAdapter& child) {
    recordCall([&child] { return "doFixChildFlags " + hexText(child.entityId().value()); });
    childFlagsFixed(parent, child);
}

}  // namespace

void StreamAdapter::doFixChildFlags(Ptr<StreamAdapter> const& child) {
    if (!child) return;
    if (!Testing::quietDefaults()) [[unlikely]] return childFlagsFixedRecorded(*this, *child);
    childFlagsFixed(*this, *child);
}

void StreamAdapter::syncModeIs(SyncMode mode) {
    recordCall([&] { return "syncModeIs " + std::to_string(static_cast<unsigned>(mode)); });
    syncMode_ = mode;
}

StreamAdapter::SyncMode StreamAdapter::SyncModeInstance(unsigned n) {
    if (n > syncModeResync) throwRangeException(format("Kiv::StreamAdapter::SyncMode: %u is not a value", n));
    return static_cast<SyncMode>(n);
}

AttributeId StreamAdapter::handleAttrFlowOut(AttributeId) { return 0; }

void StreamAdapter::kivInstantiateSerialize() { recordCall("kivInstantiateSerialize"); }

void StreamAdapter::kivOnInit() {
    recordCall("kivOnInit");
    entityIdAssign();
    if (boundFromPeer_) return;
    if (NboAttrLog::Demuxer* const demux = streamDemuxer()) {
        demux->createFlowOut(Ptr<StreamAdapter>(this), ConnectDesc::empty(), false, 0);
    }
}

void StreamAdapter::doBaseKivNboAttrLogSaMsg(AttributeId id, DeserializationOptions, unsigned len,
                                             Ptr<NboAttrLog::In> const& in) {
    recordCall([&] {
        return "doBaseKivNboAttrLogSaMsg " + hexText(static_cast<std::uint32_t>(id)) + " len " + std::to_string(len);
    });
    Ptr<NboAttrLog::In> input = in;
    if (!input && out_) input = out_->reverseLog();
    if (input && input->isInFrame()) input->nextBytes(input->bytesAvailable());
}

Ptr<NboAttrLog::FlowOut> StreamAdapter::flowOutIs(Ptr<NboAttrLog::Out> const& out, ConnectDesc const& desc, bool flag,
                                                  AttributeId start) {
    return newPtr<NboAttrLog::FlowOut>(out, Ptr<StreamAdapter>(this), desc, flag, start);
}

void StreamAdapter::handleAttrDeserialization(AttributeId id, DeserializationOptions options, unsigned len,
                                              Ptr<NboAttrLog::In> const& in) {
    doBaseKivNboAttrLogSaMsg(id, options, len, in);
}

void StreamAdapter::handleAttrTransaction(AttributeId, AttrTransactionType, unsigned) {}

void StreamAdapter::doSerializeOrphan() { recordCall("doSerializeOrphan"); }

Entity* StreamAdapter::kivNotifierEntity() const {
    return const_cast<Entity*>(dynamic_cast<Entity const*>(notifier().ptr()));
}
Entity* StreamAdapter::kivNotifierEntity() { return const_cast<StreamAdapter const*>(this)->kivNotifierEntity(); }

// Kiv::Entity::KivNboAttrLogSa

Entity::KivNboAttrLogSa::KivNboAttrLogSa(Kiv_BitSet bits, unsigned, Ptr<NboAttrLog::Out> const& out,
                                         PtrInterface* entry)
    : StreamAdapter(bits, out.ptr(), dynamic_cast<MsgChannel::Constrainer::KivEntry*>(entry)),
      entry_(msgChannel()),
      outRef_(out) {}

bool Entity::KivNboAttrLogSa::convertedToWritable(bool b) {
    bool const a = Testing::defaultsInForce() ? Testing::defaultAnswer::convertedToWritable()
                                              : Testing::attrLogPolicy().convertedToWritable(*this, b);
    recordCall([b, a] { return std::string("convertedToWritable ") + (b ? "true" : "false") + answer(a); });
    return a;
}

bool Entity::KivNboAttrLogSa::handlingFlowInFor(AttributeId id) {
    if (Testing::quietDefaults()) [[likely]] return Testing::defaultAnswer::handlingFlowInFor();
    return handlingFlowInForAsked(*this, id);
}

bool Entity::KivNboAttrLogSa::prepareImmediateTransmission(AttributeId id, bool lacksRoom) {
    // A refusal, even the default's, goes the asked way: it makes the deferral record.
    if (Testing::quietDefaults() && Testing::defaultAnswer::prepareImmediateTransmission(lacksRoom)) [[likely]] {
        return true;
    }
    return prepareImmediateTransmissionAsked(*this, id, lacksRoom);
}

void Entity::KivNboAttrLogSa::sendTransactionMarker(AttributeId id, AttrTransactionType type, unsigned arg) {
    recordCall([&] {
        return "sendTransactionMarker " + hexText(static_cast<std::uint32_t>(id)) + " " + std::to_string(static_cast<unsigned>(type)) +
               " " + std::to_string(arg);
    });
    if (NboAttrLog::Out* const out = nboAttrLogOut()) {
        NboAttrLog::TransactionMarker m;
        m.entityId = entityId();
        m.attrId = id;
        m.type = static_cast<std::uint8_t>(type);
        m.argument = arg;
        out->transactionMarkerIs(m);
    }
}

// Called last by every state machine's own handler: a flow-in that a begin
// marker of this attribute opened goes with its end or abort.
void Entity::KivNboAttrLogSa::handleAttrTransaction(AttributeId id, AttrTransactionType type, unsigned arg) {
    recordCall([&] {
        return "handleAttrTransaction " + hexText(static_cast<std::uint32_t>(id)) + " " + std::to_string(static_cast<unsigned>(type)) +
               " " + std::to_string(arg);
    });
    if (type == transactionBegin) return;
    NboAttrLog::Demuxer* const demux = streamDemuxer();
    if (!demux || entityId().isNull()) return;
    Ptr<NboAttrLog::FlowIn> const fi = demux->flowIn(entityId());
    if (fi && fi->aid() == id) demux->flowInDel(entityId());
}

void Entity::KivNboAttrLogSa::doRemountSelf(Ptr<NboAttrLog::Out> const& out) {
    recordCall([&] { return std::string("doRemountSelf ") + (out ? "out" : "null"); });
    Ptr<StreamAdapter> const self(this);  // the demultiplexer may hold the last reference
    if (NboAttrLog::Demuxer* const demux = streamDemuxer()) {
        // The reactor's removal takes its record with it.
        if (entityId().isNull() || !demux->reactorDel(entityId(), this)) demux->flowOutDel(this);
    }
    entityIdForget();
    outRef_ = out;
    outIs(out.ptr());
}

void Entity::KivNboAttrLogSa::msgChannelIs(MsgChannel::Constrainer::KivEntry* entry) {
    entry_ = entry;
    StreamAdapter::msgChannelIs(entry);
}

void Entity::KivNboAttrLogSa::onNotificationException(AttributeId id) {
    lastNotificationException_ = id;
    recordCall([&] { return "onNotificationException " + hexText(static_cast<std::uint32_t>(id)); });
}

// The entity is being disposed of (its framework flag is set): a weak state
// machine takes the reference back and drops it, so that it never holds a
// gone entity and nothing is disposed of twice. A notification while the
// entity is not going lets go of nothing.
void Entity::KivNboAttrLogSa::onZeroReferences() {
    recordCall("onZeroReferences");
    PtrInterface const* const entity = notifier().ptr();
    if (isWeakReference() && entity && (entity->referenceWord() & frameworkFlagBit)) {
        isWeakReferenceIs(false);
        notifierIs(nullptr);
    }
}

// Kiv::Entity::entityId

EntityId Entity::entityId(Ptr<NboAttrLog::Out const> const& out, bool assign, bool, bool) {
    if (out && out->isPayloadOpen()) {
        Expect const* const scope = Expect::innermost();
        if (scope && scope->id() == AttrLogRecordException::id &&
            Testing::attrLogPolicy().restartsRecordAtLookup(*out, *this)) {
            throw AttrLogRecordException(String8("the output restarts the record"), Exception::IdBitArray());
        }
    }
    NboAttrLog::Demuxer* const demux = demuxerOfOutput(out.ptr());
    if (demux) {
        // An entity with a state machine here has that state machine's id.
        if (Ptr<KivNboAttrLogSa> sa = kivNboAttrLogSa(out)) {
            if (sa->entityId().isNull() && assign) sa->entityIdAssign();
            if (!sa->entityId().isNull()) return sa->entityId();
        }
        // A child of an entity mirrored here is announced by its parent,
        // under the id its own state machine takes then: an id handed out
        // before would name nothing on the peer, which would read the
        // reference as null for good.
        Ptr<Entity> const p = parent();
        EntityId const id = demux->referenceId(this, assign && !(p && p->kivNboAttrLogSa(out)));
        if (!id.isNull()) return id;
    }
    throw EntityIdUnavailableException(String8("entity ") + fullName() + " has no id on this connection",
                                       Exception::IdBitArray());
}

}  // namespace Kiv
