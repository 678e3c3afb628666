// The GPIO pin model: pin identifiers, and the pin configuration and pin
// status entities that a switch's pin collections hold.
//
// A pin entity keeps its constructor values readable; of a configured pin,
// only the direction changes afterwards:
//
//   auto pin = Kiv::newPtr<PinConfig>("7", "reset", PinId(7), 1, PinConfig::ActiveType::activeLow,
//                                     PinConfig::Direction::input, 0);
//   pin->directionIs(PinConfig::Direction::output);
//
// ActiveType and Direction are 32-bit enumerations that hold any number;
// ActiveTypeInstance and DirectionInstance take a number only when it is one
// of the named values, and refuse any other with the range exception.
#pragma once

#include <cstdint>

#include "Kiv/Entity.h"
#include "Kiv/NboAttrLogOut.h"
#include "Kiv/String.h"
#include "neighbours/AttrLogSa.h"

namespace Hardware::Gpio {

// One byte, hashed and ordered as an unsigned byte; 0 serves as no bookmark.
class PinId {
public:
    constexpr PinId() noexcept = default;
    constexpr PinId(std::uint8_t v) noexcept : value_(v) {}
    constexpr std::uint8_t value() const noexcept { return value_; }
    constexpr bool operator==(PinId const&) const noexcept = default;
    constexpr auto operator<=>(PinId const&) const noexcept = default;

    static Kiv::KivType* _fwkType();

private:
    std::uint8_t value_ = 0;
};

// The text that names a new pin: the identifier's decimal number.
Kiv::String8 valueToStrep(PinId const& id);

// The attribute-log form: the one byte (read back with nextU8).
inline Kiv::Ptr<Kiv::NboAttrLog::Out> const& operator<<(Kiv::Ptr<Kiv::NboAttrLog::Out> const& out, PinId id) {
    return Kiv::NboAttrLog::operator<<(out, id.value());
}

class PinStatus : public Neighbours::AttrLogEntity<PinStatus> {
public:
    class KivNboAttrLogSa;

    PinStatus(Kiv::Name name, Kiv::String8 pinName, PinId id, unsigned char count);
    ~PinStatus() override;

    Kiv::String8 const& pinName() const noexcept { return pinName_; }
    PinId id() const noexcept { return id_; }
    unsigned char count() const noexcept { return count_; }

    static Kiv::KivType* _fwkType();
    Kiv::KivType* fwkType() const override;

private:
    Kiv::String8 pinName_;
    PinId id_;
    unsigned char count_;
};

class PinStatus::KivNboAttrLogSa : public Neighbours::EntityStateMachine<PinStatus> {
public:
    using EntityStateMachine::EntityStateMachine;
};

class PinConfig : public Neighbours::AttrLogEntity<PinConfig> {
public:
    class KivNboAttrLogSa;

    enum class ActiveType : std::uint32_t { activeLow = 0, activeHigh = 1 };
    enum class Direction : std::uint32_t { input = 0, output = 1 };

    PinConfig(Kiv::Name name, Kiv::String8 pinName, PinId id, unsigned char count, ActiveType activeType,
              Direction direction, unsigned int defaultVal);
    ~PinConfig() override;

    Kiv::String8 const& pinName() const noexcept { return pinName_; }
    PinId id() const noexcept { return id_; }
    unsigned char count() const noexcept { return count_; }
    ActiveType activeType() const noexcept { return activeType_; }
    Direction direction() const noexcept { return direction_; }
    unsigned int defaultVal() const noexcept { return defaultVal_; }

    void directionIs(Direction d) noexcept { direction_ = d; }

    // The named value of number n; another number throws Kiv::RangeException.
    static ActiveType ActiveTypeInstance(unsigned int n);
    static Direction DirectionInstance(unsigned int n);

    static Kiv::KivType* _fwkType();
    static Kiv::KivType* _fwkType_ActiveType();
    static Kiv::KivType* _fwkType_Direction();
    Kiv::KivType* fwkType() const override;

private:
    Kiv::String8 pinName_;
    PinId id_;
    unsigned char count_;
    ActiveType activeType_;
    Direction direction_;
    unsigned int defaultVal_;
};

class PinConfig::KivNboAttrLogSa : public Neighbours::EntityStateMachine<PinConfig> {
public:
    using EntityStateMachine::EntityStateMachine;
};

}  // namespace Hardware::Gpio
