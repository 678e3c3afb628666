#include "neighbours/PciDevice.h"

namespace Hardware {

PciDeviceConfig::PciDeviceConfig(Kiv::Name name) : Entity(std::move(name)) {}

PciDeviceConfig::~PciDeviceConfig() = default;

}  // namespace Hardware
