// Fru::PciHam: a PCI hardware-access entity, the child that gives access to a
// bridge's or a non-transparent device's PCI registers. Its constructor
// values stay readable and never change.
//
// A PciHam can be a member of one name-keyed hash collection at a time,
// through its own chain link: fwkHmNext() is the next member of its bucket
// (null at the end of a chain and while it is in no collection). Only the
// collection writes the link (through Kiv::HashMapMember), as a counted
// assignment, so each link holds one reference on the member it points at.
//
// PciHamIs, the static creator, belongs to the switch model, not to this
// library: it is declared here and defined there.
#pragma once

#include "Kiv/Entity.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"
#include "neighbours/AttrLogSa.h"
#include "neighbours/Inventory.h"

namespace Kiv {
template <class T>
struct HashMapMember;
}

namespace Fru {

class PciHam : public Neighbours::AttrLogEntity<PciHam> {
public:
    class KivNboAttrLogSa;

    PciHam(Kiv::Name name, unsigned int offset, unsigned int size, Kiv::String8 filename, Kiv::Name deviceName,
           Kiv::String8 pciDeviceStatusDirName, Inventory::PciAddress const& address, Inventory::PciId pciId,
           bool terminateOnHardwareRemoval);
    ~PciHam() override;

    // A new, parentless PciHam built from the nine arguments; defined by the switch model.
    static Kiv::Ptr<PciHam> PciHamIs(Kiv::Name name, unsigned int offset, unsigned int size, Kiv::String8 filename,
                                     Kiv::Name deviceName, Kiv::String8 pciDeviceStatusDirName,
                                     Inventory::PciAddress const& address, Inventory::PciId pciId,
                                     bool terminateOnHardwareRemoval);

    unsigned int offset() const noexcept { return offset_; }
    unsigned int size() const noexcept { return size_; }
    Kiv::String8 const& filename() const noexcept { return filename_; }
    Kiv::Name const& deviceName() const noexcept { return deviceName_; }
    Kiv::String8 const& pciDeviceStatusDirName() const noexcept { return pciDeviceStatusDirName_; }
    Inventory::PciAddress const& address() const noexcept { return address_; }
    Inventory::PciId pciId() const noexcept { return pciId_; }
    bool terminateOnHardwareRemoval() const noexcept { return terminateOnHardwareRemoval_; }

    PciHam* fwkHmNext() const noexcept { return fwkHmNext_.ptr(); }

    static Kiv::KivType* _fwkType();
    Kiv::KivType* fwkType() const override;

private:
    friend struct Kiv::HashMapMember<PciHam>;  // the map reaches the link field directly

    unsigned int offset_;
    unsigned int size_;
    Kiv::String8 filename_;
    Kiv::Name deviceName_;
    Kiv::String8 pciDeviceStatusDirName_;
    Inventory::PciAddress address_;
    Inventory::PciId pciId_;
    bool terminateOnHardwareRemoval_;
    Kiv::Ptr<PciHam> fwkHmNext_;
};

class PciHam::KivNboAttrLogSa : public Neighbours::EntityStateMachine<PciHam> {
public:
    using EntityStateMachine::EntityStateMachine;
};

}  // namespace Fru
