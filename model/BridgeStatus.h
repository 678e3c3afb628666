// Hardware::PcieSwitch::BridgeStatus: the observed status of one bridge of a
// switch, and its reactor interfaces BridgeStatus::NotifieeConst and
// BridgeStatus::Notifiee.
//
// Its attributes are the rows of BridgeStatus::Attr, at the end of this
// header: id, name, kind, default, accessor, mutator and handler of each.
//
// The reactors' handlers follow onIsNondestructing() (code 6, shared by every
// entity type). Each attribute has an accessor named after it and a mutator
// <attr>Is. A mutator that finds the value unchanged does nothing; otherwise
// it stores the value and notifies (model/EntityPattern.h says who hears it,
// in which order, and what a throwing handler gets). pciDevice is a counted
// reference to an entity the status does not own, compared by identity.
//
//   auto status = Kiv::newPtr<BridgeStatus>("br0");
//   status->linkIs(true);   // every registered reactor hears onLink()
//   status->linkIs(true);   // unchanged: nothing happens
//
// The entity's destructor calls none of its reactors: it unlinks them, and
// each forgets the entity (model/EntityNotifiee.h).
#pragma once

#include "Kiv/Entity.h"
#include "Kiv/HashMap.h"
#include "Kiv/ListRaw.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"
#include "model/AttributeTable.h"
#include "model/EntityNotifiee.h"
#include "model/ModelEntity.h"
#include "neighbours/PciDevice.h"

namespace Hardware::PcieSwitch {

class BridgeStatus : public ModelEntity<BridgeStatus> {
public:
    class NotifieeConst;
    class Notifiee;
    class KivNboAttrLogSa;  // the attribute-log state machine, attrlog/BridgeStatus.h
    struct Attr;  // the attribute table, below
    class _Type;  // the type descriptor, types/Descriptors.h
    class GenericIf_;  // the generic wrapper, genericif/BridgeStatus.h
    // The type's descriptor, made on first use (types/Startup.cpp).
    static Kiv::KivType* _fwkType();
    Kiv::KivType* fwkType() const override;
    using NotifieeList = Kiv::ListRaw<NotifieeConst>;

    explicit BridgeStatus(Kiv::Name name);
    ~BridgeStatus() override;

    unsigned char generation() const noexcept { return generation_; }
    bool link() const noexcept { return link_; }
    unsigned int resetBridge() const noexcept { return resetBridge_; }
    bool disabledAtInit() const noexcept { return disabledAtInit_; }
    Kiv::Ptr<Hardware::PciDeviceConfig> pciDevice() const noexcept { return pciDevice_; }

    void generationIs(unsigned char v);
    void linkIs(bool v);
    void resetBridgeIs(unsigned int v);
    void disabledAtInitIs(bool v);
    void pciDeviceIs(Kiv::Ptr<Hardware::PciDeviceConfig> const& p);

    Kiv::String8 attributeString(Kiv::AttributeId id) const override;

    // The chain link of the name-keyed collection that holds the status.
    BridgeStatus* fwkHmNext() const noexcept { return fwkHmNext_.ptr(); }

    NotifieeList const& notifiees() const noexcept { return notifiees_; }

private:
    friend class EntityNotifieeConst<BridgeStatus>;
    friend class ModelEntity<BridgeStatus>;
    friend struct Kiv::HashMapMember<BridgeStatus>;  // the collection reaches the chain link

    unsigned char generation_ = 0;
    bool link_ = false;
    unsigned int resetBridge_ = 0;
    bool disabledAtInit_ = false;
    Kiv::Ptr<Hardware::PciDeviceConfig> pciDevice_;
    Kiv::Ptr<BridgeStatus> fwkHmNext_;
    mutable NotifieeList notifiees_;  // last: emptied before the members go
};

class BridgeStatus::NotifieeConst : public EntityNotifieeConst<BridgeStatus> {
public:
    ~NotifieeConst() override;

    virtual void onGeneration() {}
    virtual void onLink() {}
    virtual void onResetBridge() {}
    virtual void onDisabledAtInit() {}
    virtual void onPciDevice() {}

protected:
    NotifieeConst() noexcept = default;
};

class BridgeStatus::Notifiee : public BridgeStatus::NotifieeConst {
public:
    ~Notifiee() override;

protected:
    Notifiee() noexcept = default;
};

// The attributes, one row each (model/AttributeTable.h).
struct BridgeStatus::Attr {
    using T = BridgeStatus;
    using N = NotifieeConst;
    static constexpr auto generation =
        value(0x102, "generation", &T::generation, &T::generationIs, &N::onGeneration, "0");
    static constexpr auto link = value(0x103, "link", &T::link, &T::linkIs, &N::onLink, "false");
    static constexpr auto resetBridge =
        value(0x104, "resetBridge", &T::resetBridge, &T::resetBridgeIs, &N::onResetBridge, "0");
    static constexpr auto disabledAtInit =
        value(0x105, "disabledAtInit", &T::disabledAtInit, &T::disabledAtInitIs, &N::onDisabledAtInit, "false");
    static constexpr auto pciDevice = reference(0x106, "pciDevice", &T::pciDevice, &T::pciDeviceIs, &N::onPciDevice);
    static constexpr auto table = std::tie(generation, link, resetBridge, disabledAtInit, pciDevice);

    // The type's slots in the descriptor cache (types/DescriptorCache.h):
    // isNondestructing, then every row sent on its own, in table order.
    struct CacheSlots {
        using Slot = Kiv::KivAttr const*;
        Slot isNondestructing, generation, link, resetBridge, disabledAtInit, pciDevice;
    };
};

}  // namespace Hardware::PcieSwitch
