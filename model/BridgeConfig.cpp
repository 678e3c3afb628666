#include "model/BridgeConfig.h"

namespace Hardware::PcieSwitch {

BridgeConfig::BridgeConfig(Kiv::Name name) : ModelEntity(std::move(name)) {}

BridgeConfig::~BridgeConfig() { NotifieeConst::unlinkAllFrom(*this); }

BridgeConfig::NotifieeConst::~NotifieeConst() { leaveNotifier(); }

BridgeConfig::Notifiee::~Notifiee() = default;

}  // namespace Hardware::PcieSwitch
