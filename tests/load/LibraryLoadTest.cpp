// Loading libKorrin.so.0: the load-time registration and the one-shot model
// description, seen through the runtime's introspection record and type
// registry. Both run once per process, so each case opens the library in a
// child process of its own; this program is not linked against it.
#include <dlfcn.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Kiv/KivType.h"
#include "runtime/Testing.h"

namespace {

using Kiv::KivType;
using Lines = std::vector<std::string>;

// An entity object's size differs between the configurations: 4-byte and
// 8-byte pointers.
std::string sizeIs(char const* type, unsigned size32, unsigned size64) {
    // The choice follows the pointer size of this test program, which is also the library's, since
    // a process can only load a library of its own kind. BridgePort, for instance, is expected as
    // 56 with 4-byte pointers and as 96 otherwise. The enums and NonTransparentCommand have the
    // same size in both configurations, 4 and 16, so the table gives their lines as plain text.
    return std::string("sizeIs ") + type + " " + std::to_string(sizeof(void*) == 4 ? size32 : size64);
}

// Every call of the model description, described at the first request for a
// descriptor while the library loads; the descriptor creations it causes
// show as the entity types' derivedTypeQEnq.
Lines const& modelDescription() {
    // Built on the first call and kept for the life of the process. The order is part of the
    // expectation: first the creation of the ten entity descriptors in alphabetical order, then
    // the two namespaces, then one block per type in declaration order, from handleType to
    // handleScopeExit. An entry may run over several source lines, because adjacent string
    // literals join into one; a comma lost between two entries would therefore compile and
    // silently merge them.
    static Lines const lines = {
        "global",
        "derivedTypeQEnq Kiv::Entity BridgeConfig",
        "forcePointerAccessH",
        "forcePointerAccessH",
        "derivedTypeQEnq Kiv::Entity BridgePort",
        "forcePointerAccessH",
        "forcePointerAccessH",
        "derivedTypeQEnq Kiv::Entity BridgeStatus",
        "forcePointerAccessH",
        "forcePointerAccessH",
        "derivedTypeQEnq Kiv::Entity NonTransparentDevice",
        "forcePointerAccessH",
        "forcePointerAccessH",
        "derivedTypeQEnq Kiv::Entity PcieSwitchConfig",
        "forcePointerAccessH",
        "forcePointerAccessH",
        "derivedTypeQEnq Kiv::Entity PcieSwitchConfigDir",
        "forcePointerAccessH",
        "forcePointerAccessH",
        "derivedTypeQEnq Kiv::Entity PcieSwitchStatus",
        "forcePointerAccessH",
        "forcePointerAccessH",
        "derivedTypeQEnq Kiv::Entity PcieSwitchStatusDir",
        "forcePointerAccessH",
        "forcePointerAccessH",
        "derivedTypeQEnq Kiv::Entity StandalonePciBridgeConfigDir",
        "forcePointerAccessH",
        "forcePointerAccessH",
        "derivedTypeQEnq Kiv::Entity StandalonePciBridgeStatusDir",
        "forcePointerAccessH",
        "forcePointerAccessH",
        "forcePointerAccessH",
        "forcePointerAccessH",
        "handleNameSpace Hardware",
        "handleNameSpace PcieSwitch",
        "handleType Hardware::PcieSwitch::PcieSwitchFamily base null",
        "sizeIs Hardware::PcieSwitch::PcieSwitchFamily 4",
        "typeFlags Hardware::PcieSwitch::PcieSwitchFamily 0x00000001 0x00000000",
        "typeFlags Hardware::PcieSwitch::PcieSwitchFamily 0x00000011 0x00000000",
        "typeFlags Hardware::PcieSwitch::PcieSwitchFamily 0x00000011 0x20000000",
        "defNoninstantiatingAttr Hardware::PcieSwitch::PcieSwitchFamily.plx8600 "
            "value Hardware::PcieSwitch::PcieSwitchFamily key null "
            "flags 0x00020001 0x40200400 introspection 0x0 id 0x0",
        "defNoninstantiatingAttr Hardware::PcieSwitch::PcieSwitchFamily.plx8700 "
            "value Hardware::PcieSwitch::PcieSwitchFamily key null "
            "flags 0x00020001 0x40200400 introspection 0x0 id 0x1",
        "valAttrIs Hardware::PcieSwitch::PcieSwitchFamily null",
        "handleScopeExit",
        "handleType Hardware::PcieSwitch::PcieSwitchModel base null",
        "sizeIs Hardware::PcieSwitch::PcieSwitchModel 4",
        "typeFlags Hardware::PcieSwitch::PcieSwitchModel 0x00000001 0x00000000",
        "typeFlags Hardware::PcieSwitch::PcieSwitchModel 0x00000011 0x00000000",
        "typeFlags Hardware::PcieSwitch::PcieSwitchModel 0x00000011 0x20000000",
        "defNoninstantiatingAttr Hardware::PcieSwitch::PcieSwitchModel.plx8604 "
            "value Hardware::PcieSwitch::PcieSwitchModel key null "
            "flags 0x00020001 0x40200400 introspection 0x0 id 0x0",
        "defNoninstantiatingAttr Hardware::PcieSwitch::PcieSwitchModel.plx8608 "
            "value Hardware::PcieSwitch::PcieSwitchModel key null "
            "flags 0x00020001 0x40200400 introspection 0x0 id 0x1",
        "valAttrIs Hardware::PcieSwitch::PcieSwitchModel null",
        "handleScopeExit",
        "handleType Hardware::PcieSwitch::PcieSwitchLocation base null",
        "sizeIs Hardware::PcieSwitch::PcieSwitchLocation 4",
        "typeFlags Hardware::PcieSwitch::PcieSwitchLocation 0x00000001 0x00000000",
        "typeFlags Hardware::PcieSwitch::PcieSwitchLocation 0x00000011 0x00000000",
        "typeFlags Hardware::PcieSwitch::PcieSwitchLocation 0x00000011 0x20000000",
        "defNoninstantiatingAttr Hardware::PcieSwitch::PcieSwitchLocation.plxOnUnknown "
            "value Hardware::PcieSwitch::PcieSwitchLocation key null "
            "flags 0x00020001 0x40200400 introspection 0x0 id 0x0",
        "defNoninstantiatingAttr Hardware::PcieSwitch::PcieSwitchLocation.plxOnSupervisor "
            "value Hardware::PcieSwitch::PcieSwitchLocation key null "
            "flags 0x00020001 0x40200400 introspection 0x0 id 0x1",
        "defNoninstantiatingAttr Hardware::PcieSwitch::PcieSwitchLocation.plxOnLinecard "
            "value Hardware::PcieSwitch::PcieSwitchLocation key null "
            "flags 0x00020001 0x40200400 introspection 0x0 id 0x2",
        "defNoninstantiatingAttr Hardware::PcieSwitch::PcieSwitchLocation.plxOnFabriccard "
            "value Hardware::PcieSwitch::PcieSwitchLocation key null "
            "flags 0x00020001 0x40200400 introspection 0x0 id 0x3",
        "valAttrIs Hardware::PcieSwitch::PcieSwitchLocation null",
        "handleScopeExit",
        "handleType Hardware::PcieSwitch::BridgePort base Kiv::Entity",
        sizeIs("Hardware::PcieSwitch::BridgePort", 56, 96),
        "typeFlags Hardware::PcieSwitch::BridgePort 0x00000000 0x08000000",
        "typeFlags Hardware::PcieSwitch::BridgePort 0x00000000 0x28000000",
        "constructorArgNameQEnq Hardware::PcieSwitch::BridgePort name",
        "constructorArgTypeQEnq Hardware::PcieSwitch::BridgePort Kiv::Name",
        "constructorArgNameQEnq Hardware::PcieSwitch::BridgePort id",
        "constructorArgTypeQEnq Hardware::PcieSwitch::BridgePort U8",
        "constructorArgNameQEnq Hardware::PcieSwitch::BridgePort generation",
        "constructorArgTypeQEnq Hardware::PcieSwitch::BridgePort U8",
        "constructorArgNameQEnq Hardware::PcieSwitch::BridgePort numLanes",
        "constructorArgTypeQEnq Hardware::PcieSwitch::BridgePort U8",
        "constructorArgNameQEnq Hardware::PcieSwitch::BridgePort serDesDriveLevel",
        "constructorArgTypeQEnq Hardware::PcieSwitch::BridgePort U8",
        "constructorArgNameQEnq Hardware::PcieSwitch::BridgePort txDeEmphasis",
        "constructorArgTypeQEnq Hardware::PcieSwitch::BridgePort U8",
        "constructorArgNameQEnq Hardware::PcieSwitch::BridgePort rxEqualization",
        "constructorArgTypeQEnq Hardware::PcieSwitch::BridgePort U8",
        "cloneForType Kiv::Entity.name Hardware::PcieSwitch::BridgePort",
        "attributeQEnq Hardware::PcieSwitch::BridgePort Hardware::PcieSwitch::BridgePort.name",
        "handleAttr Hardware::PcieSwitch::BridgePort.name id 0x1",
        "handleAttrContextExit",
        "cloneForType Kiv::Entity.parent Hardware::PcieSwitch::BridgePort",
        "attributeQEnq Hardware::PcieSwitch::BridgePort Hardware::PcieSwitch::BridgePort.parent",
        "handleAttr Hardware::PcieSwitch::BridgePort.parent id 0x2",
        "handleAttrContextExit",
        "defNoninstantiatingAttr Hardware::PcieSwitch::BridgePort.isNondestructing value bool key null "
            "flags 0x00002043 0x01000000 introspection 0x0 id 0x6",
        "defNoninstantiatingAttr Hardware::PcieSwitch::BridgePort.kivHasAttrLogInterface value bool key null "
            "flags 0x00022001 0x00000400 introspection 0x8 id 0x9a",
        "defNoninstantiatingAttr Hardware::PcieSwitch::BridgePort.id value U8 key null "
            "flags 0x00220109 0x40000400 introspection 0x2 id 0x102",
        "defNoninstantiatingAttr Hardware::PcieSwitch::BridgePort.generation value U8 key null "
            "flags 0x00220109 0x40000400 introspection 0x2 id 0x103",
        "defNoninstantiatingAttr Hardware::PcieSwitch::BridgePort.numLanes value U8 key null "
            "flags 0x00220109 0x40000400 introspection 0x2 id 0x104",
        "defNoninstantiatingAttr Hardware::PcieSwitch::BridgePort.serDesDriveLevel value U8 key null "
            "flags 0x0022014b 0x01000400 introspection 0x2 id 0x105",
        "defNoninstantiatingAttr Hardware::PcieSwitch::BridgePort.txDeEmphasis value U8 key null "
            "flags 0x0022014b 0x01000400 introspection 0x2 id 0x106",
        "defNoninstantiatingAttr Hardware::PcieSwitch::BridgePort.rxEqualization value U8 key null "
            "flags 0x0022014b 0x01000400 introspection 0x2 id 0x107",
        "defNoninstantiatingAttr Hardware::PcieSwitch::BridgePort.upstreamBridge value Kiv::Name key null "
            "flags 0x00220143 0x01000400 introspection 0x2 id 0x108",
        "defNoninstantiatingAttr Hardware::PcieSwitch::BridgePort.fwkKey value U8 key null "
            "flags 0x00200001 0x00000400 introspection 0x0 id 0x0",
        "handleScopeExit",
        "handleType Hardware::PcieSwitch::BridgeConfig base Kiv::Entity",
        sizeIs("Hardware::PcieSwitch::BridgeConfig", 116, 176),
        "typeFlags Hardware::PcieSwitch::BridgeConfig 0x00000000 0x08000000",
        "typeFlags Hardware::PcieSwitch::BridgeConfig 0x00000000 0x28000000",
        "constructorArgNameQEnq Hardware::PcieSwitch::BridgeConfig name",
        "constructorArgTypeQEnq Hardware::PcieSwitch::BridgeConfig Kiv::Name",
        "constructorArgNameQEnq Hardware::PcieSwitch::BridgeConfig hotplug",
        "constructorArgTypeQEnq Hardware::PcieSwitch::BridgeConfig bool",
        "cloneForType Kiv::Entity.name Hardware::PcieSwitch::BridgeConfig",
        "attributeQEnq Hardware::PcieSwitch::BridgeConfig Hardware::PcieSwitch::BridgeConfig.name",
        "handleAttr Hardware::PcieSwitch::BridgeConfig.name id 0x1",
        "handleAttrContextExit",
        "cloneForType Kiv::Entity.parent Hardware::PcieSwitch::BridgeConfig",
        "attributeQEnq Hardware::PcieSwitch::BridgeConfig Hardware::PcieSwitch::BridgeConfig.parent",
        "handleAttr Hardware::PcieSwitch::BridgeConfig.parent id 0x2",
        "handleAttrContextExit",
        "defNoninstantiatingAttr Hardware::PcieSwitch::BridgeConfig.isNondestructing value bool key null "
            "flags 0x00002043 0x01000000 introspection 0x0 id 0x6",
        "defNoninstantiatingAttr Hardware::PcieSwitch::BridgeConfig.kivHasAttrLogInterface value bool key null "
            "flags 0x00022001 0x00000400 introspection 0x8 id 0x9a",
        "defNoninstantiatingAttr Hardware::PcieSwitch::BridgeConfig.pciAddress "
            "value Inventory::PciAddress key null flags 0x00220143 0x01000400 introspection 0x2 id 0x102",
        "attrDel Hardware::PcieSwitch::BridgeConfig upstreamPort",
        "attrIs Hardware::PcieSwitch::BridgeConfig upstreamPort "
            "element Hardware::PcieSwitch::BridgePort keyAttr null other null flags 0x09a20143 0x11000400 id 0x103",
        "keyTypeIs Hardware::PcieSwitch::BridgeConfig.upstreamPort U8",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::BridgeConfig.upstreamPort id",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::BridgeConfig.upstreamPort U8",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::BridgeConfig.upstreamPort generation",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::BridgeConfig.upstreamPort U8",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::BridgeConfig.upstreamPort numLanes",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::BridgeConfig.upstreamPort U8",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::BridgeConfig.upstreamPort serDesDriveLevel",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::BridgeConfig.upstreamPort U8",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::BridgeConfig.upstreamPort txDeEmphasis",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::BridgeConfig.upstreamPort U8",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::BridgeConfig.upstreamPort rxEqualization",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::BridgeConfig.upstreamPort U8",
        "keyAttrNameIs Hardware::PcieSwitch::BridgeConfig.upstreamPort id",
        "memberInNodeIs Hardware::PcieSwitch::BridgeConfig.upstreamPort 0",
        "introspectionFlagsIs Hardware::PcieSwitch::BridgeConfig.upstreamPort 0x22",
        "attributeQEnq Hardware::PcieSwitch::BridgeConfig Hardware::PcieSwitch::BridgeConfig.upstreamPort",
        "handleAttr Hardware::PcieSwitch::BridgeConfig.upstreamPort id 0x103",
        "handleAttrContextExit",
        "attrDel Hardware::PcieSwitch::BridgeConfig ham",
        "attrIs Hardware::PcieSwitch::BridgeConfig ham element Fru::PciHam keyAttr null other null "
            "flags 0x08220143 0x11000400 id 0x104",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::BridgeConfig.ham name",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::BridgeConfig.ham Kiv::Name",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::BridgeConfig.ham offset",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::BridgeConfig.ham U32",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::BridgeConfig.ham size",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::BridgeConfig.ham U32",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::BridgeConfig.ham filename",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::BridgeConfig.ham Kiv::String",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::BridgeConfig.ham deviceName",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::BridgeConfig.ham Kiv::Name",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::BridgeConfig.ham pciDeviceStatusDirName",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::BridgeConfig.ham Kiv::String",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::BridgeConfig.ham address",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::BridgeConfig.ham Inventory::PciAddress",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::BridgeConfig.ham pciId",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::BridgeConfig.ham Inventory::PciId",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::BridgeConfig.ham terminateOnHardwareRemoval",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::BridgeConfig.ham bool",
        "introspectionFlagsIs Hardware::PcieSwitch::BridgeConfig.ham 0x2",
        "attributeQEnq Hardware::PcieSwitch::BridgeConfig Hardware::PcieSwitch::BridgeConfig.ham",
        "handleAttr Hardware::PcieSwitch::BridgeConfig.ham id 0x104",
        "handleAttrContextExit",
        "attrDel Hardware::PcieSwitch::BridgeConfig nonTransparentHam",
        "attrIs Hardware::PcieSwitch::BridgeConfig nonTransparentHam "
            "element Fru::PciHam keyAttr Hardware::PcieSwitch::BridgeConfig.name other null "
            "flags 0x09a20143 0x11000400 id 0x105",
        "keyTypeIs Hardware::PcieSwitch::BridgeConfig.nonTransparentHam Kiv::Name",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::BridgeConfig.nonTransparentHam name",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::BridgeConfig.nonTransparentHam Kiv::Name",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::BridgeConfig.nonTransparentHam offset",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::BridgeConfig.nonTransparentHam U32",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::BridgeConfig.nonTransparentHam size",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::BridgeConfig.nonTransparentHam U32",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::BridgeConfig.nonTransparentHam filename",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::BridgeConfig.nonTransparentHam Kiv::String",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::BridgeConfig.nonTransparentHam deviceName",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::BridgeConfig.nonTransparentHam Kiv::Name",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::BridgeConfig.nonTransparentHam pciDeviceStatusDirName",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::BridgeConfig.nonTransparentHam Kiv::String",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::BridgeConfig.nonTransparentHam address",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::BridgeConfig.nonTransparentHam Inventory::PciAddress",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::BridgeConfig.nonTransparentHam pciId",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::BridgeConfig.nonTransparentHam Inventory::PciId",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::BridgeConfig.nonTransparentHam terminateOnHardwareRemoval",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::BridgeConfig.nonTransparentHam bool",
        "keyAttrNameIs Hardware::PcieSwitch::BridgeConfig.nonTransparentHam name",
        "memberInNodeIs Hardware::PcieSwitch::BridgeConfig.nonTransparentHam 0",
        "introspectionFlagsIs Hardware::PcieSwitch::BridgeConfig.nonTransparentHam 0x22",
        "attributeQEnq Hardware::PcieSwitch::BridgeConfig Hardware::PcieSwitch::BridgeConfig.nonTransparentHam",
        "handleAttr Hardware::PcieSwitch::BridgeConfig.nonTransparentHam id 0x105",
        "handleAttrContextExit",
        "defNoninstantiatingAttr Hardware::PcieSwitch::BridgeConfig.enabled value bool key null "
            "flags 0x00220143 0x01000400 introspection 0x2 id 0x106",
        "defNoninstantiatingAttr Hardware::PcieSwitch::BridgeConfig.hotplug value bool key null "
            "flags 0x00220109 0x40000400 introspection 0x2 id 0x107",
        "defNoninstantiatingAttr Hardware::PcieSwitch::BridgeConfig.resetBridge value U32 key null "
            "flags 0x00220143 0x01000400 introspection 0x2 id 0x108",
        "defNoninstantiatingAttr Hardware::PcieSwitch::BridgeConfig.isNtPort value bool key null "
            "flags 0x00220143 0x01000400 introspection 0x2 id 0x109",
        "defNoninstantiatingAttr Hardware::PcieSwitch::BridgeConfig.isNtPortWhenEndpoint value bool key null "
            "flags 0x00220143 0x01000400 introspection 0x2 id 0x10a",
        "defNoninstantiatingAttr Hardware::PcieSwitch::BridgeConfig.fwkKey value Kiv::Name key null "
            "flags 0x00200001 0x00000400 introspection 0x0 id 0x0",
        "handleScopeExit",
        "handleType Hardware::PcieSwitch::BridgeStatus base Kiv::Entity",
        sizeIs("Hardware::PcieSwitch::BridgeStatus", 60, 96),
        "typeFlags Hardware::PcieSwitch::BridgeStatus 0x00000000 0x08000000",
        "typeFlags Hardware::PcieSwitch::BridgeStatus 0x00000000 0x28000000",
        "constructorArgNameQEnq Hardware::PcieSwitch::BridgeStatus name",
        "constructorArgTypeQEnq Hardware::PcieSwitch::BridgeStatus Kiv::Name",
        "cloneForType Kiv::Entity.name Hardware::PcieSwitch::BridgeStatus",
        "attributeQEnq Hardware::PcieSwitch::BridgeStatus Hardware::PcieSwitch::BridgeStatus.name",
        "handleAttr Hardware::PcieSwitch::BridgeStatus.name id 0x1",
        "handleAttrContextExit",
        "cloneForType Kiv::Entity.parent Hardware::PcieSwitch::BridgeStatus",
        "attributeQEnq Hardware::PcieSwitch::BridgeStatus Hardware::PcieSwitch::BridgeStatus.parent",
        "handleAttr Hardware::PcieSwitch::BridgeStatus.parent id 0x2",
        "handleAttrContextExit",
        "defNoninstantiatingAttr Hardware::PcieSwitch::BridgeStatus.isNondestructing value bool key null "
            "flags 0x00002043 0x01000000 introspection 0x0 id 0x6",
        "defNoninstantiatingAttr Hardware::PcieSwitch::BridgeStatus.kivHasAttrLogInterface value bool key null "
            "flags 0x00022001 0x00000400 introspection 0x8 id 0x9a",
        "defNoninstantiatingAttr Hardware::PcieSwitch::BridgeStatus.generation value U8 key null "
            "flags 0x00220143 0x01000400 introspection 0x2 id 0x102",
        "defNoninstantiatingAttr Hardware::PcieSwitch::BridgeStatus.link value bool key null "
            "flags 0x00220143 0x01000400 introspection 0x2 id 0x103",
        "defNoninstantiatingAttr Hardware::PcieSwitch::BridgeStatus.resetBridge value U32 key null "
            "flags 0x00220143 0x01000400 introspection 0x2 id 0x104",
        "defNoninstantiatingAttr Hardware::PcieSwitch::BridgeStatus.disabledAtInit value bool key null "
            "flags 0x00220143 0x01000400 introspection 0x2 id 0x105",
        "defNoninstantiatingAttr Hardware::PcieSwitch::BridgeStatus.pciDevice "
            "value Hardware::PciDeviceConfig key null flags 0x08220143 0x01000400 introspection 0x2 id 0x106",
        "defNoninstantiatingAttr Hardware::PcieSwitch::BridgeStatus.fwkKey value Kiv::Name key null "
            "flags 0x00200001 0x00000400 introspection 0x0 id 0x0",
        "handleScopeExit",
        "handleType Hardware::PcieSwitch::PcieSwitchStatus base Kiv::Entity",
        sizeIs("Hardware::PcieSwitch::PcieSwitchStatus", 100, 152),
        "typeFlags Hardware::PcieSwitch::PcieSwitchStatus 0x00000000 0x08000000",
        "typeFlags Hardware::PcieSwitch::PcieSwitchStatus 0x00000000 0x28000000",
        "constructorArgNameQEnq Hardware::PcieSwitch::PcieSwitchStatus name",
        "constructorArgTypeQEnq Hardware::PcieSwitch::PcieSwitchStatus Kiv::Name",
        "cloneForType Kiv::Entity.name Hardware::PcieSwitch::PcieSwitchStatus",
        "attributeQEnq Hardware::PcieSwitch::PcieSwitchStatus Hardware::PcieSwitch::PcieSwitchStatus.name",
        "handleAttr Hardware::PcieSwitch::PcieSwitchStatus.name id 0x1",
        "handleAttrContextExit",
        "cloneForType Kiv::Entity.parent Hardware::PcieSwitch::PcieSwitchStatus",
        "attributeQEnq Hardware::PcieSwitch::PcieSwitchStatus Hardware::PcieSwitch::PcieSwitchStatus.parent",
        "handleAttr Hardware::PcieSwitch::PcieSwitchStatus.parent id 0x2",
        "handleAttrContextExit",
        "defNoninstantiatingAttr Hardware::PcieSwitch::PcieSwitchStatus.isNondestructing value bool key null "
            "flags 0x00002043 0x01000000 introspection 0x0 id 0x6",
        "defNoninstantiatingAttr Hardware::PcieSwitch::PcieSwitchStatus.kivHasAttrLogInterface "
            "value bool key null flags 0x00022001 0x00000400 introspection 0x8 id 0x9a",
        "attrDel Hardware::PcieSwitch::PcieSwitchStatus pin",
        "attrIs Hardware::PcieSwitch::PcieSwitchStatus pin "
            "element Hardware::Gpio::PinStatus keyAttr null other null flags 0x09a20143 0x11000400 id 0x102",
        "keyTypeIs Hardware::PcieSwitch::PcieSwitchStatus.pin Hardware::Gpio::PinId",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::PcieSwitchStatus.pin pinName",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::PcieSwitchStatus.pin Kiv::String",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::PcieSwitchStatus.pin id",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::PcieSwitchStatus.pin Hardware::Gpio::PinId",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::PcieSwitchStatus.pin count",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::PcieSwitchStatus.pin U8",
        "keyAttrNameIs Hardware::PcieSwitch::PcieSwitchStatus.pin id",
        "memberInNodeIs Hardware::PcieSwitch::PcieSwitchStatus.pin 1",
        "introspectionFlagsIs Hardware::PcieSwitch::PcieSwitchStatus.pin 0x22",
        "attributeQEnq Hardware::PcieSwitch::PcieSwitchStatus Hardware::PcieSwitch::PcieSwitchStatus.pin",
        "handleAttr Hardware::PcieSwitch::PcieSwitchStatus.pin id 0x102",
        "handleAttrContextExit",
        "attrDel Hardware::PcieSwitch::PcieSwitchStatus bridge",
        "attrIs Hardware::PcieSwitch::PcieSwitchStatus bridge "
            "element Hardware::PcieSwitch::BridgeStatus keyAttr Hardware::PcieSwitch::PcieSwitchStatus.name "
            "other null "
            "flags 0x09a20143 0x11000400 id 0x103",
        "keyTypeIs Hardware::PcieSwitch::PcieSwitchStatus.bridge Kiv::Name",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::PcieSwitchStatus.bridge name",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::PcieSwitchStatus.bridge Kiv::Name",
        "keyAttrNameIs Hardware::PcieSwitch::PcieSwitchStatus.bridge name",
        "memberInNodeIs Hardware::PcieSwitch::PcieSwitchStatus.bridge 0",
        "introspectionFlagsIs Hardware::PcieSwitch::PcieSwitchStatus.bridge 0x22",
        "attributeQEnq Hardware::PcieSwitch::PcieSwitchStatus Hardware::PcieSwitch::PcieSwitchStatus.bridge",
        "handleAttr Hardware::PcieSwitch::PcieSwitchStatus.bridge id 0x103",
        "handleAttrContextExit",
        "defNoninstantiatingAttr Hardware::PcieSwitch::PcieSwitchStatus.inService value bool key null "
            "flags 0x00220143 0x01000400 introspection 0x2 id 0x104",
        "defNoninstantiatingAttr Hardware::PcieSwitch::PcieSwitchStatus.registerAccessErrorCounter "
            "value U32 key null flags 0x00220143 0x01000400 introspection 0x2 id 0x105",
        "defNoninstantiatingAttr Hardware::PcieSwitch::PcieSwitchStatus.fwkKey value Kiv::Name key null "
            "flags 0x00200001 0x00000400 introspection 0x0 id 0x0",
        "handleScopeExit",
        "handleType Hardware::PcieSwitch::NonTransparentCommand base null",
        "sizeIs Hardware::PcieSwitch::NonTransparentCommand 16",
        "typeFlags Hardware::PcieSwitch::NonTransparentCommand 0x00000001 0x00000000",
        "typeFlags Hardware::PcieSwitch::NonTransparentCommand 0x00000001 0x20000000",
        "constructorArgNameQEnq Hardware::PcieSwitch::NonTransparentCommand id",
        "constructorArgTypeQEnq Hardware::PcieSwitch::NonTransparentCommand U32",
        "constructorArgNameQEnq Hardware::PcieSwitch::NonTransparentCommand address",
        "constructorArgTypeQEnq Hardware::PcieSwitch::NonTransparentCommand U32",
        "constructorArgNameQEnq Hardware::PcieSwitch::NonTransparentCommand regValue",
        "constructorArgTypeQEnq Hardware::PcieSwitch::NonTransparentCommand U32",
        "constructorArgNameQEnq Hardware::PcieSwitch::NonTransparentCommand delay",
        "constructorArgTypeQEnq Hardware::PcieSwitch::NonTransparentCommand U32",
        "defNoninstantiatingAttr Hardware::PcieSwitch::NonTransparentCommand.id value U32 key null "
            "flags 0x00220109 0x40000400 introspection 0x2 id 0x2",
        "defNoninstantiatingAttr Hardware::PcieSwitch::NonTransparentCommand.address value U32 key null "
            "flags 0x00220109 0x40000400 introspection 0x2 id 0x3",
        "defNoninstantiatingAttr Hardware::PcieSwitch::NonTransparentCommand.regValue value U32 key null "
            "flags 0x00220109 0x40000400 introspection 0x2 id 0x4",
        "defNoninstantiatingAttr Hardware::PcieSwitch::NonTransparentCommand.delay value U32 key null "
            "flags 0x00220109 0x40000400 introspection 0x2 id 0x5",
        "handleScopeExit",
        "handleType Hardware::PcieSwitch::NonTransparentDevice base Kiv::Entity",
        sizeIs("Hardware::PcieSwitch::NonTransparentDevice", 76, 128),
        "typeFlags Hardware::PcieSwitch::NonTransparentDevice 0x00000000 0x08000000",
        "typeFlags Hardware::PcieSwitch::NonTransparentDevice 0x00000000 0x28000000",
        "constructorArgNameQEnq Hardware::PcieSwitch::NonTransparentDevice name",
        "constructorArgTypeQEnq Hardware::PcieSwitch::NonTransparentDevice Kiv::Name",
        "cloneForType Kiv::Entity.name Hardware::PcieSwitch::NonTransparentDevice",
        "attributeQEnq Hardware::PcieSwitch::NonTransparentDevice Hardware::PcieSwitch::NonTransparentDevice.name",
        "handleAttr Hardware::PcieSwitch::NonTransparentDevice.name id 0x1",
        "handleAttrContextExit",
        "cloneForType Kiv::Entity.parent Hardware::PcieSwitch::NonTransparentDevice",
        "attributeQEnq Hardware::PcieSwitch::NonTransparentDevice Hardware::PcieSwitch::NonTransparentDevice.parent",
        "handleAttr Hardware::PcieSwitch::NonTransparentDevice.parent id 0x2",
        "handleAttrContextExit",
        "defNoninstantiatingAttr Hardware::PcieSwitch::NonTransparentDevice.isNondestructing value bool key null "
            "flags 0x00002043 0x01000000 introspection 0x0 id 0x6",
        "defNoninstantiatingAttr Hardware::PcieSwitch::NonTransparentDevice.kivHasAttrLogInterface "
            "value bool key null flags 0x00022001 0x00000400 introspection 0x8 id 0x9a",
        "defNoninstantiatingAttr Hardware::PcieSwitch::NonTransparentDevice.window value U8 key null "
            "flags 0x00220143 0x01000400 introspection 0x2 id 0x102",
        "attrDel Hardware::PcieSwitch::NonTransparentDevice deviceHam",
        "attrIs Hardware::PcieSwitch::NonTransparentDevice deviceHam element Fru::PciHam keyAttr null other null "
            "flags 0x08220143 0x11000400 id 0x103",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::NonTransparentDevice.deviceHam name",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::NonTransparentDevice.deviceHam Kiv::Name",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::NonTransparentDevice.deviceHam offset",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::NonTransparentDevice.deviceHam U32",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::NonTransparentDevice.deviceHam size",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::NonTransparentDevice.deviceHam U32",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::NonTransparentDevice.deviceHam filename",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::NonTransparentDevice.deviceHam Kiv::String",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::NonTransparentDevice.deviceHam deviceName",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::NonTransparentDevice.deviceHam Kiv::Name",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::NonTransparentDevice.deviceHam pciDeviceStatusDirName",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::NonTransparentDevice.deviceHam Kiv::String",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::NonTransparentDevice.deviceHam address",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::NonTransparentDevice.deviceHam Inventory::PciAddress",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::NonTransparentDevice.deviceHam pciId",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::NonTransparentDevice.deviceHam Inventory::PciId",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::NonTransparentDevice.deviceHam terminateOnHardwareRemoval",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::NonTransparentDevice.deviceHam bool",
        "introspectionFlagsIs Hardware::PcieSwitch::NonTransparentDevice.deviceHam 0x2",
        "attributeQEnq Hardware::PcieSwitch::NonTransparentDevice "
            "Hardware::PcieSwitch::NonTransparentDevice.deviceHam",
        "handleAttr Hardware::PcieSwitch::NonTransparentDevice.deviceHam id 0x103",
        "handleAttrContextExit",
        "defNoninstantiatingAttr Hardware::PcieSwitch::NonTransparentDevice.bar value U8 key null "
            "flags 0x00220143 0x01000400 introspection 0x2 id 0x104",
        "attrDel Hardware::PcieSwitch::NonTransparentDevice commandSequence",
        "attrIs Hardware::PcieSwitch::NonTransparentDevice commandSequence "
            "element Hardware::PcieSwitch::NonTransparentCommand keyAttr null other null "
            "flags 0x01a20143 0x01000400 id 0x105",
        "keyTypeIs Hardware::PcieSwitch::NonTransparentDevice.commandSequence U32",
        "keyAttrNameIs Hardware::PcieSwitch::NonTransparentDevice.commandSequence id",
        "introspectionFlagsIs Hardware::PcieSwitch::NonTransparentDevice.commandSequence 0x22",
        "attributeQEnq Hardware::PcieSwitch::NonTransparentDevice "
            "Hardware::PcieSwitch::NonTransparentDevice.commandSequence",
        "handleAttr Hardware::PcieSwitch::NonTransparentDevice.commandSequence id 0x105",
        "handleAttrContextExit",
        "defNoninstantiatingAttr Hardware::PcieSwitch::NonTransparentDevice.type "
            "value Inventory::NonTransparentDeviceType key null "
            "flags 0x00220143 0x01000400 introspection 0x2 id 0x106",
        "defNoninstantiatingAttr Hardware::PcieSwitch::NonTransparentDevice.fwkKey value Kiv::Name key null "
            "flags 0x00200001 0x00000400 introspection 0x0 id 0x0",
        "handleScopeExit",
        "handleType Hardware::PcieSwitch::PcieSwitchConfig base Kiv::Entity",
        sizeIs("Hardware::PcieSwitch::PcieSwitchConfig", 40, 72),
        "typeFlags Hardware::PcieSwitch::PcieSwitchConfig 0x00000000 0x08000000",
        "typeFlags Hardware::PcieSwitch::PcieSwitchConfig 0x00000000 0x28000000",
        "constructorArgNameQEnq Hardware::PcieSwitch::PcieSwitchConfig name",
        "constructorArgTypeQEnq Hardware::PcieSwitch::PcieSwitchConfig Kiv::Name",
        "constructorArgNameQEnq Hardware::PcieSwitch::PcieSwitchConfig status",
        "constructorArgTypeQEnq Hardware::PcieSwitch::PcieSwitchConfig Hardware::PcieSwitch::PcieSwitchStatus",
        "constructorArgNameQEnq Hardware::PcieSwitch::PcieSwitchConfig biosConfig",
        "constructorArgTypeQEnq Hardware::PcieSwitch::PcieSwitchConfig bool",
        "cloneForType Kiv::Entity.name Hardware::PcieSwitch::PcieSwitchConfig",
        "attributeQEnq Hardware::PcieSwitch::PcieSwitchConfig Hardware::PcieSwitch::PcieSwitchConfig.name",
        "handleAttr Hardware::PcieSwitch::PcieSwitchConfig.name id 0x1",
        "handleAttrContextExit",
        "cloneForType Kiv::Entity.parent Hardware::PcieSwitch::PcieSwitchConfig",
        "attributeQEnq Hardware::PcieSwitch::PcieSwitchConfig Hardware::PcieSwitch::PcieSwitchConfig.parent",
        "handleAttr Hardware::PcieSwitch::PcieSwitchConfig.parent id 0x2",
        "handleAttrContextExit",
        "defNoninstantiatingAttr Hardware::PcieSwitch::PcieSwitchConfig.isNondestructing value bool key null "
            "flags 0x00002043 0x01000000 introspection 0x0 id 0x6",
        "defNoninstantiatingAttr Hardware::PcieSwitch::PcieSwitchConfig.kivHasAttrLogInterface "
            "value bool key null flags 0x00022001 0x00000400 introspection 0x8 id 0x9a",
        "attrDel Hardware::PcieSwitch::PcieSwitchConfig ohamDesc",
        "attrIs Hardware::PcieSwitch::PcieSwitchConfig ohamDesc "
            "element SmbusOham::OhamDesc keyAttr null other null flags 0x08220143 0x11000400 id 0x102",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::PcieSwitchConfig.ohamDesc name",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::PcieSwitchConfig.ohamDesc Kiv::Name",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::PcieSwitchConfig.ohamDesc device",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::PcieSwitchConfig.ohamDesc Hardware::SmbusDevice",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::PcieSwitchConfig.ohamDesc ovixAccelId",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::PcieSwitchConfig.ohamDesc Hardware::OvixAccelId",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::PcieSwitchConfig.ohamDesc busId",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::PcieSwitchConfig.ohamDesc Hardware::SmbusId",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::PcieSwitchConfig.ohamDesc deviceId",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::PcieSwitchConfig.ohamDesc Hardware::SmbusDeviceId",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::PcieSwitchConfig.ohamDesc addrSize",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::PcieSwitchConfig.ohamDesc Hardware::SmbusAddrSize",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::PcieSwitchConfig.ohamDesc writeNoStopReadCurrent",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::PcieSwitchConfig.ohamDesc bool",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::PcieSwitchConfig.ohamDesc writeDelay",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::PcieSwitchConfig.ohamDesc Hardware::SmbusDelay",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::PcieSwitchConfig.ohamDesc readDelay",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::PcieSwitchConfig.ohamDesc Hardware::SmbusDelay",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::PcieSwitchConfig.ohamDesc bug30005ExtraDelays",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::PcieSwitchConfig.ohamDesc bool",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::PcieSwitchConfig.ohamDesc busTimeout",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::PcieSwitchConfig.ohamDesc Hardware::SmbusTimeout",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::PcieSwitchConfig.ohamDesc smbusAgentId",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::PcieSwitchConfig.ohamDesc Hardware::OvixAgentId",
        "introspectionFlagsIs Hardware::PcieSwitch::PcieSwitchConfig.ohamDesc 0x2",
        "attributeQEnq Hardware::PcieSwitch::PcieSwitchConfig Hardware::PcieSwitch::PcieSwitchConfig.ohamDesc",
        "handleAttr Hardware::PcieSwitch::PcieSwitchConfig.ohamDesc id 0x102",
        "handleAttrContextExit",
        "defNoninstantiatingAttr Hardware::PcieSwitch::PcieSwitchConfig.status "
            "value Hardware::PcieSwitch::PcieSwitchStatus key null "
            "flags 0x08220149 0x01000400 introspection 0x2 id 0x103",
        "attrDel Hardware::PcieSwitch::PcieSwitchConfig pin",
        "attrIs Hardware::PcieSwitch::PcieSwitchConfig pin "
            "element Hardware::Gpio::PinConfig keyAttr null other null flags 0x09a20143 0x11000400 id 0x104",
        "keyTypeIs Hardware::PcieSwitch::PcieSwitchConfig.pin Hardware::Gpio::PinId",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::PcieSwitchConfig.pin pinName",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::PcieSwitchConfig.pin Kiv::String",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::PcieSwitchConfig.pin id",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::PcieSwitchConfig.pin Hardware::Gpio::PinId",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::PcieSwitchConfig.pin count",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::PcieSwitchConfig.pin U8",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::PcieSwitchConfig.pin activeType",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::PcieSwitchConfig.pin Hardware::Gpio::PinConfig::ActiveType",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::PcieSwitchConfig.pin direction",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::PcieSwitchConfig.pin Hardware::Gpio::PinConfig::Direction",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::PcieSwitchConfig.pin defaultVal",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::PcieSwitchConfig.pin U32",
        "keyAttrNameIs Hardware::PcieSwitch::PcieSwitchConfig.pin id",
        "memberInNodeIs Hardware::PcieSwitch::PcieSwitchConfig.pin 1",
        "introspectionFlagsIs Hardware::PcieSwitch::PcieSwitchConfig.pin 0x22",
        "attributeQEnq Hardware::PcieSwitch::PcieSwitchConfig Hardware::PcieSwitch::PcieSwitchConfig.pin",
        "handleAttr Hardware::PcieSwitch::PcieSwitchConfig.pin id 0x104",
        "handleAttrContextExit",
        "attrDel Hardware::PcieSwitch::PcieSwitchConfig bridge",
        "attrIs Hardware::PcieSwitch::PcieSwitchConfig bridge "
            "element Hardware::PcieSwitch::BridgeConfig keyAttr Hardware::PcieSwitch::PcieSwitchConfig.name "
            "other null "
            "flags 0x09a20143 0x11000400 id 0x105",
        "keyTypeIs Hardware::PcieSwitch::PcieSwitchConfig.bridge Kiv::Name",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::PcieSwitchConfig.bridge name",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::PcieSwitchConfig.bridge Kiv::Name",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::PcieSwitchConfig.bridge hotplug",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::PcieSwitchConfig.bridge bool",
        "keyAttrNameIs Hardware::PcieSwitch::PcieSwitchConfig.bridge name",
        "memberInNodeIs Hardware::PcieSwitch::PcieSwitchConfig.bridge 0",
        "introspectionFlagsIs Hardware::PcieSwitch::PcieSwitchConfig.bridge 0x22",
        "attributeQEnq Hardware::PcieSwitch::PcieSwitchConfig Hardware::PcieSwitch::PcieSwitchConfig.bridge",
        "handleAttr Hardware::PcieSwitch::PcieSwitchConfig.bridge id 0x105",
        "handleAttrContextExit",
        "defNoninstantiatingAttr Hardware::PcieSwitch::PcieSwitchConfig.upstreamBridge "
            "value Kiv::String key null flags 0x00220143 0x01000400 introspection 0x2 id 0x106",
        "defNoninstantiatingAttr Hardware::PcieSwitch::PcieSwitchConfig.switchFamily "
            "value Hardware::PcieSwitch::PcieSwitchFamily key null "
            "flags 0x00220143 0x01000400 introspection 0x2 id 0x107",
        "defNoninstantiatingAttr Hardware::PcieSwitch::PcieSwitchConfig.switchLocation "
            "value Hardware::PcieSwitch::PcieSwitchLocation key null "
            "flags 0x00220143 0x01000400 introspection 0x2 id 0x108",
        "defNoninstantiatingAttr Hardware::PcieSwitch::PcieSwitchConfig.cardName value Kiv::String key null "
            "flags 0x00220143 0x01000400 introspection 0x2 id 0x109",
        "defNoninstantiatingAttr Hardware::PcieSwitch::PcieSwitchConfig.switchModel "
            "value Hardware::PcieSwitch::PcieSwitchModel key null "
            "flags 0x00220143 0x01000400 introspection 0x2 id 0x10a",
        "defNoninstantiatingAttr Hardware::PcieSwitch::PcieSwitchConfig.configReady value bool key null "
            "flags 0x00220143 0x01000400 introspection 0x2 id 0x10b",
        "defNoninstantiatingAttr Hardware::PcieSwitch::PcieSwitchConfig.biosConfig value bool key null "
            "flags 0x00220109 0x40000400 introspection 0x2 id 0x10c",
        "attrDel Hardware::PcieSwitch::PcieSwitchConfig nonTransparentDevice",
        "attrIs Hardware::PcieSwitch::PcieSwitchConfig nonTransparentDevice "
            "element Hardware::PcieSwitch::NonTransparentDevice keyAttr "
            "Hardware::PcieSwitch::PcieSwitchConfig.name other null "
            "flags 0x09a20143 0x11000400 id 0x10d",
        "keyTypeIs Hardware::PcieSwitch::PcieSwitchConfig.nonTransparentDevice Kiv::Name",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::PcieSwitchConfig.nonTransparentDevice name",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::PcieSwitchConfig.nonTransparentDevice Kiv::Name",
        "keyAttrNameIs Hardware::PcieSwitch::PcieSwitchConfig.nonTransparentDevice name",
        "memberInNodeIs Hardware::PcieSwitch::PcieSwitchConfig.nonTransparentDevice 0",
        "introspectionFlagsIs Hardware::PcieSwitch::PcieSwitchConfig.nonTransparentDevice 0x22",
        "attributeQEnq Hardware::PcieSwitch::PcieSwitchConfig "
            "Hardware::PcieSwitch::PcieSwitchConfig.nonTransparentDevice",
        "handleAttr Hardware::PcieSwitch::PcieSwitchConfig.nonTransparentDevice id 0x10d",
        "handleAttrContextExit",
        "defNoninstantiatingAttr Hardware::PcieSwitch::PcieSwitchConfig.inReset value bool key null "
            "flags 0x00220143 0x01000400 introspection 0x2 id 0x10e",
        "defNoninstantiatingAttr Hardware::PcieSwitch::PcieSwitchConfig.diagsMode value bool key null "
            "flags 0x00220143 0x01000400 introspection 0x2 id 0x10f",
        "defNoninstantiatingAttr Hardware::PcieSwitch::PcieSwitchConfig.unusedPort value U8 key U8 "
            "flags 0x01a20143 0x01000400 introspection 0x2 id 0x110",
        "defNoninstantiatingAttr Hardware::PcieSwitch::PcieSwitchConfig.fwkKey value Kiv::Name key null "
            "flags 0x00200001 0x00000400 introspection 0x0 id 0x0",
        "handleScopeExit",
        "handleType Hardware::PcieSwitch::PcieSwitchConfigDir base Kiv::Entity",
        sizeIs("Hardware::PcieSwitch::PcieSwitchConfigDir", 40, 72),
        "typeFlags Hardware::PcieSwitch::PcieSwitchConfigDir 0x00000000 0x08000000",
        "typeFlags Hardware::PcieSwitch::PcieSwitchConfigDir 0x00000000 0x28000000",
        "constructorArgNameQEnq Hardware::PcieSwitch::PcieSwitchConfigDir name",
        "constructorArgTypeQEnq Hardware::PcieSwitch::PcieSwitchConfigDir Kiv::Name",
        "cloneForType Kiv::Entity.name Hardware::PcieSwitch::PcieSwitchConfigDir",
        "attributeQEnq Hardware::PcieSwitch::PcieSwitchConfigDir Hardware::PcieSwitch::PcieSwitchConfigDir.name",
        "handleAttr Hardware::PcieSwitch::PcieSwitchConfigDir.name id 0x1",
        "handleAttrContextExit",
        "cloneForType Kiv::Entity.parent Hardware::PcieSwitch::PcieSwitchConfigDir",
        "attributeQEnq Hardware::PcieSwitch::PcieSwitchConfigDir Hardware::PcieSwitch::PcieSwitchConfigDir.parent",
        "handleAttr Hardware::PcieSwitch::PcieSwitchConfigDir.parent id 0x2",
        "handleAttrContextExit",
        "defNoninstantiatingAttr Hardware::PcieSwitch::PcieSwitchConfigDir.isNondestructing value bool key null "
            "flags 0x00002043 0x01000000 introspection 0x0 id 0x6",
        "defNoninstantiatingAttr Hardware::PcieSwitch::PcieSwitchConfigDir.kivHasAttrLogInterface "
            "value bool key null flags 0x00022001 0x00000400 introspection 0x8 id 0x9a",
        "attrDel Hardware::PcieSwitch::PcieSwitchConfigDir pcieSwitchConfig",
        "attrIs Hardware::PcieSwitch::PcieSwitchConfigDir pcieSwitchConfig "
            "element Hardware::PcieSwitch::PcieSwitchConfig keyAttr "
            "Hardware::PcieSwitch::PcieSwitchConfigDir.name other null "
            "flags 0x09a20143 0x11000400 id 0x102",
        "keyTypeIs Hardware::PcieSwitch::PcieSwitchConfigDir.pcieSwitchConfig Kiv::Name",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::PcieSwitchConfigDir.pcieSwitchConfig name",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::PcieSwitchConfigDir.pcieSwitchConfig Kiv::Name",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::PcieSwitchConfigDir.pcieSwitchConfig status",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::PcieSwitchConfigDir.pcieSwitchConfig "
            "Hardware::PcieSwitch::PcieSwitchStatus",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::PcieSwitchConfigDir.pcieSwitchConfig biosConfig",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::PcieSwitchConfigDir.pcieSwitchConfig bool",
        "keyAttrNameIs Hardware::PcieSwitch::PcieSwitchConfigDir.pcieSwitchConfig name",
        "memberInNodeIs Hardware::PcieSwitch::PcieSwitchConfigDir.pcieSwitchConfig 0",
        "introspectionFlagsIs Hardware::PcieSwitch::PcieSwitchConfigDir.pcieSwitchConfig 0x23",
        "attributeQEnq Hardware::PcieSwitch::PcieSwitchConfigDir "
            "Hardware::PcieSwitch::PcieSwitchConfigDir.pcieSwitchConfig",
        "handleAttr Hardware::PcieSwitch::PcieSwitchConfigDir.pcieSwitchConfig id 0x102",
        "handleAttrContextExit",
        "defaultCollectionIs Hardware::PcieSwitch::PcieSwitchConfigDir "
            "Hardware::PcieSwitch::PcieSwitchConfigDir.pcieSwitchConfig",
        "handleScopeExit",
        "handleType Hardware::PcieSwitch::PcieSwitchStatusDir base Kiv::Entity",
        sizeIs("Hardware::PcieSwitch::PcieSwitchStatusDir", 40, 72),
        "typeFlags Hardware::PcieSwitch::PcieSwitchStatusDir 0x00000000 0x08000000",
        "typeFlags Hardware::PcieSwitch::PcieSwitchStatusDir 0x00000000 0x28000000",
        "constructorArgNameQEnq Hardware::PcieSwitch::PcieSwitchStatusDir name",
        "constructorArgTypeQEnq Hardware::PcieSwitch::PcieSwitchStatusDir Kiv::Name",
        "cloneForType Kiv::Entity.name Hardware::PcieSwitch::PcieSwitchStatusDir",
        "attributeQEnq Hardware::PcieSwitch::PcieSwitchStatusDir Hardware::PcieSwitch::PcieSwitchStatusDir.name",
        "handleAttr Hardware::PcieSwitch::PcieSwitchStatusDir.name id 0x1",
        "handleAttrContextExit",
        "cloneForType Kiv::Entity.parent Hardware::PcieSwitch::PcieSwitchStatusDir",
        "attributeQEnq Hardware::PcieSwitch::PcieSwitchStatusDir Hardware::PcieSwitch::PcieSwitchStatusDir.parent",
        "handleAttr Hardware::PcieSwitch::PcieSwitchStatusDir.parent id 0x2",
        "handleAttrContextExit",
        "defNoninstantiatingAttr Hardware::PcieSwitch::PcieSwitchStatusDir.isNondestructing value bool key null "
            "flags 0x00002043 0x01000000 introspection 0x0 id 0x6",
        "defNoninstantiatingAttr Hardware::PcieSwitch::PcieSwitchStatusDir.kivHasAttrLogInterface "
            "value bool key null flags 0x00022001 0x00000400 introspection 0x8 id 0x9a",
        "attrDel Hardware::PcieSwitch::PcieSwitchStatusDir pcieSwitchStatus",
        "attrIs Hardware::PcieSwitch::PcieSwitchStatusDir pcieSwitchStatus "
            "element Hardware::PcieSwitch::PcieSwitchStatus keyAttr "
            "Hardware::PcieSwitch::PcieSwitchStatusDir.name other null "
            "flags 0x09a20143 0x11000400 id 0x102",
        "keyTypeIs Hardware::PcieSwitch::PcieSwitchStatusDir.pcieSwitchStatus Kiv::Name",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::PcieSwitchStatusDir.pcieSwitchStatus name",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::PcieSwitchStatusDir.pcieSwitchStatus Kiv::Name",
        "keyAttrNameIs Hardware::PcieSwitch::PcieSwitchStatusDir.pcieSwitchStatus name",
        "memberInNodeIs Hardware::PcieSwitch::PcieSwitchStatusDir.pcieSwitchStatus 0",
        "introspectionFlagsIs Hardware::PcieSwitch::PcieSwitchStatusDir.pcieSwitchStatus 0x23",
        "attributeQEnq Hardware::PcieSwitch::PcieSwitchStatusDir "
            "Hardware::PcieSwitch::PcieSwitchStatusDir.pcieSwitchStatus",
        "handleAttr Hardware::PcieSwitch::PcieSwitchStatusDir.pcieSwitchStatus id 0x102",
        "handleAttrContextExit",
        "defaultCollectionIs Hardware::PcieSwitch::PcieSwitchStatusDir "
            "Hardware::PcieSwitch::PcieSwitchStatusDir.pcieSwitchStatus",
        "handleScopeExit",
        "handleType Hardware::PcieSwitch::StandalonePciBridgeConfigDir base Kiv::Entity",
        sizeIs("Hardware::PcieSwitch::StandalonePciBridgeConfigDir", 40, 72),
        "typeFlags Hardware::PcieSwitch::StandalonePciBridgeConfigDir 0x00000000 0x08000000",
        "typeFlags Hardware::PcieSwitch::StandalonePciBridgeConfigDir 0x00000000 0x28000000",
        "constructorArgNameQEnq Hardware::PcieSwitch::StandalonePciBridgeConfigDir name",
        "constructorArgTypeQEnq Hardware::PcieSwitch::StandalonePciBridgeConfigDir Kiv::Name",
        "cloneForType Kiv::Entity.name Hardware::PcieSwitch::StandalonePciBridgeConfigDir",
        "attributeQEnq Hardware::PcieSwitch::StandalonePciBridgeConfigDir "
            "Hardware::PcieSwitch::StandalonePciBridgeConfigDir.name",
        "handleAttr Hardware::PcieSwitch::StandalonePciBridgeConfigDir.name id 0x1",
        "handleAttrContextExit",
        "cloneForType Kiv::Entity.parent Hardware::PcieSwitch::StandalonePciBridgeConfigDir",
        "attributeQEnq Hardware::PcieSwitch::StandalonePciBridgeConfigDir "
            "Hardware::PcieSwitch::StandalonePciBridgeConfigDir.parent",
        "handleAttr Hardware::PcieSwitch::StandalonePciBridgeConfigDir.parent id 0x2",
        "handleAttrContextExit",
        "defNoninstantiatingAttr Hardware::PcieSwitch::StandalonePciBridgeConfigDir.isNondestructing "
            "value bool key null flags 0x00002043 0x01000000 introspection 0x0 id 0x6",
        "defNoninstantiatingAttr Hardware::PcieSwitch::StandalonePciBridgeConfigDir.kivHasAttrLogInterface "
            "value bool key null flags 0x00022001 0x00000400 introspection 0x8 id 0x9a",
        "attrDel Hardware::PcieSwitch::StandalonePciBridgeConfigDir bridgeConfig",
        "attrIs Hardware::PcieSwitch::StandalonePciBridgeConfigDir bridgeConfig "
            "element Hardware::PcieSwitch::BridgeConfig keyAttr "
            "Hardware::PcieSwitch::StandalonePciBridgeConfigDir.name other null "
            "flags 0x09a20143 0x11000400 id 0x102",
        "keyTypeIs Hardware::PcieSwitch::StandalonePciBridgeConfigDir.bridgeConfig Kiv::Name",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::StandalonePciBridgeConfigDir.bridgeConfig name",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::StandalonePciBridgeConfigDir.bridgeConfig Kiv::Name",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::StandalonePciBridgeConfigDir.bridgeConfig hotplug",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::StandalonePciBridgeConfigDir.bridgeConfig bool",
        "keyAttrNameIs Hardware::PcieSwitch::StandalonePciBridgeConfigDir.bridgeConfig name",
        "memberInNodeIs Hardware::PcieSwitch::StandalonePciBridgeConfigDir.bridgeConfig 0",
        "introspectionFlagsIs Hardware::PcieSwitch::StandalonePciBridgeConfigDir.bridgeConfig 0x23",
        "attributeQEnq Hardware::PcieSwitch::StandalonePciBridgeConfigDir "
            "Hardware::PcieSwitch::StandalonePciBridgeConfigDir.bridgeConfig",
        "handleAttr Hardware::PcieSwitch::StandalonePciBridgeConfigDir.bridgeConfig id 0x102",
        "handleAttrContextExit",
        "defaultCollectionIs Hardware::PcieSwitch::StandalonePciBridgeConfigDir "
            "Hardware::PcieSwitch::StandalonePciBridgeConfigDir.bridgeConfig",
        "handleScopeExit",
        "handleType Hardware::PcieSwitch::StandalonePciBridgeStatusDir base Kiv::Entity",
        sizeIs("Hardware::PcieSwitch::StandalonePciBridgeStatusDir", 64, 104),
        "typeFlags Hardware::PcieSwitch::StandalonePciBridgeStatusDir 0x00000000 0x08000000",
        "typeFlags Hardware::PcieSwitch::StandalonePciBridgeStatusDir 0x00000000 0x28000000",
        "constructorArgNameQEnq Hardware::PcieSwitch::StandalonePciBridgeStatusDir name",
        "constructorArgTypeQEnq Hardware::PcieSwitch::StandalonePciBridgeStatusDir Kiv::Name",
        "cloneForType Kiv::Entity.name Hardware::PcieSwitch::StandalonePciBridgeStatusDir",
        "attributeQEnq Hardware::PcieSwitch::StandalonePciBridgeStatusDir "
            "Hardware::PcieSwitch::StandalonePciBridgeStatusDir.name",
        "handleAttr Hardware::PcieSwitch::StandalonePciBridgeStatusDir.name id 0x1",
        "handleAttrContextExit",
        "cloneForType Kiv::Entity.parent Hardware::PcieSwitch::StandalonePciBridgeStatusDir",
        "attributeQEnq Hardware::PcieSwitch::StandalonePciBridgeStatusDir "
            "Hardware::PcieSwitch::StandalonePciBridgeStatusDir.parent",
        "handleAttr Hardware::PcieSwitch::StandalonePciBridgeStatusDir.parent id 0x2",
        "handleAttrContextExit",
        "defNoninstantiatingAttr Hardware::PcieSwitch::StandalonePciBridgeStatusDir.isNondestructing "
            "value bool key null flags 0x00002043 0x01000000 introspection 0x0 id 0x6",
        "defNoninstantiatingAttr Hardware::PcieSwitch::StandalonePciBridgeStatusDir.kivHasAttrLogInterface "
            "value bool key null flags 0x00022001 0x00000400 introspection 0x8 id 0x9a",
        "attrDel Hardware::PcieSwitch::StandalonePciBridgeStatusDir bridgeStatus",
        "attrIs Hardware::PcieSwitch::StandalonePciBridgeStatusDir bridgeStatus "
            "element Hardware::PcieSwitch::BridgeStatus keyAttr "
            "Hardware::PcieSwitch::StandalonePciBridgeStatusDir.name other null "
            "flags 0x09a20143 0x11000400 id 0x102",
        "keyTypeIs Hardware::PcieSwitch::StandalonePciBridgeStatusDir.bridgeStatus Kiv::Name",
        "instantiatingArgNameQEnq Hardware::PcieSwitch::StandalonePciBridgeStatusDir.bridgeStatus name",
        "instantiatingArgTypeQEnq Hardware::PcieSwitch::StandalonePciBridgeStatusDir.bridgeStatus Kiv::Name",
        "keyAttrNameIs Hardware::PcieSwitch::StandalonePciBridgeStatusDir.bridgeStatus name",
        "memberInNodeIs Hardware::PcieSwitch::StandalonePciBridgeStatusDir.bridgeStatus 0",
        "introspectionFlagsIs Hardware::PcieSwitch::StandalonePciBridgeStatusDir.bridgeStatus 0x23",
        "attributeQEnq Hardware::PcieSwitch::StandalonePciBridgeStatusDir "
            "Hardware::PcieSwitch::StandalonePciBridgeStatusDir.bridgeStatus",
        "handleAttr Hardware::PcieSwitch::StandalonePciBridgeStatusDir.bridgeStatus id 0x102",
        "handleAttrContextExit",
        "defaultCollectionIs Hardware::PcieSwitch::StandalonePciBridgeStatusDir "
            "Hardware::PcieSwitch::StandalonePciBridgeStatusDir.bridgeStatus",
        "handleScopeExit",
        "handleScopeExit",
        "handleScopeExit",
    };
    // Handed out by reference, so callers that need a variant must copy it, as without does. The
    // three scope exits that end the table close the last type, then PcieSwitch, then Hardware. A
    // new type goes before the last two of them, and it also needs its place in declarationOrder
    // and, if it is an entity, its derivedTypeQEnq line near the top.
    return lines;
}

// The order of the type blocks in the description, and also the order in which the loading library
// asks for the descriptors, which the never-ready case relies on line by line. It is not the order
// of the derivedTypeQEnq lines in the description: there BridgeConfig comes before BridgePort,
// here after it. The names are unqualified, as the derivedTypeQEnq lines and KivType::name give
// them.
char const* const declarationOrder[] = {
    "PcieSwitchFamily",     "PcieSwitchModel",     "PcieSwitchLocation",           "BridgePort",
    "BridgeConfig",         "BridgeStatus",        "PcieSwitchStatus",             "NonTransparentCommand",
    "NonTransparentDevice", "PcieSwitchConfig",    "PcieSwitchConfigDir",          "PcieSwitchStatusDir",
    "StandalonePciBridgeConfigDir", "StandalonePciBridgeStatusDir",
};

// Decides by exclusion: the three enums and the command are values without a base, the other ten
// names are entities derived from Kiv::Entity. A new value type must be added here, or the tests
// will expect it to have a base and a derivedTypeQEnq line. An unknown name counts as an entity.
bool isEntityType(std::string const& name) {
    return name != "PcieSwitchFamily" && name != "PcieSwitchModel" && name != "PcieSwitchLocation" &&
           name != "NonTransparentCommand";
}

// The full name serves two purposes: it is the key under which the registry finds a type whether
// or not it was described, and it is what a described type reports as its own qualified name.
std::string qualified(std::string const& name) { return "Hardware::PcieSwitch::" + name; }

// Where the record first leaves the expected lines, or empty when it does not.
std::string firstDifference(Lines const& actual, Lines const& expected) {
    // Runs to the end of the longer list, so a record that merely stops early or goes on too long
    // is a difference too. Two empty lists need no pass and count as equal.
    for (std::size_t i = 0; i < actual.size() || i < expected.size(); ++i) {
        // A placeholder stands in once one list is used up. With three recorded lines against four
        // expected, the fourth pass compares "(end of record)" with the fourth entry and reports
        // it as the first difference.
        std::string const a = i < actual.size() ? actual[i] : "(end of record)";
        std::string const e = i < expected.size() ? expected[i] : "(end of table)";
        // Only the first difference is reported, since after one extra or missing call the lines
        // that follow are shifted and would differ as well. The number counts entries from 1, not
        // source lines: many table entries take up two or more source lines, so it can't be used
        // as an offset into the source text.
        if (a != e) return "line " + std::to_string(i + 1) + ": recorded \"" + a + "\", expected \"" + e + "\"";
    }
    // Empty means equal. The tests compare this result with an empty string, so a failure prints
    // one line in place of two lists of many hundred entries.
    return "";
}

// Counts the calls of one operation whatever their arguments. The operation must be given by its
// full name, as the record spells it.
long countOf(Lines const& record, std::string const& operation) {
    long n = 0;
    // Two forms have to match: a line that is just the operation, such as handleScopeExit or
    // global, and one where a space and arguments follow. The added space keeps longer names with
    // the same beginning out, so a count of handleAttr does not include handleAttrContextExit. The
    // comparison binds tighter than the addition, so each matching line adds exactly 1.
    for (std::string const& line : record) n += line == operation || line.starts_with(operation + " ");
    return n;
}

// Takes the lines by value and edits that copy; the shared table that modelDescription returns
// stays whole for other callers.
Lines without(Lines lines, Lines const& removed) {
    // Drops every line equal to one of the removed ones and keeps the others in their order, which
    // matters because the result is compared position by position. Only whole lines match, so
    // removing the creation of BridgePort leaves the many other lines that mention it. A line to
    // remove that does not occur is passed over without notice.
    std::erase_if(lines, [&](std::string const& l) { return std::find(removed.begin(), removed.end(), l) != removed.end(); });
    return lines;
}

// Opens the library with the record on from before the load to after it.
Lines recordedLoad() {
    // Starts from an empty record, so calls made earlier in the process, for instance by the
    // runtime's own types, can't be taken for calls of the library.
    Kiv::Testing::introspectionRecordClear();
    // Must come before dlopen: the registration runs in the library's static initializers, that
    // is, inside the dlopen call, and has finished by the time it returns.
    Kiv::Testing::introspectionRecordingIs(true);
    // RTLD_NOW resolves every function at once, so a missing symbol makes the load itself fail
    // here and not some later call. RTLD_LOCAL keeps the library's symbols out of the lookups of
    // libraries loaded afterwards. The handle is never closed, since the checks that follow still
    // use the descriptors registered by the load. A second dlopen in the same process would only
    // return the library already loaded, without running its initializers again, so this function
    // gives a useful record just once per process.
    void* const library = dlopen(KORRIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    // Switched off straight after the load, so the descriptor and registry look-ups of the later
    // checks don't add to the record.
    Kiv::Testing::introspectionRecordingIs(false);
    // dlerror is evaluated only when the expectation fails, and then gives the loader's reason.
    // The failure does not stop the case: the function goes on to return whatever was recorded,
    // and the comparison in the caller will most likely report a second failure that follows from
    // this one. Read this message first.
    EXPECT_NE(library, nullptr) << dlerror();
    return Kiv::Testing::introspectionRecord();
}

// Every type is registered under its qualified name; described is whether
// the description reached it (placed in its namespace, sized, attributed).
void expectRegistered(bool described) {
    // Goes through all fourteen types, the undescribed ones too: registration and description are
    // separate steps, and the registry must know each type after the first of them. What the flag
    // changes is only what the type can say about itself.
    for (char const* name : declarationOrder) {
        // The look-up uses the qualified name even when described is false. The registry key is
        // thus independent of the name that the type object reports, which is checked below.
        KivType const* const type = KivType::typeNode(qualified(name).c_str());
        // A fatal assertion, because the lines below dereference the pointer. It leaves this
        // function only, so the remaining types go unchecked, while the calling case carries on
        // after its call.
        ASSERT_NE(type, nullptr) << name;
        // The short name is there from the start and does not change with the description.
        EXPECT_EQ(type->name(), name);
        EXPECT_TRUE(type->isNondestructing()) << name;
        // Compares descriptor addresses, so the base must be the very Entity descriptor of the
        // runtime that this program uses, not another of the same name. The base is known without
        // the description as well, since it is set when the descriptor is made; the
        // derivedTypeQEnq line in the record belongs to that step.
        EXPECT_EQ(type->base(), isEntityType(name) ? Kiv::Entity::_fwkType() : nullptr) << name;
        // Until the description has placed a type in its namespaces, its qualified name is just
        // the short one: BridgePort reports "BridgePort" when undescribed and
        // "Hardware::PcieSwitch::BridgePort" afterwards.
        Kiv::String8 const expectedName = described ? qualified(name).c_str() : name;
        EXPECT_EQ(type->qualifiedName(), expectedName) << name;
        // The size stays 0 until the description's sizeIs call, so it tells the two states apart.
        // Only its presence is checked here; the exact figures are checked as lines of the record.
        EXPECT_EQ(type->size() != 0, described) << name;
        // This holds for the enums too: their enumerators are defined as attributes, so a
        // described enum has a non-empty attribute queue just as an entity does. Looking at the
        // head is enough to tell an empty queue from a filled one.
        EXPECT_EQ(type->attributeQ().head() != nullptr, described) << name;
        // Generic support comes with the description and not with the creation of the descriptor,
        // so an undescribed type must not claim it.
        EXPECT_EQ(type->hasGenericIfSupport(), described) << name;
    }
}

// Runs the case and ends the process: status 0 when no expectation failed,
// else 1 with the failures on stderr.
template <class Case>
[[noreturn]] void runAndExit(Case const& run) {
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter const reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
        // The reporter lives only in this inner block. While it exists, failures from any thread
        // go into the array and not to the printer that the child inherited from the test program;
        // its destructor puts the usual reporter back before the array is read. A fatal assertion
        // merely returns from the case, so control comes back here and the failures are still
        // written out.
        run();
    }
    // Only recorded failures are in the array, so an empty one means the case passed and nothing
    // is printed.
    for (int i = 0; i < failures.size(); ++i) {
        ::testing::TestPartResult const& f = failures.GetTestPartResult(i);
        // Written to stderr because that is the stream which a death test captures from its child
        // and shows when the child ends in an unexpected way. A failure without a known source
        // file has a null file name, which must not reach %s, hence the question mark.
        std::fprintf(stderr, "%s:%d: %s\n", f.file_name() ? f.file_name() : "?", f.line_number(), f.message());
    }
    // Any number of failures becomes status 1. The count itself would not do as a status: only its
    // low eight bits reach the parent, so 256 failures would look like success. Exiting here also
    // keeps the child from returning into the test program and running the remaining tests.
    std::exit(failures.size() == 0 ? 0 : 1);
}

// Runs the case in a child process; the parent shows the child's failures.
template <class Case>
void inOwnProcess(Case const& run) {
    // The statement runs only in the child, so the library is never loaded in the parent and the
    // next test again starts with a process that has not seen it. Settings made inside the case,
    // such as the readiness of the reactor, vanish with the child in the same way. The empty
    // pattern matches any output, which leaves the exit status as the one criterion.
    EXPECT_EXIT(runAndExit(run), ::testing::ExitedWithCode(0), "");
}

// The plain case: the reactor's readiness is left as it is at the start, so the very first
// descriptor request, made while the library loads, describes all the types. The remaining
// requests and the closing call then find the work done and add nothing to the record.
TEST(LibraryLoad, ReadyAtLoadDescribesTheModelOnceAtTheFirstRequest) {
    inOwnProcess([] {
        Lines const record = recordedLoad();
        // Compares the complete record, including the order of the calls. This one check covers
        // names, types, sizes, flags and attribute ids of the whole model; the counts below sum up
        // the same record.
        EXPECT_EQ(firstDifference(record, modelDescription()), "");

        // The 72 are made up of 8 enumerators, 4 command fields and 60 entity attributes. Each of
        // the ten entities contributes isNondestructing and kivHasAttrLogInterface, and six of
        // them fwkKey; the four directory types have no fwkKey but name a default collection
        // instead. The other 34 are the entities' own plain attributes, for example seven in
        // BridgePort.
        EXPECT_EQ(countOf(record, "defNoninstantiatingAttr"), 72);
        // Attributes that hold or instantiate elements are set up in several calls, beginning with
        // attrDel and attrIs and ending with handleAttrContextExit. There are three in
        // BridgeConfig, two each in PcieSwitchStatus and NonTransparentDevice, four in
        // PcieSwitchConfig and one in each of the four directories, 15 together. They share one
        // run of ids with the plain attributes: in BridgeConfig pciAddress has 0x102 and
        // upstreamPort 0x103.
        EXPECT_EQ(countOf(record, "attrIs"), 15);
        // Two namespaces and fourteen types, each of which opens a scope.
        EXPECT_EQ(countOf(record, "handleNameSpace") + countOf(record, "handleType"), 16);
        // The same number as the line above, because every scope that is opened must also be
        // closed; one exit too few would leave later types nested in the wrong place. Attribute
        // contexts have an exit call of their own, handleAttrContextExit, and are not part of this
        // sum.
        EXPECT_EQ(countOf(record, "handleScopeExit"), 16);
        // Two calls follow the creation of each of the ten entity descriptors, and two more come
        // after the last pair. All of them precede the first namespace.
        EXPECT_EQ(countOf(record, "forcePointerAccessH"), 22);
        // The final call at the end of the load found the model described and
        // made no call: the record ends with the description.
        EXPECT_EQ(countOf(record, "global"), 1);
        // Looks at the types themselves after the record: the calls must not only have been made
        // but also have left each type named, sized and supplied with attributes.
        expectRegistered(true);
    });
}

// The reactor answers not ready to the first five requests: the three enums,
// BridgePort and BridgeConfig are made undescribed; the request for
// BridgeStatus describes everything, picking those five up.
TEST(LibraryLoad, ReadyOnlyAfterSomeDescriptorsExistDescribesEverythingOnce) {
    // The record is expected in two parts. The first five requests each leave a global call and,
    // for an entity, the creation of its descriptor; the sixth brings the full description. It
    // must treat the five existing descriptors like those it makes itself, without creating them a
    // second time.
    inOwnProcess([] {
        // Has to be set before the load, since the requests are made inside it, and in the child,
        // so that it does not affect other cases. With 5, the sixth request is the first to be
        // answered with ready.
        Kiv::Testing::introspectionReadyAfter(5);
        Lines const record = recordedLoad();
        // Only the entities among the first five types are listed, as creating an enum's
        // descriptor makes no derivedTypeQEnq call. The order is that of the requests, BridgePort
        // first, and the indices used below depend on it.
        Lines const madeBefore = {
            "derivedTypeQEnq Kiv::Entity BridgePort",
            "derivedTypeQEnq Kiv::Entity BridgeConfig",
        };
        // Traced request by request: the three enums give one global each, BridgePort gives global
        // and its creation, BridgeConfig the same. That makes seven lines with five global calls.
        // The sixth global, from the request for BridgeStatus, is the first line of the
        // description appended next.
        Lines expected = {"global", "global", "global", "global", madeBefore[0], "global", madeBefore[1]};
        // The rest is the usual description without the two creations that already took place. The
        // forcePointerAccessH calls stay, all 22 of them, because they are made for existing
        // descriptors too. BridgeStatus keeps its creation line inside the description: the
        // description runs before that descriptor exists and creates it along with the others.
        for (std::string const& line : without(modelDescription(), madeBefore)) expected.push_back(line);
        EXPECT_EQ(firstDifference(record, expected), "");
        // Includes the five types made too early: afterwards nothing may tell them apart from
        // those that were created by the description.
        expectRegistered(true);
    });
}

// Every request finds the reactor not ready, and so does the final call:
// each makes exactly one call and leaves the description to the next; the
// descriptors are made and registered, none is described.
TEST(LibraryLoad, NeverReadyRegistersEveryTypeUndescribed) {
    // Shows that a load does not depend on the reactor: with no description at all, the library
    // still loads and its types can be found by name.
    inOwnProcess([] {
        // Set before the load and never taken back, so the closing call of the load meets the same
        // answer as the fourteen requests before it.
        Kiv::Testing::introspectionReadyIs(false);
        Lines const record = recordedLoad();
        // Built from declarationOrder and not taken from the description, because here the
        // descriptors are created one by one in the order of the requests and not in the
        // alphabetical order in which the description creates them.
        Lines expected;
        for (char const* name : declarationOrder) {
            // The attempt to describe comes before the descriptor is made, so global precedes the
            // creation line of the same type.
            expected.push_back("global");
            // The four value types have no base to be entered under, so their requests leave the
            // global call alone. The first five requests thus give the same seven lines as in the
            // test above.
            if (isEntityType(name)) expected.push_back(std::string("derivedTypeQEnq Kiv::Entity ") + name);
        }
        // The closing call at the end of the load, which tries once more. With it the record has
        // 25 lines: fifteen global calls and ten creations.
        expected.push_back("global");
        EXPECT_EQ(firstDifference(record, expected), "");
        // The types are registered and keep their base, but report their short name, no size, no
        // attributes and no generic support.
        expectRegistered(false);
    });
}

}  // namespace
