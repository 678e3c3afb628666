#include "genericif/PcieSwitchStatusDir.h"

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER_ANCHOR(PcieSwitchStatusDir)
}  // namespace Hardware::PcieSwitch
