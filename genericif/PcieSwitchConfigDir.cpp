/*
 * Defines PcieSwitchConfigDir's generic wrapper operations through macros, without specialising
 * OwnedChildDeletes here.
 */
#include "genericif/PcieSwitchConfigDir.h"

#include "genericif/AttributeOperations.h"

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER_ANCHOR(PcieSwitchConfigDir)

KORRIN_GENERIC_ATTRIBUTE_OPERATIONS(PcieSwitchConfigDir)
}  // namespace Hardware::PcieSwitch
