#include "neighbours/Inventory.h"

#include "neighbours/TypeSupport.h"

namespace Inventory {

Kiv::KivType* PciAddress::_fwkType() {
    static Kiv::KivType* const type = Neighbours::newDescriptor<::Inventory::PciAddress>("Inventory::PciAddress");
    return type;
}

Kiv::String8 valueToStrep(PciAddress const& a) {
    return Kiv::format("%04x:%02x:%02x.%x", unsigned{a.domain()}, unsigned{a.bus()}, unsigned{a.device()},
                       unsigned{a.function()});
}

Kiv::KivType* PciId::_fwkType() {
    static Kiv::KivType* const type = Neighbours::newDescriptor<::Inventory::PciId>("Inventory::PciId");
    return type;
}

Kiv::String8 valueToStrep(PciId const& id) {
    return Kiv::format("%04x:%04x", unsigned{id.vendorId()}, unsigned{id.deviceId()});
}

NonTransparentDeviceType NonTransparentDeviceTypeInstance(unsigned int n) {
    return Neighbours::enumerationValue(n, NonTransparentDeviceType::ntLink, "Inventory::NonTransparentDeviceType");
}

Kiv::KivType* _fwkType_NonTransparentDeviceType() {
    static Kiv::KivType* const type =
        Neighbours::newDescriptor<::Inventory::NonTransparentDeviceType>("Inventory::NonTransparentDeviceType");
    return type;
}

}  // namespace Inventory
