#include "genericif/PcieSwitchConfigDir.h"

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER_ANCHOR(PcieSwitchConfigDir)
}  // namespace Hardware::PcieSwitch
