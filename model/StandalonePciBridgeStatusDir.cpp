#include "model/StandalonePciBridgeStatusDir.h"

namespace Hardware::PcieSwitch {

StandalonePciBridgeStatusDir::StandalonePciBridgeStatusDir(Kiv::Name name) : ModelEntity(std::move(name)) {}

StandalonePciBridgeStatusDir::~StandalonePciBridgeStatusDir() { NotifieeConst::unlinkAllFrom(*this); }

StandalonePciBridgeStatusDir::NotifieeConst::~NotifieeConst() { leaveNotifier(); }

StandalonePciBridgeStatusDir::Notifiee::~Notifiee() = default;

}  // namespace Hardware::PcieSwitch
