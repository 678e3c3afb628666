// Entity base: Kiv::Entity, its reactor base Kiv::Entity::NotifieeConst and
// the base of the attribute-log state machines, Kiv::Entity::KivNboAttrLogSa.
//
// An entity is a counted object (a new one starts at word 1) with a name, a
// parent and the id of the parent's attribute that holds it. The parent link
// is raw: a parent holds counted references to its children and clears a
// child's parent (parentIs(nullptr)) whenever it lets the child go, so the
// link cannot outlive the parent and no counted cycle forms.
//
// Entity types derive from Kiv::Entity, override isNondestructingIs,
// zeroReferencesIs, fwkType, the destructors, attributeString and the six
// attribute-log hooks, and keep their notifiee list (Kiv/ListRaw.h) as their
// last member. The base answers attributeString for the framework's own ids,
// 0 "fwkKey", 6 "isNondestructing" and 154 "kivHasAttrLogInterface", and
// with "attribute <id>" for any other:
//
//   class Port : public Kiv::Entity {
//   public:
//       explicit Port(Kiv::Name n) : Entity(std::move(n)) {}
//       Kiv::String8 attributeString(Kiv::AttributeId id) const override {
//           return id == 0x102 ? Kiv::String8("speed") : Entity::attributeString(id);
//       }
//   };
//
// Without a state machine class of its own, the base's hooks find no state
// machine, and kivNboAttrLogSaIs throws the range exception "null ValidPtr".
#pragma once

#include <typeinfo>
#include <utility>

#include "Kiv/KivType.h"
#include "Kiv/Notifiee.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"

namespace Kiv {

namespace NboAttrLog {
class Out;
}

class Entity : public PtrInterface {
public:
    class NotifieeConst;
    class KivNboAttrLogSa;

    ~Entity() override;

    virtual Name name() const { return name_; }
    virtual Ptr<Entity> parent() const { return parent_; }
    virtual Ptr<Entity> parent() { return parent_; }
    // Stores the parent uncounted; handleParent hears a change.
    virtual void parentIs(Ptr<Entity> const& p);
    // The descriptor of the parent's attribute holding this entity; null
    // while types carry no attribute scopes.
    virtual Ptr<KivAttr const> parentAttr() const;
    virtual AttributeId parentAttrId() const { return parentAttrId_; }
    virtual void parentAttrIdIs(AttributeId id) { parentAttrId_ = id; }
    // "/root/child/grandchild": the names from the root, each after a '/'.
    virtual String8 uriPath() const;
    // "root/child/grandchild": the same names joined by '/'.
    virtual String8 fullName() const;
    virtual String8 attributeString(AttributeId id) const;
    virtual void kivNotifieeAdapterIs(Ptr<Entity const> const&);
    virtual void handleParent(Ptr<Entity> const&) {}

    // Attribute-log hooks.
    virtual Ptr<KivNboAttrLogSa> kivNboAttrLogSa(Ptr<NboAttrLog::Out const> const& out) const;
    virtual bool kivHasAttrLogInterface() const;
    virtual Ptr<KivNboAttrLogSa> kivNboAttrLogSa(Ptr<NboAttrLog::Out const> const& out);
    virtual Ptr<KivNboAttrLogSa> kivNboAttrLogSaForMsgChannel(Ptr<KivNboAttrLogSa> const& sa) const;
    virtual ValidPtr<KivNboAttrLogSa> kivNboAttrLogSaIs(PtrInterface::NotifieeConst::Kiv_BitSet bits, unsigned u,
                                                        Ptr<NboAttrLog::Out> const& out, PtrInterface* entry);
    virtual Ptr<KivNboAttrLogSa> kivNboAttrLogSaDel(Ptr<NboAttrLog::Out const> const& out);

protected:
    explicit Entity(Name name) noexcept : name_(std::move(name)) {}

private:
    Name name_;
    Entity* parent_ = nullptr;
    AttributeId parentAttrId_ = 0;
};

// Reactor base of every entity type's T::NotifieeConst.
class Entity::NotifieeConst : public PtrInterface::NotifieeConst {
public:
    ~NotifieeConst() override;

    virtual void onParent() {}
    virtual void onVersion() {}

protected:
    NotifieeConst() noexcept = default;
};

// Base of the attribute-log state machines. A reactor whose kivReactor() is
// one stands at the head of its entity's notifiee list. The stream-adapter
// part between it and the reactor base comes with the attribute log.
class Entity::KivNboAttrLogSa : public PtrInterface::NotifieeConst {
protected:
    KivNboAttrLogSa() noexcept = default;
    ~KivNboAttrLogSa() override = default;
};

// The text of an entity reference in messages: the entity's name as
// valueToStrep writes a name ('name'), or the text null for a null pointer.
// The type is that of the reference, which the text does not show.
String8 valueToStrepOfRawPtr(Entity const* entity, std::type_info const& type);

}  // namespace Kiv
