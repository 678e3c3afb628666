/*
 * Builds the GPIO pin entities, checks raw numbers against their enumerations and supplies the
 * framework descriptors. The constructors hand the name to AttrLogEntity, whose list of state
 * machines starts empty, and keep the other values as members. A descriptor is made on the first
 * call of its _fwkType and the same pointer is returned from then on. The virtual fwkType forwards
 * to the static one, so a pin held through a base pointer still reports its own class.
 */
#include "neighbours/Gpio.h"

#include <utility>

#include "neighbours/TypeSupport.h"

namespace Hardware::Gpio {

Kiv::KivType* PinId::_fwkType() {
    static Kiv::KivType* const type = Neighbours::newDescriptor<::Hardware::Gpio::PinId>("Hardware::Gpio::PinId");
    return type;
}

// The cast selects the integer conversion, so PinId(65) becomes the text 65.
Kiv::String8 valueToStrep(PinId const& id) { return Kiv::valueToStrep(static_cast<unsigned long long>(id.value())); }

PinStatus::PinStatus(Kiv::Name name, Kiv::String8 pinName, PinId id, unsigned char count)
    : AttrLogEntity(std::move(name)), pinName_(std::move(pinName)), id_(id), count_(count) {}

PinStatus::~PinStatus() = default;

Kiv::KivType* PinStatus::_fwkType() {
    static Kiv::KivType* const type = Neighbours::newDescriptor<::Hardware::Gpio::PinStatus>("Hardware::Gpio::PinStatus");
    return type;
}

Kiv::KivType* PinStatus::fwkType() const { return _fwkType(); }

// Both enumerations are stored as given, without a range check; raw numbers go through the
// Instance functions first.
PinConfig::PinConfig(Kiv::Name name, Kiv::String8 pinName, PinId id, unsigned char count, ActiveType activeType,
                     Direction direction, unsigned int defaultVal)
    : AttrLogEntity(std::move(name)),
      pinName_(std::move(pinName)),
      id_(id),
      count_(count),
      activeType_(activeType),
      direction_(direction),
      defaultVal_(defaultVal) {}

PinConfig::~PinConfig() = default;

// activeHigh is the highest named value, so 0 and 1 are taken and 2 throws.
PinConfig::ActiveType PinConfig::ActiveTypeInstance(unsigned int n) {
    return Neighbours::enumerationValue(n, ActiveType::activeHigh, "Hardware::Gpio::PinConfig::ActiveType");
}

PinConfig::Direction PinConfig::DirectionInstance(unsigned int n) {
    return Neighbours::enumerationValue(n, Direction::output, "Hardware::Gpio::PinConfig::Direction");
}

Kiv::KivType* PinConfig::_fwkType() {
    static Kiv::KivType* const type = Neighbours::newDescriptor<::Hardware::Gpio::PinConfig>("Hardware::Gpio::PinConfig");
    return type;
}

Kiv::KivType* PinConfig::_fwkType_ActiveType() {
    static Kiv::KivType* const type =
        Neighbours::newDescriptor<::Hardware::Gpio::PinConfig::ActiveType>("Hardware::Gpio::PinConfig::ActiveType");
    return type;
}

Kiv::KivType* PinConfig::_fwkType_Direction() {
    static Kiv::KivType* const type =
        Neighbours::newDescriptor<::Hardware::Gpio::PinConfig::Direction>("Hardware::Gpio::PinConfig::Direction");
    return type;
}

Kiv::KivType* PinConfig::fwkType() const { return _fwkType(); }

}  // namespace Hardware::Gpio
