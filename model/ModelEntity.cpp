// The entities' attribute-log hooks, through the seam to their state
// machines (model/Seams.h), which the library alone reaches.
#include "model/ModelEntity.h"

#include "model/Model.h"
#include "model/Seams.h"

namespace Hardware::PcieSwitch {

// The const overload in the header casts its constness away and ends here, so a lookup through a
// const entity also hands the seam a mutable T.
template <class T>
auto ModelEntity<T>::kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const> const& out) -> Kiv::Ptr<KivNboAttrLogSa> {
    return seam::AttrLog<T>::find(self(), out);
}

template <class T>
auto ModelEntity<T>::kivNboAttrLogSaForMsgChannel(Kiv::Ptr<KivNboAttrLogSa> const& sa) const
    -> Kiv::Ptr<KivNboAttrLogSa> {
    // The cast is spelled out because self() exists only for a non-const object and this hook is
    // const.
    return seam::AttrLog<T>::findForMsgChannel(static_cast<T const&>(*this), sa);
}

// Unlike the find and delete hooks, this one takes a non-const out and returns a ValidPtr, so its
// callers have no null result to handle.
template <class T>
auto ModelEntity<T>::kivNboAttrLogSaIs(Kiv::PtrInterface::NotifieeConst::Kiv_BitSet bits, unsigned n,
                                       Kiv::Ptr<Kiv::NboAttrLog::Out> const& out, Kiv::PtrInterface* context)
    -> Kiv::ValidPtr<KivNboAttrLogSa> {
    return seam::AttrLog<T>::findOrMake(self(), bits, n, out, context);
}

template <class T>
auto ModelEntity<T>::kivNboAttrLogSaDel(Kiv::Ptr<Kiv::NboAttrLog::Out const> const& out) -> Kiv::Ptr<KivNboAttrLogSa> {
    return seam::AttrLog<T>::del(self(), out);
}

// These member templates are defined only in this unit, so other units link to the instantiations
// made here: a hook added above needs its own line, with exactly the same signature. The type list
// puts nothing between entries, so the macro ends its last declaration itself.
#define KORRIN_HOOKS(T, member)                                                                                  \
    template auto ModelEntity<T>::kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const> const&)                 \
        ->Kiv::Ptr<KivNboAttrLogSa>;                                                                             \
    template auto ModelEntity<T>::kivNboAttrLogSaForMsgChannel(Kiv::Ptr<KivNboAttrLogSa> const&) const         \
        ->Kiv::Ptr<KivNboAttrLogSa>;                                                                             \
    template auto ModelEntity<T>::kivNboAttrLogSaIs(Kiv::PtrInterface::NotifieeConst::Kiv_BitSet, unsigned,     \
                                                    Kiv::Ptr<Kiv::NboAttrLog::Out> const&, Kiv::PtrInterface*) \
        ->Kiv::ValidPtr<KivNboAttrLogSa>;                                                                        \
    template auto ModelEntity<T>::kivNboAttrLogSaDel(Kiv::Ptr<Kiv::NboAttrLog::Out const> const&)              \
        ->Kiv::Ptr<KivNboAttrLogSa>;
// Ten entity types times four hooks give forty instantiations; enums and the value type expand to
// nothing. This must follow the definitions above, with each T complete for self()'s downcast.
KORRIN_ENTITY_TYPES(KORRIN_HOOKS)
#undef KORRIN_HOOKS

}  // namespace Hardware::PcieSwitch
