/*
 * Gives the destructors and virtual tables of BridgeStatus's wrapper and adapter a single home.
 */
#include "genericif/BridgeStatus.h"

#include "genericif/AttributeOperations.h"

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER_ANCHOR(BridgeStatus)

KORRIN_GENERIC_ATTRIBUTE_OPERATIONS(BridgeStatus)
}  // namespace Hardware::PcieSwitch
