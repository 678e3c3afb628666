// Hardware::PcieSwitch::PcieSwitchConfig: the configuration of one PCIe
// switch, and its reactor interfaces PcieSwitchConfig::NotifieeConst and
// PcieSwitchConfig::Notifiee.
//
// Its attributes are the rows of PcieSwitchConfig::Attr, at the end of this
// header: id, name, kind, default, accessor, mutator and handler of each.
//
// Singular values compare by value (strings by text, enums as any 32-bit
// number, status by identity) and notify only a change. The collections
// follow model/ChildCollection.h and model/PinCollection.h; ohamDesc follows
// model/OwnedChild.h. What is this type's own:
//   - ohamDescIs(name, device, ten access values) applies the ten values to a
//     held child through its setters, in constructor order, whatever happens
//     next; it keeps the child when its name and device match, else replaces
//     it, notifying onOhamDesc() once. A difference is never an error.
//   - pinIs returns a present pin as it is (no argument compared, direction
//     not applied). A node's pinIs compares name, pinName, id, count and
//     activeType, then applies direction to the held pin, then compares
//     defaultVal: direction never decides whether the pin stays.
//   - bridgeIs(name, hotplug) refuses another hotplug for a present name with
//     the reinstantiation error.
//   - unusedPort(port) is 0 for an absent port; unusedPortIs changes a present
//     value in place.
//
//   auto config = Kiv::newPtr<PcieSwitchConfig>("sw0", status, false);
//   config->unusedPortIs(3, 9);   // reactors hear onUnusedPort(3)
//   config->unusedPortIs(3, 9);   // unchanged: nothing heard
//
// The destructor removes ohamDesc, then every pin, bridge and non-transparent
// device (in that order, each collection in its map order), each with its
// notification; the unused ports go with their map, unnotified. Then it
// unlinks the reactors without calling them.
//
// Handlers, after onIsNondestructing() (code 6, shared by every entity type),
// in id order as above; a collection has its keyed handler, then
// on<Coll>kivImmediate(), then the keyless on<Coll>(). Every handler is empty;
// a reactor overrides what it needs. Of a collection's three handlers the
// entity calls only the keyed one; the other two are for the framework and the
// generic adapter. Per collection the reactor also keeps, for the generic
// wrapper, the key of the latest member notification and the number of member
// notifications not yet dispatched (<coll>PendingKey, <coll>PendingCount).
#pragma once

#include "Kiv/Entity.h"
#include "Kiv/HashMap.h"
#include "Kiv/ListRaw.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"
#include "model/AttributeTable.h"
#include "model/BridgeConfig.h"
#include "model/EntityNotifiee.h"
#include "model/ModelEntity.h"
#include "model/NonTransparentDevice.h"
#include "model/PcieSwitchEnums.h"
#include "model/PcieSwitchStatus.h"
#include "model/PinCollection.h"
#include "neighbours/Gpio.h"
#include "neighbours/OhamDesc.h"
#include "neighbours/Smbus.h"

namespace Hardware::PcieSwitch {

class PcieSwitchConfig : public ModelEntity<PcieSwitchConfig> {
public:
    class NotifieeConst;
    class Notifiee;
    class KivNboAttrLogSa;  // the attribute-log state machine, attrlog/PcieSwitchConfig.h
    class KivPin;
    class KivUnusedPort;
    struct Attr;  // the attribute table, below
    class _Type;  // the type descriptor, types/Descriptors.h
    class GenericIf_;  // the generic wrapper, genericif/PcieSwitchConfig.h
    // The type's descriptor, made on first use (types/Startup.cpp).
    static Kiv::KivType* _fwkType();
    Kiv::KivType* fwkType() const override;
    using NotifieeList = Kiv::ListRaw<NotifieeConst>;

    using PinMap = Kiv::HashMap<KivPin, Hardware::Gpio::PinId, Hardware::Gpio::PinConfig>;
    using BridgeMap = Kiv::HashMap<BridgeConfig, Kiv::Name, BridgeConfig>;
    using NonTransparentDeviceMap = Kiv::HashMap<NonTransparentDevice, Kiv::Name, NonTransparentDevice>;
    using UnusedPortMap = Kiv::HashMap<KivUnusedPort, unsigned char, unsigned char>;

    // status may be null; nothing is checked.
    PcieSwitchConfig(Kiv::Name name, Kiv::Ptr<PcieSwitchStatus> const& status, bool biosConfig);
    ~PcieSwitchConfig() override;

    Kiv::Ptr<SmbusOham::OhamDesc> ohamDesc() const noexcept { return ohamDesc_; }
    Kiv::ValidPtr<SmbusOham::OhamDesc> ohamDescIs(
        Kiv::Name name, Kiv::Ptr<Hardware::SmbusDevice> const& device, Hardware::OvixAccelId ovixAccelId,
        Hardware::SmbusId busId, Hardware::SmbusDeviceId deviceId, Hardware::SmbusAddrSize addrSize,
        bool writeNoStopReadCurrent, Hardware::SmbusDelay writeDelay, Hardware::SmbusDelay readDelay,
        bool bug30005ExtraDelays, Hardware::SmbusTimeout busTimeout, Hardware::OvixAgentId smbusAgentId);
    // A new child, parented here; ohamDesc is not touched.
    Kiv::Ptr<SmbusOham::OhamDesc> newOhamDesc(
        Kiv::Name name, Kiv::Ptr<Hardware::SmbusDevice> const& device, Hardware::OvixAccelId ovixAccelId,
        Hardware::SmbusId busId, Hardware::SmbusDeviceId deviceId, Hardware::SmbusAddrSize addrSize,
        bool writeNoStopReadCurrent, Hardware::SmbusDelay writeDelay, Hardware::SmbusDelay readDelay,
        bool bug30005ExtraDelays, Hardware::SmbusTimeout busTimeout, Hardware::OvixAgentId smbusAgentId);
    Kiv::Ptr<SmbusOham::OhamDesc> ohamDescDel();

    Kiv::Ptr<PcieSwitchStatus> status() const noexcept { return status_; }
    void statusIs(Kiv::Ptr<PcieSwitchStatus> const& s);

    Kiv::Ptr<Hardware::Gpio::PinConfig> pin(Hardware::Gpio::PinId id) const { return pinWithId(pin_, id); }
    Kiv::ValidPtr<Hardware::Gpio::PinConfig> pinIs(Kiv::String8 pinName, Hardware::Gpio::PinId id,
                                                  unsigned char count,
                                                  Hardware::Gpio::PinConfig::ActiveType activeType,
                                                  Hardware::Gpio::PinConfig::Direction direction,
                                                  unsigned int defaultVal);
    Kiv::Ptr<KivPin> newPin(Kiv::String8 pinName, Hardware::Gpio::PinId id, unsigned char count,
                            Hardware::Gpio::PinConfig::ActiveType activeType,
                            Hardware::Gpio::PinConfig::Direction direction, unsigned int defaultVal);
    Kiv::Ptr<Hardware::Gpio::PinConfig> pinDel(Hardware::Gpio::PinId id);
    Kiv::Ptr<Hardware::Gpio::PinConfig> pinDel(PinMap::Iterator& it);
    void pinDelAll();
    void pinNotify(Hardware::Gpio::PinId id);
    // The collections themselves, for walks: an Iterator over one may delete
    // as it goes, through the collection's Del(it).
    PinMap& pinMap() noexcept { return pin_; }
    PinMap const& pinMap() const noexcept { return pin_; }

    Kiv::Ptr<BridgeConfig> bridge(Kiv::Name name) const { return bridge_[name]; }
    Kiv::ValidPtr<BridgeConfig> bridgeIs(Kiv::Name name, bool hotplug);
    Kiv::Ptr<BridgeConfig> newBridge(Kiv::Name name, bool hotplug);
    Kiv::Ptr<BridgeConfig> bridgeDel(Kiv::Name name);
    Kiv::Ptr<BridgeConfig> bridgeDel(BridgeMap::Iterator& it);
    void bridgeDelAll();
    void bridgeNotify(Kiv::Name name);
    BridgeMap& bridgeMap() noexcept { return bridge_; }
    BridgeMap const& bridgeMap() const noexcept { return bridge_; }

    Kiv::String8 const& upstreamBridge() const noexcept { return upstreamBridge_; }
    PcieSwitchFamily switchFamily() const noexcept { return switchFamily_; }
    PcieSwitchLocation switchLocation() const noexcept { return switchLocation_; }
    Kiv::String8 const& cardName() const noexcept { return cardName_; }
    PcieSwitchModel switchModel() const noexcept { return switchModel_; }
    bool configReady() const noexcept { return configReady_; }
    bool biosConfig() const noexcept { return biosConfig_; }
    bool inReset() const noexcept { return inReset_; }
    bool diagsMode() const noexcept { return diagsMode_; }
    void upstreamBridgeIs(Kiv::String8 v);
    void switchFamilyIs(PcieSwitchFamily v);
    void switchLocationIs(PcieSwitchLocation v);
    void cardNameIs(Kiv::String8 v);
    void switchModelIs(PcieSwitchModel v);
    void configReadyIs(bool v);
    void inResetIs(bool v);
    void diagsModeIs(bool v);

    Kiv::Ptr<NonTransparentDevice> nonTransparentDevice(Kiv::Name name) const { return nonTransparentDevice_[name]; }
    Kiv::ValidPtr<NonTransparentDevice> nonTransparentDeviceIs(Kiv::Name name);
    Kiv::Ptr<NonTransparentDevice> newNonTransparentDevice(Kiv::Name name);
    Kiv::Ptr<NonTransparentDevice> nonTransparentDeviceDel(Kiv::Name name);
    Kiv::Ptr<NonTransparentDevice> nonTransparentDeviceDel(NonTransparentDeviceMap::Iterator& it);
    void nonTransparentDeviceDelAll();
    void nonTransparentDeviceNotify(Kiv::Name name);
    NonTransparentDeviceMap& nonTransparentDeviceMap() noexcept { return nonTransparentDevice_; }
    NonTransparentDeviceMap const& nonTransparentDeviceMap() const noexcept { return nonTransparentDevice_; }

    // The value stored for the port, or 0 when the port is absent.
    unsigned char unusedPort(unsigned char port) const noexcept;
    void unusedPortIs(unsigned char port, unsigned char value);
    // Links a new node; the caller has made sure the port is absent.
    Kiv::Ptr<KivUnusedPort> newUnusedPort(unsigned char port, unsigned char value);
    // The removed value, or 0 when there was none.
    unsigned char unusedPortDel(unsigned char port);
    unsigned char unusedPortDel(UnusedPortMap::Iterator& it);
    void unusedPortDelAll();
    void unusedPortNotify(unsigned char port);
    UnusedPortMap& unusedPortMap() noexcept { return unusedPort_; }
    UnusedPortMap const& unusedPortMap() const noexcept { return unusedPort_; }

    Kiv::String8 attributeString(Kiv::AttributeId id) const override;

    // The chain link of the name-keyed collection that holds the configuration.
    PcieSwitchConfig* fwkHmNext() const noexcept { return fwkHmNext_.ptr(); }

    NotifieeList const& notifiees() const noexcept { return notifiees_; }

private:
    friend class EntityNotifieeConst<PcieSwitchConfig>;
    friend class ModelEntity<PcieSwitchConfig>;
    friend struct Kiv::HashMapMember<PcieSwitchConfig>;  // the directory reaches the chain link

    auto ohamDescChild();
    auto pinCollection();
    auto bridgeCollection();
    auto nonTransparentDeviceCollection();
    Kiv::Ptr<KivUnusedPort> linkUnusedPort(unsigned char port, unsigned char value, unsigned rh);
    bool unlinkUnusedPort(Kiv::Ptr<KivUnusedPort> const& node, unsigned rh);

    Kiv::Ptr<SmbusOham::OhamDesc> ohamDesc_;
    Kiv::Ptr<PcieSwitchStatus> status_;
    PinMap pin_;
    BridgeMap bridge_;
    Kiv::String8 upstreamBridge_;
    PcieSwitchFamily switchFamily_ = plx8600;
    PcieSwitchLocation switchLocation_ = plxOnUnknown;
    Kiv::String8 cardName_;
    PcieSwitchModel switchModel_ = plx8604;
    bool configReady_ = false;
    bool const biosConfig_;
    NonTransparentDeviceMap nonTransparentDevice_;
    bool inReset_ = true;
    bool diagsMode_ = false;
    UnusedPortMap unusedPort_;
    Kiv::Ptr<PcieSwitchConfig> fwkHmNext_;
    mutable NotifieeList notifiees_;  // last: emptied before the members go
};

// The node of the pin collection: one PinConfig, counted, and the chain link.
class PcieSwitchConfig::KivPin : public PinNode<PcieSwitchConfig::KivPin, Hardware::Gpio::PinConfig> {
public:
    KivPin() noexcept = default;
    ~KivPin() override;

    // Compares the held pin's name, pinName, id, count and activeType with the
    // arguments, then applies direction to it through its setter, then
    // compares defaultVal: when all six match the pin stays; otherwise it
    // loses its parent and a new one from the arguments takes its place. A
    // node without a pin gets a new one. Only for a node that is not linked:
    // the map reads its key from the pin.
    Kiv::ValidPtr<Hardware::Gpio::PinConfig> pinIs(Kiv::Name name, Kiv::String8 pinName, Hardware::Gpio::PinId id,
                                                  unsigned char count,
                                                  Hardware::Gpio::PinConfig::ActiveType activeType,
                                                  Hardware::Gpio::PinConfig::Direction direction,
                                                  unsigned int defaultVal);
    // A new pin from the arguments; the node is not touched.
    Kiv::Ptr<Hardware::Gpio::PinConfig> newPin(Kiv::Name name, Kiv::String8 pinName, Hardware::Gpio::PinId id,
                                               unsigned char count,
                                               Hardware::Gpio::PinConfig::ActiveType activeType,
                                               Hardware::Gpio::PinConfig::Direction direction,
                                               unsigned int defaultVal);
};

// The node of the unusedPort map: the port, its value (changed in place) and
// the chain link.
class PcieSwitchConfig::KivUnusedPort : public Kiv::PtrInterface {
public:
    KivUnusedPort(unsigned char key, unsigned char value) noexcept : key_(key), value_(value) {}
    ~KivUnusedPort() override;

    unsigned char key() const noexcept { return key_; }
    unsigned char value() const noexcept { return value_; }
    KivUnusedPort* fwkHmNext() const noexcept { return fwkHmNext_.ptr(); }

    unsigned char hashMapKey() const noexcept { return key_; }

private:
    friend class PcieSwitchConfig;
    friend struct Kiv::HashMapMember<KivUnusedPort>;  // the map reaches the chain link

    unsigned char const key_;
    unsigned char value_;
    Kiv::Ptr<KivUnusedPort> fwkHmNext_;
};

class PcieSwitchConfig::NotifieeConst : public EntityNotifieeConst<PcieSwitchConfig> {
public:
    ~NotifieeConst() override;

    virtual void onOhamDesc() {}
    virtual void onStatus() {}
    virtual void onPin(Hardware::Gpio::PinId) {}
    virtual void onPinkivImmediate() {}
    virtual void onPin() {}
    virtual void onBridge(Kiv::Name) {}
    virtual void onBridgekivImmediate() {}
    virtual void onBridge() {}
    virtual void onUpstreamBridge() {}
    virtual void onSwitchFamily() {}
    virtual void onSwitchLocation() {}
    virtual void onCardName() {}
    virtual void onSwitchModel() {}
    virtual void onConfigReady() {}
    virtual void onNonTransparentDevice(Kiv::Name) {}
    virtual void onNonTransparentDevicekivImmediate() {}
    virtual void onNonTransparentDevice() {}
    virtual void onInReset() {}
    virtual void onDiagsMode() {}
    virtual void onUnusedPort(unsigned char) {}
    virtual void onUnusedPortkivImmediate() {}
    virtual void onUnusedPort() {}

    Hardware::Gpio::PinId pinPendingKey;
    unsigned char pinPendingCount = 0;
    Kiv::Name bridgePendingKey;
    unsigned char bridgePendingCount = 0;
    Kiv::Name nonTransparentDevicePendingKey;
    unsigned char nonTransparentDevicePendingCount = 0;
    unsigned char unusedPortPendingKey = 0;
    unsigned char unusedPortPendingCount = 0;

protected:
    NotifieeConst() noexcept = default;
};

class PcieSwitchConfig::Notifiee : public PcieSwitchConfig::NotifieeConst {
public:
    ~Notifiee() override;

protected:
    Notifiee() noexcept = default;
};

// The attributes, one row each (model/AttributeTable.h).
struct PcieSwitchConfig::Attr {
    using T = PcieSwitchConfig;
    using N = NotifieeConst;
    static constexpr auto ohamDesc = ownedChild(0x102, "ohamDesc", &T::ohamDesc, &T::ohamDescIs, &N::onOhamDesc);
    static constexpr auto status = referenceParameter(0x103, "status", &T::status, &T::statusIs, &N::onStatus);
    static constexpr auto pin = pins(0x104, "pin", &T::pin, &T::pinIs, &N::onPin);
    static constexpr auto bridge = children(0x105, "bridge", &T::bridge, &T::bridgeIs, &N::onBridge);
    static constexpr auto upstreamBridge =
        value(0x106, "upstreamBridge", &T::upstreamBridge, &T::upstreamBridgeIs, &N::onUpstreamBridge, "empty");
    static constexpr auto switchFamily =
        value(0x107, "switchFamily", &T::switchFamily, &T::switchFamilyIs, &N::onSwitchFamily, "plx8600");
    static constexpr auto switchLocation = value(0x108, "switchLocation", &T::switchLocation, &T::switchLocationIs,
                                                 &N::onSwitchLocation, "plxOnUnknown");
    static constexpr auto cardName = value(0x109, "cardName", &T::cardName, &T::cardNameIs, &N::onCardName, "empty");
    static constexpr auto switchModel =
        value(0x10a, "switchModel", &T::switchModel, &T::switchModelIs, &N::onSwitchModel, "plx8604");
    static constexpr auto configReady =
        value(0x10b, "configReady", &T::configReady, &T::configReadyIs, &N::onConfigReady, "false");
    static constexpr auto biosConfig = constant(0x10c, "biosConfig", &T::biosConfig);
    static constexpr auto nonTransparentDevice =
        children(0x10d, "nonTransparentDevice", &T::nonTransparentDevice, &T::nonTransparentDeviceIs,
                 &N::onNonTransparentDevice);
    static constexpr auto inReset = value(0x10e, "inReset", &T::inReset, &T::inResetIs, &N::onInReset, "true");
    static constexpr auto diagsMode =
        value(0x10f, "diagsMode", &T::diagsMode, &T::diagsModeIs, &N::onDiagsMode, "false");
    static constexpr auto unusedPort =
        valueMap(0x110, "unusedPort", &T::unusedPort, &T::unusedPortIs, &N::onUnusedPort);
    static constexpr auto table =
        std::tie(ohamDesc, status, pin, bridge, upstreamBridge, switchFamily, switchLocation, cardName, switchModel,
                 configReady, biosConfig, nonTransparentDevice, inReset, diagsMode, unusedPort);

    // The type's slots in the descriptor cache (types/DescriptorCache.h):
    // isNondestructing, then every row sent on its own, in table order.
    struct CacheSlots {
        using Slot = Kiv::KivAttr const*;
        Slot isNondestructing, ohamDesc, pin, bridge, upstreamBridge, switchFamily, switchLocation, cardName,
            switchModel, configReady, nonTransparentDevice, inReset, diagsMode, unusedPort;
    };
};

}  // namespace Hardware::PcieSwitch
