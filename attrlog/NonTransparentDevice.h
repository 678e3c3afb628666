// NonTransparentDevice::KivNboAttrLogSa and its adapter (attrlog/StateMachine.h), from the
// attributes that NonTransparentDevice's state machine logs, in id order; model/NonTransparentDevice.h's
// table gives their ids, key types and resync attributes.
#pragma once

#include "attrlog/StateMachine.h"
#include "model/NonTransparentDevice.h"

#define KORRIN_NON_TRANSPARENT_DEVICE_WRITERS(singular, collection) \
    singular(Window) singular(DeviceHam, deviceHam) singular(Bar) collection(CommandSequence, commandSequence) \
    singular(Type)

namespace Hardware::PcieSwitch {
KORRIN_ATTR_LOG_STATE_MACHINE(NonTransparentDevice, KORRIN_NON_TRANSPARENT_DEVICE_WRITERS)
}  // namespace Hardware::PcieSwitch
