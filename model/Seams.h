// How an entity type reaches the layers built over its attribute table: its
// attribute-log state machine (attrlog/) and its generic wrapper
// (genericif/). model/ declares the seams and calls through them; those
// folders define them for every entity type (model/ModelTypes.h) and
// model/ never includes them.
//
//   seam::AttrLog<T>    the entity's state machine for a connection: find,
//                       find for a message channel, find or make, remove;
//                       a child's state machine made through T's
//   seam::GenericIf<T>  the entity's generic wrapper, const or not
//
// The entity's attribute-log hooks (model/ModelEntity.h) and its descriptor's
// genericIf_ (types/Descriptors.h) go through them and nowhere else.
#pragma once

#include "Kiv/Entity.h"
#include "Kiv/KivType.h"
#include "Kiv/Ptr.h"

namespace Hardware::PcieSwitch::seam {

template <class T>
struct AttrLog {
    using Sa = Kiv::Entity::KivNboAttrLogSa;
    using Kiv_BitSet = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;

    static Kiv::Ptr<Sa> find(T const& entity, Kiv::Ptr<Kiv::NboAttrLog::Out const> const& out);
    static Kiv::Ptr<Sa> findForMsgChannel(T const& entity, Kiv::Ptr<Sa> const& sa);
    static Kiv::ValidPtr<Sa> findOrMake(T& entity, Kiv_BitSet bits, unsigned n,
                                        Kiv::Ptr<Kiv::NboAttrLog::Out> const& out, Kiv::PtrInterface* context);
    static Kiv::Ptr<Sa> del(T& entity, Kiv::Ptr<Kiv::NboAttrLog::Out const> const& out);
    // The descriptor's childAttrLogIs for T's child attribute named as attr:
    // false when T has none of that name (the base type's turn).
    static bool childAttrLogIs(Kiv::KivAttr const* attr, Kiv::PtrInterface* child,
                               Kiv::Ptr<Kiv::NboAttrLog::Out> const& out);
};

template <class T>
struct GenericIf {
    static Kiv::Ptr<Kiv::GenericIf> wrapper(T* entity, bool isConst);
};

}  // namespace Hardware::PcieSwitch::seam
