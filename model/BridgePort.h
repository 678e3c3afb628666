// Hardware::PcieSwitch::BridgePort: one port in the upstreamPort collection of
// a BridgeConfig, and its reactor interfaces BridgePort::NotifieeConst and
// BridgePort::Notifiee.
//
// Handlers, after onIsNondestructing() (code 6, shared by every entity type):
//   onSerDesDriveLevel()   0x105 serDesDriveLevel
//   onTxDeEmphasis()       0x106 txDeEmphasis
//   onRxEqualization()     0x107 rxEqualization
//   onUpstreamBridge()     0x108 upstreamBridge
// Every handler is empty; a reactor overrides what it needs.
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

class BridgePort : public ModelEntity<BridgePort> {
public:
    class NotifieeConst;
    class Notifiee;
    using NotifieeList = Kiv::ListRaw<NotifieeConst>;

    ~BridgePort() override;

    NotifieeList const& notifiees() const noexcept { return notifiees_; }

protected:
    // The public constructor takes the port's parameters as well.
    explicit BridgePort(Kiv::Name name);

private:
    friend class EntityNotifieeConst<BridgePort>;
    friend class ModelEntity<BridgePort>;

    mutable NotifieeList notifiees_;  // last: emptied before the members go
};

class BridgePort::NotifieeConst : public EntityNotifieeConst<BridgePort> {
public:
    ~NotifieeConst() override;

    virtual void onSerDesDriveLevel() {}
    virtual void onTxDeEmphasis() {}
    virtual void onRxEqualization() {}
    virtual void onUpstreamBridge() {}

protected:
    NotifieeConst() noexcept = default;
};

class BridgePort::Notifiee : public BridgePort::NotifieeConst {
public:
    ~Notifiee() override;

protected:
    Notifiee() noexcept = default;
};

}  // namespace Hardware::PcieSwitch
