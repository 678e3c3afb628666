/*
 * Builds a PciHam from its constructor values, storing them without checking them or looking up
 * the device they name, and supplies its framework descriptor.
 */
#include "neighbours/PciHam.h"

#include <utility>

#include "neighbours/TypeSupport.h"

namespace Fru {

PciHam::PciHam(Kiv::Name name, unsigned int offset, unsigned int size, Kiv::String8 filename, Kiv::Name deviceName,
               Kiv::String8 pciDeviceStatusDirName, Inventory::PciAddress const& address, Inventory::PciId pciId,
               bool terminateOnHardwareRemoval)
    : AttrLogEntity(std::move(name)),
      offset_(offset),
      size_(size),
      filename_(std::move(filename)),
      deviceName_(std::move(deviceName)),
      pciDeviceStatusDirName_(std::move(pciDeviceStatusDirName)),
      address_(address),
      pciId_(pciId),
      terminateOnHardwareRemoval_(terminateOnHardwareRemoval) {}

PciHam::~PciHam() = default;

// Initialised once even if several threads make the first call together, so they all get the same
// pointer.
Kiv::KivType* PciHam::_fwkType() {
    static Kiv::KivType* const type = Neighbours::newDescriptor<::Fru::PciHam>("Fru::PciHam");
    return type;
}

Kiv::KivType* PciHam::fwkType() const { return _fwkType(); }

}  // namespace Fru
