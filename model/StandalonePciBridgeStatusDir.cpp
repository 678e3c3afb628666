#include "model/StandalonePciBridgeStatusDir.h"

namespace Hardware::PcieSwitch {

StandalonePciBridgeStatusDir::StandalonePciBridgeStatusDir(Kiv::Name name) : Entity(std::move(name)) {}

StandalonePciBridgeStatusDir::~StandalonePciBridgeStatusDir() { NotifieeConst::unlinkAllFrom(*this); }

StandalonePciBridgeStatusDir::NotifieeConst::~NotifieeConst() { leaveNotifier(); }

StandalonePciBridgeStatusDir::Notifiee::~Notifiee() = default;

}  // namespace Hardware::PcieSwitch
