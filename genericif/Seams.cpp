// The generic-interface seam of every entity type, until the type has a
// generic wrapper: none, as the framework's descriptor answers.
#include "model/Seams.h"

#include "Kiv/GenericIfList.h"
#include "model/Model.h"

namespace Hardware::PcieSwitch::seam {

template <class T>
Kiv::Ptr<Kiv::GenericIf> GenericIf<T>::wrapper(T* entity, bool isConst) {
    return T::_fwkType()->Kiv::KivType::genericIf_(entity, isConst);
}

#define KORRIN_GENERIC_IF_SEAM(T, member) template struct GenericIf<T>;
KORRIN_ENTITY_TYPES(KORRIN_GENERIC_IF_SEAM)
#undef KORRIN_GENERIC_IF_SEAM

}  // namespace Hardware::PcieSwitch::seam
