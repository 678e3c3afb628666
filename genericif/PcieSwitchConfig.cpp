#include "genericif/PcieSwitchConfig.h"

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER_ANCHOR(PcieSwitchConfig)
}  // namespace Hardware::PcieSwitch
