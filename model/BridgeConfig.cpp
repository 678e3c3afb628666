#include "model/BridgeConfig.h"

namespace Hardware::PcieSwitch {

BridgeConfig::BridgeConfig(Kiv::Name name) : Entity(std::move(name)) {}

BridgeConfig::~BridgeConfig() { NotifieeConst::unlinkAllFrom(*this); }

BridgeConfig::NotifieeConst::~NotifieeConst() { leaveNotifier(); }

BridgeConfig::Notifiee::~Notifiee() = default;

}  // namespace Hardware::PcieSwitch
