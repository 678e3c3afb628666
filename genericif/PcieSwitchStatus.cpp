#include "genericif/PcieSwitchStatus.h"

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER_ANCHOR(PcieSwitchStatus)
}  // namespace Hardware::PcieSwitch
