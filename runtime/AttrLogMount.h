// "Mount an entity on a connection": the framework's steps that put an
// entity on an attribute-log output, as one call for tests and the demo.
//
// In order: the entity's hook kivNboAttrLogSaIs(bits, 1, out, null) makes
// (or finds) its state machine; the registration gives it an id of the
// output's demultiplexer (unified when asked, or when the entity has a
// unified id already) and files it there; kivOnInit; the orphan message
// (doSerializeOrphan); kivInstantiateSerialize, which brings up the children.
// The values then go out with the drain of the record kivOnInit made
// (Kiv/StreamAdapter.h):
//
//   auto sa = Kiv::NboAttrLog::mountOn(sw, pair.outA());
//   Kiv::NboAttrLog::drainAll(*demuxA);
#pragma once

#include "Kiv/Entity.h"
#include "Kiv/NboAttrLogOut.h"
#include "Kiv/StreamAdapter.h"

namespace Kiv::NboAttrLog {

enum class EntityIdKind { connection, unified };

Ptr<Entity::KivNboAttrLogSa> mountOn(Ptr<Entity> const& entity, Ptr<Out> const& out,
                                     PtrInterface::NotifieeConst::Kiv_BitSet bits =
                                         PtrInterface::NotifieeConst::Kiv_BitSet(StreamAdapterFlag::sendEnabled),
                                     EntityIdKind kind = EntityIdKind::connection);

}  // namespace Kiv::NboAttrLog
