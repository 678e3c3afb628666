#include "genericif/BridgeStatus.h"

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER_ANCHOR(BridgeStatus)
}  // namespace Hardware::PcieSwitch
