// The attribute-log state machines of the neighbour entities, which keep no
// notifiee list: each entity keeps the list of its state machines itself
// (Neighbours::StateMachines, newest first, not counted), and its hooks
// kivNboAttrLogSa(out) and kivNboAttrLogSaIs go through it.
//
// A state machine class is EntityStateMachine<E> for its entity class E:
//
//   class PinStatus::KivNboAttrLogSa : public Neighbours::EntityStateMachine<PinStatus> {
//       using EntityStateMachine::EntityStateMachine;
//   };
//
// It takes the five constructor arguments of every state machine (flag
// word, entity, the framework's unsigned, output, message-channel entry),
// serves its entity on its output, and relies on the framework bases for
// activation, kivOnInit, doRemountSelf and doEntityIdIs. Its entity's
// changes are not logged: the neighbours' values travel in their creation
// records. With weakReactor in its flags it holds its entity uncounted; an
// entity that goes first leaves it serving none.
#pragma once

#include <cstddef>

#include "Kiv/Entity.h"
#include "Kiv/NboAttrLogOut.h"
#include "Kiv/StreamAdapter.h"

namespace Neighbours {

class StateMachineBase;

class StateMachines {
public:
    StateMachines() noexcept = default;
    ~StateMachines();
    StateMachines(StateMachines const&) = delete;
    StateMachines& operator=(StateMachines const&) = delete;

    // The newest state machine serving out, or null (null out: one without an output).
    Kiv::Entity::KivNboAttrLogSa* on(Kiv::NboAttrLog::Out const* out) const noexcept;
    void add(StateMachineBase* sa) noexcept;
    void remove(StateMachineBase* sa) noexcept;
    std::size_t count() const noexcept { return count_; }

private:
    // Linked through the state machines themselves: a tree of many
    // neighbour entities allocates nothing for them.
    StateMachineBase* oldest_ = nullptr;
    StateMachineBase* newest_ = nullptr;
    std::size_t count_ = 0;
};

class StateMachineBase : public Kiv::Entity::KivNboAttrLogSa {
public:
    // The entity it serves; null once the entity has gone.
    Kiv::Entity* entity() const noexcept { return entity_; }

protected:
    StateMachineBase(Kiv_BitSet bits, Kiv::Entity* entity, StateMachines* list, unsigned u,
                     Kiv::Ptr<Kiv::NboAttrLog::Out> const& out, Kiv::PtrInterface* entry);
    ~StateMachineBase() override;

private:
    friend class StateMachines;
    Kiv::Entity* entity_;
    StateMachines* list_;
    StateMachineBase* older_ = nullptr;
    StateMachineBase* newer_ = nullptr;
};

template <class E>
class EntityStateMachine : public StateMachineBase {
public:
    EntityStateMachine(Kiv_BitSet bits, Kiv::Ptr<E> const& entity, unsigned u,
                       Kiv::Ptr<Kiv::NboAttrLog::Out> const& out, Kiv::PtrInterface* entry)
        : StateMachineBase(bits, entity.ptr(), entity ? &entity->stateMachines() : nullptr, u, out, entry) {}

    Kiv::Ptr<E> notifier() const { return static_cast<E*>(entity()); }
};

// The entity hooks, for an entity class E with stateMachines() and a state
// machine class E::KivNboAttrLogSa.
template <class E>
Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> stateMachineOn(E const& e, Kiv::Ptr<Kiv::NboAttrLog::Out const> const& out) {
    return e.stateMachines().on(out.ptr());
}

template <class E>
Kiv::ValidPtr<Kiv::Entity::KivNboAttrLogSa> stateMachineIs(E& e, Kiv::PtrInterface::NotifieeConst::Kiv_BitSet bits,
                                                            unsigned u, Kiv::Ptr<Kiv::NboAttrLog::Out> const& out,
                                                            Kiv::PtrInterface* entry) {
    if (!out) Kiv::throwRangeException("null ValidPtr");
    Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> held = e.stateMachines().on(out.ptr());
    if (auto* sa = dynamic_cast<typename E::KivNboAttrLogSa*>(held.ptr())) {
        Kiv::PtrInterface::NotifieeConst::Kiv_BitSet word = sa->kiv_bitSet();
        word.notificationFlagsIs(bits);
        if (!(word == sa->kiv_bitSet())) sa->kiv_bitSetIs(word);
        return held;
    }
    auto made = Kiv::newPtr<typename E::KivNboAttrLogSa>(bits, Kiv::Ptr<E>(&e), u, out, entry);
    made->hasNotificationActiveIs(true);
    return Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa>(made);
}

}  // namespace Neighbours

namespace Neighbours {

// Base of a neighbour entity class E: its list of state machines and the
// attribute-log hooks that go through it. E::KivNboAttrLogSa is its state
// machine class (an EntityStateMachine<E>).
template <class E>
class AttrLogEntity : public Kiv::Entity {
public:
    StateMachines& stateMachines() noexcept { return stateMachines_; }
    StateMachines const& stateMachines() const noexcept { return stateMachines_; }

    Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> kivNboAttrLogSa(
        Kiv::Ptr<Kiv::NboAttrLog::Out const> const& out) const override {
        return stateMachineOn(*this, out);
    }
    Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const> const& out) override {
        return stateMachineOn(*this, out);
    }
    Kiv::ValidPtr<Kiv::Entity::KivNboAttrLogSa> kivNboAttrLogSaIs(Kiv::PtrInterface::NotifieeConst::Kiv_BitSet bits,
                                                                  unsigned u,
                                                                  Kiv::Ptr<Kiv::NboAttrLog::Out> const& out,
                                                                  Kiv::PtrInterface* entry) override {
        return stateMachineIs(static_cast<E&>(*this), bits, u, out, entry);
    }

protected:
    explicit AttrLogEntity(Kiv::Name name) noexcept : Entity(std::move(name)) {}

private:
    StateMachines stateMachines_;
};

}  // namespace Neighbours
