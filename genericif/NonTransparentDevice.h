// NonTransparentDevice::GenericIf_ and its adapter (genericif/EntityWrapper.h): the changes
// that NonTransparentDevice's reactors hear, in id order.
#pragma once

#include "genericif/EntityWrapper.h"
#include "model/NonTransparentDevice.h"

#define KORRIN_NON_TRANSPARENT_DEVICE_CHANGES(singular, collection) \
    singular(0x102, Window) singular(0x103, DeviceHam) singular(0x104, Bar) \
    collection(0x105, CommandSequence, commandSequence) singular(0x106, Type)

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER(NonTransparentDevice, KORRIN_NON_TRANSPARENT_DEVICE_CHANGES)
}  // namespace Hardware::PcieSwitch
