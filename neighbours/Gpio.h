// The GPIO pin model: pin identifiers, and the pin configuration and pin
// status entities that a switch's pin collections hold.
#pragma once

#include <cstdint>

#include "Kiv/String.h"

namespace Hardware::Gpio {

// One byte, hashed and ordered as an unsigned byte; 0 serves as no bookmark.
class PinId {
public:
    constexpr PinId() noexcept = default;
    constexpr PinId(std::uint8_t v) noexcept : value_(v) {}
    constexpr std::uint8_t value() const noexcept { return value_; }
    constexpr bool operator==(PinId const&) const noexcept = default;
    constexpr auto operator<=>(PinId const&) const noexcept = default;

private:
    std::uint8_t value_ = 0;
};

// The text that names a new pin: the identifier's decimal number.
Kiv::String8 valueToStrep(PinId const& id);

}  // namespace Hardware::Gpio
