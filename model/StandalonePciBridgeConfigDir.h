// Hardware::PcieSwitch::StandalonePciBridgeConfigDir: the directory of the
// standalone PCI bridge configurations, and its reactor interfaces
// StandalonePciBridgeConfigDir::NotifieeConst and
// StandalonePciBridgeConfigDir::Notifiee.
//
// Its attributes are the rows of StandalonePciBridgeConfigDir::Attr, at the
// end of this header: id, name, kind, default, accessor, mutator and handler
// of each.
//
// The collection's operations (model/ChildCollection.h says the order in
// which reactors see them):
//   bridgeConfig(name)          the child, or null
//   bridgeConfigIs(name, hotplug)
//                               the child; a new one, notified, when absent.
//                               A present child with another hotplug is
//                               refused with the reinstantiation error
//   newBridgeConfig(name, hotplug)
//                               a new child, linked, not notified; the caller
//                               has made sure the name is absent
//   bridgeConfigDel(name), bridgeConfigDel(it)
//                               the removed child (parentless), notified; null
//                               and nothing notified when there is none
//   bridgeConfigDelAll()        every child, one notification each, in map order
//   bridgeConfigNotify(k)       onBridgeConfig(k) on every reactor (code 0x102)
// The destructor removes every child, with its notification, before it
// unlinks the reactors.
//
//   auto dir = Kiv::newPtr<StandalonePciBridgeConfigDir>("standalone");
//   auto bridge = dir->bridgeConfigIs("br0", true);   // reactors hear onBridgeConfig("br0")
//   dir->bridgeConfigIs("br0", false);                // throws Kiv::NameInUseException (_hotplug)
//
// Handlers, after onIsNondestructing() (code 6, shared by every entity type):
//   onBridgeConfig(Kiv::Name)      0x102 bridgeConfig
//   onBridgeConfigkivImmediate()
//   onBridgeConfig()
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
#include "model/BridgeConfig.h"
#include "model/EntityNotifiee.h"
#include "model/ModelEntity.h"

namespace Hardware::PcieSwitch {

class StandalonePciBridgeConfigDir : public ModelEntity<StandalonePciBridgeConfigDir> {
public:
    class NotifieeConst;
    class Notifiee;
    class KivNboAttrLogSa;  // the attribute-log state machine, attrlog/StandalonePciBridgeConfigDir.h
    struct Attr;  // the attribute table, below
    class _Type;  // the type descriptor, types/Descriptors.h
    class GenericIf_;  // the generic wrapper, genericif/StandalonePciBridgeConfigDir.h
    // The type's descriptor, made on first use (types/Startup.cpp).
    static Kiv::KivType* _fwkType();
    Kiv::KivType* fwkType() const override;
    using NotifieeList = Kiv::ListRaw<NotifieeConst>;

    using BridgeConfigMap = Kiv::HashMap<BridgeConfig, Kiv::Name, BridgeConfig>;

    explicit StandalonePciBridgeConfigDir(Kiv::Name name);
    ~StandalonePciBridgeConfigDir() override;

    Kiv::Ptr<BridgeConfig> bridgeConfig(Kiv::Name name) const { return bridgeConfig_[name]; }
    Kiv::ValidPtr<BridgeConfig> bridgeConfigIs(Kiv::Name name, bool hotplug);
    Kiv::Ptr<BridgeConfig> newBridgeConfig(Kiv::Name name, bool hotplug);
    Kiv::Ptr<BridgeConfig> bridgeConfigDel(Kiv::Name name);
    Kiv::Ptr<BridgeConfig> bridgeConfigDel(BridgeConfigMap::Iterator& it);
    void bridgeConfigDelAll();
    void bridgeConfigNotify(Kiv::Name key);
    // The collection itself, for walks: Iterator(&bridgeConfigMap()) may
    // delete as it goes, through bridgeConfigDel(it).
    BridgeConfigMap& bridgeConfigMap() noexcept { return bridgeConfig_; }
    BridgeConfigMap const& bridgeConfigMap() const noexcept { return bridgeConfig_; }

    Kiv::String8 attributeString(Kiv::AttributeId id) const override;

    NotifieeList const& notifiees() const noexcept { return notifiees_; }

private:
    auto bridgeConfigCollection();

    friend class EntityNotifieeConst<StandalonePciBridgeConfigDir>;
    friend class ModelEntity<StandalonePciBridgeConfigDir>;

    BridgeConfigMap bridgeConfig_;
    mutable NotifieeList notifiees_;  // last: emptied before the members go
};

class StandalonePciBridgeConfigDir::NotifieeConst : public EntityNotifieeConst<StandalonePciBridgeConfigDir> {
public:
    ~NotifieeConst() override;

    virtual void onBridgeConfig(Kiv::Name) {}
    virtual void onBridgeConfigkivImmediate() {}
    virtual void onBridgeConfig() {}

    Kiv::Name bridgeConfigPendingKey;
    unsigned char bridgeConfigPendingCount = 0;

protected:
    NotifieeConst() noexcept = default;
};

class StandalonePciBridgeConfigDir::Notifiee : public StandalonePciBridgeConfigDir::NotifieeConst {
public:
    ~Notifiee() override;

protected:
    Notifiee() noexcept = default;
};

// The attributes, one row each (model/AttributeTable.h).
struct StandalonePciBridgeConfigDir::Attr {
    using T = StandalonePciBridgeConfigDir;
    using N = NotifieeConst;
    static constexpr auto bridgeConfig =
        directoryChildren(0x102, "bridgeConfig", &T::bridgeConfig, &T::bridgeConfigIs, &N::onBridgeConfig);
    static constexpr auto table = std::tie(bridgeConfig);

    // The type's slots in the descriptor cache (types/DescriptorCache.h):
    // isNondestructing, then every row sent on its own, in table order.
    struct CacheSlots {
        using Slot = Kiv::KivAttr const*;
        Slot isNondestructing, bridgeConfig;
    };
};

}  // namespace Hardware::PcieSwitch
