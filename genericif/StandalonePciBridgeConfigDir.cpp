#include "genericif/StandalonePciBridgeConfigDir.h"

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER_ANCHOR(StandalonePciBridgeConfigDir)
}  // namespace Hardware::PcieSwitch
