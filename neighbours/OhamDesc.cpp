/*
 * Holds the SMBus access values of a switch and can log each setter call for tests. A setter first
 * passes its name and number to recorded, then stores the value. The recording flag and the list
 * of lines are shared by all OhamDesc objects in the process, and the functions in
 * Neighbours::Testing switch, copy and empty them.
 */
#include "neighbours/OhamDesc.h"

#include <string>
#include <utility>
#include <vector>

#include "neighbours/Testing.h"
#include "neighbours/TypeSupport.h"

namespace SmbusOham {

// Members are initialised directly and not through the setters, so construction adds nothing to
// the record.
OhamDesc::OhamDesc(Kiv::Name name, Kiv::Ptr<Hardware::SmbusDevice> const& device, Hardware::OvixAccelId ovixAccelId,
                   Hardware::SmbusId busId, Hardware::SmbusDeviceId deviceId, Hardware::SmbusAddrSize addrSize,
                   bool writeNoStopReadCurrent, Hardware::SmbusDelay writeDelay, Hardware::SmbusDelay readDelay,
                   bool bug30005ExtraDelays, Hardware::SmbusTimeout busTimeout, Hardware::OvixAgentId smbusAgentId)
    : AttrLogEntity(std::move(name)),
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

namespace {

// Off at start, so setters record nothing until a test asks for it.
bool recording = false;

// The list is created on first use, so it exists even if a setter runs during static
// initialisation.
std::vector<std::string>& record() {
    static std::vector<std::string> lines;
    return lines;
}

// Returns before building any string when recording is off. When on, a busIdIs call with value 2
// on the entity oham adds "oham.busIdIs 2", even if the stored value was already 2.
void recorded(OhamDesc const& desc, char const* setter, unsigned long number) {
    if (!recording) return;
    record().push_back(std::string(desc.name().charPtr()) + "." + setter + " " + std::to_string(number));
}

}  // namespace

void OhamDesc::ovixAccelIdIs(Hardware::OvixAccelId v) {
    recorded(*this, "ovixAccelIdIs", v.value());
    ovixAccelId_ = v;
}
void OhamDesc::busIdIs(Hardware::SmbusId v) {
    recorded(*this, "busIdIs", v.value());
    busId_ = v;
}
void OhamDesc::deviceIdIs(Hardware::SmbusDeviceId v) {
    recorded(*this, "deviceIdIs", v.value());
    deviceId_ = v;
}
void OhamDesc::addrSizeIs(Hardware::SmbusAddrSize v) {
    recorded(*this, "addrSizeIs", static_cast<unsigned long>(v));
    addrSize_ = v;
}
// The bool converts to a number, so the line ends in 1 or 0.
void OhamDesc::writeNoStopReadCurrentIs(bool v) {
    recorded(*this, "writeNoStopReadCurrentIs", v);
    writeNoStopReadCurrent_ = v;
}
void OhamDesc::writeDelayIs(Hardware::SmbusDelay v) {
    recorded(*this, "writeDelayIs", static_cast<unsigned long>(v));
    writeDelay_ = v;
}
void OhamDesc::readDelayIs(Hardware::SmbusDelay v) {
    recorded(*this, "readDelayIs", static_cast<unsigned long>(v));
    readDelay_ = v;
}
void OhamDesc::bug30005ExtraDelaysIs(bool v) {
    recorded(*this, "bug30005ExtraDelaysIs", v);
    bug30005ExtraDelays_ = v;
}
void OhamDesc::busTimeoutIs(Hardware::SmbusTimeout v) {
    recorded(*this, "busTimeoutIs", static_cast<unsigned long>(v));
    busTimeout_ = v;
}
void OhamDesc::smbusAgentIdIs(Hardware::OvixAgentId v) {
    recorded(*this, "smbusAgentIdIs", v.value());
    smbusAgentId_ = v;
}

Kiv::KivType* OhamDesc::_fwkType() {
    static Kiv::KivType* const type = Neighbours::newDescriptor<::SmbusOham::OhamDesc>("SmbusOham::OhamDesc");
    return type;
}

Kiv::KivType* OhamDesc::fwkType() const { return _fwkType(); }

}  // namespace SmbusOham

namespace Neighbours::Testing {

// Switching off keeps the lines gathered so far.
void ohamDescSetterRecordingIs(bool on) noexcept { SmbusOham::recording = on; }

// Returns a copy, which later setter calls and clearing leave unchanged.
std::vector<std::string> ohamDescSetterRecord() { return SmbusOham::record(); }

// Empties the list but leaves the recording flag as it is.
void ohamDescSetterRecordClear() noexcept { SmbusOham::record().clear(); }

}  // namespace Neighbours::Testing
