// Hardware::PcieSwitch::ModelEntity<T>: what every entity type of the model
// does the same way, written once. T derives from ModelEntity<T> (which is a
// Kiv::Entity) and keeps its notifiee list `notifiees_` as its last member,
// with `friend class ModelEntity<T>;`.
//
//   - isNondestructingIs(v): a change of the framework's state, then every
//     reactor hears onIsNondestructing() (code 6);
//   - zeroReferencesIs(bool): every reactor hears onZeroReferences() (code 5);
//     the argument is not read;
//   - the six attribute-log hooks, through the seam to the type's state
//     machine T::KivNboAttrLogSa (model/Seams.h, attrlog/StateMachine.h):
//     kivHasAttrLogInterface() is true; kivNboAttrLogSa(out) finds the state
//     machine on out, kivNboAttrLogSaIs makes or re-flags it (a null out
//     throws the range exception "null ValidPtr"), kivNboAttrLogSaDel
//     unfiles it from its demultiplexer.
//
// The compiler holds T to keeping notifiees_ last: the list is emptied
// before the other members go, and a member after it would be destroyed
// first, with reactors still registered.
//
// A type's attributes, mutators, attributeString and teardown stay in its own
// unit.
#pragma once

#include <cstddef>

#include "Kiv/Entity.h"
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
    // Through the seam, in the library only (model/ModelEntity.cpp).
    Kiv::Ptr<KivNboAttrLogSa> kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const> const& out) override;
    Kiv::Ptr<KivNboAttrLogSa> kivNboAttrLogSaForMsgChannel(Kiv::Ptr<KivNboAttrLogSa> const& sa) const override;
    Kiv::ValidPtr<KivNboAttrLogSa> kivNboAttrLogSaIs(Kiv::PtrInterface::NotifieeConst::Kiv_BitSet bits, unsigned n,
                                                     Kiv::Ptr<Kiv::NboAttrLog::Out> const& out,
                                                     Kiv::PtrInterface* context) override;
    Kiv::Ptr<KivNboAttrLogSa> kivNboAttrLogSaDel(Kiv::Ptr<Kiv::NboAttrLog::Out const> const& out) override;

protected:
    explicit ModelEntity(Kiv::Name name) noexcept : Entity(std::move(name)) {
        // T is complete where its constructor is defined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
        static_assert(offsetof(T, notifiees_) + sizeof(typename T::NotifieeList) == sizeof(T),
                      "notifiees_ is the entity's last member");
#pragma GCC diagnostic pop
    }

private:
    T& self() noexcept { return static_cast<T&>(*this); }
};

}  // namespace Hardware::PcieSwitch
