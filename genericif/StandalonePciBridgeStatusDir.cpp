/*
 * Expands the shared macros that supply StandalonePciBridgeStatusDir's wrapper anchor and its
 * generic attribute operations.
 */
#include "genericif/StandalonePciBridgeStatusDir.h"

#include "genericif/AttributeOperations.h"

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER_ANCHOR(StandalonePciBridgeStatusDir)

KORRIN_GENERIC_ATTRIBUTE_OPERATIONS(StandalonePciBridgeStatusDir)
}  // namespace Hardware::PcieSwitch
