// Hardware::PcieSwitch::PcieSwitchConfigDir: the directory of the switch
// configurations, and its reactor interfaces
// PcieSwitchConfigDir::NotifieeConst and PcieSwitchConfigDir::Notifiee.
//
// Its attributes are the rows of PcieSwitchConfigDir::Attr, at the end of this
// header: id, name, kind, default, accessor, mutator and handler of each.
//
// The collection's operations (model/ChildCollection.h says the order in
// which reactors see them):
//   pcieSwitchConfig(name)     the child, or null
//   pcieSwitchConfigIs(name, status, biosConfig)
//                              the child; a new one, notified, when absent.
//                              A present child is checked first: another
//                              status (by identity, against its current one,
//                              set through statusIs) is refused, then another
//                              biosConfig, each with the reinstantiation error
//   newPcieSwitchConfig(name, status, biosConfig)
//                              a new child, linked, not notified; the caller
//                              has made sure the name is absent
//   pcieSwitchConfigDel(name), pcieSwitchConfigDel(it)
//                              the removed child (parentless), notified; null
//                              and nothing notified when there is none
//   pcieSwitchConfigDelAll()   every child, one notification each, in map order
//   pcieSwitchConfigNotify(k)  onPcieSwitchConfig(k) on every reactor (code 0x102)
// The destructor removes every child, with its notification, before it
// unlinks the reactors.
//
//   auto dir = Kiv::newPtr<PcieSwitchConfigDir>("switches");
//   auto config = dir->pcieSwitchConfigIs("sw0", status, false);   // reactors hear onPcieSwitchConfig("sw0")
//   dir->pcieSwitchConfigIs("sw0", status, true);                  // throws Kiv::NameInUseException (_biosConfig)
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
#pragma once

#include "Kiv/Entity.h"
#include "Kiv/HashMap.h"
#include "Kiv/ListRaw.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"
#include "model/AttributeTable.h"
#include "model/EntityNotifiee.h"
#include "model/ModelEntity.h"
#include "model/PcieSwitchConfig.h"

namespace Hardware::PcieSwitch {

class PcieSwitchConfigDir : public ModelEntity<PcieSwitchConfigDir> {
public:
    class NotifieeConst;
    class Notifiee;
    class KivNboAttrLogSa;  // the attribute-log state machine, attrlog/PcieSwitchConfigDir.h
    struct Attr;  // the attribute table, below
    class _Type;  // the type descriptor, types/Descriptors.h
    class GenericIf_;  // the generic wrapper, genericif/PcieSwitchConfigDir.h
    // The type's descriptor, made on first use (types/Startup.cpp).
    static Kiv::KivType* _fwkType();
    Kiv::KivType* fwkType() const override;
    using NotifieeList = Kiv::ListRaw<NotifieeConst>;

    using PcieSwitchConfigMap = Kiv::HashMap<PcieSwitchConfig, Kiv::Name, PcieSwitchConfig>;

    explicit PcieSwitchConfigDir(Kiv::Name name);
    ~PcieSwitchConfigDir() override;

    Kiv::Ptr<PcieSwitchConfig> pcieSwitchConfig(Kiv::Name name) const { return pcieSwitchConfig_[name]; }
    Kiv::ValidPtr<PcieSwitchConfig> pcieSwitchConfigIs(Kiv::Name name, Kiv::Ptr<PcieSwitchStatus> const& status, bool biosConfig);
    Kiv::Ptr<PcieSwitchConfig> newPcieSwitchConfig(Kiv::Name name, Kiv::Ptr<PcieSwitchStatus> const& status, bool biosConfig);
    Kiv::Ptr<PcieSwitchConfig> pcieSwitchConfigDel(Kiv::Name name);
    Kiv::Ptr<PcieSwitchConfig> pcieSwitchConfigDel(PcieSwitchConfigMap::Iterator& it);
    void pcieSwitchConfigDelAll();
    void pcieSwitchConfigNotify(Kiv::Name key);
    // The collection itself, for walks: Iterator(&pcieSwitchConfigMap()) may
    // delete as it goes, through pcieSwitchConfigDel(it).
    PcieSwitchConfigMap& pcieSwitchConfigMap() noexcept { return pcieSwitchConfig_; }
    PcieSwitchConfigMap const& pcieSwitchConfigMap() const noexcept { return pcieSwitchConfig_; }

    Kiv::String8 attributeString(Kiv::AttributeId id) const override;

    NotifieeList const& notifiees() const noexcept { return notifiees_; }

private:
    auto pcieSwitchConfigCollection();

    friend class EntityNotifieeConst<PcieSwitchConfigDir>;
    friend class ModelEntity<PcieSwitchConfigDir>;

    PcieSwitchConfigMap pcieSwitchConfig_;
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

// The attributes, one row each (model/AttributeTable.h).
struct PcieSwitchConfigDir::Attr {
    using T = PcieSwitchConfigDir;
    using N = NotifieeConst;
    static constexpr auto pcieSwitchConfig = directoryChildren(0x102, "pcieSwitchConfig", &T::pcieSwitchConfig,
                                                           &T::pcieSwitchConfigIs, &N::onPcieSwitchConfig);
    static constexpr auto table = std::tie(pcieSwitchConfig);

    // The type's slots in the descriptor cache (types/DescriptorCache.h):
    // isNondestructing, then every row sent on its own, in table order.
    struct CacheSlots {
        using Slot = Kiv::KivAttr const*;
        Slot isNondestructing, pcieSwitchConfig;
    };
};

}  // namespace Hardware::PcieSwitch
