// The inventory values: PCI addresses, PCI ids and the type of a
// non-transparent device.
//
//   Inventory::PciAddress a(0, 0x03, 0x00, 1);   // all zero by default
//   Inventory::valueToStrep(a);                 // 0000:03:00.1
//   Inventory::PciId id(0x10b5, 0x8608);
//   Inventory::valueToStrep(id);                // 10b5:8608
//
// A PciAddress compares with == and !=; a PciId only with !=. Both travel on
// attribute-log connections (operator<< and the stream constructors).
// NonTransparentDeviceType is a 32-bit enumeration that holds any number, 0
// by default; NonTransparentDeviceTypeInstance takes a number only when it is
// one of the named values and refuses any other with the range exception.
#pragma once

#include <cstdint>

#include "Kiv/KivType.h"
#include "Kiv/NboAttrLogOut.h"
#include "Kiv/String.h"

namespace Inventory {

// domain:bus:device.function; copied whole.
class PciAddress {
public:
    constexpr PciAddress() noexcept = default;
    constexpr PciAddress(std::uint16_t domain, std::uint8_t bus, std::uint8_t device, std::uint8_t function) noexcept
        : domain_(domain), bus_(bus), device_(device), function_(function) {}
    // Reads what operator<< wrote: a u32 of domain, bus and device, then a
    // u16 of the function; a function above 0xff is refused with the range
    // exception.
    PciAddress(Kiv::NboAttrLog::In* in, Kiv::StreamBogon);

    constexpr std::uint16_t domain() const noexcept { return domain_; }
    constexpr std::uint8_t bus() const noexcept { return bus_; }
    constexpr std::uint8_t device() const noexcept { return device_; }
    constexpr std::uint8_t function() const noexcept { return function_; }

    constexpr bool operator==(PciAddress const&) const noexcept = default;

    static Kiv::KivType* _fwkType();

private:
    std::uint16_t domain_ = 0;
    std::uint8_t bus_ = 0;
    std::uint8_t device_ = 0;
    std::uint8_t function_ = 0;
};

// Four hex digits of domain, two of bus and of device, one or more of function.
Kiv::String8 valueToStrep(PciAddress const& a);

// A device's vendor and device id.
class PciId {
public:
    constexpr PciId() noexcept = default;
    constexpr PciId(std::uint16_t vendorId, std::uint16_t deviceId) noexcept : vendorId_(vendorId), deviceId_(deviceId) {}
    // Reads what operator<< wrote: the vendor id, then the device id, u16 each.
    PciId(Kiv::NboAttrLog::In* in, Kiv::StreamBogon);

    constexpr std::uint16_t vendorId() const noexcept { return vendorId_; }
    constexpr std::uint16_t deviceId() const noexcept { return deviceId_; }

    constexpr bool operator!=(PciId const& o) const noexcept {
        return vendorId_ != o.vendorId_ || deviceId_ != o.deviceId_;
    }

    static Kiv::KivType* _fwkType();

private:
    std::uint16_t vendorId_ = 0;
    std::uint16_t deviceId_ = 0;
};

// vendor:device, four hex digits each.
Kiv::String8 valueToStrep(PciId const& id);

// The attribute-log forms, 6 bytes and 4 bytes: a PciAddress as the u32
// domain << 16 | bus << 8 | device and the u16 function, a PciId as its two
// u16 ids, all in network byte order.
Kiv::Ptr<Kiv::NboAttrLog::Out> const& operator<<(Kiv::Ptr<Kiv::NboAttrLog::Out> const& out, PciAddress const& a);
Kiv::Ptr<Kiv::NboAttrLog::Out> const& operator<<(Kiv::Ptr<Kiv::NboAttrLog::Out> const& out, PciId id);

enum class NonTransparentDeviceType : std::uint32_t { ntUnknown = 0, ntVirtual = 1, ntLink = 2 };

// The named value of number n; another number throws Kiv::RangeException.
NonTransparentDeviceType NonTransparentDeviceTypeInstance(unsigned int n);

Kiv::KivType* _fwkType_NonTransparentDeviceType();

}  // namespace Inventory
