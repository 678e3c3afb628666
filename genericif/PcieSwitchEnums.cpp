#include "genericif/PcieSwitchEnums.h"

namespace Hardware::PcieSwitch {

// Out of line, so that the classes' virtual tables live in the library.
PcieSwitchFamily_GenericIf_::~PcieSwitchFamily_GenericIf_() = default;
PcieSwitchModel_GenericIf_::~PcieSwitchModel_GenericIf_() = default;
PcieSwitchLocation_GenericIf_::~PcieSwitchLocation_GenericIf_() = default;

}  // namespace Hardware::PcieSwitch
