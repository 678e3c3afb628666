/*
 * Defines StandalonePciBridgeConfigDir's generic wrapper operations through macros, with no
 * OwnedChildDeletes specialisation beside them.
 */
#include "genericif/StandalonePciBridgeConfigDir.h"

#include "genericif/AttributeOperations.h"

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER_ANCHOR(StandalonePciBridgeConfigDir)

KORRIN_GENERIC_ATTRIBUTE_OPERATIONS(StandalonePciBridgeConfigDir)
}  // namespace Hardware::PcieSwitch
