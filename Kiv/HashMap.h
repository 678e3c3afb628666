// Kiv::HashMap<T, K, V>: the framework's intrusive hash map of counted
// members, whose walk order does not depend on its bucket count.
//
// Order. A member's rh is the bit-reversed hash of its key (Kiv::bitReverse).
// Walks visit the members in ascending (rh, key) order, with 1 bucket or
// 2^20, before and after growth: an unsigned char map holding 0 to 7 walks
// 0, 4, 2, 6, 1, 5, 3, 7. Members with equal keys (callers look a key up
// before they insert it, so this is not the ordinary case) stay in insertion
// order, and a lookup finds the earliest.
//
// What a walk tolerates. An iterator holds its current member counted and
// remembers the map's version. When the map changed between two steps,
// advance() resumes at the first member after the current key, so
//   - removing the current member and then advancing gives its successor;
//   - a member inserted after the position is visited, one before it is not;
//   - growth neither repeats nor skips a member;
//   - a walk that removes every member it passes is linear.
// IteratorConst(map, key) resumes an interrupted walk from a stored key (a
// bookmark): it stands on that key, or on the member that follows it. An
// iterator at the end stays there; one built on a null map is at the end.
//
// Members. T derives from Kiv::PtrInterface by single inheritance (the base
// at offset 0) and carries its own chain link, null until it is inserted:
//
//   class Port : public Kiv::PtrInterface {
//   public:
//       unsigned char hashMapKey() const { return id_; }   // fixed while linked
//       Kiv::Ptr<Port> const& fwkHmNext() const { return fwkHmNext_; }
//   private:
//       friend struct Kiv::HashMapMember<Port>;
//       unsigned char id_;
//       Kiv::Ptr<Port> fwkHmNext_;
//   };
//
//   Kiv::HashMap<Port, unsigned char, Port> ports;
//   unsigned rh = ports.keyHash(3);
//   if (!ports.memberWithKey(3, rh)) ports.newMember(Kiv::newPtr<Port>(3), rh);
//   for (decltype(ports)::Iterator it(&ports); it; it.advance()) use(*it);
//   ports.deleteMember(port, ports.keyHash(port->hashMapKey()));
//
// The map reads the link field fwkHmNext_ itself (its position goes to the
// runtime), so the class makes it public or befriends Kiv::HashMapMember<T>.
// The key is hashMapKey(), or for an entity that has none its stored name
// (Kiv::Entity::fwkName(), which equals name()).
// A member that reads its key from something it may lose (a map node that
// holds an entity) also answers holdsHashMapKey(): while it holds none, its
// hashMapKey() must still be safe to call, and the member is never equal to a
// key and is no bookmark.
// Every link (bucket head or fwkHmNext) holds one reference, so the map keeps
// its members alive; removal clears the removed member's own link. A class
// whose key or link is reached otherwise specialises Kiv::HashMapMember<T>.
// Keys are hashed and ordered by Kiv::HashMapKey<K>: one-byte keys
// (unsigned char, Hardware::Gpio::PinId), Kiv::AttributeId (signed),
// unsigned 32-bit and Kiv::Name.
//
// Not thread-safe: a map and its iterators belong to one thread.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "Kiv/AttributeId.h"
#include "Kiv/BitReverse.h"
#include "Kiv/FatalAssert.h"
#include "Kiv/HashMapGeneric.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"

namespace Kiv {

// Keys that the maps treat as one unsigned byte, read with value() where the
// type has it (Hardware::Gpio::PinId), else converted: rh holds the byte
// reversed in its top 8 bits.
template <class K>
struct HashMapByteKey {
    static unsigned char byte(K const& k) noexcept {
        if constexpr (requires { k.value(); }) {
            return static_cast<unsigned char>(k.value());
        } else {
            return static_cast<unsigned char>(k);
        }
    }
    static unsigned reversedHash(K const& k) noexcept { return bitReverse(byte(k)); }
    static bool equal(K const& a, K const& b) noexcept { return byte(a) == byte(b); }
    static bool less(K const& a, K const& b) noexcept { return byte(a) < byte(b); }
    // 0 never serves as a bookmark.
    static bool hasBookmark(K const& k) noexcept { return byte(k) != 0; }
};

// 32-bit integer keys, ordered with K's own sign.
template <class K>
struct HashMapWordKey {
    static_assert(sizeof(K) == 4);
    static unsigned reversedHash(K k) noexcept { return bitReverse(static_cast<std::uint32_t>(k)); }
    static bool equal(K a, K b) noexcept { return a == b; }
    static bool less(K a, K b) noexcept { return a < b; }
    static bool hasBookmark(K k) noexcept { return k != 0; }
};

// Hash (rh), order, equality and bookmark rule of a key type: one-byte keys
// (unsigned char, Hardware::Gpio::PinId) unless specialised below.
template <class K>
struct HashMapKey : HashMapByteKey<K> {
    static_assert(sizeof(K) == 1, "no hash-map key policy for this key type");
};
template <>
struct HashMapKey<AttributeId> : HashMapWordKey<AttributeId> {};
template <>
struct HashMapKey<std::uint32_t> : HashMapWordKey<std::uint32_t> {};

template <>
struct HashMapKey<Name> {
    static unsigned reversedHash(Name const& k) noexcept { return bitReverse(k.hash()); }
    // Equal text, compared inline: a lookup compares its key with each member
    // of the chain, and those that differ mostly do so in a word.
    static bool equal(Name const& a, Name const& b) noexcept {
        std::uint32_t n = a.length();
        if (n != b.length()) return false;
        if (a.data() == b.data() || n == 0) return true;
        unsigned char const* p = a.bytes();
        unsigned char const* q = b.bytes();
        for (; n >= 8; n -= 8, p += 8, q += 8) {
            std::uint64_t x, y;
            std::memcpy(&x, p, 8);
            std::memcpy(&y, q, 8);
            if (x != y) return false;
        }
        for (; n; --n) {
            if (*p++ != *q++) return false;
        }
        return true;
    }
    static bool less(Name const& a, Name const& b) noexcept { return a < b; }
    // A name without text never serves as a bookmark.
    static bool hasBookmark(Name const& k) noexcept { return !k.empty(); }
};

// How the map reaches a member's link and key.
template <class T>
struct HashMapMember {
    static Ptr<T>& next(T& m) noexcept { return m.fwkHmNext_; }
    static Ptr<T> const& next(T const& m) noexcept { return m.fwkHmNext_; }
    // hashMapKey() where the class has it, else the entity's stored name
    // (Kiv::Entity::fwkName(), a reference: no copy per member visited), else
    // name().
    static decltype(auto) key(T const& m) {
        if constexpr (requires { m.hashMapKey(); }) {
            return m.hashMapKey();
        } else if constexpr (requires { m.fwkName(); }) {
            return m.fwkName();
        } else {
            return m.name();
        }
    }

    // Whether the member has a key to compare: always, unless the class says.
    static bool holdsKey(T const& m) noexcept {
        if constexpr (requires { m.holdsHashMapKey(); }) {
            return m.holdsHashMapKey();
        } else {
            return true;
        }
    }

    // Byte offset of the link, at which the runtime reads it.
    static int linkPosition() noexcept {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
        // Members have no virtual base, so the offset is fixed.
        return static_cast<int>(offsetof(T, fwkHmNext_));
#pragma GCC diagnostic pop
    }
};

// The callback table of one member class and key type.
template <class T, class K>
class HashMapVTable final : public HashMapVTableGeneric {
public:
    constexpr HashMapVTable() noexcept = default;

    unsigned hash(PtrInterface const* m) const override {
        return HashMapKey<K>::reversedHash(HashMapMember<T>::key(*member(m)));
    }
    bool keyEquals(void const* key, PtrInterface const* m) const override {
        return HashMapMember<T>::holdsKey(*member(m)) &&
               HashMapKey<K>::equal(*static_cast<K const*>(key), HashMapMember<T>::key(*member(m)));
    }
    bool keyLessThan(void const* key, PtrInterface const* m) const override {
        return !key || HashMapKey<K>::less(*static_cast<K const*>(key), HashMapMember<T>::key(*member(m)));
    }
    void setNext(PtrInterface* m, PtrInterface* next) const override {
        HashMapMember<T>::next(*static_cast<T*>(m)).ptrAssign(static_cast<T*>(next));
    }

private:
    static T const* member(PtrInterface const* m) noexcept { return static_cast<T const*>(m); }
};

template <class T, class K, class V>
class HashMap : public HashMapGeneric {
    using Key = HashMapKey<K>;
    using Member = HashMapMember<T>;

public:
    using Table = HashMapVTable<T, K>;
    class IteratorConst;
    class Iterator;
    class TIterator;

    HashMap() : HashMapGeneric(1) {}
    virtual ~HashMap();

    // rh of a key; owners compute it once per operation and pass it on.
    static unsigned keyHash(K const& key) noexcept { return Key::reversedHash(key); }
    static int linkPosition() noexcept { return Member::linkPosition(); }

    // The table of this instantiation: one stateless object, constant-
    // initialised, never freed, so no call can fail, not even from a
    // destructor at exit. Nothing may compare table pointers: a library that
    // hides its symbols may get a copy of its own.
    Table* kivVTable() const noexcept {
        constinit static Table kivVTable_;
        return &kivVTable_;
    }

    // Ordered insertion of a new member with rh = keyHash(its key). Does not
    // look for an equal key: the callers do.
    void newMember(Ptr<T> const& member, unsigned rh);

    // The first member with the key, or null.
    T* operator[](K const& key) const { return memberWithKey(key, keyHash(key)); }
    T* memberWithKey(K const& key, unsigned rh) const;

    // Removal of a member by the runtime, rh computed from its own key. An
    // iterator standing on it still designates it. False, and nothing changed,
    // for a member that is not in the map (one a reactor removed already).
    bool deleteMember(Ptr<T> const& member, unsigned rh) {
        return deleteMemberG(kivVTable(), linkPosition(), 0, rh, Ptr<PtrInterface>(member));
    }

private:
    T* head(std::uint32_t i) const noexcept { return static_cast<T*>(buckets_[i].ptr()); }

    // The head of the first non-empty bucket from index i on, i updated; null
    // at the end. The ordinary step stays inline; only a resume after a
    // change calls the runtime.
    T* firstFrom(std::uint32_t& i) const noexcept {
        for (; i < bucketCount_; ++i) {
            if (T* m = head(i)) return m;
        }
        return nullptr;
    }

    // A walk stepping to bucket i asks for the member heading bucket i +
    // fetchDistance, its first two lines: a large map's members lie
    // scattered in memory and the walk meets them in hash order. Only the
    // bucket array is read, no chain followed; an empty bucket asks for
    // address 0, which costs less than a branch that guesses wrong half the
    // time (a prefetch never faults).
    static constexpr std::uint32_t fetchDistance = 8;
    void fetchAhead(std::uint32_t i) const noexcept {
        if (i + fetchDistance >= bucketCount_) return;
        auto const at = reinterpret_cast<std::uintptr_t>(buckets_[i + fetchDistance].ptr());
        __builtin_prefetch(reinterpret_cast<void const*>(at));
        if constexpr (sizeof(T) > 64) __builtin_prefetch(reinterpret_cast<void const*>(at + (sizeof(T) < 128 ? sizeof(T) : 128) - 8));
    }

    // Whether (rh, key) lies below member m, whose rh is mrh.
    static bool liesBelow(unsigned rh, K const& key, unsigned mrh, T const& m) {
        return rh < mrh || (rh == mrh && Key::less(key, Member::key(m)));
    }
};

// Walks in (rh, key) order; see the top of this file for what it tolerates.
template <class T, class K, class V>
class HashMap<T, K, V>::IteratorConst {
public:
    // At the first member; at the end for an empty or null map.
    explicit IteratorConst(HashMap const* map) : map_(map) {
        if (!map) return;
        versionSnapshot_ = map->version();
        int index = -1;
        T* first = static_cast<T*>(map->findNextG(map->kivVTable(), linkPosition(), 0, nullptr, &index, nullptr));
        moveTo(first, index);
    }

    // At the member with the key, else at the member that follows the key,
    // else at the end (version snapshot 0).
    IteratorConst(HashMap const* map, K const& key) : map_(map) {
        if (!map) return;
        unsigned rh = keyHash(key);
        std::uint32_t i = map->bucketIndex(rh);
        T* m = map->head(i);
        for (; m; m = Member::next(*m).ptr()) {
            if ((Member::holdsKey(*m) && Key::equal(key, Member::key(*m))) ||
                liesBelow(rh, key, Key::reversedHash(Member::key(*m)), *m)) {
                break;
            }
        }
        if (!m) m = map->firstFrom(++i);
        if (!m) return;
        moveTo(m, static_cast<int>(i));
        versionSnapshot_ = map->version();
    }

    IteratorConst(IteratorConst const&) = default;
    IteratorConst& operator=(IteratorConst const&) = default;
    virtual ~IteratorConst() = default;

    // Whether the current member's key can serve as a bookmark: never at the
    // end, nor for a zero or empty key, nor for a member without a key.
    virtual bool hasBookmark() const {
        return current_ && Member::holdsKey(*current_) && Key::hasBookmark(Member::key(*current_));
    }

    T const* ptr() const noexcept { return current_.ptr(); }
    T const* operator->() const noexcept { return current_.ptr(); }
    T const& operator*() const noexcept { return *current_; }
    // False at the end.
    explicit operator bool() const noexcept { return current_.ptr() != nullptr; }

    std::uint32_t versionSnapshot() const noexcept { return versionSnapshot_; }
    std::int32_t bucketIndex() const noexcept { return bucketIndex_; }
    HashMap const* map() const noexcept { return map_; }

    // To the next member in the map order, or to the end; at the end, nothing.
    void advance() {
        T* current = current_.ptr();
        if (!current) return;
        if (versionSnapshot_ != map_->version()) {
            resumeAfterChange(*current);
        } else if (T* next = Member::next(*current).ptr()) {
            stepTo(next);
        } else {
            std::uint32_t index = static_cast<std::uint32_t>(bucketIndex_) + 1;
            T* head = map_->firstFrom(index);
            map_->fetchAhead(index);
            stepTo(head);
            bucketIndex_ = head ? static_cast<int>(index) : -1;
        }
    }

protected:
    // The map changed: resume after the current key, from its bucket. Out
    // of line: the runtime's search takes an argument on the stack, which
    // would cost every walk that inlines the step a frame pointer.
    [[gnu::noinline]] void resumeAfterChange(T const& current) {
        K const& key = Member::key(current);
        int index = bucketIndex_;
        T* next = static_cast<T*>(map_->findNextG(map_->kivVTable(), linkPosition(), 0, &current, &index, &key));
        versionSnapshot_ = map_->version();
        moveTo(next, index);
    }

    // To m (or the end), never the current member: m referenced, then the
    // old one released, without the assignment's test for the same one.
    [[gnu::always_inline]] void stepTo(T* m) noexcept {
        Ptr<T> counted(m);
        current_ = std::move(counted);
    }

    // Counted: the new member is referenced before the old one is released.
    [[gnu::always_inline]] void moveTo(T* m, int index) noexcept {
        current_ = m;
        bucketIndex_ = m ? index : -1;
    }

    std::uint32_t versionSnapshot_ = 0;
    std::int32_t bucketIndex_ = -1;
    HashMap const* map_;
    Ptr<T> current_;
};

// The walk over a map that the walker may change; at the end its version
// snapshot is 0.
template <class T, class K, class V>
class HashMap<T, K, V>::Iterator : public HashMap<T, K, V>::IteratorConst {
public:
    explicit Iterator(HashMap* map) : IteratorConst(map) { endSnapshot(); }
    Iterator(Iterator const&) = default;
    Iterator& operator=(Iterator const&) = default;
    ~Iterator() override = default;

    bool hasBookmark() const override { return IteratorConst::hasBookmark(); }

    T* ptr() const noexcept { return this->current_.ptr(); }
    T* operator->() const noexcept { return this->current_.ptr(); }
    T& operator*() const noexcept { return *this->current_; }

    void advance() {
        IteratorConst::advance();
        endSnapshot();
    }

private:
    void endSnapshot() noexcept {
        if (!this->current_) this->versionSnapshot_ = 0;
    }
};

template <class T, class K, class V>
class HashMap<T, K, V>::TIterator : public HashMap<T, K, V>::Iterator {
public:
    using Iterator::Iterator;
    ~TIterator() override = default;
};

template <class T, class K, class V>
HashMap<T, K, V>::~HashMap() {
    emptyAllBucketsG(kivVTable(), linkPosition(), 0);
    ::operator delete(buckets_);
    buckets_ = nullptr;
}

template <class T, class K, class V>
void HashMap<T, K, V>::newMember(Ptr<T> const& member, unsigned rh) {
    T* t = member.ptr();
    // The runtime reads links through the PtrInterface base.
    assert(t && static_cast<void*>(static_cast<PtrInterface*>(t)) == static_cast<void*>(t));
    if (Member::next(*t)) __assert_fail("t->fwkHmNext() == 0", "/usr/include/Kiv/HashMap", 333, "");
    auto const& key = Member::key(*t);
    std::uint32_t i = bucketIndex(rh);
    T* previous = nullptr;
    T* m = head(i);
    // An equal key does not stop the walk: the new member follows it.
    while (m && !liesBelow(rh, key, Key::reversedHash(Member::key(*m)), *m)) {
        previous = m;
        m = Member::next(*m).ptr();
    }
    Member::next(*t).ptrAssign(m);
    if (previous) {
        Member::next(*previous).ptrAssign(t);
    } else {
        buckets_[i].ptrAssign(t);
    }
    ++count_;
    ++version_;
    maybeGrowG(kivVTable(), linkPosition(), 0);
}

template <class T, class K, class V>
T* HashMap<T, K, V>::memberWithKey(K const& key, unsigned rh) const {
    // Equality only; the walk does not stop early at a greater key.
    for (T* m = head(bucketIndex(rh)); m; m = Member::next(*m).ptr()) {
        if (Member::holdsKey(*m) && Key::equal(Member::key(*m), key)) return m;
    }
    return nullptr;
}

}  // namespace Kiv
