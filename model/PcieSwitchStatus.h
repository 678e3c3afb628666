// Hardware::PcieSwitch::PcieSwitchStatus: the status of one PCIe switch (its
// GPIO pins, its bridges, whether it is in service, its register access
// errors), and its reactor interfaces PcieSwitchStatus::NotifieeConst and
// PcieSwitchStatus::Notifiee.
//
// Its attributes are the rows of PcieSwitchStatus::Attr, at the end of this
// header: id, name, kind, default, accessor, mutator and handler of each.
//
// The pin collection (model/PinCollection.h) and the bridge collection
// (model/ChildCollection.h) say the order in which reactors see their
// operations. pinIs returns a present pin as it is, without comparing its
// arguments: a different pinName or count is ignored, never an error. A new
// pin is named with the text of its identifier. Each collection's members
// stand in the map's order (for pins: the bit-reversed identifier, so 1, 2, 3
// walk 2, 1, 3), which is the order of pinDelAll and bridgeDelAll.
//
//   auto status = Kiv::newPtr<PcieSwitchStatus>("sw0");
//   auto pin = status->pinIs("reset", Hardware::Gpio::PinId(5), 1);   // reactors hear onPin(5)
//   status->pinIs("other", Hardware::Gpio::PinId(5), 2);              // the same pin, nothing heard
//
// The destructor removes every pin, then every bridge, each with its
// notification, before it unlinks the reactors without calling them.
//
// Handlers, after onIsNondestructing() (code 6, shared by every entity type):
// the keyed, kivImmediate and keyless handler of each collection, then the
// singular ones, in id order. Every handler is empty; a reactor overrides what
// it needs. Of a collection's three handlers the entity calls only the keyed
// one; on<Coll>kivImmediate() and the keyless one are for the framework and
// the generic adapter. Per collection the reactor also keeps, for the generic
// wrapper, the key of the latest member notification and the number of member
// notifications not yet dispatched (<coll>PendingKey, <coll>PendingCount).
#pragma once

#include "Kiv/Entity.h"
#include "Kiv/HashMap.h"
#include "Kiv/ListRaw.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"
#include "model/AttributeTable.h"
#include "model/BridgeStatus.h"
#include "model/EntityNotifiee.h"
#include "model/ModelEntity.h"
#include "model/PinCollection.h"
#include "neighbours/Gpio.h"

namespace Hardware::PcieSwitch {

class PcieSwitchStatus : public ModelEntity<PcieSwitchStatus> {
public:
    class NotifieeConst;
    class Notifiee;
    class KivNboAttrLogSa;  // the attribute-log state machine, attrlog/PcieSwitchStatus.h
    struct Attr;  // the attribute table, below
    class _Type;  // the type descriptor, types/Descriptors.h
    class GenericIf_;  // the generic wrapper, genericif/PcieSwitchStatus.h
    // The type's descriptor, made on first use (types/Startup.cpp).
    static Kiv::KivType* _fwkType();
    Kiv::KivType* fwkType() const override;
    class KivPin;
    using NotifieeList = Kiv::ListRaw<NotifieeConst>;

    using PinMap = Kiv::HashMap<KivPin, Hardware::Gpio::PinId, Hardware::Gpio::PinStatus>;
    using BridgeMap = Kiv::HashMap<BridgeStatus, Kiv::Name, BridgeStatus>;

    explicit PcieSwitchStatus(Kiv::Name name);
    ~PcieSwitchStatus() override;

    Kiv::Ptr<Hardware::Gpio::PinStatus> pin(Hardware::Gpio::PinId id) const { return pinWithId(pin_, id); }
    Kiv::ValidPtr<Hardware::Gpio::PinStatus> pinIs(Kiv::String8 pinName, Hardware::Gpio::PinId id,
                                                  unsigned char count);
    Kiv::Ptr<KivPin> newPin(Kiv::String8 pinName, Hardware::Gpio::PinId id, unsigned char count);
    Kiv::Ptr<Hardware::Gpio::PinStatus> pinDel(Hardware::Gpio::PinId id);
    Kiv::Ptr<Hardware::Gpio::PinStatus> pinDel(PinMap::Iterator& it);
    void pinDelAll();
    void pinNotify(Hardware::Gpio::PinId id);
    // The collection itself, for walks: Iterator(&pinMap()) may delete as it
    // goes, through pinDel(it).
    PinMap& pinMap() noexcept { return pin_; }
    PinMap const& pinMap() const noexcept { return pin_; }

    Kiv::Ptr<BridgeStatus> bridge(Kiv::Name name) const { return bridge_[name]; }
    Kiv::ValidPtr<BridgeStatus> bridgeIs(Kiv::Name name);
    Kiv::Ptr<BridgeStatus> newBridge(Kiv::Name name);
    Kiv::Ptr<BridgeStatus> bridgeDel(Kiv::Name name);
    Kiv::Ptr<BridgeStatus> bridgeDel(BridgeMap::Iterator& it);
    void bridgeDelAll();
    void bridgeNotify(Kiv::Name name);
    BridgeMap& bridgeMap() noexcept { return bridge_; }
    BridgeMap const& bridgeMap() const noexcept { return bridge_; }

    bool inService() const noexcept { return inService_; }
    unsigned int registerAccessErrorCounter() const noexcept { return registerAccessErrorCounter_; }
    void inServiceIs(bool v);
    void registerAccessErrorCounterIs(unsigned int v);

    Kiv::String8 attributeString(Kiv::AttributeId id) const override;

    // The chain link of the name-keyed collection that holds the status.
    PcieSwitchStatus* fwkHmNext() const noexcept { return fwkHmNext_.ptr(); }

    NotifieeList const& notifiees() const noexcept { return notifiees_; }

private:
    friend class EntityNotifieeConst<PcieSwitchStatus>;
    friend class ModelEntity<PcieSwitchStatus>;
    friend struct Kiv::HashMapMember<PcieSwitchStatus>;  // the directory reaches the chain link

    auto pinCollection();
    auto bridgeCollection();

    PinMap pin_;
    BridgeMap bridge_;
    bool inService_ = false;
    unsigned int registerAccessErrorCounter_ = 0;
    Kiv::Ptr<PcieSwitchStatus> fwkHmNext_;
    mutable NotifieeList notifiees_;  // last: emptied before the members go
};

// The node of the pin collection: one PinStatus, counted, and the chain link.
class PcieSwitchStatus::KivPin : public PinNode<PcieSwitchStatus::KivPin, Hardware::Gpio::PinStatus> {
public:
    KivPin() noexcept = default;
    ~KivPin() override;

    // Keeps the held pin when its name, pinName, id and count all equal the
    // arguments; otherwise the held pin loses its parent and a new one from
    // the arguments takes its place. Only for a node that is not linked: the
    // map reads its key from the pin.
    Kiv::ValidPtr<Hardware::Gpio::PinStatus> pinIs(Kiv::Name name, Kiv::String8 pinName, Hardware::Gpio::PinId id,
                                                  unsigned char count);
    // A new pin from the arguments; the node is not touched.
    Kiv::Ptr<Hardware::Gpio::PinStatus> newPin(Kiv::Name name, Kiv::String8 pinName, Hardware::Gpio::PinId id,
                                               unsigned char count);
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

// The attributes, one row each (model/AttributeTable.h).
struct PcieSwitchStatus::Attr {
    using T = PcieSwitchStatus;
    using N = NotifieeConst;
    static constexpr auto pin = pins(0x102, "pin", &T::pin, &T::pinIs, &N::onPin);
    static constexpr auto bridge = children(0x103, "bridge", &T::bridge, &T::bridgeIs, &N::onBridge);
    static constexpr auto inService =
        value(0x104, "inService", &T::inService, &T::inServiceIs, &N::onInService, "false");
    static constexpr auto registerAccessErrorCounter =
        value(0x105, "registerAccessErrorCounter", &T::registerAccessErrorCounter, &T::registerAccessErrorCounterIs,
              &N::onRegisterAccessErrorCounter, "0");
    static constexpr auto table = std::tie(pin, bridge, inService, registerAccessErrorCounter);

    // The type's slots in the descriptor cache (types/DescriptorCache.h):
    // isNondestructing, then every row sent on its own, in table order.
    struct CacheSlots {
        using Slot = Kiv::KivAttr const*;
        Slot isNondestructing, pin, bridge, inService, registerAccessErrorCounter;
    };
};

}  // namespace Hardware::PcieSwitch
