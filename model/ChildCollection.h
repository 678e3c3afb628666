// Hardware::PcieSwitch::ChildCollection: the operations that every
// child-entity collection of the model shares, written once. An owner keeps
// the collection as a Kiv::HashMap<Child, Key, Child> member and binds it,
// with its notifiee list, the attribute's id and the keyed handler, for the
// length of one call:
//
//   auto StandalonePciBridgeStatusDir::bridgeStatusCollection() {
//       return ChildCollection(*this, bridgeStatus_, notifiees_, bridgeStatusId,
//                              [](NotifieeConst& r, Kiv::Name const& key) { r.onBridgeStatus(key); });
//   }
//   Kiv::ValidPtr<BridgeStatus> StandalonePciBridgeStatusDir::bridgeStatusIs(Kiv::Name name) {
//       return bridgeStatusCollection().instantiate(name, noConstructorParameters,
//                                                   [&] { return Kiv::newPtr<BridgeStatus>(name); });
//   }
//
//   <coll>Is        instantiate(key, existing, make): the child with the key,
//                   after existing(child) has checked it (and may refuse it,
//                   see refuseDifferentParameter); else a new one from make(),
//                   linked as add() does, then notify(key)
//   new<Coll>       add(make): make(), then the child's parentAttrIdIs(id),
//                   the ordered insertion, its parentIs(owner); no notification
//   <coll>Del(key)  del(key): unlinks, clears the parent, then notify(key),
//                   the child reachable as the LeavingChild meanwhile
//   <coll>Del(it)   del(it): the same for the iterator's child, notified with
//                   the child's key; the iterator still designates it, and
//                   advancing goes on with its successor; null and nothing
//                   notified when that child is no longer in the map
//   <coll>DelAll    delAll(): del(it) for every child, in the map's order
//   <coll>Notify    notify(key): the keyed handler on every reactor, through
//                   the one notification loop (model/EntityPattern.h)
//   (destructor)    delAll(), and once every child attribute is emptied,
//                   orphanAll() for what reactors added meanwhile
//
// So a reactor that hears a creation finds the child in the collection with
// its parent set, and one that hears a removal finds it gone and parentless.
// A child's key is what the map reads (Kiv::HashMapMember<Child>::key: its
// name, or its own hashMapKey()). Each operation hashes its key once; a
// lookup walks one bucket chain.
//
// The clash rule of a child with constructor parameters: existing(child)
// compares them with the request in constructor order and refuses the first
// that differs with refuseDifferentParameter, which raises
// Kiv::NameInUseException with the reinstantiation message before anything
// changes.
#pragma once

#include <typeinfo>
#include <type_traits>

#include "Kiv/AttributeId.h"
#include "Kiv/Entity.h"
#include "Kiv/HashMap.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"
#include "model/DeletingWalk.h"
#include "model/EntityPattern.h"
#include "model/LeavingChild.h"

namespace Hardware::PcieSwitch {

// instantiate's check for a child that takes no parameter besides its key.
inline constexpr auto noConstructorParameters = [](auto&) {};

template <class Child, class Key, class List, class Handler>
class ChildCollection {
public:
    using Map = Kiv::HashMap<Child, Key, Child>;
    using Iterator = typename Map::Iterator;
    using Reactor = typename List::Member;

    ChildCollection(Kiv::Entity& owner, Map& map, List& notifiees, Kiv::AttributeId id, Handler handler) noexcept
        : owner_(owner), map_(map), notifiees_(notifiees), id_(id), handler_(handler) {}

    template <class Existing, class Make>
    Kiv::ValidPtr<Child> instantiate(Key const& key, Existing const& existing, Make const& make) {
        unsigned rh = Map::keyHash(key);
        if (Child* found = map_.memberWithKey(key, rh)) {
            // Held: existing() may notify the child's reactors, which may
            // remove it from the collection.
            Kiv::Ptr<Child> child(found);
            existing(*child);
            return child;
        }
        // Held here: a reactor may delete the child during the notification.
        Kiv::Ptr<Child> child = link(make(), rh);
        notify(key);
        return child;
    }

    template <class Make>
    Kiv::Ptr<Child> add(Make const& make) {
        Kiv::Ptr<Child> child = make();
        return link(child, Map::keyHash(keyOf(*child)));
    }

    Kiv::Ptr<Child> del(Key const& key) {
        unsigned rh = Map::keyHash(key);
        Kiv::Ptr<Child> child = map_.memberWithKey(key, rh);
        if (!child) return nullptr;
        unlink(child, rh);
        notifyLeaving(notifiees_, owner_, id_, *child, [&] { notify(key); });
        return child;
    }

    Kiv::Ptr<Child> del(Iterator& it) {
        if (!it) return nullptr;
        Kiv::Ptr<Child> child = it.ptr();
        return remove(child) ? child : nullptr;
    }

    // A child that a reactor adds meanwhile goes too when it lies ahead of
    // the walk's position.
    void delAll() {
        deleteEach(map_, [&](Kiv::Ptr<Child> const& child) { remove(child); });
    }

    void notify(Key const& key) {
        notifyAll(notifiees_, id_, [&](Reactor& r) { handler_(r, key); });
    }

    // The owner's destructor, after all its delAll() and del() calls: a child
    // that a reactor added meanwhile (behind a walk, or to an attribute
    // already emptied) goes with the map, unnotified, and must not keep a
    // parent link to the dying owner.
    void orphanAll() {
        if (map_.count() == 0) return;  // the common case: no walk of an emptied map
        for (Iterator it(&map_); it; it.advance()) it->parentIs(nullptr);
    }

private:
    static decltype(auto) keyOf(Child const& child) { return Kiv::HashMapMember<Child>::key(child); }

    // Unlinks and notifies a child that its caller holds; false, and nothing
    // notified, for a child no longer in the map: a second del(it) on it, or
    // a reactor removed it first.
    bool remove(Kiv::Ptr<Child> const& child) {
        Key const key = keyOf(*child);
        if (!unlink(child, Map::keyHash(key))) return false;
        notifyLeaving(notifiees_, owner_, id_, *child, [&] { notify(key); });
        return true;
    }

    Kiv::Ptr<Child> link(Kiv::Ptr<Child> child, unsigned rh) {
        child->parentAttrIdIs(id_);
        map_.newMember(child, rh);
        child->parentIs(Kiv::Ptr<Kiv::Entity>(&owner_));
        return child;
    }

    bool unlink(Kiv::Ptr<Child> const& child, unsigned rh) {
        if (!map_.deleteMember(child, rh)) return false;
        child->parentIs(nullptr);
        return true;
    }

    Kiv::Entity& owner_;
    Map& map_;
    List& notifiees_;
    Kiv::AttributeId id_;
    Handler handler_;
};

// Raises Kiv::NameInUseException with the message
//   "Reinstantiating the entity with name " <the name's text> <parameterPiece>
//   <requested> " than the current value of " <current> " not allowed"
// where parameterPiece is the parameter's literal,
//   " where constructor parameter attribute _<param> has a different value of ".
[[noreturn]] void throwReinstantiation(Kiv::Name const& name, char const* parameterPiece,
                                       Kiv::String8 const& requested, Kiv::String8 const& current);

// The text of a constructor parameter in the reinstantiation message.
inline Kiv::String8 parameterText(unsigned char v) { return Kiv::valueToStrep(static_cast<unsigned long long>(v)); }
inline Kiv::String8 parameterText(unsigned int v) { return Kiv::valueToStrep(static_cast<unsigned long long>(v)); }
inline Kiv::String8 parameterText(bool v) { return Kiv::valueToStrep(v); }
// An entity reference: its raw pointer (null allowed) and the referenced class.
template <class T>
Kiv::String8 parameterText(Kiv::Ptr<T> const& p) {
    return Kiv::valueToStrepOfRawPtr(p.ptr(), typeid(T));
}
// Names, strings, and the neighbours' values through their own valueToStrep.
template <class V>
Kiv::String8 parameterText(V const& v) {
    using Kiv::valueToStrep;
    return valueToStrep(v);
}

// The clash rule's step for one parameter: refuses requested when it differs
// from the child's current value (with !=: names and strings by text, entity
// references by identity, two nulls equal).
template <class V>
void refuseDifferentParameter(Kiv::Entity const& child, char const* parameterPiece, V const& requested,
                              std::type_identity_t<V> const& current) {
    if (requested != current) [[unlikely]] {
        throwReinstantiation(child.name(), parameterPiece, parameterText(requested), parameterText(current));
    }
}

}  // namespace Hardware::PcieSwitch
