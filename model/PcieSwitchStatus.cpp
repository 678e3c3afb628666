#include "model/PcieSwitchStatus.h"

namespace Hardware::PcieSwitch {

PcieSwitchStatus::PcieSwitchStatus(Kiv::Name name) : ModelEntity(std::move(name)) {}

PcieSwitchStatus::~PcieSwitchStatus() { NotifieeConst::unlinkAllFrom(*this); }

PcieSwitchStatus::NotifieeConst::~NotifieeConst() { leaveNotifier(); }

PcieSwitchStatus::Notifiee::~Notifiee() = default;

}  // namespace Hardware::PcieSwitch
