#include "neighbours/Gpio.h"

namespace Hardware::Gpio {

Kiv::String8 valueToStrep(PinId const& id) { return Kiv::valueToStrep(static_cast<unsigned long long>(id.value())); }

}  // namespace Hardware::Gpio
