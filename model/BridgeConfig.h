// Hardware::PcieSwitch::BridgeConfig: the configuration of one bridge, and its
// reactor interfaces BridgeConfig::NotifieeConst and BridgeConfig::Notifiee.
//
// Handlers, after onIsNondestructing() (code 6, shared by every entity type):
//   onPciAddress()                      0x102 pciAddress
//   onUpstreamPort(unsigned char)       0x103 upstreamPort
//   onUpstreamPortkivImmediate()
//   onUpstreamPort()
//   onHam()                             0x104 ham
//   onNonTransparentHam(Kiv::Name)      0x105 nonTransparentHam
//   onNonTransparentHamkivImmediate()
//   onNonTransparentHam()
//   onEnabled()                         0x106 enabled
//   onResetBridge()                     0x108 resetBridge
//   onIsNtPort()                        0x109 isNtPort
//   onIsNtPortWhenEndpoint()            0x10a isNtPortWhenEndpoint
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

class BridgeConfig : public ModelEntity<BridgeConfig> {
public:
    class NotifieeConst;
    class Notifiee;
    using NotifieeList = Kiv::ListRaw<NotifieeConst>;

    ~BridgeConfig() override;

    NotifieeList const& notifiees() const noexcept { return notifiees_; }

protected:
    // The public constructor takes hotplug as well.
    explicit BridgeConfig(Kiv::Name name);

private:
    friend class EntityNotifieeConst<BridgeConfig>;
    friend class ModelEntity<BridgeConfig>;

    mutable NotifieeList notifiees_;  // last: emptied before the members go
};

class BridgeConfig::NotifieeConst : public EntityNotifieeConst<BridgeConfig> {
public:
    ~NotifieeConst() override;

    virtual void onPciAddress() {}
    virtual void onUpstreamPort(unsigned char) {}
    virtual void onUpstreamPortkivImmediate() {}
    virtual void onUpstreamPort() {}
    virtual void onHam() {}
    virtual void onNonTransparentHam(Kiv::Name) {}
    virtual void onNonTransparentHamkivImmediate() {}
    virtual void onNonTransparentHam() {}
    virtual void onEnabled() {}
    virtual void onResetBridge() {}
    virtual void onIsNtPort() {}
    virtual void onIsNtPortWhenEndpoint() {}

    unsigned char upstreamPortPendingKey = 0;
    unsigned char upstreamPortPendingCount = 0;
    Kiv::Name nonTransparentHamPendingKey;
    unsigned char nonTransparentHamPendingCount = 0;

protected:
    NotifieeConst() noexcept = default;
};

class BridgeConfig::Notifiee : public BridgeConfig::NotifieeConst {
public:
    ~Notifiee() override;

protected:
    Notifiee() noexcept = default;
};

}  // namespace Hardware::PcieSwitch
