// The entity descriptors' generic-wrapper creation (types/Descriptors.h).
#include "genericif/BridgeConfig.h"
#include "genericif/BridgePort.h"
#include "genericif/BridgeStatus.h"
#include "genericif/NonTransparentDevice.h"
#include "genericif/PcieSwitchConfig.h"
#include "genericif/PcieSwitchConfigDir.h"
#include "genericif/PcieSwitchStatus.h"
#include "genericif/PcieSwitchStatusDir.h"
#include "genericif/StandalonePciBridgeConfigDir.h"
#include "genericif/StandalonePciBridgeStatusDir.h"
#include "model/ModelTypes.h"
#include "types/Descriptors.h"
#include "types/EntityReferences.h"

namespace Hardware::PcieSwitch {

// Works in two steps: strepToValue turns the text into a pointer to the entity, and the wrapper is
// made from that pointer. The local pointer holds its reference until the wrapper has been
// returned.
template <class T>
Kiv::Ptr<Kiv::GenericIf> EntityDescriptor<T>::genericIf(Kiv::String8 const& text, bool isConst) const {
    Kiv::Ptr<T> const entity = Kiv::strepToValue<Kiv::Ptr<T>>(text);
    return T::GenericIf_::newWrapper(entity, isConst);
}

template <class T>
Kiv::Ptr<Kiv::GenericIf> EntityDescriptor<T>::genericIf_(Kiv::PtrInterface* obj, bool isConst) const {
    // The cast checks the object's dynamic type: a null obj, or an object that is not a T, gives a
    // null pointer, and newWrapper is still called with it.
    return T::GenericIf_::newWrapper(Kiv::Ptr<T>(dynamic_cast<T*>(obj)), isConst);
}

// The two member templates are defined in this source file, so other units can link to them only
// through these explicit instantiations.
#define KORRIN_GENERIC_IF_CREATION(T, member)                                                                      \
    template Kiv::Ptr<Kiv::GenericIf> EntityDescriptor<T>::genericIf(Kiv::String8 const&, bool) const;          \
    template Kiv::Ptr<Kiv::GenericIf> EntityDescriptor<T>::genericIf_(Kiv::PtrInterface*, bool) const;
KORRIN_ENTITY_TYPES(KORRIN_GENERIC_IF_CREATION)
#undef KORRIN_GENERIC_IF_CREATION

}  // namespace Hardware::PcieSwitch
