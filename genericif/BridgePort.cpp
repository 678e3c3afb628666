#include "genericif/BridgePort.h"

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER_ANCHOR(BridgePort)
}  // namespace Hardware::PcieSwitch
