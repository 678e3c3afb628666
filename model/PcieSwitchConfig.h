// Hardware::PcieSwitch::PcieSwitchConfig: the configuration of one PCIe
// switch, and its reactor interfaces PcieSwitchConfig::NotifieeConst and
// PcieSwitchConfig::Notifiee.
//
// Handlers, after onIsNondestructing() (code 6, shared by every entity type):
//   onOhamDesc()                           0x102 ohamDesc
//   onStatus()                             0x103 status
//   onPin(Hardware::Gpio::PinId)           0x104 pin
//   onPinkivImmediate()
//   onPin()
//   onBridge(Kiv::Name)                    0x105 bridge
//   onBridgekivImmediate()
//   onBridge()
//   onUpstreamBridge()                     0x106 upstreamBridge
//   onSwitchFamily()                       0x107 switchFamily
//   onSwitchLocation()                     0x108 switchLocation
//   onCardName()                           0x109 cardName
//   onSwitchModel()                        0x10a switchModel
//   onConfigReady()                        0x10b configReady
//   onNonTransparentDevice(Kiv::Name)      0x10d nonTransparentDevice
//   onNonTransparentDevicekivImmediate()
//   onNonTransparentDevice()
//   onInReset()                            0x10e inReset
//   onDiagsMode()                          0x10f diagsMode
//   onUnusedPort(unsigned char)            0x110 unusedPort
//   onUnusedPortkivImmediate()
//   onUnusedPort()
// Every handler is empty; a reactor overrides what it needs. Of a collection's
// three handlers the entity calls only the keyed one; on<Coll>kivImmediate()
// and the keyless one are for the framework and the generic adapter. Per
// collection the reactor also keeps, for the generic wrapper, the key of the
// latest member notification and the number of member notifications not yet
// dispatched (<coll>PendingKey, <coll>PendingCount).
//
// The entity class holds, so far, what its reactors need of it: the notifiee
// list (its last member) and the destructor that empties it.
#pragma once

#include "Kiv/Entity.h"
#include "Kiv/ListRaw.h"
#include "Kiv/String.h"
#include "model/EntityNotifiee.h"
#include "model/ModelEntity.h"
#include "neighbours/Gpio.h"

namespace Hardware::PcieSwitch {

class PcieSwitchConfig : public ModelEntity<PcieSwitchConfig> {
public:
    class NotifieeConst;
    class Notifiee;
    class _Type;  // the type descriptor, types/Descriptors.h
    // The type's descriptor, made on first use (types/Startup.cpp).
    static Kiv::KivType* _fwkType();
    Kiv::KivType* fwkType() const override;
    using NotifieeList = Kiv::ListRaw<NotifieeConst>;

    ~PcieSwitchConfig() override;

    NotifieeList const& notifiees() const noexcept { return notifiees_; }

protected:
    // The public constructor takes status and biosConfig as well.
    explicit PcieSwitchConfig(Kiv::Name name);

private:
    friend class EntityNotifieeConst<PcieSwitchConfig>;
    friend class ModelEntity<PcieSwitchConfig>;

    mutable NotifieeList notifiees_;  // last: emptied before the members go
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

}  // namespace Hardware::PcieSwitch
