/*
 * Takes an entity through its mount steps and returns the state machine they ran on.
 */
#include "runtime/AttrLogMount.h"

#include "Kiv/Demuxer.h"

namespace Kiv::NboAttrLog {

Ptr<Entity::KivNboAttrLogSa> mountOn(Ptr<Entity> const& entity, Ptr<Out> const& out,
                                     PtrInterface::NotifieeConst::Kiv_BitSet bits, EntityIdKind kind) {
    // Comes before entityIdAssign so that the id given there is the unified one.
    if (kind == EntityIdKind::unified) unifiedEntityIdIs(entity.ptr());
    Ptr<Entity::KivNboAttrLogSa> sa = entity->kivNboAttrLogSaIs(bits, 1, out, nullptr);
    sa->entityIdAssign();
    sa->kivOnInit();
    sa->doSerializeOrphan();
    sa->kivInstantiateSerialize();
    return sa;
}

}  // namespace Kiv::NboAttrLog
