// Hardware::PcieSwitch::BridgeConfig: the configuration of one bridge, and its
// reactor interfaces BridgeConfig::NotifieeConst and BridgeConfig::Notifiee.
//
// Its attributes are the rows of BridgeConfig::Attr, at the end of this
// header: id, name, kind, default, accessor, mutator and handler of each.
//
// Singular values: an accessor named after the attribute and a mutator <attr>Is
// that does nothing when the value is unchanged and otherwise stores and
// notifies (model/EntityPattern.h). resetBridgeInc(n) adds n modulo 2^32,
// notifies when n is not 0, and returns the new value.
//
// The collections have the operations of model/ChildCollection.h (lookup, Is,
// new, Del by key and by iterator, DelAll in map order, Notify). Their Is
// refuses a child whose constructor values differ from the request with the
// reinstantiation error (Kiv::NameInUseException), naming the first that
// differs:
//   upstreamPortIs(id, ...)       generation, then numLanes; a port that
//                                 passes takes the three mutable values
//                                 through its own mutators, which notify the
//                                 port's reactors only
//   nonTransparentHamIs(name, ...) offset, size, filename, deviceName,
//                                 pciDeviceStatusDirName, address, pciId,
//                                 terminateOnHardwareRemoval
// A port is named with the decimal text of its id; its hash is the id.
//
// ham is an OwnedPciHam (model/PciHamChild.h, model/OwnedChild.h): hamIs keeps
// the held child when all nine arguments match it and otherwise replaces it
// (the old one loses its parent), never raising; hamDel empties it.
//
//   auto config = Kiv::newPtr<BridgeConfig>("br0", false);
//   config->upstreamPortIs(3, 2, 4, 0, 0, 0);   // onUpstreamPort(3)
//   config->upstreamPortIs(3, 2, 4, 1, 0, 0);   // the port hears onSerDesDriveLevel()
//   config->upstreamPortIs(3, 1, 4, 0, 0, 0);   // throws: _generation differs
//
// The destructor removes every port, the ham and every nonTransparentHam
// child, in that order, each with its notification, then unlinks the reactors
// without calling them.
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
#pragma once

#include "Kiv/Entity.h"
#include "Kiv/HashMap.h"
#include "Kiv/ListRaw.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"
#include "model/AttributeTable.h"
#include "model/BridgePort.h"
#include "model/EntityNotifiee.h"
#include "model/ModelEntity.h"
#include "neighbours/Inventory.h"
#include "neighbours/PciHam.h"

namespace Hardware::PcieSwitch {

class BridgeConfig : public ModelEntity<BridgeConfig> {
public:
    class NotifieeConst;
    class Notifiee;
    class KivNboAttrLogSa;  // the attribute-log state machine, attrlog/BridgeConfig.h
    struct Attr;  // the attribute table, below
    class _Type;  // the type descriptor, types/Descriptors.h
    class GenericIf_;  // the generic wrapper, genericif/BridgeConfig.h
    // The type's descriptor, made on first use (types/Startup.cpp).
    static Kiv::KivType* _fwkType();
    Kiv::KivType* fwkType() const override;
    using NotifieeList = Kiv::ListRaw<NotifieeConst>;
    using UpstreamPortMap = Kiv::HashMap<BridgePort, unsigned char, BridgePort>;
    using NonTransparentHamMap = Kiv::HashMap<Fru::PciHam, Kiv::Name, Fru::PciHam>;

    BridgeConfig(Kiv::Name name, bool hotplug);
    ~BridgeConfig() override;

    Inventory::PciAddress const& pciAddress() const noexcept { return pciAddress_; }
    bool enabled() const noexcept { return enabled_; }
    bool hotplug() const noexcept { return hotplug_; }
    // The clash rule of a bridge collection holding this bridge: a request
    // with another hotplug raises the reinstantiation error.
    void refuseOtherHotplug(bool hotplug) const;
    unsigned int resetBridge() const noexcept { return resetBridge_; }
    bool isNtPort() const noexcept { return isNtPort_; }
    bool isNtPortWhenEndpoint() const noexcept { return isNtPortWhenEndpoint_; }

    void pciAddressIs(Inventory::PciAddress const& v);
    void enabledIs(bool v);
    void resetBridgeIs(unsigned int v);
    unsigned int resetBridgeInc(unsigned int increment);
    void isNtPortIs(bool v);
    void isNtPortWhenEndpointIs(bool v);

    Kiv::Ptr<BridgePort> upstreamPort(unsigned char id) const { return upstreamPort_[id]; }
    Kiv::ValidPtr<BridgePort> upstreamPortIs(unsigned char id, unsigned char generation, unsigned char numLanes,
                                             unsigned char serDesDriveLevel, unsigned char txDeEmphasis,
                                             unsigned char rxEqualization);
    Kiv::Ptr<BridgePort> newUpstreamPort(unsigned char id, unsigned char generation, unsigned char numLanes,
                                         unsigned char serDesDriveLevel, unsigned char txDeEmphasis,
                                         unsigned char rxEqualization);
    Kiv::Ptr<BridgePort> upstreamPortDel(unsigned char id);
    Kiv::Ptr<BridgePort> upstreamPortDel(UpstreamPortMap::Iterator& it);
    void upstreamPortDelAll();
    void upstreamPortNotify(unsigned char id);
    // The collection itself, for walks: Iterator(&upstreamPortMap()) may
    // delete as it goes, through upstreamPortDel(it).
    UpstreamPortMap& upstreamPortMap() noexcept { return upstreamPort_; }
    UpstreamPortMap const& upstreamPortMap() const noexcept { return upstreamPort_; }

    Kiv::Ptr<Fru::PciHam> ham() const noexcept { return ham_; }
    Kiv::ValidPtr<Fru::PciHam> hamIs(Kiv::Name name, unsigned int offset, unsigned int size, Kiv::String8 filename,
                                     Kiv::Name deviceName, Kiv::String8 pciDeviceStatusDirName,
                                     Inventory::PciAddress const& address, Inventory::PciId pciId,
                                     bool terminateOnHardwareRemoval);
    Kiv::Ptr<Fru::PciHam> newHam(Kiv::Name name, unsigned int offset, unsigned int size, Kiv::String8 filename,
                                 Kiv::Name deviceName, Kiv::String8 pciDeviceStatusDirName,
                                 Inventory::PciAddress const& address, Inventory::PciId pciId,
                                 bool terminateOnHardwareRemoval);
    Kiv::Ptr<Fru::PciHam> hamDel();

    Kiv::Ptr<Fru::PciHam> nonTransparentHam(Kiv::Name name) const { return nonTransparentHam_[name]; }
    Kiv::ValidPtr<Fru::PciHam> nonTransparentHamIs(Kiv::Name name, unsigned int offset, unsigned int size,
                                                   Kiv::String8 filename, Kiv::Name deviceName,
                                                   Kiv::String8 pciDeviceStatusDirName,
                                                   Inventory::PciAddress const& address, Inventory::PciId pciId,
                                                   bool terminateOnHardwareRemoval);
    Kiv::Ptr<Fru::PciHam> newNonTransparentHam(Kiv::Name name, unsigned int offset, unsigned int size,
                                               Kiv::String8 filename, Kiv::Name deviceName,
                                               Kiv::String8 pciDeviceStatusDirName,
                                               Inventory::PciAddress const& address, Inventory::PciId pciId,
                                               bool terminateOnHardwareRemoval);
    Kiv::Ptr<Fru::PciHam> nonTransparentHamDel(Kiv::Name name);
    Kiv::Ptr<Fru::PciHam> nonTransparentHamDel(NonTransparentHamMap::Iterator& it);
    void nonTransparentHamDelAll();
    void nonTransparentHamNotify(Kiv::Name name);
    NonTransparentHamMap& nonTransparentHamMap() noexcept { return nonTransparentHam_; }
    NonTransparentHamMap const& nonTransparentHamMap() const noexcept { return nonTransparentHam_; }

    Kiv::String8 attributeString(Kiv::AttributeId id) const override;

    // The chain link of the name-keyed collection that holds the configuration.
    BridgeConfig* fwkHmNext() const noexcept { return fwkHmNext_.ptr(); }

    NotifieeList const& notifiees() const noexcept { return notifiees_; }

private:
    friend class EntityNotifieeConst<BridgeConfig>;
    friend class ModelEntity<BridgeConfig>;
    friend struct Kiv::HashMapMember<BridgeConfig>;  // the collection reaches the chain link

    auto upstreamPortCollection();
    auto hamChild();
    auto nonTransparentHamCollection();

    Inventory::PciAddress pciAddress_;
    UpstreamPortMap upstreamPort_;
    Kiv::Ptr<Fru::PciHam> ham_;
    NonTransparentHamMap nonTransparentHam_;
    bool enabled_ = true;
    bool const hotplug_;
    unsigned int resetBridge_ = 0;
    bool isNtPort_ = false;
    bool isNtPortWhenEndpoint_ = false;
    Kiv::Ptr<BridgeConfig> fwkHmNext_;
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

// The attributes, one row each (model/AttributeTable.h).
struct BridgeConfig::Attr {
    using T = BridgeConfig;
    using N = NotifieeConst;
    static constexpr auto pciAddress =
        value(0x102, "pciAddress", &T::pciAddress, &T::pciAddressIs, &N::onPciAddress, "all zero");
    static constexpr auto upstreamPort =
        children(0x103, "upstreamPort", &T::upstreamPort, &T::upstreamPortIs, &N::onUpstreamPort);
    static constexpr auto ham = ownedChild(0x104, "ham", &T::ham, &T::hamIs, &N::onHam);
    static constexpr auto nonTransparentHam = children(0x105, "nonTransparentHam", &T::nonTransparentHam,
                                                   &T::nonTransparentHamIs, &N::onNonTransparentHam);
    static constexpr auto enabled = value(0x106, "enabled", &T::enabled, &T::enabledIs, &N::onEnabled, "true");
    static constexpr auto hotplug = constant(0x107, "hotplug", &T::hotplug);
    static constexpr auto resetBridge =
        value(0x108, "resetBridge", &T::resetBridge, &T::resetBridgeIs, &N::onResetBridge, "0");
    static constexpr auto isNtPort = value(0x109, "isNtPort", &T::isNtPort, &T::isNtPortIs, &N::onIsNtPort, "false");
    static constexpr auto isNtPortWhenEndpoint = value(0x10a, "isNtPortWhenEndpoint", &T::isNtPortWhenEndpoint,
                                                       &T::isNtPortWhenEndpointIs, &N::onIsNtPortWhenEndpoint, "false");
    static constexpr auto table = std::tie(pciAddress, upstreamPort, ham, nonTransparentHam, enabled, hotplug,
                                           resetBridge, isNtPort, isNtPortWhenEndpoint);

    // The type's slots in the descriptor cache (types/DescriptorCache.h):
    // isNondestructing, then every row sent on its own, in table order.
    struct CacheSlots {
        using Slot = Kiv::KivAttr const*;
        Slot isNondestructing, pciAddress, upstreamPort, ham, nonTransparentHam, enabled, resetBridge, isNtPort,
            isNtPortWhenEndpoint;
    };
};

}  // namespace Hardware::PcieSwitch
