// Hardware::PcieSwitch::PcieSwitchConfigDir: the directory of the switch
// configurations, and its reactor interfaces
// PcieSwitchConfigDir::NotifieeConst and PcieSwitchConfigDir::Notifiee.
//
// Handlers, after onIsNondestructing() (code 6, shared by every entity type):
//   onPcieSwitchConfig(Kiv::Name)      0x102 pcieSwitchConfig
//   onPcieSwitchConfigkivImmediate()
//   onPcieSwitchConfig()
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

namespace Hardware::PcieSwitch {

class PcieSwitchConfigDir : public ModelEntity<PcieSwitchConfigDir> {
public:
    class NotifieeConst;
    class Notifiee;
    class _Type;  // the type descriptor, types/Descriptors.h
    // The type's descriptor, made on first use (types/Startup.cpp).
    static Kiv::KivType* _fwkType();
    Kiv::KivType* fwkType() const override;
    using NotifieeList = Kiv::ListRaw<NotifieeConst>;

    explicit PcieSwitchConfigDir(Kiv::Name name);
    ~PcieSwitchConfigDir() override;

    NotifieeList const& notifiees() const noexcept { return notifiees_; }

private:
    friend class EntityNotifieeConst<PcieSwitchConfigDir>;
    friend class ModelEntity<PcieSwitchConfigDir>;

    mutable NotifieeList notifiees_;  // last: emptied before the members go
};

class PcieSwitchConfigDir::NotifieeConst : public EntityNotifieeConst<PcieSwitchConfigDir> {
public:
    ~NotifieeConst() override;

    virtual void onPcieSwitchConfig(Kiv::Name) {}
    virtual void onPcieSwitchConfigkivImmediate() {}
    virtual void onPcieSwitchConfig() {}

    Kiv::Name pcieSwitchConfigPendingKey;
    unsigned char pcieSwitchConfigPendingCount = 0;

protected:
    NotifieeConst() noexcept = default;
};

class PcieSwitchConfigDir::Notifiee : public PcieSwitchConfigDir::NotifieeConst {
public:
    ~Notifiee() override;

protected:
    Notifiee() noexcept = default;
};

}  // namespace Hardware::PcieSwitch
