#include "model/PcieSwitchConfigDir.h"

namespace Hardware::PcieSwitch {

PcieSwitchConfigDir::PcieSwitchConfigDir(Kiv::Name name) : ModelEntity(std::move(name)) {}

PcieSwitchConfigDir::~PcieSwitchConfigDir() { NotifieeConst::unlinkAllFrom(*this); }

PcieSwitchConfigDir::NotifieeConst::~NotifieeConst() { leaveNotifier(); }

PcieSwitchConfigDir::Notifiee::~Notifiee() = default;

}  // namespace Hardware::PcieSwitch
