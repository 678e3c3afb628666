// Entity base: Kiv::Entity and its reactor base Kiv::Entity::NotifieeConst.
// The base of the attribute-log state machines, Kiv::Entity::KivNboAttrLogSa,
// comes with this header from Kiv/StreamAdapter.h.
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
// 0 "fwkKey", 1 "name", 2 "parent", 6 "isNondestructing" and 154
// "kivHasAttrLogInterface", and with "attribute <id>" for any other:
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
//
// The framework's entity type, Entity::_fwkType() ("Kiv::Entity"), carries
// in its attribute queue the attributes every entity type inherits: "name"
// (1) and "parent" (2).
//
// Entity references in text: valueToStrepOfRawPtr writes an entity as its
// full name in the text form of strings ('config/sw1'), or null;
// sequenceToValueOfPtr reads that form back, finding the entity among those
// entered in EntityReferences:
//
//   Kiv::EntityReferences::entryIs(sw1);              // under "config/sw1"
//   Kiv::String8 text = Kiv::valueToStrepOfRawPtr(sw1.ptr(), typeid(*sw1));
//   Kiv::String8::IteratorConst it(text), end(text, text.length());
//   Kiv::Ptr<Kiv::PtrInterface> p = Kiv::sequenceToValueOfPtr(it, end, nullptr);   // sw1
#pragma once

#include <typeinfo>
#include <utility>

#include "Kiv/EntityId.h"
#include "Kiv/Notifiee.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"

namespace Kiv {

class KivAttr;
class KivType;

namespace NboAttrLog {
class Out;
}

class Entity : public PtrInterface {
public:
    class NotifieeConst;
    class KivNboAttrLogSa;

    ~Entity() override;

    // The framework's entity type, the base type of every entity type.
    static KivType* _fwkType();

    virtual Name name() const { return name_; }
    // The stored name, by reference and without a virtual call: the key that
    // the name-keyed collections read on every member they pass
    // (Kiv/HashMap.h), so a lookup copies no name. It equals name() because
    // the model's classes never override name().
    Name const& fwkName() const noexcept { return name_; }
    virtual Ptr<Entity> parent() const { return parent_; }
    virtual Ptr<Entity> parent() { return parent_; }
    // Stores the parent uncounted; handleParent hears a change.
    virtual void parentIs(Ptr<Entity> const& p);
    // The descriptor of the parent's attribute holding this entity: the
    // attribute of id parentAttrId() in the queue of the parent's type;
    // null without a parent, a parent type or such an attribute.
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

    // The entity's id on out's connection: its state machine's there, else
    // the one recorded for it as a referenced entity. Without either, assign
    // hands one out (Kiv/EntityIdScheme.h) and records it; otherwise
    // Kiv::EntityIdUnavailableException. The last two flags are the
    // framework's and change nothing here.
    EntityId entityId(Ptr<NboAttrLog::Out const> const& out, bool assign, bool, bool);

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

// The text of an entity reference: the entity's full name as valueToStrep
// writes a string ('config/sw1'), or the text null for a null pointer. The
// type is that of the reference, which the text does not show.
String8 valueToStrepOfRawPtr(Entity const* entity, std::type_info const& type);

// Reads one entity reference at it: null (no entity), or a quoted full name
// entered in EntityReferences. Leaves it after the reference. Text that is no
// reference, or names no entered entity, is refused with the range exception,
// it left at the reference's start. tag only selects the reader.
Ptr<PtrInterface> sequenceToValueOfPtr(String8::IteratorConst& it, String8::IteratorConst const& end, Entity* tag);

// The entities that text references can name, each held counted under the
// full name it had when entered, until it is removed.
class EntityReferences {
public:
    // Enters e in place of any entity entered under the same full name.
    static void entryIs(Ptr<Entity> const& e);
    static Ptr<Entity> entry(String8 const& fullName);
    // The removed entity, or null.
    static Ptr<Entity> entryDel(String8 const& fullName);
};

}  // namespace Kiv

// Every user of entities reaches their descriptors and the base of their
// attribute-log state machines (a reactor whose kivReactor() is one stands
// at the head of its entity's notifiee list) too.
#include "Kiv/KivType.h"
#include "Kiv/StreamAdapter.h"
