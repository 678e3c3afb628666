// The pin collections of PcieSwitchStatus and PcieSwitchConfig, written once:
// Hardware::PcieSwitch::PinNode, the base of their map nodes
// PcieSwitchStatus::KivPin and PcieSwitchConfig::KivPin, and PinCollection,
// the seven collection operations over a map of such nodes.
//
// A pin collection holds GPIO pin entities (Hardware::Gpio::PinStatus or
// PinConfig) keyed by their identifier, not directly but through nodes: a
// node holds one pin, counted, and the map's chain link. The map reads a
// node's key from the pin it holds, every time, so a node stores no copy of
// it. A node without a pin (one emptied through its own pinDel) is never
// dereferenced: its key reads as 0 for the map's order, it is never equal
// to a key, and it is no bookmark (Kiv/HashMap.h, holdsHashMapKey).
//
// Each node type adds its own pinIs and newPin (which pin arguments decide
// whether the held pin stays); the rest is here. The owner binds the
// collection, with its notifiee list, the attribute's id and the keyed
// handler, for the length of one call:
//
//   auto PcieSwitchStatus::pinCollection() {
//       return PinCollection(*this, pin_, notifiees_, pinId,
//                            [](NotifieeConst& r, Hardware::Gpio::PinId id) { r.onPin(id); });
//   }
//
//   pin(id)        pinWithId(map, id): the pin of the node with the id, or null
//   pinIs(...)     instantiate(id, fill): a present pin as it is, its
//                  arguments not compared and nothing notified; else a new
//                  node as add() makes it, then notify(id)
//   newPin(...)    add(id, fill): a new node, fill(node, name) giving it its
//                  pin (name: the identifier's text), then the pin's
//                  parentAttrIdIs(id), the ordered insertion, its
//                  parentIs(owner); no notification
//   pinDel(id)     del(id): unlinks the node, clears the pin's parent, then
//                  notify(id), the pin reachable as the LeavingChild
//                  meanwhile; the removed pin, or null
//   pinDel(it)     del(it): the same for the iterator's node, which the
//                  iterator still designates; null and nothing notified when
//                  that node is no longer in the map
//   pinDelAll()    delAll(): del(it) for every node, in the map's order
//   pinNotify(id)  notify(id): the keyed handler on every reactor, through
//                  the one notification loop (model/EntityPattern.h)
//   (destructor)   delAll(), and once every child attribute is emptied,
//                  orphanAll() for what reactors added meanwhile
//
// So a reactor that hears a creation finds the pin in the collection with its
// parent set, and one that hears a removal finds it gone and parentless. A
// removed node keeps its pin until the node goes; its destructor clears the
// pin's parent once more. Nothing on that path allocates, reads a key or
// raises a null ValidPtr.
#pragma once

#include <utility>

#include "Kiv/AttributeId.h"
#include "Kiv/Entity.h"
#include "Kiv/HashMap.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"
#include "model/DeletingWalk.h"
#include "model/EntityPattern.h"
#include "model/LeavingChild.h"
#include "neighbours/Gpio.h"

namespace Hardware::PcieSwitch {

// Node is the derived node class, Pin the pin entity it holds.
template <class Node, class Pin>
class PinNode : public Kiv::PtrInterface {
public:
    using HeldPin = Pin;

    Kiv::Ptr<Pin> const& pin() const noexcept { return pin_; }
    Node* fwkHmNext() const noexcept { return fwkHmNext_.ptr(); }

    // Empties the node: the pin it held, now parentless, or null. Not for a
    // node that is still linked: the map would no longer find it.
    Kiv::Ptr<Pin> pinDel() {
        Kiv::Ptr<Pin> pin = std::move(pin_);
        if (pin) pin->parentIs(nullptr);
        return pin;
    }

    // The map's view of the node (Kiv/HashMap.h).
    Hardware::Gpio::PinId hashMapKey() const noexcept { return pin_ ? pin_->id() : Hardware::Gpio::PinId(); }
    bool holdsHashMapKey() const noexcept { return pin_.ptr() != nullptr; }

protected:
    PinNode() noexcept = default;
    // Then fwkHmNext, then the pin, are released.
    ~PinNode() override { pinDel(); }

    // The replacing step of a node's pinIs: make()'s pin is built first (if
    // that throws, the held pin keeps its parent and its place); then the
    // held pin, if any, loses its parent, and the node holds the new one
    // instead, and returns it.
    template <class Make>
    Kiv::ValidPtr<Pin> replacePin(Make const& make) {
        Kiv::Ptr<Pin> pin = make();
        if (pin_) pin_->parentIs(nullptr);
        pin_ = std::move(pin);
        return pin_;
    }

private:
    friend struct Kiv::HashMapMember<Node>;  // the map reaches the chain link

    Kiv::Ptr<Pin> pin_;
    Kiv::Ptr<Node> fwkHmNext_;
};

// pin(id): the pin of the node with the id, or null.
template <class Node, class Pin>
Kiv::Ptr<Pin> pinWithId(Kiv::HashMap<Node, Hardware::Gpio::PinId, Pin> const& map, Hardware::Gpio::PinId id) {
    Node* node = map[id];
    return node ? node->pin() : nullptr;
}

template <class Node, class List, class Handler>
class PinCollection {
public:
    using Pin = typename Node::HeldPin;
    using PinId = Hardware::Gpio::PinId;
    using Map = Kiv::HashMap<Node, PinId, Pin>;
    using Iterator = typename Map::Iterator;
    using Reactor = typename List::Member;

    PinCollection(Kiv::Entity& owner, Map& map, List& notifiees, Kiv::AttributeId id, Handler handler) noexcept
        : owner_(owner), map_(map), notifiees_(notifiees), id_(id), handler_(handler) {}

    // fill(node, name) calls the node's own pinIs with the pin's arguments.
    template <class Fill>
    Kiv::ValidPtr<Pin> instantiate(PinId id, Fill const& fill) {
        unsigned rh = Map::keyHash(id);
        if (Node* node = map_.memberWithKey(id, rh)) return node->pin();
        // Held here: a reactor may delete the pin during the notification.
        Kiv::Ptr<Node> node = link(id, rh, fill);
        notify(id);
        return node->pin();
    }

    template <class Fill>
    Kiv::Ptr<Node> add(PinId id, Fill const& fill) {
        return link(id, Map::keyHash(id), fill);
    }

    Kiv::Ptr<Pin> del(PinId id) {
        unsigned rh = Map::keyHash(id);
        Kiv::Ptr<Node> node = map_.memberWithKey(id, rh);
        if (!node) return nullptr;
        return unlink(node, id, rh);
    }

    // A node without a pin has no key to unlink it by or to notify: it is
    // left where it is, and the result is null.
    Kiv::Ptr<Pin> del(Iterator& it) {
        Kiv::Ptr<Node> node = it.ptr();
        return node ? remove(node) : nullptr;
    }

    // A pin that a reactor adds meanwhile goes too when it lies ahead of the
    // walk's position.
    void delAll() {
        deleteEach(map_, [&](Kiv::Ptr<Node> const& node) { remove(node); });
    }

    void notify(PinId key) {
        notifyAll(notifiees_, id_, [&](Reactor& r) { handler_(r, key); });
    }

    // The owner's destructor, after all its delAll() and del() calls: a pin
    // that a reactor added meanwhile goes with the map, unnotified, and must
    // not keep a parent link to the dying owner, even while someone else
    // still holds its node.
    void orphanAll() {
        if (map_.count() == 0) return;  // the common case: no walk of an emptied map
        for (Iterator it(&map_); it; it.advance()) {
            if (Pin* pin = it->pin().ptr()) pin->parentIs(nullptr);
        }
    }

private:
    Kiv::Ptr<Pin> remove(Kiv::Ptr<Node> const& node) {
        if (!node->holdsHashMapKey()) return nullptr;
        PinId const key = node->pin()->id();
        return unlink(node, key, Map::keyHash(key));
    }

    template <class Fill>
    Kiv::Ptr<Node> link(PinId id, unsigned rh, Fill const& fill) {
        Kiv::Name name(Hardware::Gpio::valueToStrep(id));
        Kiv::Ptr<Node> node = Kiv::newPtr<Node>();
        // The new node holds no pin, so its pinIs builds one from the arguments.
        Kiv::Ptr<Pin> pin = fill(*node, name);
        pin->parentAttrIdIs(id_);
        map_.newMember(node, rh);
        pin->parentIs(Kiv::Ptr<Kiv::Entity>(&owner_));
        return node;
    }

    // Null, and nothing notified, for a node no longer in the map: a second
    // del(it) on it, or a reactor removed it first.
    Kiv::Ptr<Pin> unlink(Kiv::Ptr<Node> const& node, PinId key, unsigned rh) {
        if (!map_.deleteMember(node, rh)) return nullptr;
        Kiv::Ptr<Pin> pin = node->pin();
        pin->parentIs(nullptr);
        notifyLeaving(notifiees_, owner_, id_, *pin, [&] { notify(key); });
        return pin;
    }

    Kiv::Entity& owner_;
    Map& map_;
    List& notifiees_;
    Kiv::AttributeId id_;
    Handler handler_;
};

}  // namespace Hardware::PcieSwitch
