#include "genericif/NonTransparentDevice.h"

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER_ANCHOR(NonTransparentDevice)
}  // namespace Hardware::PcieSwitch
