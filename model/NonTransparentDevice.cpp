#include "model/NonTransparentDevice.h"

namespace Hardware::PcieSwitch {

NonTransparentDevice::NonTransparentDevice(Kiv::Name name) : ModelEntity(std::move(name)) {}

NonTransparentDevice::~NonTransparentDevice() { NotifieeConst::unlinkAllFrom(*this); }

NonTransparentDevice::NotifieeConst::~NotifieeConst() { leaveNotifier(); }

NonTransparentDevice::Notifiee::~Notifiee() = default;

}  // namespace Hardware::PcieSwitch
