// The list of the model's types, the one place that names them all. Each
// per-type declaration, definition or table entry elsewhere is made from it:
//
//   #define DECLARE(T, member) class T;
//   KORRIN_ENTITY_TYPES(DECLARE)
//
// KORRIN_MODEL_TYPES(enumType, valueType, entityType) gives the fourteen in
// declaration order, the order of description and registration: the three
// enums, then the entity types with the value type NonTransparentCommand
// among them. KORRIN_ENTITY_TYPES(entityType) gives the ten entity types in
// the same order. Each entry gives the type's name and the same name with a
// lower-case initial, for the members named after the type.
#pragma once

#define KORRIN_MODEL_TYPES(enumType, valueType, entityType)                 \
    enumType(PcieSwitchFamily, pcieSwitchFamily)                            \
    enumType(PcieSwitchModel, pcieSwitchModel)                              \
    enumType(PcieSwitchLocation, pcieSwitchLocation)                        \
    entityType(BridgePort, bridgePort)                                      \
    entityType(BridgeConfig, bridgeConfig)                                  \
    entityType(BridgeStatus, bridgeStatus)                                  \
    entityType(PcieSwitchStatus, pcieSwitchStatus)                          \
    valueType(NonTransparentCommand, nonTransparentCommand)                 \
    entityType(NonTransparentDevice, nonTransparentDevice)                  \
    entityType(PcieSwitchConfig, pcieSwitchConfig)                          \
    entityType(PcieSwitchConfigDir, pcieSwitchConfigDir)                    \
    entityType(PcieSwitchStatusDir, pcieSwitchStatusDir)                    \
    entityType(StandalonePciBridgeConfigDir, standalonePciBridgeConfigDir)  \
    entityType(StandalonePciBridgeStatusDir, standalonePciBridgeStatusDir)

#define KORRIN_NO_TYPE(T, member)
#define KORRIN_ENTITY_TYPES(entityType) KORRIN_MODEL_TYPES(KORRIN_NO_TYPE, KORRIN_NO_TYPE, entityType)
