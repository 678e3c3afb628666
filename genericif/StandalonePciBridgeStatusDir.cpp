#include "genericif/StandalonePciBridgeStatusDir.h"

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER_ANCHOR(StandalonePciBridgeStatusDir)
}  // namespace Hardware::PcieSwitch
