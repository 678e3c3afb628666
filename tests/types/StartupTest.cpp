// The library as loaded into this program: its type accessors, what the
// load-time registration left in the framework's registry, and the
// descriptor cache. How the load itself proceeds is in tests/load.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "Kiv/Entity.h"
#include "Kiv/KivType.h"
#include "model/BridgeConfig.h"
#include "model/BridgePort.h"
#include "model/BridgeStatus.h"
#include "model/NonTransparentCommand.h"
#include "model/NonTransparentDevice.h"
#include "model/PcieSwitchConfig.h"
#include "model/PcieSwitchConfigDir.h"
#include "model/PcieSwitchEnums.h"
#include "model/PcieSwitchStatus.h"
#include "model/PcieSwitchStatusDir.h"
#include "model/StandalonePciBridgeConfigDir.h"
#include "model/StandalonePciBridgeStatusDir.h"
#include "neighbours/Inventory.h"
#include "neighbours/PciHam.h"
#include "types/DescriptorCache.h"

namespace {

using namespace Hardware::PcieSwitch;
using Kiv::KivAttr;
using Kiv::KivType;
using Accessor = KivType* (*)();

// One row of the types table. It holds the accessor function and not its result, so the table can
// be constexpr and the test can call the accessor more than once.
struct TypeCase {
    Accessor accessor;
    char const* name;
    // Decides the expected base as well: Kiv::Entity's descriptor when true, null for the enums
    // and the value type.
    bool isEntity;
};

// Declaration order.
constexpr TypeCase types[] = {
    {_fwkType_PcieSwitchFamily, "PcieSwitchFamily", false},
    {_fwkType_PcieSwitchModel, "PcieSwitchModel", false},
    {_fwkType_PcieSwitchLocation, "PcieSwitchLocation", false},
    {BridgePort::_fwkType, "BridgePort", true},
    {BridgeConfig::_fwkType, "BridgeConfig", true},
    {BridgeStatus::_fwkType, "BridgeStatus", true},
    {PcieSwitchStatus::_fwkType, "PcieSwitchStatus", true},
    {NonTransparentCommand::_fwkType, "NonTransparentCommand", false},
    {NonTransparentDevice::_fwkType, "NonTransparentDevice", true},
    {PcieSwitchConfig::_fwkType, "PcieSwitchConfig", true},
    {PcieSwitchConfigDir::_fwkType, "PcieSwitchConfigDir", true},
    {PcieSwitchStatusDir::_fwkType, "PcieSwitchStatusDir", true},
    {StandalonePciBridgeConfigDir::_fwkType, "StandalonePciBridgeConfigDir", true},
    {StandalonePciBridgeStatusDir::_fwkType, "StandalonePciBridgeStatusDir", true},
};

// Copies by pointer and length, so the result does not depend on a terminator in the framework's
// string.
std::string text(Kiv::String8 const& s) { return std::string(s.charPtr(), s.length()); }

// Walks the table and checks each type from two sides, the accessor and the registry, which must
// agree on one descriptor object.
TEST(StartupTest, EachAccessorHandsOutOneDescriptorRegisteredUnderItsQualifiedName) {
    for (TypeCase const& t : types) {
        // The first call's pointer is the reference value for the checks that follow.
        KivType* const type = t.accessor();
        ASSERT_NE(type, nullptr) << t.name;
        // A second call must return the same object. The other tests compare descriptors by
        // address, which means something only while a type has exactly one.
        EXPECT_EQ(t.accessor(), type) << t.name;
        std::string const qualified = std::string("Hardware::PcieSwitch::") + t.name;
        // The registry is keyed by namespace and short name together: for the row "BridgePort" the
        // lookup is "Hardware::PcieSwitch::BridgePort", while name() stays "BridgePort".
        EXPECT_EQ(KivType::typeNode(qualified.c_str()), type) << t.name;
        EXPECT_EQ(text(type->qualifiedName()), qualified);
        EXPECT_EQ(type->name(), t.name);
        EXPECT_TRUE(type->isNondestructing()) << t.name;
        EXPECT_EQ(type->base(), t.isEntity ? Kiv::Entity::_fwkType() : nullptr) << t.name;
        EXPECT_EQ(type->isEntity(), t.isEntity) << t.name;
        EXPECT_TRUE(type->hasGenericIfSupport()) << t.name;
    }
}

// Made in alphabetical order of their short names, by the description.
TEST(StartupTest, EntityTypeListsTheTenEntityDescriptorsAsDerivedTypes) {
    // Vector equality compares position by position, so the order counts too. It differs from the
    // types table: BridgeConfig comes before BridgePort here.
    std::vector<KivType const*> const expected = {
        BridgeConfig::_fwkType(),        BridgePort::_fwkType(),          BridgeStatus::_fwkType(),
        NonTransparentDevice::_fwkType(), PcieSwitchConfig::_fwkType(),    PcieSwitchConfigDir::_fwkType(),
        PcieSwitchStatus::_fwkType(),    PcieSwitchStatusDir::_fwkType(), StandalonePciBridgeConfigDir::_fwkType(),
        StandalonePciBridgeStatusDir::_fwkType(),
    };
    std::vector<KivType const*> derived;
    // Collects raw pointers in the order the base type lists them, so that they compare by address
    // with what the accessors return.
    for (Kiv::Ptr<KivType> const& d : Kiv::Entity::_fwkType()->derivedTypes()) derived.push_back(d.ptr());
    EXPECT_EQ(derived, expected);
}

// Through the framework's virtual, whatever the static type at hand.
TEST(StartupTest, FwkTypeOfAnEntityIsItsTypesDescriptor) {
    // Pairs a live object with the accessor of its class. The pointer to the common base hides the
    // concrete type, so only virtual dispatch can give the right descriptor.
    struct Case {
        Kiv::Ptr<Kiv::PtrInterface> object;
        Accessor type;
    } const cases[] = {
        {Kiv::newPtr<BridgePort>("0", 0, 3, 4, 1, 2, 3), BridgePort::_fwkType},
        {Kiv::newPtr<BridgeConfig>("br0", false), BridgeConfig::_fwkType},
        {Kiv::newPtr<BridgeStatus>("br0"), BridgeStatus::_fwkType},
        {Kiv::newPtr<PcieSwitchStatus>("sw0"), PcieSwitchStatus::_fwkType},
        {Kiv::newPtr<NonTransparentDevice>("nt0"), NonTransparentDevice::_fwkType},
        {Kiv::newPtr<PcieSwitchConfigDir>("config"), PcieSwitchConfigDir::_fwkType},
        {Kiv::newPtr<PcieSwitchStatusDir>("status"), PcieSwitchStatusDir::_fwkType},
        {Kiv::newPtr<StandalonePciBridgeConfigDir>("config"), StandalonePciBridgeConfigDir::_fwkType},
        {Kiv::newPtr<StandalonePciBridgeStatusDir>("status"), StandalonePciBridgeStatusDir::_fwkType},
    };
    for (Case const& c : cases) EXPECT_EQ(c.object->fwkType(), c.type()) << c.type()->name().charPtr();
    // The value type is checked apart, on a temporary, since the array above holds counted objects
    // through Kiv::Ptr.
    EXPECT_EQ(NonTransparentCommand(1, 2, 3, 4).fwkType(), NonTransparentCommand::_fwkType());
}

// The registry's view of one type, as the description left it: constructor
// arguments, and every attribute in queue order, the inherited ones first.
TEST(StartupTest, RegistryDescribesBridgeConfigByQualifiedName) {
    // Starts from the name and not the accessor, so the rest of the test examines what a client
    // finds through the registry.
    KivType const* const type = KivType::typeNode("Hardware::PcieSwitch::BridgeConfig");
    ASSERT_EQ(type, BridgeConfig::_fwkType());
    EXPECT_EQ(type->size(), sizeof(BridgeConfig));
    // The name comes first, then the table's constructor arguments, here only hotplug.
    // EntityDescriptor's newEntity reads an input in the same order, so names, types and reading
    // order have to change together.
    EXPECT_EQ(type->constructorArgNames(), (std::vector<Kiv::Name>{"name", "hotplug"}));
    EXPECT_EQ(type->constructorArgTypes(), (std::vector<Kiv::Name>{"Kiv::Name", "bool"}));

    // One expected attribute per row, in queue order. That is not id order: fwkKey has id 0 and
    // still comes last.
    struct Expected {
        char const* name;
        Kiv::AttributeId id;
        KivType const* valueType;
        // Only word 0 of the flags is compared. The two constructor arguments, name and hotplug,
        // share the value 0x00220109.
        std::uint32_t firstFlagWord;
    } const expected[] = {
        {"name", 1, Kiv::Name::_fwkType(), 0x00220109},
        {"parent", 2, Kiv::Entity::_fwkType(), 0x08220101},
        {"isNondestructing", 6, Kiv::Builtin<bool>::_fwkType(), 0x00002043},
        {"kivHasAttrLogInterface", 154, Kiv::Builtin<bool>::_fwkType(), 0x00022001},
        {"pciAddress", 0x102, Inventory::PciAddress::_fwkType(), 0x00220143},
        {"upstreamPort", 0x103, BridgePort::_fwkType(), 0x09a20143},
        {"ham", 0x104, Fru::PciHam::_fwkType(), 0x08220143},
        {"nonTransparentHam", 0x105, Fru::PciHam::_fwkType(), 0x09a20143},
        {"enabled", 0x106, Kiv::Builtin<bool>::_fwkType(), 0x00220143},
        {"hotplug", 0x107, Kiv::Builtin<bool>::_fwkType(), 0x00220109},
        {"resetBridge", 0x108, Kiv::Builtin<unsigned int>::_fwkType(), 0x00220143},
        {"isNtPort", 0x109, Kiv::Builtin<bool>::_fwkType(), 0x00220143},
        {"isNtPortWhenEndpoint", 0x10a, Kiv::Builtin<bool>::_fwkType(), 0x00220143},
        {"fwkKey", 0, Kiv::Name::_fwkType(), 0x00200001},
    };
    // Declared outside the loop because the count is needed after it.
    std::size_t i = 0;
    for (KivType::AttributeQueue::IteratorConst it(&type->attributeQ()); it.ptr(); it.advance(), ++i) {
        // Stops the test before expected is read past its end. With 14 rows, a fifteenth attribute
        // arrives with i at 14 and fails here.
        ASSERT_LT(i, std::size(expected));
        KivAttr const* const a = it.ptr();
        EXPECT_EQ(a->name(), expected[i].name);
        EXPECT_EQ(a->id(), expected[i].id) << expected[i].name;
        EXPECT_EQ(a->valueType(), expected[i].valueType) << expected[i].name;
        EXPECT_EQ(a->attrFlags().word(0), expected[i].firstFlagWord) << expected[i].name;
        // Holds for the inherited rows too: name and parent are owned by BridgeConfig's
        // descriptor, not by the base type's.
        EXPECT_EQ(a->owner(), type) << expected[i].name;
        // The lookup by name and the queue must lead to the same attribute object, not to two
        // equal ones.
        EXPECT_EQ(type->typeAttr()->attr(a->name()).ptr(), a) << expected[i].name;
    }
    // The other half of the bound check: a missing attribute ends the loop early and leaves i
    // below 14.
    EXPECT_EQ(i, std::size(expected));

    // A collection built up after attrIs: its key, element arguments and flags.
    Kiv::Ptr<KivAttr const> const ports = static_cast<KivAttr const*>(type->typeAttr())->attr("upstreamPort");
    // Fatal on null, because the lines below dereference it.
    ASSERT_TRUE(ports);
    EXPECT_EQ(ports->keyType(), Kiv::Builtin<unsigned char>::_fwkType());
    EXPECT_EQ(ports->keyAttr(), nullptr);  // looked up in BridgeConfig's own scope, which has no "id"
    EXPECT_EQ(ports->keyAttrName(), "id");
    // Six names with the key first, as many as the values that follow the name where
    // FwkTypeOfAnEntityIsItsTypesDescriptor makes a BridgePort.
    EXPECT_EQ(ports->instantiatingArgNames(),
              (std::vector<Kiv::Name>{"id", "generation", "numLanes", "serDesDriveLevel", "txDeEmphasis",
                                      "rxEqualization"}));
    // The directories' default collections carry 0x23 instead, which differs from this in the
    // lowest bit alone.
    EXPECT_EQ(ports->introspectionFlags(), 0x22u);
    EXPECT_FALSE(ports->memberInNode());
}

// For each directory type, the default collection must be the named attribute and its value type
// the descriptor of the entities it holds.
TEST(StartupTest, DirectoriesHaveTheirCollectionAsDefault) {
    struct Case {
        Accessor accessor;
        char const* collection;
        Accessor element;
    } const cases[] = {
        {PcieSwitchConfigDir::_fwkType, "pcieSwitchConfig", PcieSwitchConfig::_fwkType},
        {PcieSwitchStatusDir::_fwkType, "pcieSwitchStatus", PcieSwitchStatus::_fwkType},
        {StandalonePciBridgeConfigDir::_fwkType, "bridgeConfig", BridgeConfig::_fwkType},
        {StandalonePciBridgeStatusDir::_fwkType, "bridgeStatus", BridgeStatus::_fwkType},
    };
    for (Case const& c : cases) {
        KivAttr const* const collection = c.accessor()->defaultCollection();
        // Fatal, since the next lines dereference the pointer; the remaining directories are then
        // not checked.
        ASSERT_NE(collection, nullptr) << c.collection;
        EXPECT_EQ(collection->name(), c.collection);
        EXPECT_EQ(collection->valueType(), c.element()) << c.collection;
        EXPECT_EQ(collection->introspectionFlags(), 0x23u) << c.collection;
        // Unlike BridgeConfig, whose attribute queue ends with fwkKey, a directory has no
        // attribute of that name.
        EXPECT_EQ(c.accessor()->typeAttr()->attr("fwkKey"), nullptr) << c.collection;
    }
}

// Follows one slot in full, then a sample across types by name and owner, and finally tests all
// slots for null.
TEST(StartupTest, DescriptorCacheSlotHoldsItsTypesAttributeOfThatName) {
    ASSERT_NE(descriptorCache.bridgeConfig.enabled, nullptr);
    EXPECT_EQ(descriptorCache.bridgeConfig.enabled->name(), "enabled");
    EXPECT_EQ(descriptorCache.bridgeConfig.enabled->owner(), BridgeConfig::_fwkType());
    // Same address as a lookup by name gives, so a handler may use the slot in place of the
    // lookup.
    EXPECT_EQ(descriptorCache.bridgeConfig.enabled, BridgeConfig::_fwkType()->typeAttr()->attr("enabled").ptr());

    // The expected owner is part of each row because a name alone is ambiguous: isNondestructing
    // has a slot under both bridgePort and bridgeConfig.
    struct Slot {
        KivAttr const* attr;
        Accessor owner;
        char const* name;
    } const slots[] = {
        {descriptorCache.bridgePort.isNondestructing, BridgePort::_fwkType, "isNondestructing"},
        {descriptorCache.bridgePort.serDesDriveLevel, BridgePort::_fwkType, "serDesDriveLevel"},
        {descriptorCache.bridgePort.upstreamBridge, BridgePort::_fwkType, "upstreamBridge"},
        {descriptorCache.bridgeConfig.isNondestructing, BridgeConfig::_fwkType, "isNondestructing"},
        {descriptorCache.bridgeConfig.ham, BridgeConfig::_fwkType, "ham"},
        {descriptorCache.bridgeConfig.isNtPortWhenEndpoint, BridgeConfig::_fwkType, "isNtPortWhenEndpoint"},
        {descriptorCache.bridgeStatus.pciDevice, BridgeStatus::_fwkType, "pciDevice"},
        {descriptorCache.pcieSwitchStatus.pin, PcieSwitchStatus::_fwkType, "pin"},
        {descriptorCache.nonTransparentDevice.commandSequence, NonTransparentDevice::_fwkType, "commandSequence"},
        {descriptorCache.pcieSwitchConfig.ohamDesc, PcieSwitchConfig::_fwkType, "ohamDesc"},
        {descriptorCache.pcieSwitchConfig.bridge, PcieSwitchConfig::_fwkType, "bridge"},
        {descriptorCache.pcieSwitchConfig.unusedPort, PcieSwitchConfig::_fwkType, "unusedPort"},
        {descriptorCache.pcieSwitchConfigDir.pcieSwitchConfig, PcieSwitchConfigDir::_fwkType, "pcieSwitchConfig"},
        {descriptorCache.standalonePciBridgeStatusDir.bridgeStatus, StandalonePciBridgeStatusDir::_fwkType,
         "bridgeStatus"},
    };
    for (Slot const& s : slots) {
        ASSERT_NE(s.attr, nullptr) << s.name;
        EXPECT_EQ(s.attr->name(), s.name);
        // Catches a slot filled with the attribute of the same name from another type.
        EXPECT_EQ(s.attr->owner(), s.owner()) << s.name;
    }
    // Every slot is filled: a bridge port's and a status directory's too.
    auto const* const all = reinterpret_cast<KivAttr const* const*>(&descriptorCache);
    // Reads the cache as a flat array of pointers, which works only while its members consist of
    // nothing but such slots. The count is total size over pointer size: 80 bytes of 8-byte
    // pointers would be 10 slots. The printed index runs on across the types in declaration order.
    for (std::size_t i = 0; i < sizeof descriptorCache / sizeof *all; ++i) EXPECT_NE(all[i], nullptr) << "slot " << i;
}

}  // namespace
