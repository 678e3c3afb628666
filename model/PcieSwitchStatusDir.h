// Hardware::PcieSwitch::PcieSwitchStatusDir: the directory of the switch
// status entities, and its reactor interfaces
// PcieSwitchStatusDir::NotifieeConst and PcieSwitchStatusDir::Notifiee.
//
// Handlers, after onIsNondestructing() (code 6, shared by every entity type):
//   onPcieSwitchStatus(Kiv::Name)      0x102 pcieSwitchStatus
//   onPcieSwitchStatuskivImmediate()
//   onPcieSwitchStatus()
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

class PcieSwitchStatusDir : public ModelEntity<PcieSwitchStatusDir> {
public:
    class NotifieeConst;
    class Notifiee;
    class _Type;  // the type descriptor, types/Descriptors.h
    // The type's descriptor, made on first use (types/Startup.cpp).
    static Kiv::KivType* _fwkType();
    Kiv::KivType* fwkType() const override;
    using NotifieeList = Kiv::ListRaw<NotifieeConst>;

    explicit PcieSwitchStatusDir(Kiv::Name name);
    ~PcieSwitchStatusDir() override;

    NotifieeList const& notifiees() const noexcept { return notifiees_; }

private:
    friend class EntityNotifieeConst<PcieSwitchStatusDir>;
    friend class ModelEntity<PcieSwitchStatusDir>;

    mutable NotifieeList notifiees_;  // last: emptied before the members go
};

class PcieSwitchStatusDir::NotifieeConst : public EntityNotifieeConst<PcieSwitchStatusDir> {
public:
    ~NotifieeConst() override;

    virtual void onPcieSwitchStatus(Kiv::Name) {}
    virtual void onPcieSwitchStatuskivImmediate() {}
    virtual void onPcieSwitchStatus() {}

    Kiv::Name pcieSwitchStatusPendingKey;
    unsigned char pcieSwitchStatusPendingCount = 0;

protected:
    NotifieeConst() noexcept = default;
};

class PcieSwitchStatusDir::Notifiee : public PcieSwitchStatusDir::NotifieeConst {
public:
    ~Notifiee() override;

protected:
    Notifiee() noexcept = default;
};

}  // namespace Hardware::PcieSwitch
