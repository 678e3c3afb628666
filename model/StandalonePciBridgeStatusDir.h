// Hardware::PcieSwitch::StandalonePciBridgeStatusDir: the directory of the
// standalone PCI bridge status entities, and its reactor interfaces
// StandalonePciBridgeStatusDir::NotifieeConst and
// StandalonePciBridgeStatusDir::Notifiee.
//
// Handlers, after onIsNondestructing() (code 6, shared by every entity type):
//   onBridgeStatus(Kiv::Name)      0x102 bridgeStatus
//   onBridgeStatuskivImmediate()
//   onBridgeStatus()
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

class StandalonePciBridgeStatusDir : public ModelEntity<StandalonePciBridgeStatusDir> {
public:
    class NotifieeConst;
    class Notifiee;
    using NotifieeList = Kiv::ListRaw<NotifieeConst>;

    explicit StandalonePciBridgeStatusDir(Kiv::Name name);
    ~StandalonePciBridgeStatusDir() override;

    NotifieeList const& notifiees() const noexcept { return notifiees_; }

private:
    friend class EntityNotifieeConst<StandalonePciBridgeStatusDir>;
    friend class ModelEntity<StandalonePciBridgeStatusDir>;

    mutable NotifieeList notifiees_;  // last: emptied before the members go
};

class StandalonePciBridgeStatusDir::NotifieeConst : public EntityNotifieeConst<StandalonePciBridgeStatusDir> {
public:
    ~NotifieeConst() override;

    virtual void onBridgeStatus(Kiv::Name) {}
    virtual void onBridgeStatuskivImmediate() {}
    virtual void onBridgeStatus() {}

    Kiv::Name bridgeStatusPendingKey;
    unsigned char bridgeStatusPendingCount = 0;

protected:
    NotifieeConst() noexcept = default;
};

class StandalonePciBridgeStatusDir::Notifiee : public StandalonePciBridgeStatusDir::NotifieeConst {
public:
    ~Notifiee() override;

protected:
    Notifiee() noexcept = default;
};

}  // namespace Hardware::PcieSwitch
