// Hardware::PciDeviceConfig: the configuration entity of a PCI device. The
// switch model only refers to one (a bridge status's pciDevice), by counted
// reference and by identity.
#pragma once

#include "Kiv/Entity.h"

namespace Hardware {

class PciDeviceConfig : public Kiv::Entity {
public:
    explicit PciDeviceConfig(Kiv::Name name);
    ~PciDeviceConfig() override;

    static Kiv::KivType* _fwkType();
    Kiv::KivType* fwkType() const override;
};

}  // namespace Hardware
