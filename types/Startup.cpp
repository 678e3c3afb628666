// What runs when the library is loaded, and how each type's descriptor comes
// into being: the 14 type accessors, the load-time registration with the
// descriptor cache, and the type-name table of the section .kiv.type.
#include <span>

#include "Kiv/Entity.h"
#include "Kiv/KivType.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"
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
#include "types/DescriptorCache.h"
#include "types/Descriptors.h"
#include "types/Korrin.h"

namespace Hardware::PcieSwitch {

namespace {

// One slot per type, written once by its accessor. Constant-initialised, so
// an accessor called before this unit's initialisation finds it empty.
struct DescriptorSlots {
    Kiv::KivType* pcieSwitchFamily;
    Kiv::KivType* pcieSwitchModel;
    Kiv::KivType* pcieSwitchLocation;
    Kiv::KivType* bridgePort;
    Kiv::KivType* bridgeConfig;
    Kiv::KivType* bridgeStatus;
    Kiv::KivType* pcieSwitchStatus;
    Kiv::KivType* nonTransparentCommand;
    Kiv::KivType* nonTransparentDevice;
    Kiv::KivType* pcieSwitchConfig;
    Kiv::KivType* pcieSwitchConfigDir;
    Kiv::KivType* pcieSwitchStatusDir;
    Kiv::KivType* standalonePciBridgeConfigDir;
    Kiv::KivType* standalonePciBridgeStatusDir;
} slots{};

// The accessor of every type. The descriptor is never destroyed, so the slot
// holds it uncounted. The model description gets its chance first: when it
// runs, it requests every descriptor itself, this one included, and an empty
// slot after it means the reactor was not ready. No lock: the first calls
// happen while the library loads.
template <class Descriptor>
Kiv::KivType* descriptor(Kiv::KivType*& slot) {
    if (slot) return slot;
    kivInitKorrin();
    if (slot) return slot;
    slot = new Descriptor;
    slot->isNondestructingIs(true);
    // An entity type's base is the framework's entity type.
    if (Kiv::KivType* const base = slot->base()) base->derivedTypeQEnq(slot);
    return slot;
}

}  // namespace

Kiv::KivType* _fwkType_PcieSwitchFamily() { return descriptor<PcieSwitchFamily__Type>(slots.pcieSwitchFamily); }
Kiv::KivType* _fwkType_PcieSwitchModel() { return descriptor<PcieSwitchModel__Type>(slots.pcieSwitchModel); }
Kiv::KivType* _fwkType_PcieSwitchLocation() { return descriptor<PcieSwitchLocation__Type>(slots.pcieSwitchLocation); }
Kiv::KivType* BridgePort::_fwkType() { return descriptor<_Type>(slots.bridgePort); }
Kiv::KivType* BridgeConfig::_fwkType() { return descriptor<_Type>(slots.bridgeConfig); }
Kiv::KivType* BridgeStatus::_fwkType() { return descriptor<_Type>(slots.bridgeStatus); }
Kiv::KivType* PcieSwitchStatus::_fwkType() { return descriptor<_Type>(slots.pcieSwitchStatus); }
Kiv::KivType* NonTransparentCommand::_fwkType() { return descriptor<_Type>(slots.nonTransparentCommand); }
Kiv::KivType* NonTransparentDevice::_fwkType() { return descriptor<_Type>(slots.nonTransparentDevice); }
Kiv::KivType* PcieSwitchConfig::_fwkType() { return descriptor<_Type>(slots.pcieSwitchConfig); }
Kiv::KivType* PcieSwitchConfigDir::_fwkType() { return descriptor<_Type>(slots.pcieSwitchConfigDir); }
Kiv::KivType* PcieSwitchStatusDir::_fwkType() { return descriptor<_Type>(slots.pcieSwitchStatusDir); }
Kiv::KivType* StandalonePciBridgeConfigDir::_fwkType() {
    return descriptor<_Type>(slots.standalonePciBridgeConfigDir);
}
Kiv::KivType* StandalonePciBridgeStatusDir::_fwkType() {
    return descriptor<_Type>(slots.standalonePciBridgeStatusDir);
}

Kiv::KivType* BridgePort::fwkType() const { return _fwkType(); }
Kiv::KivType* BridgeConfig::fwkType() const { return _fwkType(); }
Kiv::KivType* BridgeStatus::fwkType() const { return _fwkType(); }
Kiv::KivType* PcieSwitchStatus::fwkType() const { return _fwkType(); }
Kiv::KivType* NonTransparentCommand::fwkType() const { return _fwkType(); }
Kiv::KivType* NonTransparentDevice::fwkType() const { return _fwkType(); }
Kiv::KivType* PcieSwitchConfig::fwkType() const { return _fwkType(); }
Kiv::KivType* PcieSwitchConfigDir::fwkType() const { return _fwkType(); }
Kiv::KivType* PcieSwitchStatusDir::fwkType() const { return _fwkType(); }
Kiv::KivType* StandalonePciBridgeConfigDir::fwkType() const { return _fwkType(); }
Kiv::KivType* StandalonePciBridgeStatusDir::fwkType() const { return _fwkType(); }

DescriptorCache descriptorCache{};

namespace {

struct CacheSlot {
    DescriptorCache::Slot* slot;
    char const* attribute;
};

#define KORRIN_CACHE_SLOT(type, attribute) {&descriptorCache.type.attribute, #attribute}

constexpr CacheSlot bridgePortCache[] = {
    KORRIN_CACHE_SLOT(bridgePort, isNondestructing), KORRIN_CACHE_SLOT(bridgePort, serDesDriveLevel),
    KORRIN_CACHE_SLOT(bridgePort, txDeEmphasis),     KORRIN_CACHE_SLOT(bridgePort, rxEqualization),
    KORRIN_CACHE_SLOT(bridgePort, upstreamBridge),
};
constexpr CacheSlot bridgeConfigCache[] = {
    KORRIN_CACHE_SLOT(bridgeConfig, isNondestructing),
    KORRIN_CACHE_SLOT(bridgeConfig, pciAddress),
    KORRIN_CACHE_SLOT(bridgeConfig, upstreamPort),
    KORRIN_CACHE_SLOT(bridgeConfig, ham),
    KORRIN_CACHE_SLOT(bridgeConfig, nonTransparentHam),
    KORRIN_CACHE_SLOT(bridgeConfig, enabled),
    KORRIN_CACHE_SLOT(bridgeConfig, resetBridge),
    KORRIN_CACHE_SLOT(bridgeConfig, isNtPort),
    KORRIN_CACHE_SLOT(bridgeConfig, isNtPortWhenEndpoint),
};
constexpr CacheSlot bridgeStatusCache[] = {
    KORRIN_CACHE_SLOT(bridgeStatus, isNondestructing), KORRIN_CACHE_SLOT(bridgeStatus, generation),
    KORRIN_CACHE_SLOT(bridgeStatus, link),             KORRIN_CACHE_SLOT(bridgeStatus, resetBridge),
    KORRIN_CACHE_SLOT(bridgeStatus, disabledAtInit),   KORRIN_CACHE_SLOT(bridgeStatus, pciDevice),
};
constexpr CacheSlot pcieSwitchStatusCache[] = {
    KORRIN_CACHE_SLOT(pcieSwitchStatus, isNondestructing), KORRIN_CACHE_SLOT(pcieSwitchStatus, pin),
    KORRIN_CACHE_SLOT(pcieSwitchStatus, bridge),           KORRIN_CACHE_SLOT(pcieSwitchStatus, inService),
    KORRIN_CACHE_SLOT(pcieSwitchStatus, registerAccessErrorCounter),
};
constexpr CacheSlot nonTransparentDeviceCache[] = {
    KORRIN_CACHE_SLOT(nonTransparentDevice, isNondestructing), KORRIN_CACHE_SLOT(nonTransparentDevice, window),
    KORRIN_CACHE_SLOT(nonTransparentDevice, deviceHam),        KORRIN_CACHE_SLOT(nonTransparentDevice, bar),
    KORRIN_CACHE_SLOT(nonTransparentDevice, commandSequence),  KORRIN_CACHE_SLOT(nonTransparentDevice, type),
};
constexpr CacheSlot pcieSwitchConfigCache[] = {
    KORRIN_CACHE_SLOT(pcieSwitchConfig, isNondestructing),
    KORRIN_CACHE_SLOT(pcieSwitchConfig, ohamDesc),
    KORRIN_CACHE_SLOT(pcieSwitchConfig, pin),
    KORRIN_CACHE_SLOT(pcieSwitchConfig, bridge),
    KORRIN_CACHE_SLOT(pcieSwitchConfig, upstreamBridge),
    KORRIN_CACHE_SLOT(pcieSwitchConfig, switchFamily),
    KORRIN_CACHE_SLOT(pcieSwitchConfig, switchLocation),
    KORRIN_CACHE_SLOT(pcieSwitchConfig, cardName),
    KORRIN_CACHE_SLOT(pcieSwitchConfig, switchModel),
    KORRIN_CACHE_SLOT(pcieSwitchConfig, configReady),
    KORRIN_CACHE_SLOT(pcieSwitchConfig, nonTransparentDevice),
    KORRIN_CACHE_SLOT(pcieSwitchConfig, inReset),
    KORRIN_CACHE_SLOT(pcieSwitchConfig, diagsMode),
    KORRIN_CACHE_SLOT(pcieSwitchConfig, unusedPort),
};
constexpr CacheSlot pcieSwitchConfigDirCache[] = {
    KORRIN_CACHE_SLOT(pcieSwitchConfigDir, isNondestructing),
    KORRIN_CACHE_SLOT(pcieSwitchConfigDir, pcieSwitchConfig),
};
constexpr CacheSlot pcieSwitchStatusDirCache[] = {
    KORRIN_CACHE_SLOT(pcieSwitchStatusDir, isNondestructing),
    KORRIN_CACHE_SLOT(pcieSwitchStatusDir, pcieSwitchStatus),
};
constexpr CacheSlot bridgeConfigDirCache[] = {
    KORRIN_CACHE_SLOT(standalonePciBridgeConfigDir, isNondestructing),
    KORRIN_CACHE_SLOT(standalonePciBridgeConfigDir, bridgeConfig),
};
constexpr CacheSlot bridgeStatusDirCache[] = {
    KORRIN_CACHE_SLOT(standalonePciBridgeStatusDir, isNondestructing),
    KORRIN_CACHE_SLOT(standalonePciBridgeStatusDir, bridgeStatus),
};

#undef KORRIN_CACHE_SLOT

struct Registration {
    Kiv::KivType* (*accessor)();
    char const* name;
    std::span<CacheSlot const> cache;
};

// Declaration order, the order of registration.
constexpr Registration registrations[] = {
    {_fwkType_PcieSwitchFamily, "PcieSwitchFamily", {}},
    {_fwkType_PcieSwitchModel, "PcieSwitchModel", {}},
    {_fwkType_PcieSwitchLocation, "PcieSwitchLocation", {}},
    {BridgePort::_fwkType, "BridgePort", bridgePortCache},
    {BridgeConfig::_fwkType, "BridgeConfig", bridgeConfigCache},
    {BridgeStatus::_fwkType, "BridgeStatus", bridgeStatusCache},
    {PcieSwitchStatus::_fwkType, "PcieSwitchStatus", pcieSwitchStatusCache},
    {NonTransparentCommand::_fwkType, "NonTransparentCommand", {}},
    {NonTransparentDevice::_fwkType, "NonTransparentDevice", nonTransparentDeviceCache},
    {PcieSwitchConfig::_fwkType, "PcieSwitchConfig", pcieSwitchConfigCache},
    {PcieSwitchConfigDir::_fwkType, "PcieSwitchConfigDir", pcieSwitchConfigDirCache},
    {PcieSwitchStatusDir::_fwkType, "PcieSwitchStatusDir", pcieSwitchStatusDirCache},
    {StandalonePciBridgeConfigDir::_fwkType, "StandalonePciBridgeConfigDir", bridgeConfigDirCache},
    {StandalonePciBridgeStatusDir::_fwkType, "StandalonePciBridgeStatusDir", bridgeStatusDirCache},
};

constexpr std::size_t cacheSlotCount() {
    std::size_t n = 0;
    for (Registration const& r : registrations) n += r.cache.size();
    return n;
}
static_assert(cacheSlotCount() == 53 && sizeof(DescriptorCache) == 53 * sizeof(DescriptorCache::Slot),
              "every slot of the cache is filled, once");

// Registers every type under its qualified name and fills its cache slots,
// type by type; then gives the model description its last chance. The first
// accessor called normally describes the whole model, so every descriptor
// is described before the first is registered. Nothing is caught: a failure
// ends the load.
bool registerModel() {
    for (Registration const& r : registrations) {
        Kiv::KivType::typeNodeIs(r.accessor(), Kiv::String8("Hardware::PcieSwitch::") + r.name);
        for (CacheSlot const& c : r.cache) {
            Kiv::KivAttr const* const scope = r.accessor()->typeAttr();
            *c.slot = scope->attr(c.attribute).ptr();
        }
    }
    kivInitKorrin();
    return true;
}

// The load-time initialisation: nothing to destroy at exit.
[[maybe_unused]] bool const modelRegistered = registerModel();

// The qualified type names for outside readers; nothing here reads them. One
// NUL-terminated name per 64-byte stride, in reverse declaration order; the
// last one is not padded, so the section ends right after its NUL.
struct TypeNames {
    char padded[13][64];
    char last[sizeof "Hardware::PcieSwitch::PcieSwitchFamily"];
};
static_assert(sizeof(TypeNames) == 871);

// Kept out of the address sanitizer's reach: its redzone would lengthen the
// section. (GCC leaves variables in named sections alone by itself.)
#if defined(__clang__)
#define KORRIN_NOT_INSTRUMENTED [[clang::no_sanitize("address")]]
#else
#define KORRIN_NOT_INSTRUMENTED
#endif

KORRIN_NOT_INSTRUMENTED [[gnu::section(".kiv.type"), gnu::used]] alignas(32) TypeNames typeNames = {
    {
        "Hardware::PcieSwitch::StandalonePciBridgeStatusDir",
        "Hardware::PcieSwitch::StandalonePciBridgeConfigDir",
        "Hardware::PcieSwitch::PcieSwitchStatusDir",
        "Hardware::PcieSwitch::PcieSwitchConfigDir",
        "Hardware::PcieSwitch::PcieSwitchConfig",
        "Hardware::PcieSwitch::NonTransparentDevice",
        "Hardware::PcieSwitch::NonTransparentCommand",
        "Hardware::PcieSwitch::PcieSwitchStatus",
        "Hardware::PcieSwitch::BridgeStatus",
        "Hardware::PcieSwitch::BridgeConfig",
        "Hardware::PcieSwitch::BridgePort",
        "Hardware::PcieSwitch::PcieSwitchLocation",
        "Hardware::PcieSwitch::PcieSwitchModel",
    },
    "Hardware::PcieSwitch::PcieSwitchFamily",
};

#undef KORRIN_NOT_INSTRUMENTED

}  // namespace

}  // namespace Hardware::PcieSwitch
