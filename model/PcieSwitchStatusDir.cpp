#include "model/PcieSwitchStatusDir.h"

namespace Hardware::PcieSwitch {

PcieSwitchStatusDir::PcieSwitchStatusDir(Kiv::Name name) : ModelEntity(std::move(name)) {}

PcieSwitchStatusDir::~PcieSwitchStatusDir() { NotifieeConst::unlinkAllFrom(*this); }

PcieSwitchStatusDir::NotifieeConst::~NotifieeConst() { leaveNotifier(); }

PcieSwitchStatusDir::Notifiee::~Notifiee() = default;

}  // namespace Hardware::PcieSwitch
