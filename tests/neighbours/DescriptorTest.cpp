// The type accessors of the neighbouring types.
#include <gtest/gtest.h>

#include "neighbours/Gpio.h"
#include "neighbours/Inventory.h"
#include "neighbours/OhamDesc.h"
#include "neighbours/PciDevice.h"
#include "neighbours/PciHam.h"
#include "neighbours/Smbus.h"

namespace {

enum Kind { entity, value, enumeration };

TEST(DescriptorTest, EachAccessorGivesOneNamedDescriptorOfItsKind) {
    using Hardware::Gpio::PinConfig;
    struct Case {
        Kiv::KivType* (*accessor)();
        char const* name;
        Kind kind;
    } const cases[] = {
        {&Hardware::Gpio::PinId::_fwkType, "Hardware::Gpio::PinId", value},
        {&Hardware::Gpio::PinStatus::_fwkType, "Hardware::Gpio::PinStatus", entity},
        {&PinConfig::_fwkType, "Hardware::Gpio::PinConfig", entity},
        {&PinConfig::_fwkType_ActiveType, "Hardware::Gpio::PinConfig::ActiveType", enumeration},
        {&PinConfig::_fwkType_Direction, "Hardware::Gpio::PinConfig::Direction", enumeration},
        {&Fru::PciHam::_fwkType, "Fru::PciHam", entity},
        {&SmbusOham::OhamDesc::_fwkType, "SmbusOham::OhamDesc", entity},
        {&Hardware::SmbusDevice::_fwkType, "Hardware::SmbusDevice", entity},
        {&Hardware::OvixAccelId::_fwkType, "Hardware::OvixAccelId", value},
        {&Hardware::SmbusId::_fwkType, "Hardware::SmbusId", value},
        {&Hardware::SmbusDeviceId::_fwkType, "Hardware::SmbusDeviceId", value},
        {&Hardware::OvixAgentId::_fwkType, "Hardware::OvixAgentId", value},
        {&Hardware::_fwkType_SmbusAddrSize, "Hardware::SmbusAddrSize", enumeration},
        {&Hardware::_fwkType_SmbusDelay, "Hardware::SmbusDelay", enumeration},
        {&Hardware::_fwkType_SmbusTimeout, "Hardware::SmbusTimeout", enumeration},
        {&Inventory::PciAddress::_fwkType, "Inventory::PciAddress", value},
        {&Inventory::PciId::_fwkType, "Inventory::PciId", value},
        {&Inventory::_fwkType_NonTransparentDeviceType, "Inventory::NonTransparentDeviceType", enumeration},
        {&Hardware::PciDeviceConfig::_fwkType, "Hardware::PciDeviceConfig", entity},
    };
    for (auto const& c : cases) {
        Kiv::KivType* type = c.accessor();
        ASSERT_NE(type, nullptr) << c.name;
        EXPECT_EQ(c.accessor(), type) << c.name;
        EXPECT_EQ(type->qualifiedName(), c.name);
        EXPECT_EQ(Kiv::KivType::typeNode(c.name), type);
        EXPECT_TRUE(type->isNondestructing()) << c.name;
        EXPECT_EQ(type->isEntity(), c.kind == entity) << c.name;
        EXPECT_EQ(type->isValue(), c.kind != entity) << c.name;
        EXPECT_EQ(type->isEnumType(), c.kind == enumeration) << c.name;
    }
}

TEST(DescriptorTest, AnEntityReportsItsOwnTypesDescriptor) {
    using namespace Hardware;
    Kiv::Ptr<Kiv::Entity> const entities[] = {
        Kiv::newPtr<Gpio::PinStatus>("1", "a", Gpio::PinId(1), 0),
        Kiv::newPtr<Gpio::PinConfig>("1", "a", Gpio::PinId(1), 0, Gpio::PinConfig::ActiveType::activeLow,
                                     Gpio::PinConfig::Direction::input, 0),
        Kiv::newPtr<Fru::PciHam>("h", 0, 0, "", "", "", Inventory::PciAddress(), Inventory::PciId(), false),
        Kiv::newPtr<SmbusOham::OhamDesc>("o", nullptr, OvixAccelId(), SmbusId(), SmbusDeviceId(),
                                         SmbusAddrSize::addrSize8, false, SmbusDelay::delayNone,
                                         SmbusDelay::delayNone, false, SmbusTimeout::timeoutNone, OvixAgentId()),
        Kiv::newPtr<SmbusDevice>("d"),
        Kiv::newPtr<PciDeviceConfig>("p"),
    };
    Kiv::KivType* const types[] = {Gpio::PinStatus::_fwkType(), Gpio::PinConfig::_fwkType(),
                                   Fru::PciHam::_fwkType(),     SmbusOham::OhamDesc::_fwkType(),
                                   SmbusDevice::_fwkType(),     PciDeviceConfig::_fwkType()};
    for (std::size_t i = 0; i < std::size(types); ++i) EXPECT_EQ(entities[i]->fwkType(), types[i]) << i;
}

}  // namespace
