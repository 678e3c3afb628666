/*
 * Defines PcieSwitchStatus's generic wrapper operations through macros; no OwnedChildDeletes table
 * is supplied here.
 */
#include "genericif/PcieSwitchStatus.h"

#include "genericif/AttributeOperations.h"

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER_ANCHOR(PcieSwitchStatus)

KORRIN_GENERIC_ATTRIBUTE_OPERATIONS(PcieSwitchStatus)
}  // namespace Hardware::PcieSwitch
