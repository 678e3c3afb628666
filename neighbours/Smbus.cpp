/*
 * Range-checks SMBus and Ovix numbers and supplies the type descriptors of the identifiers,
 * enumerations and device entity. Every descriptor accessor keeps its result in a function-local
 * static, so the first call builds and registers it and later calls return the same pointer.
 * Checks run while a value is being made, so a refused number leaves the caller with an exception
 * and no value.
 */
#include "neighbours/Smbus.h"

#include <utility>

#include "Kiv/Exception.h"
#include "neighbours/TypeSupport.h"

namespace Hardware {

// The byte is stored before it is checked, but a throwing constructor leaves no object behind, so
// 0x7f is the largest value an instance can hold.
OvixAccelId::OvixAccelId(std::uint8_t v) : value_(v) {
    if (v > 0x7f) Kiv::throwRangeException("OvixAccelId::value > 0x7f not allowed");
}

Kiv::KivType* OvixAccelId::_fwkType() {
    static Kiv::KivType* const type = Neighbours::newDescriptor<::Hardware::OvixAccelId>("Hardware::OvixAccelId");
    return type;
}

SmbusId::SmbusId(std::uint8_t v) : value_(v) {
    if (v > 0x7f) Kiv::throwRangeException("SmbusId::value > 0x7f not allowed");
}

Kiv::KivType* SmbusId::_fwkType() {
    static Kiv::KivType* const type = Neighbours::newDescriptor<::Hardware::SmbusId>("Hardware::SmbusId");
    return type;
}

Kiv::KivType* SmbusDeviceId::_fwkType() {
    static Kiv::KivType* const type = Neighbours::newDescriptor<::Hardware::SmbusDeviceId>("Hardware::SmbusDeviceId");
    return type;
}

Kiv::KivType* OvixAgentId::_fwkType() {
    static Kiv::KivType* const type = Neighbours::newDescriptor<::Hardware::OvixAgentId>("Hardware::OvixAgentId");
    return type;
}

SmbusAddrSize SmbusAddrSizeInstance(unsigned int n) {
    // The last enumerator is the upper bound: addrSize32 is 2, so 2 passes and 3 throws. Values
    // must stay contiguous from 0, and one added at the end must replace the bound here.
    return Neighbours::enumerationValue(n, SmbusAddrSize::addrSize32, "Hardware::SmbusAddrSize");
}

SmbusDelay SmbusDelayInstance(unsigned int n) {
    return Neighbours::enumerationValue(n, SmbusDelay::delay100ms, "Hardware::SmbusDelay");
}

SmbusTimeout SmbusTimeoutInstance(unsigned int n) {
    return Neighbours::enumerationValue(n, SmbusTimeout::timeout1s, "Hardware::SmbusTimeout");
}

Kiv::KivType* _fwkType_SmbusAddrSize() {
    static Kiv::KivType* const type = Neighbours::newDescriptor<::Hardware::SmbusAddrSize>("Hardware::SmbusAddrSize");
    return type;
}

Kiv::KivType* _fwkType_SmbusDelay() {
    static Kiv::KivType* const type = Neighbours::newDescriptor<::Hardware::SmbusDelay>("Hardware::SmbusDelay");
    return type;
}

Kiv::KivType* _fwkType_SmbusTimeout() {
    static Kiv::KivType* const type = Neighbours::newDescriptor<::Hardware::SmbusTimeout>("Hardware::SmbusTimeout");
    return type;
}

SmbusDevice::SmbusDevice(Kiv::Name name) : AttrLogEntity(std::move(name)) {}

SmbusDevice::~SmbusDevice() = default;

Kiv::KivType* SmbusDevice::_fwkType() {
    static Kiv::KivType* const type = Neighbours::newDescriptor<::Hardware::SmbusDevice>("Hardware::SmbusDevice");
    return type;
}

// Virtual counterpart of the static accessor, giving the descriptor through a base reference.
Kiv::KivType* SmbusDevice::fwkType() const { return _fwkType(); }

}  // namespace Hardware
