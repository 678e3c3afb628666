#include "neighbours/Smbus.h"

#include <utility>

#include "Kiv/Exception.h"
#include "neighbours/TypeSupport.h"

namespace Hardware {

OvixAccelId::OvixAccelId(std::uint8_t v) : value_(v) {
    if (v > 0x7f) Kiv::throwRangeException("OvixAccelId::value > 0x7f not allowed");
}

Kiv::KivType* OvixAccelId::_fwkType() {
    static Kiv::KivType* const type = Neighbours::newDescriptor("Hardware::OvixAccelId", Neighbours::value);
    return type;
}

SmbusId::SmbusId(std::uint8_t v) : value_(v) {
    if (v > 0x7f) Kiv::throwRangeException("SmbusId::value > 0x7f not allowed");
}

Kiv::KivType* SmbusId::_fwkType() {
    static Kiv::KivType* const type = Neighbours::newDescriptor("Hardware::SmbusId", Neighbours::value);
    return type;
}

Kiv::KivType* SmbusDeviceId::_fwkType() {
    static Kiv::KivType* const type = Neighbours::newDescriptor("Hardware::SmbusDeviceId", Neighbours::value);
    return type;
}

Kiv::KivType* OvixAgentId::_fwkType() {
    static Kiv::KivType* const type = Neighbours::newDescriptor("Hardware::OvixAgentId", Neighbours::value);
    return type;
}

SmbusAddrSize SmbusAddrSizeInstance(unsigned int n) {
    return Neighbours::enumerationValue(n, SmbusAddrSize::addrSize32, "Hardware::SmbusAddrSize");
}

SmbusDelay SmbusDelayInstance(unsigned int n) {
    return Neighbours::enumerationValue(n, SmbusDelay::delay100ms, "Hardware::SmbusDelay");
}

SmbusTimeout SmbusTimeoutInstance(unsigned int n) {
    return Neighbours::enumerationValue(n, SmbusTimeout::timeout1s, "Hardware::SmbusTimeout");
}

Kiv::KivType* _fwkType_SmbusAddrSize() {
    static Kiv::KivType* const type = Neighbours::newDescriptor("Hardware::SmbusAddrSize", Neighbours::enumeration);
    return type;
}

Kiv::KivType* _fwkType_SmbusDelay() {
    static Kiv::KivType* const type = Neighbours::newDescriptor("Hardware::SmbusDelay", Neighbours::enumeration);
    return type;
}

Kiv::KivType* _fwkType_SmbusTimeout() {
    static Kiv::KivType* const type = Neighbours::newDescriptor("Hardware::SmbusTimeout", Neighbours::enumeration);
    return type;
}

SmbusDevice::SmbusDevice(Kiv::Name name) : AttrLogEntity(std::move(name)) {}

SmbusDevice::~SmbusDevice() = default;

Kiv::KivType* SmbusDevice::_fwkType() {
    static Kiv::KivType* const type = Neighbours::newDescriptor("Hardware::SmbusDevice", Neighbours::entity);
    return type;
}

Kiv::KivType* SmbusDevice::fwkType() const { return _fwkType(); }

}  // namespace Hardware
