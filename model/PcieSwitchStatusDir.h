// Hardware::PcieSwitch::PcieSwitchStatusDir: the directory of the switch
// status entities, and its reactor interfaces
// PcieSwitchStatusDir::NotifieeConst and PcieSwitchStatusDir::Notifiee.
//
// Its attributes are the rows of PcieSwitchStatusDir::Attr, at the end of this
// header: id, name, kind, default, accessor, mutator and handler of each.
//
// The collection's operations (model/ChildCollection.h says the order in
// which reactors see them):
//   pcieSwitchStatus(name)     the child, or null
//   pcieSwitchStatusIs(name)   the child; a new one, notified, when absent;
//                              never an error
//   newPcieSwitchStatus(name)  a new child, linked, not notified; the caller
//                              has made sure the name is absent
//   pcieSwitchStatusDel(name), pcieSwitchStatusDel(it)
//                              the removed child (parentless), notified; null
//                              and nothing notified when there is none
//   pcieSwitchStatusDelAll()   every child, one notification each, in map order
//   pcieSwitchStatusNotify(k)  onPcieSwitchStatus(k) on every reactor (code 0x102)
// The destructor removes every child, with its notification, before it
// unlinks the reactors.
//
//   auto dir = Kiv::newPtr<PcieSwitchStatusDir>("status");
//   auto status = dir->pcieSwitchStatusIs("sw0");   // reactors hear onPcieSwitchStatus("sw0")
//   dir->pcieSwitchStatusIs("sw0");                 // the same child, nothing heard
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
#pragma once

#include "Kiv/Entity.h"
#include "Kiv/HashMap.h"
#include "Kiv/ListRaw.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"
#include "model/AttributeTable.h"
#include "model/EntityNotifiee.h"
#include "model/ModelEntity.h"
#include "model/PcieSwitchStatus.h"

namespace Hardware::PcieSwitch {

class PcieSwitchStatusDir : public ModelEntity<PcieSwitchStatusDir> {
public:
    class NotifieeConst;
    class Notifiee;
    class KivNboAttrLogSa;  // the attribute-log state machine, attrlog/PcieSwitchStatusDir.h
    struct Attr;  // the attribute table, below
    class _Type;  // the type descriptor, types/Descriptors.h
    class GenericIf_;  // the generic wrapper, genericif/PcieSwitchStatusDir.h
    // The type's descriptor, made on first use (types/Startup.cpp).
    static Kiv::KivType* _fwkType();
    Kiv::KivType* fwkType() const override;
    using NotifieeList = Kiv::ListRaw<NotifieeConst>;

    using PcieSwitchStatusMap = Kiv::HashMap<PcieSwitchStatus, Kiv::Name, PcieSwitchStatus>;

    explicit PcieSwitchStatusDir(Kiv::Name name);
    ~PcieSwitchStatusDir() override;

    Kiv::Ptr<PcieSwitchStatus> pcieSwitchStatus(Kiv::Name name) const { return pcieSwitchStatus_[name]; }
    Kiv::ValidPtr<PcieSwitchStatus> pcieSwitchStatusIs(Kiv::Name name);
    Kiv::Ptr<PcieSwitchStatus> newPcieSwitchStatus(Kiv::Name name);
    Kiv::Ptr<PcieSwitchStatus> pcieSwitchStatusDel(Kiv::Name name);
    Kiv::Ptr<PcieSwitchStatus> pcieSwitchStatusDel(PcieSwitchStatusMap::Iterator& it);
    void pcieSwitchStatusDelAll();
    void pcieSwitchStatusNotify(Kiv::Name key);
    // The collection itself, for walks: Iterator(&pcieSwitchStatusMap()) may
    // delete as it goes, through pcieSwitchStatusDel(it).
    PcieSwitchStatusMap& pcieSwitchStatusMap() noexcept { return pcieSwitchStatus_; }
    PcieSwitchStatusMap const& pcieSwitchStatusMap() const noexcept { return pcieSwitchStatus_; }

    Kiv::String8 attributeString(Kiv::AttributeId id) const override;

    NotifieeList const& notifiees() const noexcept { return notifiees_; }

private:
    auto pcieSwitchStatusCollection();

    friend class EntityNotifieeConst<PcieSwitchStatusDir>;
    friend class ModelEntity<PcieSwitchStatusDir>;

    PcieSwitchStatusMap pcieSwitchStatus_;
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

// The attributes, one row each (model/AttributeTable.h).
struct PcieSwitchStatusDir::Attr {
    using T = PcieSwitchStatusDir;
    using N = NotifieeConst;
    static constexpr auto pcieSwitchStatus = directoryChildren(0x102, "pcieSwitchStatus", &T::pcieSwitchStatus,
                                                           &T::pcieSwitchStatusIs, &N::onPcieSwitchStatus);
    static constexpr auto table = std::tie(pcieSwitchStatus);

    // The type's slots in the descriptor cache (types/DescriptorCache.h):
    // isNondestructing, then every row sent on its own, in table order.
    struct CacheSlots {
        using Slot = Kiv::KivAttr const*;
        Slot isNondestructing, pcieSwitchStatus;
    };
};

}  // namespace Hardware::PcieSwitch
