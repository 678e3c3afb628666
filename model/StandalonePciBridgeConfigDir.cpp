#include "model/StandalonePciBridgeConfigDir.h"

namespace Hardware::PcieSwitch {

StandalonePciBridgeConfigDir::StandalonePciBridgeConfigDir(Kiv::Name name) : ModelEntity(std::move(name)) {}

StandalonePciBridgeConfigDir::~StandalonePciBridgeConfigDir() { NotifieeConst::unlinkAllFrom(*this); }

StandalonePciBridgeConfigDir::NotifieeConst::~NotifieeConst() { leaveNotifier(); }

StandalonePciBridgeConfigDir::Notifiee::~Notifiee() = default;

}  // namespace Hardware::PcieSwitch
