// Hardware::PcieSwitch::EntityNotifieeConst<T>: what every entity type's
// reactor interface T::NotifieeConst shares. T::NotifieeConst derives from it
// and adds its pending keys and counts and its handlers; T::Notifiee derives
// from T::NotifieeConst.
//
// The base carries the reactor's link in T's notifiee list and the
// registration trio, which keep that list in step with the reactor:
//
//   reactor in E's list  <=>  registered flag set and notifier E
//
//   isRegisteredNotifieeIs(r)  stores the flag; with a notifier, links or unlinks
//   notifierIs(n)              n as a T (an object of another class counts as
//                              null; the current notifier changes nothing); a
//                              registered reactor moves to n's list
//   name()                     the notifier's name, empty without one
//
// Linking puts a reactor whose kivReactor() is an attribute-log state machine
// (a Kiv::Entity::KivNboAttrLogSa) at the head, the latest first, and every
// other reactor at the tail, in the order they were linked. A weak reactor
// (isWeakReferenceIs(true)) holds its notifier uncounted.
//
//   class Watcher : public BridgeStatus::Notifiee {
//       void onLink() override { ... }
//   };
//   auto w = Kiv::newPtr<Watcher>();
//   w->isRegisteredNotifieeIs(true);   // no notifier yet: only the flag
//   w->notifierIs(status);             // linked at the tail of status's list
//
// Teardown, from either side:
//   - A reactor's destructor takes it out of its notifier's list whenever it
//     is there, also when it is marked for deletion (bit 31): a reactor left
//     in the list would leave a dangling pointer there.
//   - An entity's destructor empties its list without calling anyone
//     (unlinkAllFrom). Each reactor keeps its registered flag but forgets the
//     dying entity, so a weak reactor that outlives it never reaches it again.
//     The entity reaches only the reactors in its list: a weak reactor that
//     is not registered (notification switched off, say) must drop its
//     notifier (notifierIs(nullptr)) before the entity can go.
#pragma once

#include "Kiv/Entity.h"
#include "Kiv/ListRaw.h"
#include "Kiv/Notifiee.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"

namespace Hardware::PcieSwitch {

template <class T>
class EntityNotifieeConst : public Kiv::Entity::NotifieeConst {
public:
    using Reactor = typename T::NotifieeConst;
    using List = Kiv::ListRaw<Reactor>;

    void isRegisteredNotifieeIs(bool r) const override;
    Kiv::Name name() const override;
    void notifierIs(Kiv::Ptr<Kiv::PtrInterface const> const& n) override;

    // The first handler of every entity type (code 6).
    virtual void onIsNondestructing() {}

    Reactor* fwkNext() const noexcept { return next_; }
    void fwkNextIs(Reactor* r) noexcept { next_ = r; }

    // isRegisteredNotifieeIs(false) then notifierIs(nullptr), for a reactor
    // that its owner lets go of: the same flag, list and count, without the
    // hold and the checks of two calls.
    void leaveEntity() noexcept;

    // The entity's destructor: unlinks every reactor of entity's list,
    // calling none; each forgets its notifier and keeps its registered flag.
    static void unlinkAllFrom(T const& entity) noexcept;

protected:
    EntityNotifieeConst() noexcept = default;
    ~EntityNotifieeConst() override = default;

    // T::NotifieeConst's destructor calls this first, while the object is
    // still a T::NotifieeConst: the list it leaves holds T::NotifieeConst
    // pointers, which must not be walked through a half-destroyed one.
    void leaveNotifier() noexcept;

private:
    using Base = Kiv::Entity::NotifieeConst;

    T const* entity() const noexcept { return static_cast<T const*>(notifier().ptr()); }
    Reactor* self() const noexcept { return const_cast<Reactor*>(static_cast<Reactor const*>(this)); }
    void linkInto(T const& e) const;
    void forgetNotifier() noexcept;

    Reactor* next_ = nullptr;  // raw: the list holds no references
};

template <class T>
void EntityNotifieeConst<T>::isRegisteredNotifieeIs(bool r) const {
    if (r == isRegisteredNotifiee()) return;
    Base::isRegisteredNotifieeIs(r);
    T const* e = entity();
    if (!e) return;
    Kiv::Ptr<T const> hold(e);
    if (r) {
        linkInto(*e);
    } else {
        e->notifiees_.unlink(self());
    }
}

template <class T>
Kiv::Name EntityNotifieeConst<T>::name() const {
    T const* e = entity();
    return e ? e->name() : Kiv::Name();
}

template <class T>
void EntityNotifieeConst<T>::notifierIs(Kiv::Ptr<Kiv::PtrInterface const> const& n) {
    T const* next = Kiv::exactOrDynamicCast<T const>(n.ptr());
    T const* old = entity();
    if (next == old) return;
    Kiv::Ptr<T const> hold(old);
    if (static_cast<Kiv::PtrInterface const*>(next) == n.ptr()) {
        Base::notifierIs(n);
    } else {
        Base::notifierIs(Kiv::Ptr<Kiv::PtrInterface const>(next));
    }
    if (isWeakReference()) {
        // The base store counted; a weak reactor holds its notifier uncounted.
        if (old) old->referencesInc();
        if (next) next->referencesDec();
    }
    if (isRegisteredNotifiee()) {
        if (old) old->notifiees_.unlink(self());
        if (next) linkInto(*next);
    }
}

template <class T>
void EntityNotifieeConst<T>::leaveEntity() noexcept {
    T const* const e = entity();
    if (isRegisteredNotifiee()) {
        Base::isRegisteredNotifieeIs(false);
        if (e) e->notifiees_.unlink(self());
    }
    // The store's release may take a strong reactor's entity, touched no more.
    if (e) forgetNotifier();
}

template <class T>
void EntityNotifieeConst<T>::unlinkAllFrom(T const& entity) noexcept {
    List& list = entity.notifiees_;
    for (Reactor* r = list.head(); r;) {
        Reactor* next = r->fwkNext();
        EntityNotifieeConst* reactor = r;
        if (reactor->notifier().ptr() == &entity) reactor->forgetNotifier();
        if (next == r) break;  // as deleteAll: a link back to itself ends the walk
        r = next;
    }
    list.deleteAll();
}

template <class T>
void EntityNotifieeConst<T>::leaveNotifier() noexcept {
    T const* e = entity();
    if (!e) return;
    // The reactor base's destructor releases the notifier, weak or not.
    if (isWeakReference()) e->referencesInc();
    if (isRegisteredNotifiee()) {
        Kiv::Ptr<T const> hold(e);
        e->notifiees_.unlink(self());  // not there: nothing changes
    }
}

template <class T>
void EntityNotifieeConst<T>::linkInto(T const& e) const {
    bool stateMachine;
    {
        // Only the state machines' base answers isStreamAdapter.
        Kiv::Ptr<Kiv::PtrInterface::NotifieeConst> reactor = kivReactor();
        stateMachine = reactor && reactor->isStreamAdapter();
    }
    if (stateMachine) {
        e.notifiees_.linkAtHead(self());
    } else {
        e.notifiees_.linkAtTail(self());
    }
}

// The destructor's pair, made while the entity is still alive: a weak reactor
// gives back the reference that the base's store then releases, so the dying
// entity's count ends as it was.
template <class T>
void EntityNotifieeConst<T>::forgetNotifier() noexcept {
    if (isWeakReference()) notifier()->referencesInc();
    Base::notifierIs(nullptr);
}

}  // namespace Hardware::PcieSwitch
