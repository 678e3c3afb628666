#include "genericif/BridgeConfig.h"

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER_ANCHOR(BridgeConfig)
}  // namespace Hardware::PcieSwitch
