/*
 * Checks the GPIO pin value types: how a pin number turns into text, what the status and
 * configuration objects report after construction, and how the enumerations are made from raw
 * integers. Each test builds its own objects and reads them back through their accessors, so the
 * tests share no state and can run in any order.
 */
#include "neighbours/Gpio.h"

#include <gtest/gtest.h>

#include "Kiv/Exception.h"

namespace {

using Hardware::Gpio::PinConfig;
using Hardware::Gpio::PinId;
using Hardware::Gpio::PinStatus;

TEST(GpioTest, PinIdNamesAPinByItsDecimalNumber) {
    EXPECT_EQ(Hardware::Gpio::valueToStrep(PinId(0)), "0");
    EXPECT_EQ(Hardware::Gpio::valueToStrep(PinId(7)), "7");
    EXPECT_EQ(Hardware::Gpio::valueToStrep(PinId(255)), "255");
}

TEST(GpioTest, PinsKeepTheirConstructorValues) {
    auto status = Kiv::newPtr<PinStatus>("7", "reset", PinId(7), 3);
    EXPECT_EQ(status->name(), "7");
    EXPECT_EQ(status->pinName(), "reset");
    EXPECT_EQ(status->id(), PinId(7));
    EXPECT_EQ(status->count(), 3);

    auto config = Kiv::newPtr<PinConfig>("9", "led", PinId(9), 2, PinConfig::ActiveType::activeHigh,
                                         PinConfig::Direction::output, 0xdeadbeef);
    EXPECT_EQ(config->name(), "9");
    EXPECT_EQ(config->pinName(), "led");
    EXPECT_EQ(config->id(), PinId(9));
    EXPECT_EQ(config->count(), 2);
    EXPECT_EQ(config->activeType(), PinConfig::ActiveType::activeHigh);
    EXPECT_EQ(config->direction(), PinConfig::Direction::output);
    // The value needs all 32 bits, so a default kept in a narrower field would lose its upper half
    // and fail here.
    EXPECT_EQ(config->defaultVal(), 0xdeadbeefu);
}

TEST(GpioTest, DirectionIsChangesOnlyTheDirection) {
    auto pin = Kiv::newPtr<PinConfig>("9", "led", PinId(9), 2, PinConfig::ActiveType::activeLow,
                                      PinConfig::Direction::input, 5);
    // The new direction differs from the constructor's, so a setter that does nothing fails, and
    // the reads after it catch one that writes a neighbouring field.
    pin->directionIs(PinConfig::Direction::output);
    EXPECT_EQ(pin->direction(), PinConfig::Direction::output);
    EXPECT_EQ(pin->activeType(), PinConfig::ActiveType::activeLow);
    EXPECT_EQ(pin->defaultVal(), 5u);
    EXPECT_EQ(pin->pinName(), "led");
}

TEST(GpioTest, EnumerationInstancesTakeOnlyNamedValues) {
    EXPECT_EQ(PinConfig::ActiveTypeInstance(1), PinConfig::ActiveType::activeHigh);
    EXPECT_EQ(PinConfig::DirectionInstance(0), PinConfig::Direction::input);
    try {
        PinConfig::DirectionInstance(2);
        FAIL() << "no exception";
    } catch (Kiv::RangeException const& e) {
        EXPECT_STREQ(e.what(), "Hardware::Gpio::PinConfig::Direction: 2 is not a value");
    }
    // With all bits set, this value would pass a check that treats it as signed -1 and tests only
    // the upper bound.
    EXPECT_THROW(PinConfig::ActiveTypeInstance(0xFFFFFFFFu), Kiv::RangeException);
}

}  // namespace
