// The generic wrapper of an entity type T, T::GenericIf_, and its reactor
// adapter, T::GenericIf_::GenericIf_Adapter_: the one mechanism of all ten,
// as the templates EntityWrapper<T> and EntityWrapperAdapter<T>. Each type's
// unit (genericif/<T>.h) only lists the attributes its reactors hear, and
// KORRIN_GENERIC_WRAPPER makes the two classes from that list:
//
//   #define KORRIN_BRIDGE_STATUS_CHANGES(singular, collection)
//       singular(Generation) ... collection(Bridge, bridge) ...
//   KORRIN_GENERIC_WRAPPER(BridgeStatus, KORRIN_BRIDGE_STATUS_CHANGES)
//
// The list names, in id order, every attribute of T's table
// (model/AttributeTable.h) that has a handler: a singular one by its handler's
// name (onGeneration), a collection by its handler's name and by its table
// name, which also names its pending fields in T::NotifieeConst
// (bridgePendingKey, bridgePendingCount). Ids come from the table.
// isNondestructing (6) belongs to every type; ids in no list (the
// constructor-only ones) go to the framework. The list must name the
// handlers because the adapter overrides them by name; the compiler checks
// each name, its key type, its shape, the order and that none is missing.
//
// Ownership. The wrapper holds the entity counted, as its notifier, and its
// adapter counted; it is on no notifiee list. The adapter is registered on the
// entity (at the tail of its list), weak, and points back to the wrapper
// raw. So the wrapper's clients alone decide its lifetime; its destructor
// takes the adapter off the entity before the entity's reference goes.
//
// A wrapper made weak (isWeakReferenceIs(true)) holds its entity uncounted.
// Only a reactor on the entity's list hears the entity's end, so that holds
// only while the adapter is there: then, when the entity is disposed of, the
// adapter and the wrapper both let go of it (obj() is null from then on).
// While the adapter is off the list (notification off, a zombie, a notifier
// of another type), the wrapper holds its notifier counted, weak or not, and
// the entity waits for the pair to be back on its list or released.
//
//   Kiv::Ptr<Kiv::GenericIf> w = BridgeStatus::_fwkType()->genericIf_(status.ptr(), false);
//   w->clientIs(client);          // hears status's changes
//   w = nullptr;                  // adapter unlinked, then the entity released
//
// Changes. The adapter forwards every typed handler to the wrapper (nothing
// once the wrapper has let it go). The wrapper asks the framework whether to
// defer (kivOnAttribute); if not, it reports at once: onAttribute(id), or
// onAttribute(id, key) with the key as a generic value that is const exactly
// when the wrapper is. A member change stores its key in the adapter's
// pending key first, unless a deferred change already waits there, and a
// deferred one is counted in its pending count. The
// deferred delivery, handleNotification, reports per collection by count:
// one pending change with its key, two or more as the whole collection, none
// as nothing. A collection's keyless handler reports the whole collection at
// once, and isNondestructing never reaches the client.
#pragma once

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "Kiv/Entity.h"
#include "Kiv/GenericIf.h"
#include "Kiv/KivType.h"
#include "Kiv/Notifiee.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"
#include "genericif/AttributeOperations.h"
#include "genericif/EntityWrapperOperations.h"
#include "model/AttributeTable.h"
#include "model/EntityPattern.h"
#include "neighbours/Gpio.h"

namespace Hardware::PcieSwitch {

// The descriptor that makes the generic value of a collection key.
template <class Key>
Kiv::KivType* keyDescriptor() {
    if constexpr (std::is_same_v<Key, Kiv::Name>) {
        return Kiv::Name::_fwkType();
    } else if constexpr (std::is_same_v<Key, Hardware::Gpio::PinId>) {
        return Hardware::Gpio::PinId::_fwkType();
    } else {
        return Kiv::Builtin<Key>::_fwkType();
    }
}

// One attribute whose change the wrapper reports as a whole.
struct SingularChange {
    Kiv::AttributeId id;
};

// One collection: its id and its pending fields in the reactor interface N.
template <class N, class Key>
struct CollectionChange {
    Kiv::AttributeId id;
    Key N::*pendingKey;
    unsigned char N::*pendingCount;
};

template <class N, class Key>
constexpr CollectionChange<N, Key> collectionChange(Kiv::AttributeId id, Key N::*pendingKey,
                                                    unsigned char N::*pendingCount) {
    return {id, pendingKey, pendingCount};
}

// The id of T's attribute that the list names Attr (its table name with a
// capital initial, as in its handler's name); -1 when the table has none, or
// one without a handler, or of the other shape (keyed or not).
template <class T>
constexpr Kiv::AttributeId changeId(std::string_view attr, bool keyed) {
    Kiv::AttributeId id = -1;
    forEachAttribute<T>([&](auto const& row) {
        using Row = std::remove_cvref_t<decltype(row)>;
        std::string_view const name(row.name);
        bool const sameName = !name.empty() && name.size() == attr.size() && name.substr(1) == attr.substr(1) &&
                              (name[0] == attr[0] || name[0] - 'a' + 'A' == attr[0]);
        if (!sameName) return;
        if (!std::is_null_pointer_v<decltype(row.handler)> && isKeyed(Row::kind) == keyed) id = row.id;
    });
    return id;
}

// How many of T's attributes have a handler: each must be in T's list.
template <class T>
constexpr std::size_t changeCount() {
    std::size_t n = 0;
    forEachAttribute<T>([&](auto const& row) { n += !std::is_null_pointer_v<decltype(row.handler)>; });
    return n;
}

// The changes of a list are in ascending id order, above isNondestructing.
template <class Changes>
constexpr bool changesAreInIdOrder(Changes const& changes) {
    Kiv::AttributeId last = isNondestructingId;
    bool ordered = true;
    std::apply([&](auto const&... c) { ((ordered = ordered && c.id > last, last = c.id), ...); }, changes);
    return ordered;
}

template <class T>
class EntityWrapperAdapter;

template <class T>
class EntityWrapper : public Kiv::GenericIfEntity {
public:
    using Wrapper = typename T::GenericIf_;
    using NotifieeConst = typename T::NotifieeConst;

    // Off: the adapter leaves the entity's list (remembering it was there);
    // on: it goes back. The partner hears the new state once.
    void hasNotificationActiveIs(bool active) override {
        if (active == hasNotificationActive()) return;
        Kiv::GenericIfEntity::hasNotificationActiveIs(active);
        if (adapter_) adapter_->hasNotificationActiveIs(active);
    }

    ~EntityWrapper() override {
        isWeakReferenceIs(false);
        if (!adapter_) return;
        adapter_->NotifieeConst::notifierIs(nullptr);
        adapter_->kivReactorAdapterIs(nullptr);
        adapter_ = nullptr;
    }

    // Re-points the pair: the adapter takes n when it is a T (null
    // otherwise) and moves to its list; the wrapper keeps n, counted unless
    // weak, and stays unregistered. obj() is n when n is a T, else null.
    void notifierIs(Kiv::Ptr<Kiv::PtrInterface const> const& n) override {
        if (adapter_) adapter_->notifierIs(n);
        Kiv::Ptr<Kiv::PtrInterface const> const old = notifier();
        Kiv::GenericIfEntity::notifierIs(n);
        if (isWeakReference()) {
            // The base store counted; a weak reactor holds its notifier uncounted.
            if (old) old->referencesInc();
            if (n) n->referencesDec();
        }
        isRegisteredNotifieeIs(false);
        entity_ = const_cast<T*>(dynamic_cast<T const*>(n.ptr()));
        notifierHoldUpdate();
    }

    // The adapter's calls: its place on the notifier's list changed, or the
    // notifier n is being disposed of.
    void notifierHoldUpdate() {
        bool const heard = adapter_ && adapter_->isOnListOf(notifier().ptr());
        if (heard) {
            unheardNotifier_ = nullptr;
        } else {
            unheardNotifier_ = notifier();
        }
    }
    void notifierGone(Kiv::PtrInterface const* n) {
        if (notifier().ptr() != n) return;
        // The base store releases a reference that a weak wrapper never took.
        if (isWeakReference()) n->referencesInc();
        Kiv::GenericIfEntity::notifierIs(nullptr);
        entity_ = nullptr;
    }

    // The deferred delivery. The wrapper holds itself counted for the run: a
    // client that drops its last reference in a callback must not free the
    // wrapper under the rest of the walk.
    void handleNotification(Kiv::ActivityConfig* cfg) override {
        Kiv::Ptr<Wrapper> const hold(self());
        Kiv::AttributeId const pending = kivPendingAttributeId();
        kivPendingAttributeIdIs(0);
        Kiv::ActivitySm* const sm = actsm();
        if (pending == isNondestructingId) {
            onIsNondestructing();
            return;
        }
        if (pending == allAttributesPerCount || pending == allAttributesWhole) {
            walk(pending, cfg, sm);
            return;
        }
        bool delivered = false;
        std::apply([&](auto const&... c) { ((delivered = delivered || deliverIf(c, pending)), ...); }, Wrapper::changes);
        if (delivered) return;
        kivPendingAttributeIdIs(pending);
        Kiv::GenericIf::handleNotification(cfg);
    }

    Kiv::KivType* type() const override { return T::_fwkType(); }

    // The entity's address for T's descriptor, Kiv::Entity's or
    // Kiv::PtrInterface's; the type exception with T's short name otherwise.
    void const* voidPtrIs(Kiv::Ptr<Kiv::KivType const> const& t) const override {
        Kiv::KivType const* const type = t.ptr();
        if (type == T::_fwkType() || type == Kiv::Entity::_fwkType() || type == Kiv::PtrInterface::_fwkType()) {
            return obj();
        }
        throwTypeException(Wrapper::shortName);
    }

    // The id registered under name in T's descriptor, else the framework's answer.
    Kiv::AttributeId attributeId(Kiv::String8 name) const override {
        Kiv::Name const n(name);
        if (Kiv::Ptr<Kiv::KivAttr const> const attr = type()->typeAttr()->attr(n)) return attr->id();
        return Kiv::GenericIfEntity::attributeId(name);
    }

    // Marks the pair a zombie (or back): the adapter first, which switches
    // its notification off (or on) before its mark.
    void kivDoZombieReactors(bool zombie) override {
        if (zombie == kivMarkedForDeletion()) return;
        if (adapter_) adapter_->kivDoZombieReactors(zombie);
        kivMarkedForDeletionIs(zombie);
    }

    // A new wrapper of the same entity with the same const flag, and its
    // own adapter.
    Kiv::Ptr<Kiv::GenericIf> clone() override { return newWrapper(Kiv::Ptr<T>(obj()), isConst()); }
    Kiv::Ptr<Kiv::GenericIf> clone() const { return const_cast<EntityWrapper*>(this)->clone(); }

    T const* obj() const override { return entity_; }
    T* obj() override { return entity_; }

    EntityWrapperAdapter<T>* adapter() const noexcept { return adapter_.ptr(); }

    // A new wrapper with notification on, holding its only reference.
    static Kiv::Ptr<Kiv::GenericIf> newWrapper(Kiv::Ptr<T> const& entity, bool isConst) {
        Kiv::Ptr<Wrapper> w = Kiv::newPtr<Wrapper>(entity, isConst);
        w->hasNotificationActiveIs(true);
        return w;
    }

    // The id of the attribute the change list names (changeId).
    static constexpr Kiv::AttributeId idOf(std::string_view attr, bool keyed) { return changeId<T>(attr, keyed); }

    // The change side, which the adapter reaches and the named handlers call.
    void onIsNondestructing() {
        if (kivOnAttribute(isNondestructingId, nullptr)) return;
        actsm();
    }

    void singularChanged(Kiv::AttributeId id) {
        if (kivOnAttribute(id, nullptr)) return;
        actsm();
        onAttribute(id);
    }

    template <class Key>
    void memberChanged(CollectionChange<NotifieeConst, Key> const& c, Key const& key) {
        NotifieeConst& fields = *adapter_;
        // While a deferred change waits with its key, this one either joins it
        // (two or more go as the whole collection) or is reported at once: in
        // neither case does it take the waiting change's key.
        if (fields.*c.pendingCount == 0) fields.*c.pendingKey = key;
        if (kivOnAttribute(c.id, &(fields.*c.pendingCount))) return;
        actsm();
        Kiv::Ptr<Kiv::GenericIf const> value = keyDescriptor<Key>()->genericIf(static_cast<void const*>(&key), isConst());
        onAttribute(c.id, value);
    }

protected:
    explicit EntityWrapper(bool isConst) noexcept : Kiv::GenericIfEntity(isConst) {}

    // The constructor's work, run by T::GenericIf_ once it is complete: the
    // adapter (made with a counted self for the call), then the notifier. If
    // either throws, the destructors undo what was done.
    void bind(Kiv::Ptr<T> const& entity) {
        {
            Kiv::Ptr<Wrapper> const me(self());
            adapter_ = Wrapper::GenericIf_Adapter_::GenericIf_Adapter_Is(entity, me);
        }
        isRegisteredNotifieeIs(false);
        notifierIs(Kiv::Ptr<Kiv::PtrInterface const>(entity));
    }

private:
    static constexpr Kiv::AttributeId allAttributesPerCount = -1;
    static constexpr Kiv::AttributeId allAttributesWhole = -2;

    Wrapper* self() noexcept { return static_cast<Wrapper*>(this); }

    bool deliverIf(SingularChange const& c, Kiv::AttributeId id) {
        if (c.id != id) return false;
        singularChanged(id);
        return true;
    }

    template <class Key>
    bool deliverIf(CollectionChange<NotifieeConst, Key> const& c, Kiv::AttributeId id) {
        if (c.id != id) return false;
        deliver(c, false);
        return true;
    }

    void deliver(SingularChange const& c, bool) { singularChanged(c.id); }

    // One collection from its pending fields: one change with its key, two or
    // more (or any number, whole) as the collection, none not at all.
    template <class Key>
    void deliver(CollectionChange<NotifieeConst, Key> const& c, bool whole) {
        NotifieeConst& fields = *adapter_;
        Key const key = fields.*c.pendingKey;
        unsigned char const count = fields.*c.pendingCount;
        fields.*c.pendingCount = 0;
        if (whole || count >= 2) {
            onAttribute(c.id);
        } else if (count == 1) {
            memberChanged(c, key);
        }
    }

    // The framework's part first, then every attribute in id order, with a
    // redispatch between two steps.
    void walk(Kiv::AttributeId pending, Kiv::ActivityConfig* cfg, Kiv::ActivitySm* sm) {
        bool const whole = pending == allAttributesWhole;
        kivPendingAttributeIdIs(pending);
        Kiv::GenericIf::handleNotification(cfg);
        redispatch(sm);
        onIsNondestructing();
        std::apply(
            [&](auto const&... c) {
                ((redispatch(sm), deliver(c, whole)), ...);
            },
            Wrapper::changes);
    }

    Kiv::Ptr<EntityWrapperAdapter<T>> adapter_;
    T* entity_ = nullptr;
    // The notifier, counted while the adapter is not on its list (see above).
    Kiv::Ptr<Kiv::PtrInterface const> unheardNotifier_;
};

template <class T>
class EntityWrapperAdapter : public T::Notifiee {
public:
    using Wrapper = typename T::GenericIf_;
    using Adapter = typename Wrapper::GenericIf_Adapter_;
    using NotifieeConst = typename T::NotifieeConst;

    // Registered, on the entity (at the tail of its list), weak, with a raw
    // pointer back to the wrapper.
    EntityWrapperAdapter(Kiv::Ptr<T> const& notifier, Kiv::Ptr<Wrapper> const& reactor) : wrapper_(reactor.ptr()) {
        this->isRegisteredNotifieeIs(true);
        this->notifierIs(notifier);
        this->isWeakReferenceIs(true);
    }

    // The same rule as the wrapper's; the wrapper hears the new state only
    // while the adapter serves it and is no zombie.
    void hasNotificationActiveIs(bool active) override {
        if (active == this->hasNotificationActive()) return;
        T::Notifiee::hasNotificationActiveIs(active);
        if (wrapper_ && !this->kivMarkedForDeletion()) wrapper_->hasNotificationActiveIs(active);
    }

    ~EntityWrapperAdapter() override = default;

    Kiv::Ptr<Kiv::PtrInterface::NotifieeConst> kivReactor() const override { return wrapper_; }
    Kiv::PtrInterface::NotifieeConst* kivRawReactor() const override { return wrapper_; }

    void onNotificationException(Kiv::AttributeId id) override {
        if (wrapper_) wrapper_->Kiv::GenericIf::onNotificationException(id);
    }

    // The entity being disposed of (its framework flag set) is let go by
    // both, so that neither reaches it again; then the adapter turns off.
    void onZeroReferences() override {
        if (wrapper_) wrapper_->Kiv::GenericIf::onZeroReferences();
        Kiv::PtrInterface const* const e = this->notifier().ptr();
        if (isBeingDisposedOf(e)) {
            if (wrapper_) wrapper_->notifierGone(e);
            notifierIs(nullptr);
        }
        hasNotificationActiveIs(false);
    }

    // Registration and re-pointing as T's reactors do; the wrapper hears
    // whether the adapter is still on its notifier's list.
    void isRegisteredNotifieeIs(bool r) const override {
        T::Notifiee::isRegisteredNotifieeIs(r);
        if (wrapper_) wrapper_->notifierHoldUpdate();
    }
    void notifierIs(Kiv::Ptr<Kiv::PtrInterface const> const& n) override {
        T::Notifiee::notifierIs(n);
        if (wrapper_) wrapper_->notifierHoldUpdate();
    }
    bool isOnListOf(Kiv::PtrInterface const* n) const noexcept {
        return n && this->isRegisteredNotifiee() && this->notifier().ptr() == n;
    }

    void onIsNondestructing() override {
        if (wrapper_) wrapper_->onIsNondestructing();
    }

    virtual void kivDoZombieReactors(bool zombie) {
        if (zombie == this->kivMarkedForDeletion()) return;
        if (this->notifier()) hasNotificationActiveIs(!zombie);
        this->kivMarkedForDeletionIs(zombie);
    }

    Kiv::Ptr<Wrapper> kivReactorAdapter() const { return wrapper_; }
    Kiv::Ptr<Wrapper> kivReactorAdapter() { return wrapper_; }
    // Takes no reference.
    void kivReactorAdapterIs(Kiv::Ptr<Wrapper> const& r) noexcept {
        if (r.ptr() != wrapper_) wrapper_ = r.ptr();
    }

    static Kiv::Ptr<Adapter> GenericIf_Adapter_Is(Kiv::Ptr<T> const& notifier, Kiv::Ptr<Wrapper> const& reactor) {
        Kiv::Ptr<Adapter> a = Kiv::newPtr<Adapter>(notifier, reactor);
        a->hasNotificationActiveIs(true);
        return a;
    }

protected:
    Wrapper* wrapper() const noexcept { return wrapper_; }

private:
    Wrapper* wrapper_;
};

}  // namespace Hardware::PcieSwitch

// The two classes of one entity type T from its change list (see above).
#define KORRIN_GENERIC_WRAPPER(T, CHANGES)                                                                      \
    class T::GenericIf_ : public ::Hardware::PcieSwitch::EntityWrapperOperations<T> {                           \
    public:                                                                                                     \
        class GenericIf_Adapter_;                                                                               \
        static constexpr char const* shortName = #T;                                                            \
        GenericIf_(::Kiv::Ptr<T> const& obj, bool isConst) : EntityWrapperOperations(isConst) { bind(obj); }    \
        using EntityWrapper::onIsNondestructing;                                                                \
        CHANGES(KORRIN_GENERIC_WRAPPER_SINGULAR, KORRIN_GENERIC_WRAPPER_COLLECTION)                             \
        static constexpr auto changes =                                                                         \
            std::tuple_cat(std::tuple<>() CHANGES(KORRIN_GENERIC_CHANGE_SINGULAR, KORRIN_GENERIC_CHANGE_COLLECTION)); \
        static_assert(::Hardware::PcieSwitch::changesAreInIdOrder(changes),                                     \
                      "every change is in the table and listed in id order");                                  \
        static_assert(std::tuple_size_v<decltype(changes)> == ::Hardware::PcieSwitch::changeCount<T>(),         \
                      "every attribute with a handler is listed");                                             \
        static constexpr auto collections =                                                                     \
            std::tuple_cat(std::tuple<>() CHANGES(KORRIN_GENERIC_NOT_WALKED, KORRIN_GENERIC_WALKED));           \
        static constexpr auto collectionDeletes =                                                               \
            std::tuple_cat(std::tuple<>() CHANGES(KORRIN_GENERIC_NOT_DELETED, KORRIN_GENERIC_DELETED));         \
        ::Kiv::Ptr<::Kiv::GenericIf> attributeOp(AttributeOp const& op, ::Kiv::Ptr<::Kiv::GenericIf const> const& index, \
                                                 ::Kiv::Ptr<::Kiv::GenericIf> const& value) override;           \
                                                                                                                \
    protected:                                                                                                  \
        ~GenericIf_() override;                                                                                 \
    };                                                                                                          \
    class T::GenericIf_::GenericIf_Adapter_ : public ::Hardware::PcieSwitch::EntityWrapperAdapter<T> {          \
    public:                                                                                                     \
        using EntityWrapperAdapter::EntityWrapperAdapter;                                                       \
        CHANGES(KORRIN_GENERIC_ADAPTER_SINGULAR, KORRIN_GENERIC_ADAPTER_COLLECTION)                             \
                                                                                                                \
    protected:                                                                                                  \
        ~GenericIf_Adapter_() override;                                                                         \
    };

// In the type's .cpp: the destructors, which keep the classes' virtual
// tables in the library.
#define KORRIN_GENERIC_WRAPPER_ANCHOR(T)            \
    T::GenericIf_::~GenericIf_() = default;         \
    T::GenericIf_::GenericIf_Adapter_::~GenericIf_Adapter_() = default;

#define KORRIN_GENERIC_CHANGE_SINGULAR(Attr) , std::make_tuple(::Hardware::PcieSwitch::SingularChange{idOf(#Attr, false)})
#define KORRIN_GENERIC_CHANGE_COLLECTION(Coll, coll)                                                   \
    , std::make_tuple(::Hardware::PcieSwitch::collectionChange(idOf(#coll, true), &NotifieeConst::coll##PendingKey, \
                                                               &NotifieeConst::coll##PendingCount))

// The wrapper's named handlers.
#define KORRIN_GENERIC_WRAPPER_SINGULAR(Attr)        \
    void on##Attr() {                                \
        constexpr auto id = idOf(#Attr, false);      \
        singularChanged(id);                         \
    }
#define KORRIN_GENERIC_WRAPPER_COLLECTION(Coll, coll)                                                        \
    void on##Coll(decltype(NotifieeConst::coll##PendingKey) key) {                                           \
        constexpr auto change = ::Hardware::PcieSwitch::collectionChange(                                    \
            idOf(#coll, true), &NotifieeConst::coll##PendingKey, &NotifieeConst::coll##PendingCount);        \
        memberChanged(change, key);                                                                          \
    }                                                                                                        \
    void on##Coll() {                                                                                        \
        constexpr auto id = idOf(#coll, true);                                                               \
        onAttribute(id);                                                                                     \
    }

// The adapter's overrides; on<Coll>kivImmediate() stays the interface's.
#define KORRIN_GENERIC_ADAPTER_SINGULAR(Attr)   \
    void on##Attr() override {                  \
        if (auto* w = wrapper()) w->on##Attr(); \
    }
#define KORRIN_GENERIC_ADAPTER_COLLECTION(Coll, coll)                       \
    void on##Coll(decltype(NotifieeConst::coll##PendingKey) key) override { \
        if (auto* w = wrapper()) w->on##Coll(key);                          \
    }                                                                       \
    void on##Coll() override {                                              \
        if (auto* w = wrapper()) w->on##Coll();                             \
    }
