// The attribute-log seam of every entity type, until the type has a state
// machine: no lookup finds one, and finding or making one throws the range
// exception "null ValidPtr", whatever the connection.
#include "model/Seams.h"

#include "Kiv/Exception.h"
#include "model/Model.h"

namespace Hardware::PcieSwitch::seam {

template <class T>
Kiv::Ptr<typename AttrLog<T>::Sa> AttrLog<T>::find(T const&, Kiv::Ptr<Kiv::NboAttrLog::Out const> const&) {
    return nullptr;
}

template <class T>
Kiv::Ptr<typename AttrLog<T>::Sa> AttrLog<T>::findForMsgChannel(T const&, Kiv::Ptr<Sa> const&) {
    return nullptr;
}

template <class T>
Kiv::ValidPtr<typename AttrLog<T>::Sa> AttrLog<T>::findOrMake(T&, Kiv_BitSet, unsigned,
                                                               Kiv::Ptr<Kiv::NboAttrLog::Out> const& out,
                                                               Kiv::PtrInterface*) {
    if (!out) Kiv::throwRangeException("null ValidPtr");
    return Kiv::Ptr<Sa>();  // no state machine class yet to find or make one of
}

template <class T>
Kiv::Ptr<typename AttrLog<T>::Sa> AttrLog<T>::del(T&, Kiv::Ptr<Kiv::NboAttrLog::Out const> const&) {
    return nullptr;
}

#define KORRIN_ATTR_LOG_SEAM(T, member) template struct AttrLog<T>;
KORRIN_ENTITY_TYPES(KORRIN_ATTR_LOG_SEAM)
#undef KORRIN_ATTR_LOG_SEAM

}  // namespace Hardware::PcieSwitch::seam
