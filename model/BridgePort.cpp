#include "model/BridgePort.h"

namespace Hardware::PcieSwitch {

BridgePort::BridgePort(Kiv::Name name) : ModelEntity(std::move(name)) {}

BridgePort::~BridgePort() { NotifieeConst::unlinkAllFrom(*this); }

BridgePort::NotifieeConst::~NotifieeConst() { leaveNotifier(); }

BridgePort::Notifiee::~Notifiee() = default;

}  // namespace Hardware::PcieSwitch
