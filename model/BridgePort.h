// Hardware::PcieSwitch::BridgePort: one port in the upstreamPort collection of
// a BridgeConfig, and its reactor interfaces BridgePort::NotifieeConst and
// BridgePort::Notifiee.
//
// Its attributes are the rows of BridgePort::Attr, at the end of this header:
// id, name, kind, default, accessor, mutator and handler of each.
//
// The reactors' handlers follow onIsNondestructing() (code 6, shared by every
// entity type). Every attribute has an accessor named after it; the mutable
// ones have a mutator <attr>Is that does nothing when the value is unchanged
// (upstreamBridge compares by text) and otherwise stores and notifies
// (model/EntityPattern.h). The constant three never change: a port with other
// values of them is another entity, and the owner refuses one
// (BridgeConfig::upstreamPortIs). No value is checked.
//
// The owner keys the port by its id and names it with the id's decimal text:
//
//   auto port = config->upstreamPortIs(7, 3, 4, 10, 2, 5);   // named "7"
//   port->serDesDriveLevelIs(11);                            // onSerDesDriveLevel()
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

namespace Hardware::PcieSwitch {

class BridgePort : public ModelEntity<BridgePort> {
public:
    class NotifieeConst;
    class Notifiee;
    class KivNboAttrLogSa;  // the attribute-log state machine, attrlog/BridgePort.h
    struct Attr;  // the attribute table, below
    class _Type;  // the type descriptor, types/Descriptors.h
    class GenericIf_;  // the generic wrapper, genericif/BridgePort.h
    // The type's descriptor, made on first use (types/Startup.cpp).
    static Kiv::KivType* _fwkType();
    Kiv::KivType* fwkType() const override;
    using NotifieeList = Kiv::ListRaw<NotifieeConst>;

    BridgePort(Kiv::Name name, unsigned char id, unsigned char generation, unsigned char numLanes,
               unsigned char serDesDriveLevel, unsigned char txDeEmphasis, unsigned char rxEqualization);
    ~BridgePort() override;

    unsigned char id() const noexcept { return id_; }
    unsigned char generation() const noexcept { return generation_; }
    unsigned char numLanes() const noexcept { return numLanes_; }
    unsigned char serDesDriveLevel() const noexcept { return serDesDriveLevel_; }
    unsigned char txDeEmphasis() const noexcept { return txDeEmphasis_; }
    unsigned char rxEqualization() const noexcept { return rxEqualization_; }
    Kiv::Name upstreamBridge() const noexcept { return upstreamBridge_; }

    void serDesDriveLevelIs(unsigned char v);
    void txDeEmphasisIs(unsigned char v);
    void rxEqualizationIs(unsigned char v);
    void upstreamBridgeIs(Kiv::Name n);

    Kiv::String8 attributeString(Kiv::AttributeId id) const override;

    // The chain link of the owner's collection, which keys the port by its id.
    BridgePort* fwkHmNext() const noexcept { return fwkHmNext_.ptr(); }

    NotifieeList const& notifiees() const noexcept { return notifiees_; }

private:
    friend class EntityNotifieeConst<BridgePort>;
    friend class ModelEntity<BridgePort>;
    friend struct Kiv::HashMapMember<BridgePort>;  // the collection reaches the link and the key

    unsigned char hashMapKey() const noexcept { return id_; }

    unsigned char const id_;
    unsigned char const generation_;
    unsigned char const numLanes_;
    unsigned char serDesDriveLevel_;
    unsigned char txDeEmphasis_;
    unsigned char rxEqualization_;
    Kiv::Name upstreamBridge_;
    Kiv::Ptr<BridgePort> fwkHmNext_;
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

// The attributes, one row each (model/AttributeTable.h).
struct BridgePort::Attr {
    using T = BridgePort;
    using N = NotifieeConst;
    static constexpr auto id = constant(0x102, "id", &T::id);
    static constexpr auto generation = constant(0x103, "generation", &T::generation);
    static constexpr auto numLanes = constant(0x104, "numLanes", &T::numLanes);
    static constexpr auto serDesDriveLevel =
        parameter(0x105, "serDesDriveLevel", &T::serDesDriveLevel, &T::serDesDriveLevelIs, &N::onSerDesDriveLevel);
    static constexpr auto txDeEmphasis =
        parameter(0x106, "txDeEmphasis", &T::txDeEmphasis, &T::txDeEmphasisIs, &N::onTxDeEmphasis);
    static constexpr auto rxEqualization =
        parameter(0x107, "rxEqualization", &T::rxEqualization, &T::rxEqualizationIs, &N::onRxEqualization);
    static constexpr auto upstreamBridge =
        value(0x108, "upstreamBridge", &T::upstreamBridge, &T::upstreamBridgeIs, &N::onUpstreamBridge, "empty");
    static constexpr auto table =
        std::tie(id, generation, numLanes, serDesDriveLevel, txDeEmphasis, rxEqualization, upstreamBridge);

    // The type's slots in the descriptor cache (types/DescriptorCache.h):
    // isNondestructing, then every row sent on its own, in table order.
    struct CacheSlots {
        using Slot = Kiv::KivAttr const*;
        Slot isNondestructing, serDesDriveLevel, txDeEmphasis, rxEqualization, upstreamBridge;
    };
};

}  // namespace Hardware::PcieSwitch
