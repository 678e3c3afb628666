#include "runtime/AttrLogDispatch.h"

#include <exception>

#include "Kiv/Connection.h"
#include "Kiv/Demuxer.h"
#include "Kiv/EntityIdScheme.h"
#include "Kiv/GenericIf.h"
#include "Kiv/KivType.h"
#include "Kiv/NboAttrLogIn.h"
#include "Kiv/NboAttrLogOut.h"
#include "Kiv/StreamAdapter.h"
#include "runtime/HexText.h"

namespace Kiv::NboAttrLog {

namespace {

// Whether the state machine is the one an orphan message of the peer bound:
// a root's, bound to the peer's id.
bool boundByOrphan(StreamAdapter& sa) {
    Entity* const e = sa.kivNotifierEntity();
    return sa.isBoundFromPeer() && e && !e->parent();
}

// Whether two entities of one type were made with equal constructor
// arguments, read through their generic wrappers. A reference argument (a
// switch configuration's status) travels only in the announcement.
bool sameConstructorArguments(KivType const& type, Entity& kept, Entity& announced) {
    Ptr<GenericIf> const a = KivType::genericIf(&kept, true);
    Ptr<GenericIf> const b = KivType::genericIf(&announced, true);
    if (!a || !b) return false;
    for (Name const& arg : type.constructorArgNames()) {
        Ptr<KivAttr const> const attr = type.typeAttr()->attr(arg);
        if (!attr) continue;  // the name, compared by the caller
        GenericIf::AttributeOp const read(attr->id(), GenericIf::AttributeOp::opRead);
        Ptr<GenericIf> const x = a->attributeOp(read, nullptr, nullptr);
        Ptr<GenericIf> const y = b->attributeOp(read, nullptr, nullptr);
        if (!x != !y || (x && !(x->strRep() == y->strRep()))) return false;
    }
    return true;
}

// Makes the entity an orphan message announces and binds its state machine.
// The peer announces a root again under the same id when it mounts it again
// on the link: an entity of the same type, name and constructor arguments
// bound there by an earlier orphan message stands for it still (its values
// and members come as ever); one of another type or name gives the id up,
// and goes unless something else holds it. One announced with other
// arguments is refused, B's entity unchanged: what the peer did not send
// again since its first announcement is not B's to drop. An id bound to
// anything else is refused.
void orphanApply(Demuxer& d, Ptr<In> const& in, Connection& c) {
    in->payloadSectionIs(Out::typeSection);
    TypeId const type = in->nextTypeId();
    KivType const* descriptor = KivType::typeNode(Name(type.name()));
    if (!descriptor) throwRangeException(String8("orphan message of an unknown type ") + type.name());
    using Bits = PtrInterface::NotifieeConst::Kiv_BitSet;
    Bits const bits(StreamAdapterFlag::sendEnabled);
    in->payloadSectionIs(Out::argumentSection);
    Ptr<Entity> entity = descriptor->newEntity(in, bits, 1, nullptr);
    if (!entity) throwRangeException(String8("orphan message of a type that makes no entity: ") + type.name());
    in->payloadSectionIs(Out::entityIdSection);
    EntityId const id = in->nextEntityId();
    Ptr<Out> out(dynamic_cast<Out*>(c.out().ptr()));
    if (!out) throwRangeException("orphan message on a connection without an attribute-log output");
    if (Ptr<StreamAdapter> const bound = d.reactor(id); bound && boundByOrphan(*bound)) {
        Entity* const e = bound->kivNotifierEntity();
        if (e->fwkType() == entity->fwkType() && e->fwkName() == entity->fwkName()) {
            if (sameConstructorArguments(*descriptor, *e, *entity)) return;
            throw AttrLogEntityException(String8("orphan message announces entity id ") + hexText(id.value()).c_str() +
                                             " again with other constructor arguments",
                                         Exception::IdBitArray());
        }
        if (auto* const old = dynamic_cast<Entity::KivNboAttrLogSa*>(bound.ptr())) old->doRemountSelf(nullptr);
    }
    Ptr<Entity::KivNboAttrLogSa> sa = entity->kivNboAttrLogSaIs(bits, 1, out, nullptr);
    sa->doEntityIdIs(id, Ptr<Demuxer>(&d), true);
}

}  // namespace

DispatchReport dispatchAll(Demuxer& d, unsigned maxFrames, DispatchedMessages* messages) {
    DispatchReport report;
    Connection* const c = d.connection();
    Ptr<In> const in(c ? exactOrDynamicCast<In>(c->in().ptr()) : nullptr);
    if (!in) return report;
    Ptr<Demuxer> const hold(&d);
    // A run of frames for one entity looks its state machine up once: the
    // table, which holds it, is unchanged since.
    EntityId lastId;
    StreamAdapter* lastSa = nullptr;
    std::uint32_t lastVersion = d.reactorVersion() + 1;
    auto const reactorOf = [&](EntityId const& id) {
        if (id == lastId && d.reactorVersion() == lastVersion) return Ptr<StreamAdapter>(lastSa);
        // The lookup's own reference is the one returned: no second count.
        Ptr<StreamAdapter> sa = d.reactor(id);
        lastSa = sa.ptr();
        lastId = id;
        lastVersion = d.reactorVersion();
        return sa;
    };
    while (report.frames < maxFrames) {
        In::Frame kind;
        try {
            kind = in->frameBegin();
        } catch (std::exception const& e) {
            report.failures.push_back(e.what());
            try {
                if (!in->frameSkip()) break;
                ++report.frames;
                ++report.skipped;
                continue;
            } catch (std::exception const& fatal) {
                report.failures.push_back(fatal.what());
                report.stopped = true;
                break;
            }
        }
        if (kind == In::noFrame) break;
        ++report.frames;
        try {
            if (kind == In::messageFrame) {
                MsgHeader const h = in->header();
                ++report.messageFrames;
                if (messages) messages->emplace_back(h.entityId, h.attrId);
                if (h.entityId == EntityIds::orphanChannel && h.attrId == Out::orphanAttr) {
                    orphanApply(d, in, *c);
                    ++report.delivered;
                } else if (Ptr<StreamAdapter> sa = reactorOf(h.entityId)) {
                    ++report.delivered;
                    sa->handleAttrDeserialization(h.attrId, StreamAdapter::deserializationDefault, in->payloadSize(),
                                                  Ptr<In>());
                } else {
                    ++report.skipped;
                    report.skippedFor.push_back(h.entityId);
                }
            } else {
                TransactionMarker const m = in->marker();
                Ptr<StreamAdapter> sa = reactorOf(m.entityId);
                if (sa && m.type <= StreamAdapter::transactionEnd) {
                    ++report.delivered;
                    sa->handleAttrTransaction(m.attrId, static_cast<StreamAdapter::AttrTransactionType>(m.type),
                                              m.argument);
                } else {
                    ++report.skipped;
                    if (!sa) report.skippedFor.push_back(m.entityId);
                }
            }
        } catch (std::exception const& e) {
            report.failures.push_back(e.what());
        }
        in->frameEnd();
    }
    return report;
}

}  // namespace Kiv::NboAttrLog
