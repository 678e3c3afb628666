// Hardware::PcieSwitch::PcieSwitchStatus: the status of one PCIe switch, and
// its reactor interfaces PcieSwitchStatus::NotifieeConst and
// PcieSwitchStatus::Notifiee.
//
// Handlers, after onIsNondestructing() (code 6, shared by every entity type):
//   onPin(Hardware::Gpio::PinId)     0x102 pin
//   onPinkivImmediate()
//   onPin()
//   onBridge(Kiv::Name)              0x103 bridge
//   onBridgekivImmediate()
//   onBridge()
//   onInService()                    0x104 inService
//   onRegisterAccessErrorCounter()   0x105 registerAccessErrorCounter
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

class PcieSwitchStatus : public ModelEntity<PcieSwitchStatus> {
public:
    class NotifieeConst;
    class Notifiee;
    using NotifieeList = Kiv::ListRaw<NotifieeConst>;

    explicit PcieSwitchStatus(Kiv::Name name);
    ~PcieSwitchStatus() override;

    NotifieeList const& notifiees() const noexcept { return notifiees_; }

private:
    friend class EntityNotifieeConst<PcieSwitchStatus>;
    friend class ModelEntity<PcieSwitchStatus>;

    mutable NotifieeList notifiees_;  // last: emptied before the members go
};

class PcieSwitchStatus::NotifieeConst : public EntityNotifieeConst<PcieSwitchStatus> {
public:
    ~NotifieeConst() override;

    virtual void onPin(Hardware::Gpio::PinId) {}
    virtual void onPinkivImmediate() {}
    virtual void onPin() {}
    virtual void onBridge(Kiv::Name) {}
    virtual void onBridgekivImmediate() {}
    virtual void onBridge() {}
    virtual void onInService() {}
    virtual void onRegisterAccessErrorCounter() {}

    Hardware::Gpio::PinId pinPendingKey;
    unsigned char pinPendingCount = 0;
    Kiv::Name bridgePendingKey;
    unsigned char bridgePendingCount = 0;

protected:
    NotifieeConst() noexcept = default;
};

class PcieSwitchStatus::Notifiee : public PcieSwitchStatus::NotifieeConst {
public:
    ~Notifiee() override;

protected:
    Notifiee() noexcept = default;
};

}  // namespace Hardware::PcieSwitch
