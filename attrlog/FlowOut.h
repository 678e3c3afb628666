// The deferred-output record of an entity type's state machine,
// T::KivNboAttrLogSa::FlowOut: what is still owed on the state machine's
// output. One template over T's attribute table (model/AttributeTable.h):
//
//   - the dirty word (KivDirtyBitSet0): bit 0 is isNondestructing, then one
//     bit per logged attribute in id order, in the order of the state
//     machine's writers (attrlog/StateMachine.h). A singular attribute's bit
//     is its dirty bit (1: its current value is owed), a collection's its
//     synced bit (1: sent whole here, only its dirty keys are owed);
//   - one dirty-key set per collection, in id order (DirtyKeySetsOf, the
//     record's base beside the word): the keys whose element is owed. A
//     hashed set walks in (bit-reversed hash, key) order; the ordered map's
//     set (NonTransparentDevice commandSequence) in ascending key.
//
// A record made for start attribute id s (compared unsigned) owes every
// singular attribute from s up and every collection from s up, and counts
// the collections below s as sent:
//
//   dirty bit  = s <= id       (isNondestructing: s <= 6)
//   synced bit = s > id
//
// A constructor parameter with a mutator (BridgePort serDesDriveLevel,
// txDeEmphasis, rxEqualization) starts clear whatever s is: its value goes
// in the creation record, and only a deferred change marks it. So start
// 0x7fffffff, which the writers pass when they defer, owes nothing.
//
// The members go by attribute id, checked at compile time against the table:
//
//   fo->bitIs<BridgeConfig::Attr::enabled.id>(true);
//   fo->kivIsDirtyIs<BridgeConfig::Attr::upstreamPort.id>(3, true);
//   bool was = fo->kivIsDirtyDel<BridgeConfig::Attr::upstreamPort.id>(3);
//   for (auto it = fo->dirtyKeysWalk<0x103>(); it; it.advance()) ...
//
// The record's two resume cells (a collection send's bookmark, a long
// string's parked position) are tagged with the attribute that parked them
// (Kiv/NboAttrLogFlow.h); a record that goes frees the cells it still holds.
//
// Only the state machine's flowOutIs makes a record; the demultiplexer holds
// it (Kiv/FlowOut.h). Setting a mark here tells nobody: the writer that
// defers has asked the demultiplexer for the record, which schedules it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "Kiv/FlowOut.h"
#include "Kiv/HashMap.h"
#include "Kiv/NboAttrLogFlow.h"
#include "Kiv/RbTreeMap.h"
#include "attrlog/Logged.h"
#include "attrlog/SharedBlock.h"
#include "model/EntityPattern.h"

namespace Hardware::PcieSwitch {

// The dirty word, and the part of every type's record that the writer gate
// uses: it marks one bit by mask whatever the type.
class DirtyWordFlowOut : public Kiv::NboAttrLog::FlowOut {
public:
    struct KivDirtyBitSet0 {
        std::uint32_t word = 0;
        void bitIs(std::uint32_t mask, bool v) noexcept { word = v ? word | mask : word & ~mask; }
        bool bit(std::uint32_t mask) const noexcept { return (word & mask) != 0; }
    };

    KivDirtyBitSet0& kivDirtyBitSet0() noexcept { return dirty_; }
    KivDirtyBitSet0 const& kivDirtyBitSet0() const noexcept { return dirty_; }

protected:
    using Kiv::NboAttrLog::FlowOut::FlowOut;
    // A record dropped while a send is parked frees the parked cells.
    ~DirtyWordFlowOut() override { Kiv::NboAttrLog::kivFlowOutCellsDel(*this); }

private:
    KivDirtyBitSet0 dirty_;
};

namespace flow_out_detail {

template <class T, std::size_t I>
using RowAt = std::remove_cvref_t<std::tuple_element_t<I, std::remove_cvref_t<decltype(T::Attr::table)>>>;

template <class T>
constexpr std::size_t keyedCount() {
    std::size_t n = 0;
    forEachAttribute<T>([&](auto const& row) { n += isKeyed(std::remove_cvref_t<decltype(row)>::kind); });
    return n;
}

// The table positions of T's collections, in id order.
template <class T>
constexpr std::array<std::size_t, keyedCount<T>()> keyedRows() {
    std::array<std::size_t, keyedCount<T>()> at{};
    std::size_t i = 0, k = 0;
    forEachAttribute<T>([&](auto const& row) {
        if (isKeyed(std::remove_cvref_t<decltype(row)>::kind)) at[k++] = i;
        ++i;
    });
    return at;
}

// A member of a hashed dirty-key set: the key of an owed element. One class
// per collection (I, its table position).
template <class T, std::size_t I>
class HashedDirtyKey : public Kiv::PtrInterface {
public:
    using Key = typename RowAt<T, I>::Key;
    HashedDirtyKey(Key key, bool value) noexcept : key_(std::move(key)), value_(value) {}
    Key const& hashMapKey() const noexcept { return key_; }
    bool value() const noexcept { return value_; }
    void valueIs(bool v) noexcept { value_ = v; }
    Kiv::Ptr<HashedDirtyKey> const& fwkHmNext() const noexcept { return fwkHmNext_; }

protected:
    ~HashedDirtyKey() override = default;

private:
    friend struct Kiv::HashMapMember<HashedDirtyKey>;
    Kiv::Ptr<HashedDirtyKey> fwkHmNext_;
    Key key_;
    bool value_;
};

// A member of the ordered dirty-key set.
template <class T, std::size_t I>
class OrderedDirtyKey : public Kiv::PtrInterface {
public:
    using Key = unsigned int;
    OrderedDirtyKey(Key key, bool value) noexcept : key_(key), value_(value) {}
    unsigned int fwkKey() const noexcept { return key_; }
    Key const& hashMapKey() const noexcept { return key_; }
    bool value() const noexcept { return value_; }
    void valueIs(bool v) noexcept { value_ = v; }
    Kiv::RbTreeMapGeneric::Links fwkRbLinks;

protected:
    ~OrderedDirtyKey() override = default;

private:
    Key key_;
    bool value_;
};

template <class T, std::size_t I, bool ordered = RowAt<T, I>::kind == AttributeKind::orderedMap>
struct DirtyKeySet {
    using Member = HashedDirtyKey<T, I>;
    using Key = typename Member::Key;
    using Set = Kiv::HashMap<Member, Key, bool>;
    using Iterator = typename Set::Iterator;

    static Member* find(Set const& s, Key const& k) { return s.memberWithKey(k, Set::keyHash(k)); }
    static void insert(Set& s, Kiv::Ptr<Member> const& m) { s.newMember(m, Set::keyHash(m->hashMapKey())); }
    static void remove(Set& s, Kiv::Ptr<Member> const& m) { s.deleteMember(m, Set::keyHash(m->hashMapKey())); }
    static Member* current(Iterator const& it) { return const_cast<Member*>(it.ptr()); }
};

template <class T, std::size_t I>
struct DirtyKeySet<T, I, true> {
    using Member = OrderedDirtyKey<T, I>;
    using Key = unsigned int;
    using Set = Kiv::RbTreeMap<Member, unsigned int, bool>;
    using Iterator = typename Set::Iterator;

    static Member* find(Set const& s, Key k) { return s[k]; }
    static void insert(Set& s, Kiv::Ptr<Member> const& m) { s.newMember(m); }
    static void remove(Set& s, Kiv::Ptr<Member> const& m) { s.memberDel(m->fwkKey()); }
    static Member* current(Iterator const& it) { return it.current(); }
};

template <class T, class Rows = std::make_index_sequence<keyedCount<T>()>>
struct DirtyKeySets;
template <class T, std::size_t... J>
struct DirtyKeySets<T, std::index_sequence<J...>> {
    using type = std::tuple<typename DirtyKeySet<T, keyedRows<T>()[J]>::Set...>;
};

}  // namespace flow_out_detail

// The dirty-key sets of T's collections, one per collection in id order,
// each member a key and its value. The record's own (FlowOutRecord), and
// the store of the keys a state machine holds back under a resync mark
// (attrlog/Collections.h): a member leaves one set and joins the other as
// it is, so a key moved between them allocates no member (a set's growth,
// which the map core gives up quietly when it cannot allocate, aside).
template <class T>
class DirtyKeySetsOf {
private:
    static constexpr auto keyedRows = flow_out_detail::keyedRows<T>();

    static constexpr std::size_t setIndex(Kiv::AttributeId id) {
        std::size_t at = keyedRows.size();
        std::size_t k = 0;
        forEachAttribute<T>([&](auto const& row) {
            if (isKeyed(std::remove_cvref_t<decltype(row)>::kind)) {
                if (row.id == id) at = k;
                ++k;
            }
        });
        return at;
    }
    template <Kiv::AttributeId id>
    struct SetOpsOf {
        static_assert(setIndex(id) < keyedRows.size(), "the attribute is one of the type's collections");
        using type = flow_out_detail::DirtyKeySet<T, keyedRows[setIndex(id)]>;
    };
    template <Kiv::AttributeId id>
    using SetOps = typename SetOpsOf<id>::type;

public:
    // The dirty-key set of collection id.
    template <Kiv::AttributeId id>
    auto& dirtyKeys() noexcept {
        return std::get<setIndex(id)>(sets_);
    }
    template <Kiv::AttributeId id>
    auto const& dirtyKeys() const noexcept {
        return std::get<setIndex(id)>(sets_);
    }
    template <Kiv::AttributeId id>
    using DirtyKey = typename SetOps<id>::Member;
    template <Kiv::AttributeId id>
    using Key = typename SetOps<id>::Key;
    template <Kiv::AttributeId id>
    using DirtyKeysWalk = typename SetOps<id>::Iterator;

    // A new member (key, value) in the set, without looking for the key.
    template <Kiv::AttributeId id>
    Kiv::Ptr<DirtyKey<id>> newKivIsDirty(Key<id> const& key, bool value) {
        auto m = Kiv::newPtr<DirtyKey<id>>(key, value);
        SetOps<id>::insert(dirtyKeys<id>(), m);
        return m;
    }
    // Stores value under key: in its member, or in a new one.
    template <Kiv::AttributeId id>
    void kivIsDirtyIs(Key<id> const& key, bool value) {
        if (DirtyKey<id>* m = SetOps<id>::find(dirtyKeys<id>(), key)) {
            m->valueIs(value);
        } else {
            newKivIsDirty<id>(key, value);
        }
    }
    // The same with a member another set let go of (takeKivIsDirty): it
    // joins this set unless its key has a member here already.
    template <Kiv::AttributeId id>
    void kivIsDirtyIs(Kiv::Ptr<DirtyKey<id>> const& taken, bool value) noexcept {
        if (DirtyKey<id>* m = SetOps<id>::find(dirtyKeys<id>(), taken->hashMapKey())) {
            m->valueIs(value);
        } else {
            taken->valueIs(value);
            SetOps<id>::insert(dirtyKeys<id>(), taken);
        }
    }
    // Whether key has a member in the set. An empty set answers without
    // hashing the key: a whole-collection send asks for every member.
    template <Kiv::AttributeId id>
    bool kivIsDirty(Key<id> const& key) const {
        return dirtyKeys<id>().count() != 0 && SetOps<id>::find(dirtyKeys<id>(), key) != nullptr;
    }
    // Removes key's member and gives it; null when there is none.
    template <Kiv::AttributeId id>
    Kiv::Ptr<DirtyKey<id>> takeKivIsDirty(Key<id> const& key) {
        if (dirtyKeys<id>().count() == 0) return nullptr;
        Kiv::Ptr<DirtyKey<id>> m = SetOps<id>::find(dirtyKeys<id>(), key);
        if (m) SetOps<id>::remove(dirtyKeys<id>(), m);
        return m;
    }
    // Removes the iterator's member and gives it, leaving the iterator where
    // it stands (its next advance finds the successor); null at the end.
    template <Kiv::AttributeId id>
    Kiv::Ptr<DirtyKey<id>> takeKivIsDirty(DirtyKeysWalk<id>& it) {
        Kiv::Ptr<DirtyKey<id>> m = SetOps<id>::current(it);
        if (m) SetOps<id>::remove(dirtyKeys<id>(), m);
        return m;
    }
    // Removes key's member, or the iterator's, and gives its value; false
    // when there is none.
    template <Kiv::AttributeId id>
    bool kivIsDirtyDel(Key<id> const& key) {
        Kiv::Ptr<DirtyKey<id>> const m = takeKivIsDirty<id>(key);
        return m && m->value();
    }
    template <Kiv::AttributeId id>
    bool kivIsDirtyDel(DirtyKeysWalk<id>& it) {
        Kiv::Ptr<DirtyKey<id>> const m = takeKivIsDirty<id>(it);
        return m && m->value();
    }
    template <Kiv::AttributeId id>
    DirtyKeysWalk<id> dirtyKeysWalk() {
        return DirtyKeysWalk<id>(&dirtyKeys<id>());
    }
    // The member a walk stands on; null at the end.
    template <Kiv::AttributeId id>
    static DirtyKey<id>* dirtyKeyAt(DirtyKeysWalk<id> const& it) {
        return SetOps<id>::current(it);
    }

    bool hasDirtyKeys() const {
        return std::apply([](auto const&... set) { return ((set.count() != 0) || ...); }, sets_);
    }

private:
    typename flow_out_detail::DirtyKeySets<T>::type sets_;
};

template <class T>
class FlowOutRecord : public DirtyWordFlowOut, public DirtyKeySetsOf<T> {
private:
    static constexpr Kiv::AttributeId lastLoggedId() {
        Kiv::AttributeId last = isNondestructingId;
        forEachAttribute<T>([&](auto const& row) {
            if (isLogged(row)) last = row.id;
        });
        return last;
    }

public:
    static constexpr std::uint32_t noStart = 0x7fffffff;

    FlowOutRecord(Kiv::Ptr<Kiv::NboAttrLog::Out> const& out, Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> const& sa,
                  Kiv::ConnectDesc const& desc, bool flag, Kiv::AttributeId start)
        : DirtyWordFlowOut(out, Kiv::Ptr<Kiv::StreamAdapter>(sa.ptr()), desc, flag, start) {
        kivDirtyBitSet0().word = wordAtStart(static_cast<std::uint32_t>(start));
    }

    // The word a record made for start s begins with (see above).
    static constexpr std::uint32_t wordAtStart(std::uint32_t s) {
        std::uint32_t word = s <= static_cast<std::uint32_t>(isNondestructingId) ? 1u : 0u;
        forEachAttribute<T>([&](auto const& row) {
            using Row = std::remove_cvref_t<decltype(row)>;
            if (!isLogged(row)) return;
            std::uint32_t const mask = loggedMask<T>(row.id);
            bool const owedFromStart = s <= static_cast<std::uint32_t>(row.id);
            if (isKeyed(Row::kind)) {
                if (!owedFromStart) word |= mask;
            } else if (Row::kind != AttributeKind::parameter && owedFromStart) {
                word |= mask;
            }
        });
        return word;
    }
    // The word's synced bits (0: owed) and dirty bits (1: owed).
    static constexpr std::uint32_t syncedMask() { return wordAtStart(noStart); }
    static constexpr std::uint32_t dirtyMask() { return loggedMask<T>(lastLoggedId()) * 2 - 1 - syncedMask(); }

    // Base's work, a dirty bit, an unsynced collection or an owed key.
    bool hasDirtyAttributes() const override {
        if (Kiv::NboAttrLog::FlowOut::hasDirtyAttributes()) return true;
        std::uint32_t const w = kivDirtyBitSet0().word;
        return (w & dirtyMask()) != 0 || hasUnsyncedCollections() || this->hasDirtyKeys();
    }
    bool hasUnsyncedCollections() const override {
        return (kivDirtyBitSet0().word & syncedMask()) != syncedMask();
    }
    bool hasOwedValues() const override {
        return hasUnsyncedCollections() || (kivDirtyBitSet0().word & chunkedStringMask<T>()) != 0 ||
               this->hasDirtyKeys();
    }

    // The dirty bit or synced bit of attribute id.
    template <Kiv::AttributeId id>
    void bitIs(bool v) noexcept {
        static_assert(loggedMask<T>(id) != 0, "the attribute has a bit");
        kivDirtyBitSet0().bitIs(loggedMask<T>(id), v);
    }
    template <Kiv::AttributeId id>
    bool bit() const noexcept {
        return kivDirtyBitSet0().bit(loggedMask<T>(id));
    }

    // In its state machine's block (attrlog/SharedBlock.h), or apart.
    KORRIN_SHARED_BLOCK_PART(shared_block::recordLive)

protected:
    ~FlowOutRecord() override = default;
};

}  // namespace Hardware::PcieSwitch
