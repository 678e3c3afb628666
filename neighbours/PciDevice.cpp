/*
 * Defines a PCI device entity that carries only its name and descriptor; deriving straight from
 * Entity, it has no state machine list of its own.
 */
#include "neighbours/PciDevice.h"

#include <utility>

#include "neighbours/TypeSupport.h"

namespace Hardware {

PciDeviceConfig::PciDeviceConfig(Kiv::Name name) : Entity(std::move(name)) {}

PciDeviceConfig::~PciDeviceConfig() = default;

Kiv::KivType* PciDeviceConfig::_fwkType() {
    static Kiv::KivType* const type = Neighbours::newDescriptor<::Hardware::PciDeviceConfig>("Hardware::PciDeviceConfig");
    return type;
}

Kiv::KivType* PciDeviceConfig::fwkType() const { return _fwkType(); }

}  // namespace Hardware
