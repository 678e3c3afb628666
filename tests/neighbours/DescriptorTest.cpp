// The type accessors of the neighbouring types.
#include <gtest/gtest.h>

#include "Kiv/GenericIf.h"
#include "neighbours/Gpio.h"
#include "neighbours/Inventory.h"
#include "neighbours/OhamDesc.h"
#include "neighbours/PciDevice.h"
#include "neighbours/PciHam.h"
#include "neighbours/Smbus.h"

namespace {

// The kind expected of a type, which decides the answers the loop below asks for. An enumeration
// counts as a value too, so isValue holds for two of the three kinds.
enum Kind { entity, value, enumeration };

TEST(DescriptorTest, EachAccessorGivesOneNamedDescriptorOfItsKind) {
    using Hardware::Gpio::PinConfig;
    struct Case {
        // A plain function pointer, which lets static members and the namespace-level accessors of
        // the enumerations share one table.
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
        // A second call must return the same object, because descriptors are compared by address,
        // here and in the lookup by name below.
        EXPECT_EQ(c.accessor(), type) << c.name;
        EXPECT_EQ(type->qualifiedName(), c.name);
        EXPECT_EQ(Kiv::KivType::typeNode(c.name), type);
        EXPECT_TRUE(type->isNondestructing()) << c.name;
        EXPECT_EQ(type->isEntity(), c.kind == entity) << c.name;
        EXPECT_EQ(type->isValue(), c.kind != entity) << c.name;
        EXPECT_EQ(type->isEnumType(), c.kind == enumeration) << c.name;
        // Values make generic copies (the zero value for a null address);
        // entities are wrapped from an object, not an address.
        Kiv::Ptr<Kiv::GenericIf> v = type->genericIf(static_cast<void const*>(nullptr), true);
        EXPECT_EQ(bool(v), c.kind != entity) << c.name;
        // Entities gave no wrapper, so the remaining checks run for values and enumerations only.
        if (!v) continue;
        // The true passed as the second argument above comes back as constness.
        EXPECT_TRUE(v->isConst()) << c.name;
        EXPECT_EQ(v->type(), type) << c.name;
        EXPECT_NE(v->voidPtrIs(type), nullptr) << c.name;
        // Name is not among the types in the table, so asking a wrapper for it has to throw and
        // not hand out its address under a wrong type.
        EXPECT_THROW(v->voidPtrIs(Kiv::Name::_fwkType()), Kiv::GenericIfTypeException) << c.name;
    }
}

TEST(DescriptorTest, GenericValuesOfNeighbourValuesUseTheirTextForms) {
    Hardware::Gpio::PinId const pin(7);
    Inventory::PciAddress const address(0, 3, 0, 1);
    Hardware::SmbusId const bus(0x12);
    auto const type = Inventory::NonTransparentDeviceType::ntLink;
    // Plain numbers print in decimal, so bus 0x12 gives "18", and the enumeration gives its
    // number, not its name. The PCI address has a form of its own with padded fields: (0, 3, 0, 1)
    // gives "0000:03:00.1".
    EXPECT_EQ(Hardware::Gpio::PinId::_fwkType()->genericIf(&pin, false)->strRep(), "7");
    EXPECT_EQ(Inventory::PciAddress::_fwkType()->genericIf(&address, false)->strRep(), "0000:03:00.1");
    EXPECT_EQ(Hardware::SmbusId::_fwkType()->genericIf(&bus, false)->strRep(), "18");
    EXPECT_EQ(Inventory::_fwkType_NonTransparentDeviceType()->genericIf(&type, false)->strRep(), "2");
    try {
        // The wrapper holds a PinId and is asked for an SmbusId. The exception's text names the
        // type held, without its namespaces.
        Hardware::Gpio::PinId::_fwkType()->genericIf(&pin, false)->voidPtrIs(Hardware::SmbusId::_fwkType());
        ADD_FAILURE() << "no type exception";
    } catch (Kiv::GenericIfTypeException const& e) {
        EXPECT_EQ(e.text(), "PinId");
    }
}

TEST(DescriptorTest, AnEntityReportsItsOwnTypesDescriptor) {
    using namespace Hardware;
    // Held through the base class, so fwkType() has to find the actual type at run time. The types
    // array below must list the descriptors in this same order, since the loops pair the two by
    // index.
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

    // Each is wrapped by its own descriptor, counted, without callbacks.
    for (std::size_t i = 0; i < std::size(types); ++i) {
        Kiv::Entity* e = entities[i].ptr();
        // The whole word is compared, not just its count, so the wrapper may change nothing but
        // one reference: one more while it lives, and the starting value again once it is
        // released.
        std::uint32_t const before = e->referenceWord();
        Kiv::Ptr<Kiv::GenericIf> w = Kiv::KivType::genericIf(e, true);
        ASSERT_TRUE(w) << i;
        EXPECT_EQ(e->referenceWord(), before + 1) << i;
        EXPECT_TRUE(w->isConst()) << i;
        EXPECT_EQ(w->type(), types[i]) << i;
        // One wrapper answers for its own type and for both base types, with the same address each
        // time.
        for (Kiv::KivType* t : {types[i], Kiv::Entity::_fwkType(), Kiv::PtrInterface::_fwkType()}) {
            EXPECT_EQ(w->voidPtrIs(t), e) << i;
        }
        // Asks for the next type in the list; the remainder wraps the last one round, so index 5
        // is checked against index 0.
        EXPECT_THROW(w->voidPtrIs(types[(i + 1) % std::size(types)]), Kiv::GenericIfTypeException) << i;
        // The clone is a temporary that ends with this statement, so its reference no longer
        // counts when the word is read below.
        EXPECT_EQ(w->clone()->voidPtrIs(types[i]), e) << i;
        w = nullptr;
        EXPECT_EQ(e->referenceWord(), before) << i;
        // Another type's object gives a wrapper of no entity.
        EXPECT_EQ(types[i]->genericIf_(entities[(i + 1) % std::size(types)].ptr(), false)->voidPtrIs(types[i]),
                  nullptr)
            << i;
    }
}

}  // namespace
