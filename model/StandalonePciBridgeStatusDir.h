// Hardware::PcieSwitch::StandalonePciBridgeStatusDir: the directory of the
// standalone PCI bridge status entities, and its reactor interfaces
// StandalonePciBridgeStatusDir::NotifieeConst and
// StandalonePciBridgeStatusDir::Notifiee.
//
// Its attributes are the rows of StandalonePciBridgeStatusDir::Attr, at the
// end of this header: id, name, kind, default, accessor, mutator and handler
// of each.
//
// The collection's operations (model/ChildCollection.h says the order in
// which reactors see them):
//   bridgeStatus(name)     the child, or null
//   bridgeStatusIs(name)   the child; a new one, notified, when absent
//   newBridgeStatus(name)  a new child, linked, not notified; the caller has
//                          made sure the name is absent
//   bridgeStatusDel(name), bridgeStatusDel(it)
//                          the removed child (parentless), notified; null
//                          and nothing notified when there is none
//   bridgeStatusDelAll()   every child, one notification each, in map order
//   bridgeStatusNotify(k)  onBridgeStatus(k) on every reactor (code 0x102)
// The destructor removes every child, with its notification, before it
// unlinks the reactors.
//
//   auto dir = Kiv::newPtr<StandalonePciBridgeStatusDir>("standalone");
//   auto status = dir->bridgeStatusIs("br0");   // reactors hear onBridgeStatus("br0")
//   dir->bridgeStatusIs("br0");                 // the same child, nothing heard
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

namespace Hardware::PcieSwitch {

class StandalonePciBridgeStatusDir : public ModelEntity<StandalonePciBridgeStatusDir> {
public:
    class NotifieeConst;
    class Notifiee;
    class KivNboAttrLogSa;  // the attribute-log state machine, attrlog/StandalonePciBridgeStatusDir.h
    struct Attr;  // the attribute table, below
    class _Type;  // the type descriptor, types/Descriptors.h
    class GenericIf_;  // the generic wrapper, genericif/StandalonePciBridgeStatusDir.h
    // The type's descriptor, made on first use (types/Startup.cpp).
    static Kiv::KivType* _fwkType();
    Kiv::KivType* fwkType() const override;
    using NotifieeList = Kiv::ListRaw<NotifieeConst>;

    using BridgeStatusMap = Kiv::HashMap<BridgeStatus, Kiv::Name, BridgeStatus>;

    explicit StandalonePciBridgeStatusDir(Kiv::Name name);
    ~StandalonePciBridgeStatusDir() override;

    Kiv::Ptr<BridgeStatus> bridgeStatus(Kiv::Name name) const { return bridgeStatus_[name]; }
    Kiv::ValidPtr<BridgeStatus> bridgeStatusIs(Kiv::Name name);
    Kiv::Ptr<BridgeStatus> newBridgeStatus(Kiv::Name name);
    Kiv::Ptr<BridgeStatus> bridgeStatusDel(Kiv::Name name);
    Kiv::Ptr<BridgeStatus> bridgeStatusDel(BridgeStatusMap::Iterator& it);
    void bridgeStatusDelAll();
    void bridgeStatusNotify(Kiv::Name key);
    // The collection itself, for walks: Iterator(&bridgeStatusMap()) may
    // delete as it goes, through bridgeStatusDel(it).
    BridgeStatusMap& bridgeStatusMap() noexcept { return bridgeStatus_; }
    BridgeStatusMap const& bridgeStatusMap() const noexcept { return bridgeStatus_; }

    Kiv::String8 attributeString(Kiv::AttributeId id) const override;

    NotifieeList const& notifiees() const noexcept { return notifiees_; }

private:
    auto bridgeStatusCollection();

    friend class EntityNotifieeConst<StandalonePciBridgeStatusDir>;
    friend class ModelEntity<StandalonePciBridgeStatusDir>;

    BridgeStatusMap bridgeStatus_;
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

// The attributes, one row each (model/AttributeTable.h).
struct StandalonePciBridgeStatusDir::Attr {
    using T = StandalonePciBridgeStatusDir;
    using N = NotifieeConst;
    static constexpr auto bridgeStatus =
        directoryChildren(0x102, "bridgeStatus", &T::bridgeStatus, &T::bridgeStatusIs, &N::onBridgeStatus);
    static constexpr auto table = std::tie(bridgeStatus);

    // The type's slots in the descriptor cache (types/DescriptorCache.h):
    // isNondestructing, then every row sent on its own, in table order.
    struct CacheSlots {
        using Slot = Kiv::KivAttr const*;
        Slot isNondestructing, bridgeStatus;
    };
};

}  // namespace Hardware::PcieSwitch
