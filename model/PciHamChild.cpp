/*
 * Compares the nine-argument bundle with an existing PciHam and builds a new one from it. For an
 * owned single child, OwnedPciHam asks matches() first and calls newPciHam() when the answer is
 * no; newPciHam() goes through PciHam::PciHamIs. refuseDifferentValues() serves callers for whom a
 * difference is an error.
 */
#include "model/PciHamChild.h"

#include "model/ChildCollection.h"

namespace Fru {

// The names and strings arrive by value, so moving them on empties just these copies. No parent is
// set here; OwnedChild does that afterwards in adopt().
Kiv::Ptr<PciHam> PciHam::PciHamIs(Kiv::Name name, unsigned int offset, unsigned int size, Kiv::String8 filename,
                                  Kiv::Name deviceName, Kiv::String8 pciDeviceStatusDirName,
                                  Inventory::PciAddress const& address, Inventory::PciId pciId,
                                  bool terminateOnHardwareRemoval) {
    return Kiv::newPtr<PciHam>(std::move(name), offset, size, std::move(filename), std::move(deviceName),
                               std::move(pciDeviceStatusDirName), address, pciId, terminateOnHardwareRemoval);
}

}  // namespace Fru

namespace Hardware::PcieSwitch {

// One difference is enough for false: a held child of size 256 against a request for 512 is
// replaced even if the other eight agree. Address and pciId are tested as a negated !=.
bool PciHamArguments::matches(Fru::PciHam const& ham) const {
    return ham.name() == name_ && ham.offset() == offset_ && ham.size() == size_ && ham.filename() == filename_ &&
           ham.deviceName() == deviceName_ && ham.pciDeviceStatusDirName() == pciDeviceStatusDirName_ &&
           !(ham.address() != address_) && !(ham.pciId() != pciId_) &&
           ham.terminateOnHardwareRemoval() == terminateOnHardwareRemoval_;
}

// The name is not checked here, so the caller must already have paired the child with this name.
// The first difference raises and ends the checks: if offset and size both differ, offset is the
// one reported. With all eight equal it returns normally. Each call passes the requested value
// before the held one.
void PciHamArguments::refuseDifferentValues(Fru::PciHam const& ham) const {
    refuseDifferentParameter(ham, " where constructor parameter attribute _offset has a different value of ", offset_,
                             ham.offset());
    refuseDifferentParameter(ham, " where constructor parameter attribute _size has a different value of ", size_,
                             ham.size());
    refuseDifferentParameter(ham, " where constructor parameter attribute _filename has a different value of ",
                             filename_, ham.filename());
    refuseDifferentParameter(ham, " where constructor parameter attribute _deviceName has a different value of ",
                             deviceName_, ham.deviceName());
    refuseDifferentParameter(
        ham, " where constructor parameter attribute _pciDeviceStatusDirName has a different value of ",
        pciDeviceStatusDirName_, ham.pciDeviceStatusDirName());
    refuseDifferentParameter(ham, " where constructor parameter attribute _address has a different value of ",
                             address_, ham.address());
    refuseDifferentParameter(ham, " where constructor parameter attribute _pciId has a different value of ", pciId_,
                             ham.pciId());
    refuseDifferentParameter(
        ham, " where constructor parameter attribute _terminateOnHardwareRemoval has a different value of ",
        terminateOnHardwareRemoval_, ham.terminateOnHardwareRemoval());
}

// Passing the referenced names and strings by value copies them, so the caller's arguments stay
// intact, but they must still be alive at this point. Each call makes another child.
Kiv::Ptr<Fru::PciHam> PciHamArguments::newPciHam() const {
    return Fru::PciHam::PciHamIs(name_, offset_, size_, filename_, deviceName_, pciDeviceStatusDirName_, address_,
                                 pciId_, terminateOnHardwareRemoval_);
}

}  // namespace Hardware::PcieSwitch
