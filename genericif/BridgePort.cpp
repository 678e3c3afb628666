/*
 * Defines BridgePort's wrapper and adapter destructors out of line, which keeps their virtual
 * tables here.
 */
#include "genericif/BridgePort.h"

#include "genericif/AttributeOperations.h"

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER_ANCHOR(BridgePort)

KORRIN_GENERIC_ATTRIBUTE_OPERATIONS(BridgePort)
}  // namespace Hardware::PcieSwitch
