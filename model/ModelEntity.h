// Hardware::PcieSwitch::ModelEntity<T>: what every entity type of the model
// does the same way, written once. T derives from ModelEntity<T> (which is a
// Kiv::Entity) and keeps its notifiee list `notifiees_` as its last member,
// with `friend class ModelEntity<T>;`.
//
//   - isNondestructingIs(v): a change of the framework's state, then every
//     reactor hears onIsNondestructing() (code 6);
//   - zeroReferencesIs(bool): every reactor hears onZeroReferences() (code 5);
//     the argument is not read;
//   - the six attribute-log hooks. Until the attribute log gives the type a
//     state machine of its own, the lookups find none and kivNboAttrLogSaIs
//     throws the range exception "null ValidPtr".
//
// A type's attributes, mutators, attributeString and teardown stay in its own
// unit.
#pragma once

#include "Kiv/Entity.h"
#include "Kiv/Exception.h"
#include "model/EntityPattern.h"

namespace Hardware::PcieSwitch {

template <class T>
class ModelEntity : public Kiv::Entity {
public:
    using KivNboAttrLogSa = Kiv::Entity::KivNboAttrLogSa;

    void isNondestructingIs(bool v) override { nondestructingIs(*this, self().notifiees_, v); }
    void zeroReferencesIs(bool) override { notifyZeroReferences(self().notifiees_); }

    Kiv::Ptr<KivNboAttrLogSa> kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const> const& out) const override {
        return const_cast<ModelEntity*>(this)->kivNboAttrLogSa(out);
    }
    bool kivHasAttrLogInterface() const override { return true; }
    Kiv::Ptr<KivNboAttrLogSa> kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const> const&) override { return nullptr; }
    Kiv::Ptr<KivNboAttrLogSa> kivNboAttrLogSaForMsgChannel(Kiv::Ptr<KivNboAttrLogSa> const&) const override {
        return nullptr;
    }
    Kiv::ValidPtr<KivNboAttrLogSa> kivNboAttrLogSaIs(Kiv::PtrInterface::NotifieeConst::Kiv_BitSet, unsigned,
                                                     Kiv::Ptr<Kiv::NboAttrLog::Out> const& out,
                                                     Kiv::PtrInterface*) override {
        if (!out) Kiv::throwRangeException("null ValidPtr");
        return Kiv::Ptr<KivNboAttrLogSa>();  // no state machine class yet to find or make one of
    }
    Kiv::Ptr<KivNboAttrLogSa> kivNboAttrLogSaDel(Kiv::Ptr<Kiv::NboAttrLog::Out const> const&) override {
        return nullptr;
    }

protected:
    explicit ModelEntity(Kiv::Name name) noexcept : Entity(std::move(name)) {}

private:
    T& self() noexcept { return static_cast<T&>(*this); }
};

}  // namespace Hardware::PcieSwitch
