// Hardware::PcieSwitch::NonTransparentDevice: one non-transparent device of a
// switch, and its reactor interfaces NonTransparentDevice::NotifieeConst and
// NonTransparentDevice::Notifiee.
//
// Handlers, after onIsNondestructing() (code 6, shared by every entity type):
//   onWindow()                        0x102 window
//   onDeviceHam()                     0x103 deviceHam
//   onBar()                           0x104 bar
//   onCommandSequence(unsigned int)   0x105 commandSequence
//   onCommandSequencekivImmediate()
//   onCommandSequence()
//   onType()                          0x106 type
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

class NonTransparentDevice : public ModelEntity<NonTransparentDevice> {
public:
    class NotifieeConst;
    class Notifiee;
    using NotifieeList = Kiv::ListRaw<NotifieeConst>;

    explicit NonTransparentDevice(Kiv::Name name);
    ~NonTransparentDevice() override;

    NotifieeList const& notifiees() const noexcept { return notifiees_; }

private:
    friend class EntityNotifieeConst<NonTransparentDevice>;
    friend class ModelEntity<NonTransparentDevice>;

    mutable NotifieeList notifiees_;  // last: emptied before the members go
};

class NonTransparentDevice::NotifieeConst : public EntityNotifieeConst<NonTransparentDevice> {
public:
    ~NotifieeConst() override;

    virtual void onWindow() {}
    virtual void onDeviceHam() {}
    virtual void onBar() {}
    virtual void onCommandSequence(unsigned int) {}
    virtual void onCommandSequencekivImmediate() {}
    virtual void onCommandSequence() {}
    virtual void onType() {}

    unsigned int commandSequencePendingKey = 0;
    unsigned char commandSequencePendingCount = 0;

protected:
    NotifieeConst() noexcept = default;
};

class NonTransparentDevice::Notifiee : public NonTransparentDevice::NotifieeConst {
public:
    ~Notifiee() override;

protected:
    Notifiee() noexcept = default;
};

}  // namespace Hardware::PcieSwitch
