// The SMBus and Ovix identifier values an SMBus access descriptor is built
// from, and the SMBus device entity it refers to.
//
// OvixAccelId, SmbusId, SmbusDeviceId and OvixAgentId are one byte each and
// are built explicitly, so that two of them cannot change places unseen in a
// long argument list. OvixAccelId and SmbusId hold 0 to 0x7f and refuse a
// larger byte with the range exception:
//
//   Hardware::SmbusId bus(0x12);
//   Hardware::SmbusId(0x80);   // throws "SmbusId::value > 0x7f not allowed"
//
// SmbusAddrSize, SmbusDelay and SmbusTimeout are 32-bit enumerations that hold
// any number; their ...Instance functions take a number only when it is one
// of the named values and refuse any other with the range exception.
#pragma once

#include <concepts>
#include <cstdint>

#include "Kiv/Entity.h"
#include "Kiv/NboAttrLogOut.h"
#include "neighbours/AttrLogSa.h"

namespace Hardware {

class OvixAccelId {
public:
    constexpr OvixAccelId() noexcept = default;
    explicit OvixAccelId(std::uint8_t v);
    constexpr std::uint8_t value() const noexcept { return value_; }
    constexpr bool operator==(OvixAccelId const&) const noexcept = default;
    static Kiv::KivType* _fwkType();

private:
    std::uint8_t value_ = 0;
};

class SmbusId {
public:
    constexpr SmbusId() noexcept = default;
    explicit SmbusId(std::uint8_t v);
    constexpr std::uint8_t value() const noexcept { return value_; }
    constexpr bool operator==(SmbusId const&) const noexcept = default;
    static Kiv::KivType* _fwkType();

private:
    std::uint8_t value_ = 0;
};

class SmbusDeviceId {
public:
    constexpr SmbusDeviceId() noexcept = default;
    constexpr explicit SmbusDeviceId(std::uint8_t v) noexcept : value_(v) {}
    constexpr std::uint8_t value() const noexcept { return value_; }
    constexpr bool operator==(SmbusDeviceId const&) const noexcept = default;
    static Kiv::KivType* _fwkType();

private:
    std::uint8_t value_ = 0;
};

class OvixAgentId {
public:
    constexpr OvixAgentId() noexcept = default;
    constexpr explicit OvixAgentId(std::uint8_t v) noexcept : value_(v) {}
    constexpr std::uint8_t value() const noexcept { return value_; }
    constexpr bool operator==(OvixAgentId const&) const noexcept = default;
    static Kiv::KivType* _fwkType();

private:
    std::uint8_t value_ = 0;
};

// The attribute-log form of the four identifiers: their one byte, read back
// with nextU8 and the identifier's constructor.
template <class Id>
    requires std::same_as<Id, OvixAccelId> || std::same_as<Id, SmbusId> || std::same_as<Id, SmbusDeviceId> ||
             std::same_as<Id, OvixAgentId>
Kiv::Ptr<Kiv::NboAttrLog::Out> const& operator<<(Kiv::Ptr<Kiv::NboAttrLog::Out> const& out, Id id) {
    return Kiv::NboAttrLog::operator<<(out, id.value());
}

// The width of a register address on the bus.
enum class SmbusAddrSize : std::uint32_t { addrSize8 = 0, addrSize16 = 1, addrSize32 = 2 };
enum class SmbusDelay : std::uint32_t { delayNone = 0, delay1ms = 1, delay10ms = 2, delay100ms = 3 };
enum class SmbusTimeout : std::uint32_t { timeoutNone = 0, timeout10ms = 1, timeout100ms = 2, timeout1s = 3 };

// The named value of number n; another number throws Kiv::RangeException.
SmbusAddrSize SmbusAddrSizeInstance(unsigned int n);
SmbusDelay SmbusDelayInstance(unsigned int n);
SmbusTimeout SmbusTimeoutInstance(unsigned int n);

Kiv::KivType* _fwkType_SmbusAddrSize();
Kiv::KivType* _fwkType_SmbusDelay();
Kiv::KivType* _fwkType_SmbusTimeout();

// An SMBus device. The switch model only refers to one (an access
// descriptor's device), by counted reference and by identity.
class SmbusDevice : public Neighbours::AttrLogEntity<SmbusDevice> {
public:
    class KivNboAttrLogSa;

    explicit SmbusDevice(Kiv::Name name);
    ~SmbusDevice() override;

    static Kiv::KivType* _fwkType();
    Kiv::KivType* fwkType() const override;
};

class SmbusDevice::KivNboAttrLogSa : public Neighbours::EntityStateMachine<SmbusDevice> {
public:
    using EntityStateMachine::EntityStateMachine;
};

}  // namespace Hardware
