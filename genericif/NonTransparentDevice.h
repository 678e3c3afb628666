// NonTransparentDevice::GenericIf_ and its adapter (genericif/EntityWrapper.h), from the
// attributes that NonTransparentDevice's reactors hear, in id order; model/NonTransparentDevice.h's
// table gives their ids and leaves out the constructor-only ones.
#pragma once

#include "genericif/EntityWrapper.h"
#include "model/NonTransparentDevice.h"

#define KORRIN_NON_TRANSPARENT_DEVICE_CHANGES(singular, collection) \
    singular(Window) singular(DeviceHam) singular(Bar) \
    collection(CommandSequence, commandSequence) singular(Type)

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER(NonTransparentDevice, KORRIN_NON_TRANSPARENT_DEVICE_CHANGES)
}  // namespace Hardware::PcieSwitch
