/*
 * Defines PcieSwitchStatusDir's generic wrapper operations through macros, adding no owned-child
 * delete of its own.
 */
#include "genericif/PcieSwitchStatusDir.h"

#include "genericif/AttributeOperations.h"

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER_ANCHOR(PcieSwitchStatusDir)

KORRIN_GENERIC_ATTRIBUTE_OPERATIONS(PcieSwitchStatusDir)
}  // namespace Hardware::PcieSwitch
