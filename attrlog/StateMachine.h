// The attribute-log state machine of an entity type T, T::KivNboAttrLogSa,
// and its reactor adapter, T::KivNboAttrLogSa::KivNboAttrLogSaAdapter_: one
// mechanism for all ten types, the templates StateMachine<T> and
// StateMachineAdapter<T>. Each type's unit (attrlog/<T>.h) lists the
// handlers its state machine logs and KORRIN_ATTR_LOG_STATE_MACHINE makes the
// two classes from that list:
//
//   #define KORRIN_BRIDGE_STATUS_WRITERS(singular, collection)
//       singular(Generation) singular(Link) ...
//   KORRIN_ATTR_LOG_STATE_MACHINE(BridgeStatus, KORRIN_BRIDGE_STATUS_WRITERS)
//
// The list names, in id order, every attribute of T's table
// (model/AttributeTable.h) that is logged: one with a handler that is sent on
// its own (no constructor-only value, no reference given only with the
// constructor). A singular one goes by its handler's name (onGeneration), an
// owned child also by its table name (Ham, ham), a collection by its
// handler's name and its table name; a child attribute's table name gives
// its family, <attr>NboAttrLogAdapterIs and the rest (attrlog/Children.h). The names are needed
// because the adapter overrides the handlers by name; the compiler checks
// each name, its shape, the order and that none is missing. Ids, resync
// attributes and key types come from the table.
//
// Ownership. The state machine holds its adapter counted and its entity as
// its notifier, counted unless weakReactor (0x40) was in its first flag word;
// it is on no notifiee list. The adapter is registered on the entity, at the
// head of its list (the latest first, ahead of every other reactor), weak,
// and points back to the state machine raw. The state machine's holders
// (the framework, a demultiplexer, a parent's state machine) alone decide its
// lifetime; its destructor takes the adapter off the entity, so later changes
// are not heard. The two, and its record, live in one allocation
// (attrlog/SharedBlock.h), which the last of them to go frees. A weak one
// counts its entity after all while the adapter is off the entity's list
// (notification off, zombie), since only the list hears the entity go.
//
// Construction, in order: the framework base from bits, u, out and entry;
// the adapter (registered, linked at the head); weak when 0x40 is set; the
// entity as notifier; then, when the type has resync attributes, the
// demultiplexer exists and is in state 0 or 1 and entityReactorActive (0x10)
// is set, handleAttrTransaction(id, t, 0) of the type's own class for each
// resync attribute in id order, t = begin under sync mode 2, end otherwise.
// The resync attributes are the table's owned children and collections. A
// step that throws leaves nothing behind: no record, id or flow-in in the
// demultiplexer, no adapter on the entity, no count on it.
//
// Notification state and zombie marking are kept in step between the two:
// each side returns at once when its bit already has the asked value, so an
// exchange settles after one call each way. Marking the adapter a zombie
// deactivates both; unmarking reactivates the adapter only.
//
// Changes. Each logged handler of the adapter calls the state machine's
// writer of the same name (nothing once the state machine has let it go); a
// collection's keyed handler only, with the key (a name as a counted copy).
// A writer's exception passes to the entity's notification loop, which
// reports it to the adapter's onNotificationException(id), and the adapter
// to the state machine's. onZeroReferences (code 5) goes to the state
// machine, then deactivates the adapter; a weak state machine lets go of
// its entity only at the entity's end (isBeingDisposedOf).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "Kiv/Demuxer.h"
#include "Kiv/Entity.h"
#include "Kiv/NboAttrLogOut.h"
#include "Kiv/Notifiee.h"
#include "Kiv/Ptr.h"
#include "Kiv/StreamAdapter.h"
#include "attrlog/Drain.h"
#include "attrlog/Logged.h"
#include "attrlog/MadeDuringConstruction.h"
#include "attrlog/SharedBlock.h"
#include "model/AttributeTable.h"
#include "model/EntityPattern.h"

namespace Hardware::PcieSwitch {

// Whether a row is resynchronised: an owned child or a keyed collection.
template <class Row>
constexpr bool isResynced(Row const&) {
    return Row::kind == AttributeKind::ownedChild || isKeyed(Row::kind);
}

// The id of T's logged attribute that a writer list names Attr (its table
// name with a capital initial, as in its handler's name); -1 when there is
// none of that name and shape (keyed or not).
template <class T>
constexpr Kiv::AttributeId loggedId(std::string_view attr, bool keyed) {
    Kiv::AttributeId id = -1;
    forEachAttribute<T>([&](auto const& row) {
        using Row = std::remove_cvref_t<decltype(row)>;
        std::string_view const name(row.name);
        bool const sameName = !name.empty() && name.size() == attr.size() && name.substr(1) == attr.substr(1) &&
                              (name[0] == attr[0] || name[0] - 'a' + 'A' == attr[0]);
        if (sameName && isLogged(row) && isKeyed(Row::kind) == keyed) id = row.id;
    });
    return id;
}

// T's resync attributes, in id order.
template <class T>
constexpr auto resyncAttributes() {
    return rowIds<T, decltype([](auto const& row) { return isResynced(row); })>();
}

// A writer list is complete and in id order: isNondestructing, then one id
// per logged attribute, ascending, none unknown.
template <class T, std::size_t N>
constexpr bool writersMatchTable(Kiv::AttributeId const (&ids)[N]) {
    if (N != loggedCount<T>() + 1 || ids[0] != isNondestructingId) return false;
    for (std::size_t i = 1; i < N; ++i) {
        if (ids[i] < firstOwnAttributeId || ids[i] <= ids[i - 1]) return false;
    }
    return true;
}

// The tag by which a state machine's class names the map of its collection
// id (kivMembers).
template <Kiv::AttributeId id>
using CollectionTag = std::integral_constant<Kiv::AttributeId, id>;

namespace attrlog_detail {
// Where a writer is reached before the writer gate is built; tests watch it
// (attrlog/Testing.h).
void writerReached(Kiv::Entity::KivNboAttrLogSa const& sa, Kiv::AttributeId id);
}  // namespace attrlog_detail

// The state machines whose adapters are off their entities' lists
// (notification off, zombie): still their entities' on their outputs, so the
// lookup, which cannot find them through the list, finds them here. Each
// files itself while off, by its entity, which it counts meanwhile and so
// outlives the entry (attrlog/Seams.cpp).
namespace unheard {
void fileOn(Kiv::Entity const& entity, Kiv::Entity::KivNboAttrLogSa& sa);
void unfileOn(Kiv::Entity const& entity, Kiv::Entity::KivNboAttrLogSa& sa) noexcept;
// Whether entity filed any.
bool filedBy(Kiv::Entity const& entity);
// The ones filed by entity, held; none without an allocation.
std::vector<Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa>> of(Kiv::Entity const& entity);
}  // namespace unheard

namespace hook_detail {
// The state machine a reactor of a list reacts for, or null for the other
// reactors (generic adapters, plain reactors). Only the entity state
// machines' base answers isStreamAdapter, so the cast needs no search of the
// class hierarchy: it runs for every member of a whole-collection send.
template <class Reactor>
Kiv::Entity::KivNboAttrLogSa* stateMachineOf(Reactor const& n) {
    Kiv::PtrInterface::NotifieeConst* const r = n.kivRawReactor();
    return r && r->isStreamAdapter() ? static_cast<Kiv::Entity::KivNboAttrLogSa*>(r) : nullptr;
}

// The common cases of an entity's hook kivNboAttrLogSa(out), out not null
// (attrlog/Seams.cpp), with no reactor held (nothing runs meanwhile): the
// first state machine of the list when it is the one on out, which the
// hook's walk would answer too (sends and resyncs ask once per member); else
// null, and mayAnswer false when no state machine of the list is on out or
// has a unified id and none is unheard, which leaves the walk nothing to
// answer (a deletion asks again for the member its removal released).
template <class T>
[[gnu::always_inline]] inline Kiv::Entity::KivNboAttrLogSa* firstOnOut(T const& entity,
                                                                      Kiv::NboAttrLog::Out const* out,
                                                                      bool& mayAnswer) {
    bool first = true;
    for (auto* n = entity.notifiees().head(); n; n = n->fwkNext()) {
        Kiv::Entity::KivNboAttrLogSa* const s = stateMachineOf(*n);
        if (!s) continue;
        if (first && s->nboAttrLogOut() == out) return s;
        first = false;
        if (s->nboAttrLogOut() == out || s->hasUnifiedEntityId()) {
            mayAnswer = true;
            return nullptr;
        }
    }
    mayAnswer = unheard::filedBy(entity);
    return nullptr;
}
}  // namespace hook_detail

// False where the entity's hook answers no state machine on out (not null)
// for certain, told without the call.
template <class T>
inline bool hookMayAnswer(T const& entity, Kiv::NboAttrLog::Out const* out) {
    bool mayAnswer = false;
    return hook_detail::firstOnOut(entity, out, mayAnswer) || mayAnswer;
}

template <class T>
class StateMachineAdapter;
class DirtyWordFlowOut;
template <class T>
class FlowOutRecord;
template <class T>
class StateMachine;
template <class T, Kiv::AttributeId id>
void attributeWriter(StateMachine<T>& sa);
template <class T>
void isNondestructingWriter(StateMachine<T>& sa);
template <class T, Kiv::AttributeId id, class Key>
void memberWriter(StateMachine<T>& sa, Key const& key);
template <class T, Kiv::AttributeId id>
bool collectionSend(StateMachine<T>& sa);
template <class T>
void readAttribute(StateMachine<T>& sa, Kiv::AttributeId id, Kiv::StreamAdapter::DeserializationOptions options,
                   unsigned len, Kiv::Ptr<Kiv::NboAttrLog::In> const& in);
template <class T>
void serializeOrphan(StateMachine<T>& sa);
template <class T>
void freeResyncCells(Kiv::NboAttrLog::FlowOut& fo);
template <class T>
void resyncTransaction(StateMachine<T>& sa, Kiv::AttributeId id, Kiv::StreamAdapter::AttrTransactionType type,
                       unsigned arg);
template <class T>
void resyncSyncMode(StateMachine<T>& sa, Kiv::StreamAdapter::SyncMode mode);
template <class T>
void resyncAll(StateMachine<T>& sa);

// The writes a state machine's writer gate held back while a resync
// transaction marked it (resyncMark), as the record's dirty-word masks: owed
// to the peer once the mark goes (attrlog/Writers.h, releaseHeldWrites).
// The element writers hold their keys likewise (attrlog/Collections.h).
class HeldWhileMarked {
public:
    // The held keys of the state machine's collections, made at the first.
    class Keys {
    public:
        virtual ~Keys() = default;
        virtual bool empty() const noexcept = 0;
        // Marks every held key dirty in record (of the same state machine)
        // and forgets them.
        virtual void releaseInto(DirtyWordFlowOut& record) = 0;
    };

    std::uint32_t heldWhileMarked() const noexcept { return held_; }
    bool holdsNothing() const noexcept { return held_ == 0 && (!keys_ || keys_->empty()); }
    void heldWhileMarkedIs(std::uint32_t masks) noexcept { held_ = masks; }
    Keys* heldKeys() const noexcept { return keys_.get(); }
    void heldKeysIs(std::unique_ptr<Keys> keys) noexcept { keys_ = std::move(keys); }

private:
    std::uint32_t held_ = 0;
    std::unique_ptr<Keys> keys_;
};

template <class T>
class StateMachine : public Kiv::Entity::KivNboAttrLogSa, public HeldWhileMarked {
public:
    using EntityType = T;
    using Adapter = StateMachineAdapter<T>;
    using Reactor = Kiv::PtrInterface::NotifieeConst;
    // The deferred-output record (attrlog/FlowOut.h).
    using FlowOut = FlowOutRecord<T>;

    // The entity served, counted; null without one.
    Kiv::Ptr<T> notifier() const { return entity(); }
    Kiv::Entity* kivNotifierEntity() const override { return entity(); }
    Kiv::Entity* kivNotifierEntity() override { return entity(); }
    // The adapter (null once the destructor has let it go); for tests.
    Adapter* adapter() const noexcept { return adapter_.ptr(); }

    // The block it shares with its adapter and its record (attrlog/SharedBlock.h).
    static void* operator new(std::size_t size) { return Block<>::stateMachineNew(size); }
    static void operator delete(void* p, std::size_t size) noexcept { Block<>::stateMachineDelete(p, size); }
    // The free place of its adapter or record in the block, or null; and the
    // note that one was made there.
    void* adapterPlace() const noexcept {
        return Block<>::placeOf(block_, Block<>::adapterAt, shared_block::adapterLive);
    }
    void adapterMade() noexcept { Block<>::madeIn(block_, shared_block::adapterLive); }

    // Sets the entity of both; null unbinds both. An object that is no T
    // counts as null, as for the adapter.
    void notifierIs(Kiv::Ptr<Kiv::PtrInterface const> const& n) override {
        if (adapter_) adapter_->notifierIs(n);
        T const* const next = Kiv::exactOrDynamicCast<T const>(n.ptr());
        Kiv::PtrInterface const* const old = Reactor::notifier().ptr();
        if (static_cast<Kiv::PtrInterface const*>(next) != old) {
            if (isWeakReference()) {
                // The base store counts; a weak state machine holds uncounted.
                if (old) old->referencesInc();
                Reactor::notifierIs(Kiv::Ptr<Kiv::PtrInterface const>(next));
                if (next) next->referencesDec();
            } else {
                Reactor::notifierIs(Kiv::Ptr<Kiv::PtrInterface const>(next));
            }
        }
        isRegisteredNotifieeIs(false);
        entityHoldFollowsAdapter();
    }

    void hasNotificationActiveIs(bool active) override {
        if (active == hasNotificationActive()) return;
        Kiv::Entity::KivNboAttrLogSa::hasNotificationActiveIs(active);
        if (adapter_) adapter_->hasNotificationActiveIs(active);
    }

    // Marks (true) or unmarks the adapter, then the state machine itself.
    void kivDoZombieReactors(bool zombie) override {
        if (zombie == kivMarkedForDeletion()) return;
        if (adapter_) adapter_->kivDoZombieReactors(zombie);
        kivMarkedForDeletionIs(zombie);
    }

    // A weak state machine counts its entity while the adapter is off the
    // entity's list (notification off, zombie): the entity tells only the
    // reactors in its list that it goes, so it must not go meanwhile. Back
    // in the list, the count is given back (which may let the entity go,
    // heard through the adapter as ever).
    // Off the list, it is filed by its entity for the lookup (unheard above).
    void entityHoldFollowsAdapter() {
        bool const heard = adapter_ && adapter_->isRegisteredNotifiee() && adapter_->notifier();
        if (madeWeak_ && heard != isWeakReference()) isWeakReferenceIs(heard);
        unheardOnIs(heard ? nullptr : entity());  // last: it may fail to allocate
    }

    // A weak one's entity is at zero references and goes: nothing serves it
    // any more, so this state machine leaves its output as a remount on none
    // would, its children's with it while the entity still has them (not
    // counted again: it is being disposed of).
    void entityGoes() { remountReleasingChildren(nullptr, entity()); }

    // Whether T's table has an owned child or a child collection, whose
    // state machines a remount releases.
    static constexpr bool hasChildren = [] {
        bool any = false;
        forEachAttribute<T>([&](auto const& row) { any = any || isChildKind(std::remove_cvref_t<decltype(row)>::kind); });
        return any;
    }();

    // The remount (doRemountSelf, attrlog/Replay.h): the framework's on out,
    // then the release of the state machines of e's children on the output
    // served before.
    void remountReleasingChildren(Kiv::Ptr<Kiv::NboAttrLog::Out> const& out, T const* e) {
        if constexpr (!hasChildren) {
            (void)e;
            return Kiv::Entity::KivNboAttrLogSa::doRemountSelf(out);  // nothing to release after it
        }
        Kiv::Ptr<StateMachine> const self(this);  // the demultiplexer may hold the last reference
        Kiv::Ptr<Kiv::NboAttrLog::Out> const served(nboAttrLogOut());
        Kiv::Entity::KivNboAttrLogSa::doRemountSelf(out);
        if (e) static_cast<typename T::KivNboAttrLogSa*>(this)->releaseChildStateMachines(*e, served.ptr());
    }

    // The writer of isNondestructing (code 6); the type's writers follow.
    virtual void onIsNondestructing() { isNondestructingWriter(*this); }

    // The orphan message of the entity (attrlog/Orphan.h).
    void doSerializeOrphan() override { serializeOrphan(*this); }
    // Frees the record's resume cells that are this type's (attrlog/Replay.h).
    void freeResyncState(Kiv::Ptr<Kiv::NboAttrLog::FlowOut> const& fo) override {
        if (fo) freeResyncCells<T>(*fo);
    }

    // The peer's message, or an input passed in (attrlog/Reader.h).
    void handleAttrDeserialization(Kiv::AttributeId id, DeserializationOptions options, unsigned len,
                                   Kiv::Ptr<Kiv::NboAttrLog::In> const& in) override {
        readAttribute(*this, id, options, len, in);
    }
    // Resync transactions and sync mode (attrlog/Resync.h).
    void handleAttrTransaction(Kiv::AttributeId id, AttrTransactionType type, unsigned arg) override {
        resyncTransaction(*this, id, type, arg);
    }
    void syncModeIs(SyncMode mode) override { resyncSyncMode(*this, mode); }

    // The record its demultiplexer holds for it, typed; null without one.
    Kiv::Ptr<FlowOut> flowOut() const {
        Kiv::Ptr<Kiv::NboAttrLog::FlowOut> const fo = Kiv::StreamAdapter::flowOut();
        return Kiv::Ptr<FlowOut>(static_cast<FlowOut*>(fo.ptr()));
    }
    // Makes its record on out; only the demultiplexer calls it (createFlowOut).
    Kiv::Ptr<Kiv::NboAttrLog::FlowOut> flowOutIs(Kiv::Ptr<Kiv::NboAttrLog::Out> const& out,
                                                 Kiv::ConnectDesc const& desc, bool flag,
                                                 Kiv::AttributeId start) override {
        Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> const self(this);
        if (void* const place = Block<>::placeOf(block_, Block<>::recordAt, shared_block::recordLive)) {
            Kiv::Ptr<FlowOut> const made(new (place) FlowOut(out, self, desc, flag, start));
            Block<>::madeIn(block_, shared_block::recordLive);
            static_cast<Kiv::PtrInterface const*>(made.ptr())->referencesDec();  // the creator's first reference
            return made;
        }
        return Kiv::newPtr<FlowOut>(out, self, desc, flag, start);
    }

protected:
    StateMachine(Kiv_BitSet bits, unsigned u, Kiv::Ptr<Kiv::NboAttrLog::Out> const& out, Kiv::PtrInterface* entry)
        : KivNboAttrLogSa(bits, u, out, entry), block_(Block<>::blockTaken(this)) {}

    // Unlinks the adapter and breaks its back pointer before the framework
    // base releases the entity, so no later change reaches this object.
    ~StateMachine() override {
        if (unheardOn_) unheard::unfileOn(*unheardOn_, *this);
        isWeakReferenceIs(false);
        if (Kiv::Ptr<Adapter> const a = std::move(adapter_)) {
            a->leaveEntity();
            a->kivReactorAdapterIs(nullptr);
        }
    }

    // The constructor's steps after the base, run by the type's constructor
    // with itself (so that the adapter and the transactions meet a complete
    // object): adapter, weakness, notifier, resync transactions.
    // A step that throws leaves no state machine: what the steps filed
    // with the demultiplexer (a deferral's record, an id handed out to a
    // lookup, a flow-in under it) and the child state machines they made go
    // here, the adapter and the entity's count with the destructor, before
    // the memory is freed.
    template <class Sa>
    void bind(Sa* self, Kiv::Ptr<T> const& entity) {
        MadeDuringConstruction made(*this);
        try {
            adapter_ = Sa::KivNboAttrLogSaAdapter_::KivNboAttrLogSaAdapter_Is(entity, self);
            if (flag(Kiv::StreamAdapterFlag::weakReactor)) {
                madeWeak_ = true;
                isWeakReferenceIs(true);
            }
            isRegisteredNotifieeIs(false);
            notifierIs(Kiv::Ptr<Kiv::PtrInterface const>(entity.ptr()));
            resyncAll(*this);
        } catch (...) {
            made.release();  // those that existed before stay
            Kiv::Entity::KivNboAttrLogSa::doRemountSelf(nullptr);
            throw;
        }
    }

    // The writers' shared steps: a value or reference through the writer
    // gate (attrlog/Writers.h), an owned child as its creation record
    // (attrlog/OwnedChild.h), a text in pieces (attrlog/LongString.h), a
    // collection's element and the whole collection (attrlog/Collections.h).
    template <Kiv::AttributeId id>
    void attributeChanged() {
        attributeWriter<T, id>(*this);
    }
    template <Kiv::AttributeId id, class Key>
    void memberChanged(Key const& key) {
        memberWriter<T, id>(*this, key);
    }
    template <Kiv::AttributeId id>
    bool collectionSent() {
        return collectionSend<T, id>(*this);
    }

private:
    T* entity() const noexcept { return const_cast<T*>(static_cast<T const*>(Reactor::notifier().ptr())); }

    // Its classes are complete only where the block is used.
    template <class U = T>
    using Block = shared_block::Layout<sizeof(typename U::KivNboAttrLogSa::KivNboAttrLogSaAdapter_),
                                       sizeof(FlowOutRecord<U>)>;

    void unheardOnIs(T const* e) {
        if (e == unheardOn_) return;
        if (unheardOn_) unheard::unfileOn(*unheardOn_, *this);
        unheardOn_ = nullptr;
        if (e) unheard::fileOn(*e, *this);
        unheardOn_ = e;
    }

    shared_block::BlockHeader* block_;  // shared with its adapter and record, or null
    Kiv::Ptr<Adapter> adapter_;
    T const* unheardOn_ = nullptr;  // the entity it is filed by while unheard
    bool madeWeak_ = false;  // weakReactor at construction
};

template <class T>
class StateMachineAdapter : public T::Notifiee {
public:
    using Sa = typename T::KivNboAttrLogSa;
    using Base = typename T::Notifiee;

    // Registered, at the head of the entity's list, weak, pointing back to sa.
    StateMachineAdapter(Kiv::Ptr<T> const& entity, Kiv::Ptr<Sa> const& sa) : sa_(sa.ptr()) {
        this->isRegisteredNotifieeIs(true);
        this->notifierIs(Kiv::Ptr<Kiv::PtrInterface const>(entity.ptr()));
        this->isWeakReferenceIs(true);
    }

    // Made in its state machine's block (attrlog/SharedBlock.h), or apart
    // when that place is taken.
    static Kiv::Ptr<typename Sa::KivNboAttrLogSaAdapter_> KivNboAttrLogSaAdapter_Is(Kiv::Ptr<T> const& entity,
                                                                                   Kiv::Ptr<Sa> const& sa) {
        using Made = typename Sa::KivNboAttrLogSaAdapter_;
        Kiv::Ptr<Made> a;
        if (void* const place = sa ? sa->adapterPlace() : nullptr) {
            a = new (place) Made(entity, sa);
            sa->adapterMade();
            static_cast<Kiv::PtrInterface const*>(a.ptr())->referencesDec();  // the creator's first reference
        } else {
            a = Kiv::newPtr<Made>(entity, sa);
        }
        a->hasNotificationActiveIs(true);  // set from construction: returns at once
        return a;
    }

    KORRIN_SHARED_BLOCK_PART(shared_block::adapterLive)

    Kiv::Ptr<Kiv::PtrInterface::NotifieeConst> kivReactor() const override {
        return Kiv::Ptr<Kiv::PtrInterface::NotifieeConst>(sa_);
    }
    Kiv::PtrInterface::NotifieeConst* kivRawReactor() const override { return sa_; }
    Kiv::Ptr<Sa> kivReactorAdapter() const { return sa_; }
    Kiv::Ptr<Sa> kivReactorAdapter() { return sa_; }
    // The state machine, uncounted; null once it has let this adapter go.
    Sa* stateMachine() const noexcept { return sa_; }
    // Takes no reference.
    void kivReactorAdapterIs(Kiv::Ptr<Sa> const& sa) noexcept {
        if (sa.ptr() != sa_) sa_ = sa.ptr();
    }

    // Off takes the adapter out of the entity's list and remembers whether it
    // was there; on puts it back. The state machine follows unless this is a
    // zombie.
    void hasNotificationActiveIs(bool active) override {
        if (active == this->hasNotificationActive()) return;
        Base::hasNotificationActiveIs(active);
        if (sa_ && !this->kivMarkedForDeletion()) sa_->hasNotificationActiveIs(active);
        if (sa_) sa_->entityHoldFollowsAdapter();
    }

    void onNotificationException(Kiv::AttributeId id) override {
        if (sa_) sa_->Kiv::Entity::KivNboAttrLogSa::onNotificationException(id);
    }

    // A weak state machine lets its entity go here (the framework's part),
    // and its place on the output first, when the entity is at its end.
    void onZeroReferences() override {
        Kiv::Ptr<StateMachineAdapter> const self(this);  // the state machine may go, and with it its count
        if (Kiv::Ptr<Sa> const s = sa_) {
            if (s->isWeakReference() && isBeingDisposedOf(s->kivNotifierEntity())) s->entityGoes();
            s->Kiv::Entity::KivNboAttrLogSa::onZeroReferences();
        }
        hasNotificationActiveIs(false);
    }

    void onIsNondestructing() override {
        if (sa_) sa_->onIsNondestructing();
    }

    // The change of state runs while the old mark holds: marking deactivates
    // the state machine too, unmarking reactivates the adapter only.
    virtual void kivDoZombieReactors(bool zombie) {
        if (zombie == this->kivMarkedForDeletion()) return;
        if (this->notifier()) hasNotificationActiveIs(!zombie);
        this->kivMarkedForDeletionIs(zombie);
    }

protected:
    ~StateMachineAdapter() override = default;

    Sa* sa() const noexcept { return sa_; }

private:
    Sa* sa_;
};

}  // namespace Hardware::PcieSwitch

// The two classes of one entity type T from its writer list (see above).
#define KORRIN_ATTR_LOG_STATE_MACHINE(T, WRITERS)                                                              \
    KORRIN_ATTR_LOG_CHILD_REMOVALS(T, WRITERS)                                                                 \
    class T::KivNboAttrLogSa : public ::Hardware::PcieSwitch::StateMachine<T> {                                \
    public:                                                                                                    \
        class KivNboAttrLogSaAdapter_;                                                                         \
        using NotifieeConst = T::NotifieeConst;                                                                \
        KivNboAttrLogSa(Kiv_BitSet bits, ::Kiv::Ptr<T> const& entity, unsigned u,                              \
                        ::Kiv::Ptr<::Kiv::NboAttrLog::Out> const& out, ::Kiv::PtrInterface* entry);            \
        WRITERS(KORRIN_ATTR_LOG_WRITER_SINGULAR, KORRIN_ATTR_LOG_WRITER_COLLECTION)                             \
        static constexpr ::Kiv::AttributeId writerIds[] = {                                                    \
            ::Hardware::PcieSwitch::isNondestructingId WRITERS(KORRIN_ATTR_LOG_ID_SINGULAR,                    \
                                                               KORRIN_ATTR_LOG_ID_COLLECTION)};                \
        static_assert(::Hardware::PcieSwitch::writersMatchTable<T>(writerIds),                                 \
                      "every logged attribute is listed, once, in id order");                                 \
        /* The drain (attrlog/Drain.h): the steps' writers, in the list's order. */                            \
        ::Kiv::AttributeId handleAttrFlowOut(::Kiv::AttributeId from) override {                               \
            static constexpr ::Hardware::PcieSwitch::DrainWriter writers[] = {                                 \
                &::Hardware::PcieSwitch::drainSingular<KivNboAttrLogSa, ::Hardware::PcieSwitch::isNondestructingId, \
                                                       &KivNboAttrLogSa::onIsNondestructing>                   \
                    WRITERS(KORRIN_ATTR_LOG_DRAIN_SINGULAR, KORRIN_ATTR_LOG_DRAIN_COLLECTION)};                \
            return ::Hardware::PcieSwitch::drainFlowOut<T>(*this, from, writers);                              \
        }                                                                                                      \
        KORRIN_ATTR_LOG_FRAMEWORK_CALLS(WRITERS)                                                               \
        KORRIN_ATTR_LOG_INSTANTIATION(WRITERS)                                                                 \
                                                                                                               \
    protected:                                                                                                 \
        ~KivNboAttrLogSa() override = default;                                                                 \
    };                                                                                                         \
    class T::KivNboAttrLogSa::KivNboAttrLogSaAdapter_ : public ::Hardware::PcieSwitch::StateMachineAdapter<T> { \
    public:                                                                                                    \
        using StateMachineAdapter::StateMachineAdapter;                                                        \
        WRITERS(KORRIN_ATTR_LOG_FORWARD_SINGULAR, KORRIN_ATTR_LOG_FORWARD_COLLECTION)                          \
                                                                                                               \
    protected:                                                                                                 \
        ~KivNboAttrLogSaAdapter_() override = default;                                                         \
    };                                                                                                         \
    inline T::KivNboAttrLogSa::KivNboAttrLogSa(Kiv_BitSet bits, ::Kiv::Ptr<T> const& entity, unsigned u,       \
                                               ::Kiv::Ptr<::Kiv::NboAttrLog::Out> const& out,                  \
                                               ::Kiv::PtrInterface* entry)                                     \
        : StateMachine(bits, u, out, entry) {                                                                  \
        bind(this, entity);                                                                                    \
    }

#define KORRIN_ATTR_LOG_DRAIN_SINGULAR(Attr, ...)                                                            \
    , &::Hardware::PcieSwitch::drainSingular<KivNboAttrLogSa,                                                  \
                                             ::Hardware::PcieSwitch::loggedId<EntityType>(#Attr, false),      \
                                             &KivNboAttrLogSa::on##Attr>
#define KORRIN_ATTR_LOG_DRAIN_COLLECTION(Coll, coll) \
    , &::Hardware::PcieSwitch::drainCollection<KivNboAttrLogSa, &KivNboAttrLogSa::kivHandle##Coll##SerializeColl>

#define KORRIN_ATTR_LOG_ID_SINGULAR(Attr, ...) , ::Hardware::PcieSwitch::loggedId<EntityType>(#Attr, false)
#define KORRIN_ATTR_LOG_ID_COLLECTION(Coll, coll) , ::Hardware::PcieSwitch::loggedId<EntityType>(#coll, true)

// The state machine's writers: a singular one goes through attributeChanged to
// its writer (attrlog/Writers.h), a keyed one through memberChanged.
// An owned child also names its attribute, for its family (attrlog/Children.h).
#define KORRIN_ATTR_LOG_WRITER_SINGULAR(Attr, ...)                           \
    virtual void on##Attr() {                                                \
        attributeChanged<::Hardware::PcieSwitch::loggedId<EntityType>(#Attr, false)>(); \
    }                                                                        \
    template <class Self = KivNboAttrLogSa>                                  \
        requires(::Hardware::PcieSwitch::isChunkedString<typename Self::EntityType>( \
            ::Hardware::PcieSwitch::loggedId<typename Self::EntityType>(#Attr, false))) \
    bool kivHandle##Attr##Serialize() {                                      \
        return ::Hardware::PcieSwitch::chunkedStringSend<                    \
            EntityType, ::Hardware::PcieSwitch::loggedId<EntityType>(#Attr, false)>(*this); \
    }                                                                        \
    __VA_OPT__(KORRIN_ATTR_LOG_CHILD_FAMILY(__VA_ARGS__))
// A collection's members: on<Coll>(key), its element writer
// kivHandle<Coll>SerializeSing (key and child, null when absent; or key,
// value and deleted for the two value maps), its whole send
// kivHandle<Coll>SerializeColl, and the map the writers walk.
#define KORRIN_ATTR_LOG_COLL_ID(coll) ::Hardware::PcieSwitch::loggedId<EntityType>(#coll, true)
#define KORRIN_ATTR_LOG_COLL(coll) \
    ::Hardware::PcieSwitch::collection_detail::Collection<typename Self::EntityType, KORRIN_ATTR_LOG_COLL_ID(coll)>
#define KORRIN_ATTR_LOG_WRITER_COLLECTION(Coll, coll)                                                        \
    virtual void on##Coll(decltype(NotifieeConst::coll##PendingKey) key) {                                   \
        memberChanged<KORRIN_ATTR_LOG_COLL_ID(coll)>(key);                                                   \
    }                                                                                                        \
    template <class Self = KivNboAttrLogSa>                                                                  \
        requires(KORRIN_ATTR_LOG_COLL(coll)::children)                                                       \
    void kivHandle##Coll##SerializeSing(decltype(NotifieeConst::coll##PendingKey) key,                       \
                                        typename KORRIN_ATTR_LOG_COLL(coll)::Element const& member) {       \
        ::Hardware::PcieSwitch::elementWriter<EntityType, KORRIN_ATTR_LOG_COLL_ID(coll)>(*this, key, member); \
    }                                                                                                        \
    template <class Self = KivNboAttrLogSa>                                                                  \
        requires(!KORRIN_ATTR_LOG_COLL(coll)::children)                                                      \
    void kivHandle##Coll##SerializeSing(decltype(NotifieeConst::coll##PendingKey) key,                       \
                                        typename KORRIN_ATTR_LOG_COLL(coll)::Element::value_type const& value, \
                                        bool deleted) {                                                      \
        using Element = typename KORRIN_ATTR_LOG_COLL(coll)::Element;                                        \
        ::Hardware::PcieSwitch::elementWriter<EntityType, KORRIN_ATTR_LOG_COLL_ID(coll)>(                   \
            *this, key, deleted ? Element() : Element(value));                                               \
    }                                                                                                        \
    bool kivHandle##Coll##SerializeColl() { return collectionSent<KORRIN_ATTR_LOG_COLL_ID(coll)>(); }        \
    static auto const& kivMembers(EntityType const& e,                                                       \
                                  ::Hardware::PcieSwitch::CollectionTag<KORRIN_ATTR_LOG_COLL_ID(coll)>) {    \
        return e.coll##Map();                                                                                \
    }                                                                                                        \
    KORRIN_ATTR_LOG_CHILD_FAMILY(coll)

// The adapter's forwarders; on<Coll>kivImmediate() and on<Coll>() stay the
// interface's empty ones.
#define KORRIN_ATTR_LOG_FORWARD_SINGULAR(Attr, ...) \
    void on##Attr() override {                 \
        if (Sa* s = sa()) s->on##Attr();       \
    }
#define KORRIN_ATTR_LOG_FORWARD_COLLECTION(Coll, coll)                                          \
    void on##Coll(decltype(NotifieeConst::coll##PendingKey) key) override {                         \
        if (Sa* s = sa()) s->on##Coll(key);                                                     \
    }

// The writers' and the reader's bodies, after the templates they fill.
#include "attrlog/Writers.h"
#include "attrlog/Reader.h"
#include "attrlog/Orphan.h"
#include "attrlog/Replay.h"
