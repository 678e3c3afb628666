#include "model/PcieSwitchConfig.h"

namespace Hardware::PcieSwitch {

PcieSwitchConfig::PcieSwitchConfig(Kiv::Name name) : ModelEntity(std::move(name)) {}

PcieSwitchConfig::~PcieSwitchConfig() { NotifieeConst::unlinkAllFrom(*this); }

PcieSwitchConfig::NotifieeConst::~NotifieeConst() { leaveNotifier(); }

PcieSwitchConfig::Notifiee::~Notifiee() = default;

}  // namespace Hardware::PcieSwitch
