// Hardware::PcieSwitch::PciHamArguments: the nine arguments from which the
// model builds its Fru::PciHam children (BridgeConfig ham and
// nonTransparentHam, NonTransparentDevice deviceHam), bundled for one call,
// with the two ways the model compares a held child with a request:
//
//   matches(ham)               all nine equal: the keep test of an owned
//                              single child (model/OwnedChild.h)
//   refuseDifferentValues(ham) the clash rule of a name-keyed collection: the
//                              first of the eight constructor values after the
//                              name that differs, in constructor order, raises
//                              the reinstantiation error (model/ChildCollection.h)
//
// Names and strings compare by text, address and pciId with their !=, the
// numbers and the flag by value. The bundle holds references to the caller's
// arguments and lives no longer than the call:
//
//   PciHamArguments const args(name, offset, size, filename, deviceName,
//                              pciDeviceStatusDirName, address, pciId, terminate);
//   if (held && args.matches(*held)) return held;
//
// OwnedPciHam is the owned single PciHam child (BridgeConfig ham,
// NonTransparentDevice deviceHam): model/OwnedChild.h with the nine arguments
// as its keep test and its maker. The owner binds it as it binds OwnedChild:
//
//   auto BridgeConfig::hamChild() {
//       return OwnedPciHam(*this, ham_, notifiees_, hamId, [](NotifieeConst& r) { r.onHam(); });
//   }
//   hamChild().keepOrReplace({name, offset, ...});   // <attr>Is: kept while all nine match
//   hamChild().add({name, offset, ...});             // new<Attr>
//
// This unit also defines Fru::PciHam::PciHamIs, the creator that the PciHam
// library leaves to the switch model.
#pragma once

#include "Kiv/AttributeId.h"
#include "Kiv/Entity.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"
#include "model/OwnedChild.h"
#include "neighbours/Inventory.h"
#include "neighbours/PciHam.h"

namespace Hardware::PcieSwitch {

class PciHamArguments {
public:
    PciHamArguments(Kiv::Name const& name, unsigned int offset, unsigned int size, Kiv::String8 const& filename,
                    Kiv::Name const& deviceName, Kiv::String8 const& pciDeviceStatusDirName,
                    Inventory::PciAddress const& address, Inventory::PciId pciId,
                    bool terminateOnHardwareRemoval) noexcept
        : name_(name),
          offset_(offset),
          size_(size),
          filename_(filename),
          deviceName_(deviceName),
          pciDeviceStatusDirName_(pciDeviceStatusDirName),
          address_(address),
          pciId_(pciId),
          terminateOnHardwareRemoval_(terminateOnHardwareRemoval) {}

    PciHamArguments(PciHamArguments const&) = delete;
    PciHamArguments& operator=(PciHamArguments const&) = delete;

    Kiv::Name const& name() const noexcept { return name_; }

    bool matches(Fru::PciHam const& ham) const;
    void refuseDifferentValues(Fru::PciHam const& ham) const;

    // A new, parentless child built from the nine (Fru::PciHam::PciHamIs).
    Kiv::Ptr<Fru::PciHam> newPciHam() const;

private:
    Kiv::Name const& name_;
    unsigned int offset_;
    unsigned int size_;
    Kiv::String8 const& filename_;
    Kiv::Name const& deviceName_;
    Kiv::String8 const& pciDeviceStatusDirName_;
    Inventory::PciAddress const& address_;
    Inventory::PciId pciId_;
    bool terminateOnHardwareRemoval_;
};

template <class List, class Handler>
class OwnedPciHam : public OwnedChild<Fru::PciHam, List, Handler> {
    using Base = OwnedChild<Fru::PciHam, List, Handler>;

public:
    using Base::Base;

    Kiv::ValidPtr<Fru::PciHam> keepOrReplace(PciHamArguments const& args) {
        return Base::keepOrReplace([&](Fru::PciHam const& held) { return args.matches(held); },
                                   [&] { return args.newPciHam(); });
    }

    Kiv::Ptr<Fru::PciHam> add(PciHamArguments const& args) {
        return Base::add([&] { return args.newPciHam(); });
    }
};

template <class List, class Handler>
OwnedPciHam(Kiv::Entity&, Kiv::Ptr<Fru::PciHam>&, List&, Kiv::AttributeId, Handler) -> OwnedPciHam<List, Handler>;

}  // namespace Hardware::PcieSwitch
