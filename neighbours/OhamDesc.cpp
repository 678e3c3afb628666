#include "neighbours/OhamDesc.h"

#include <utility>

#include "neighbours/TypeSupport.h"

namespace SmbusOham {

OhamDesc::OhamDesc(Kiv::Name name, Kiv::Ptr<Hardware::SmbusDevice> const& device, Hardware::OvixAccelId ovixAccelId,
                   Hardware::SmbusId busId, Hardware::SmbusDeviceId deviceId, Hardware::SmbusAddrSize addrSize,
                   bool writeNoStopReadCurrent, Hardware::SmbusDelay writeDelay, Hardware::SmbusDelay readDelay,
                   bool bug30005ExtraDelays, Hardware::SmbusTimeout busTimeout, Hardware::OvixAgentId smbusAgentId)
    : Entity(std::move(name)),
      device_(device),
      ovixAccelId_(ovixAccelId),
      busId_(busId),
      deviceId_(deviceId),
      addrSize_(addrSize),
      writeNoStopReadCurrent_(writeNoStopReadCurrent),
      writeDelay_(writeDelay),
      readDelay_(readDelay),
      bug30005ExtraDelays_(bug30005ExtraDelays),
      busTimeout_(busTimeout),
      smbusAgentId_(smbusAgentId) {}

OhamDesc::~OhamDesc() = default;

void OhamDesc::ovixAccelIdIs(Hardware::OvixAccelId v) { ovixAccelId_ = v; }
void OhamDesc::busIdIs(Hardware::SmbusId v) { busId_ = v; }
void OhamDesc::deviceIdIs(Hardware::SmbusDeviceId v) { deviceId_ = v; }
void OhamDesc::addrSizeIs(Hardware::SmbusAddrSize v) { addrSize_ = v; }
void OhamDesc::writeNoStopReadCurrentIs(bool v) { writeNoStopReadCurrent_ = v; }
void OhamDesc::writeDelayIs(Hardware::SmbusDelay v) { writeDelay_ = v; }
void OhamDesc::readDelayIs(Hardware::SmbusDelay v) { readDelay_ = v; }
void OhamDesc::bug30005ExtraDelaysIs(bool v) { bug30005ExtraDelays_ = v; }
void OhamDesc::busTimeoutIs(Hardware::SmbusTimeout v) { busTimeout_ = v; }
void OhamDesc::smbusAgentIdIs(Hardware::OvixAgentId v) { smbusAgentId_ = v; }

Kiv::KivType* OhamDesc::_fwkType() {
    static Kiv::KivType* const type = Neighbours::newDescriptor("SmbusOham::OhamDesc", Neighbours::entity);
    return type;
}

Kiv::KivType* OhamDesc::fwkType() const { return _fwkType(); }

}  // namespace SmbusOham
