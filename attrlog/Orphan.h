// The orphan message: how an entity that no parent's state machine announces
// (a root mounted on a connection) reaches the peer. One message to the
// orphan channel, written at once and whole, for every type alike:
//
//   header {orphan channel {1, 0}, 0x88, 1, 0, 0, 0}, token 1,
//   section 1  the type, a Kiv::TypeId of its qualified name
//   section 3  the constructor arguments: the entity's name, then its
//              table's constructor rows in id order, with their current
//              values (the same body as a creation record's, name first)
//   section 4  the state machine's own id on the output (Kiv::EntityId)
//   token 3, then doThis().
//
// kivInstantiateSerialize(), made in each class from its writer list
// (attrlog/StateMachine.h): the framework's step, then the entity's children
// in ascending id, an owned child through its writer on<Attr>() (its
// creation record, or its clear message when there is none), a collection
// of child entities through its whole send kivHandle<Coll>SerializeColl().
// Singular values, references and the value maps (unusedPort,
// commandSequence) are left to the drain. A send that stops (no room) keeps
// its place in the record; the drain completes it, and a collection whose
// bookmark another send freed is sent whole again (attrlog/Collections.h).
//
// Section 3 is what the type's descriptor reads back (types/Descriptors.h),
// so the peer makes an entity equal to the sender's constructor arguments.
// A body that names another entity (a switch configuration's status) asks
// for that entity's id on the output (entityId(out, true, true, true)) and
// is begun again from its header when the output restarts it, up to the
// shared bound; a missing id (Kiv::EntityIdUnavailableException) passes to
// the caller, nothing written. Without an output or an entity nothing is
// written and doThis() is not called.
#pragma once

#include "Kiv/AttrLogException.h"
#include "Kiv/EntityIdScheme.h"
#include "Kiv/NboAttrLogOut.h"
#include "attrlog/Children.h"
#include "attrlog/StateMachine.h"
#include "model/ConstructorArguments.h"

namespace Hardware::PcieSwitch {

template <class T>
void serializeOrphan(StateMachine<T>& sa) {
    using Out = Kiv::NboAttrLog::Out;
    Kiv::Ptr<Out> const out(sa.nboAttrLogOut());
    Kiv::Ptr<T> const entity = sa.notifier();
    if (!out || !entity) return;
    auto const write = [&] {
        out->nextHeaderIs(Kiv::NboAttrLog::MsgHeader{Kiv::EntityIds::orphanChannel, Out::orphanAttr, 1, 0, 0, 0});
        out << Kiv::Connection::Out::messageBegin;
        out->currentPayloadSectionIs(Out::typeSection);
        out << Kiv::TypeId(Kiv::String8(qualifiedName<T>()));
        out->currentPayloadSectionIs(Out::argumentSection);
        writeCreationBody(out, *entity, true);
        out->currentPayloadSectionIs(Out::entityIdSection);
        out << sa.entityId();
        out << Kiv::Connection::Out::messageEnd;
    };
    writeRecordOf<T>(write);
    sa.doThis();
}

}  // namespace Hardware::PcieSwitch

#define KORRIN_ATTR_LOG_INSTANTIATION(WRITERS)                                               \
    void kivInstantiateSerialize() override {                                                \
        ::Kiv::StreamAdapter::kivInstantiateSerialize();                                     \
        WRITERS(KORRIN_ATTR_LOG_INSTANTIATE_SINGULAR, KORRIN_ATTR_LOG_INSTANTIATE_COLLECTION) \
    }
#define KORRIN_ATTR_LOG_INSTANTIATE_SINGULAR(Attr, ...) __VA_OPT__(on##Attr();)
#define KORRIN_ATTR_LOG_INSTANTIATE_COLLECTION(Coll, coll) \
    if constexpr (KORRIN_ATTR_LOG_CHILD_ID(coll) >= 0) kivHandle##Coll##SerializeColl();
