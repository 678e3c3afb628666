// Kiv::RbTreeMap<T, unsigned int, V>: the framework's ordered map of counted
// members, keyed by an unsigned 32-bit number and walked in ascending key
// order (compared unsigned: 0 first, 2^31 after 1). The red-black core
// Kiv::RbTreeMapGeneric links, unlinks and balances; this template does the
// descents, the iterators and their resume.
//
// A member class derives from Kiv::PtrInterface and provides its key and a
// public link block, which it leaves empty:
//
//   struct Command : Kiv::PtrInterface {
//       unsigned int fwkKey() const noexcept { return id; }
//       unsigned int id;
//       Kiv::RbTreeMapGeneric::Links fwkRbLinks;
//   };
//   Kiv::RbTreeMap<Command, unsigned int, Command> map;   // version 1
//   map.newMember(cmd);            // inserts; a member with cmd's key is replaced
//   Command* c = map[5];           // lookup: the member, or null
//   for (Kiv::RbTreeMap<...>::Iterator it(&map); it.current(); it.advance())
//       if (drop(it.current())) map.memberDel(it);
//
// What a walk tolerates: an iterator holds its current member counted, and
// when the map's version differs from its snapshot its next step is one
// descent to the smallest key above the current one. So removing the current
// member and advancing gives the next key still present, a key inserted ahead
// of the current one is visited and one behind it is not, and rebalancing
// neither repeats nor skips a member. An iterator at the end stays there. An
// iterator must not outlive its map.
#pragma once

#include <cstdint>

#include "Kiv/BaseCollection.h"
#include "Kiv/Ptr.h"
#include "Kiv/RbTreeMapGeneric.h"

namespace Kiv {

template <class T, class K, class V>
class RbTreeMap;

template <class T, class V>
class RbTreeMap<T, unsigned int, V> : public RbTreeMapGeneric {
public:
    class IteratorConstBase;
    class IteratorConst;
    class Iterator;
    class TIterator;

    RbTreeMap() noexcept = default;
    ~RbTreeMap() override = default;

    // The member with the key, or null.
    T* operator[](unsigned int key) const noexcept {
        T* m = rootMember();
        while (m) {
            unsigned int const mk = m->fwkKey();
            if (key == mk) return m;
            m = key < mk ? leftOf(m) : rightOf(m);
        }
        return nullptr;
    }

    // Inserts member, whose key is set and whose links are empty; a member
    // with the same key leaves the map in its favour.
    void newMember(Ptr<T> const& member) {
        unsigned int const key = member->fwkKey();
        T* parent = nullptr;
        bool left = true;
        for (T* m = rootMember(); m;) {
            unsigned int const mk = m->fwkKey();
            if (key == mk) {
                memberReplace(linkPosition(m), 0, Ptr<PtrInterface>(m), member);
                return;
            }
            parent = m;
            left = key < mk;
            m = left ? leftOf(m) : rightOf(m);
        }
        memberNewChild(linkPosition(member.ptr()), 0, Ptr<PtrInterface>(parent), member, left);
    }

    // Removes the member with the key: the removed member, or null.
    Ptr<T> memberDel(unsigned int key) {
        Ptr<T> m = (*this)[key];
        if (m) _memberDelG(linkPosition(m.ptr()), 0, m.ptr());
        return m;
    }

    // Removes the iterator's current member, which the iterator keeps: the
    // removed member, or null when it is at the end, walks another map or
    // its member has left the map already.
    Ptr<T> memberDel(IteratorConstBase const& it) {
        T* m = it.current();
        if (!m || it.collection() != this) return nullptr;
        if (!_memberDelG(linkPosition(m), 0, m)) return nullptr;
        return m;
    }

    class IteratorConstBase : public BaseIteratorConst<T, true> {
    public:
        // At the smallest key; an empty or null map: at the end.
        explicit IteratorConstBase(RbTreeMap const* map) noexcept
            : BaseIteratorConst<T, true>(map, map ? leftmost(map->rootMember()) : nullptr),
              versionSnapshot_(map ? map->version() : 0) {}
        // At the key, or else at the smallest key above it; none: at the end.
        IteratorConstBase(RbTreeMap const* map, unsigned int key) noexcept
            : BaseIteratorConst<T, true>(map, map ? map->atOrAbove(key) : nullptr),
              versionSnapshot_(map ? map->version() : 0) {}

        // To the next greater key, or the end.
        void advance() noexcept {
            T* const m = this->current();
            if (!m) return;
            RbTreeMap const* map = static_cast<RbTreeMap const*>(this->collection_);
            if (versionSnapshot_ == map->version()) {
                this->currentIs(successor(m));
                return;
            }
            // The map moved: m may be gone and the links rearranged.
            T* const next = map->above(m->fwkKey());
            versionSnapshot_ = map->version();
            word_ = 0;
            this->currentIs(next);
        }

    private:
        std::uint32_t versionSnapshot_;
        std::uint32_t word_ = 0;  // the framework's; 0 with every snapshot
    };

    class IteratorConst : public IteratorConstBase {
    public:
        using IteratorConstBase::IteratorConstBase;

        // Key 0 never serves as a bookmark.
        virtual bool hasBookmark() const noexcept {
            T const* m = this->current();
            return m && m->fwkKey() != 0;
        }
    };

    class Iterator : public IteratorConst {
    public:
        explicit Iterator(RbTreeMap* map) noexcept : IteratorConst(map) {}
        Iterator(RbTreeMap* map, unsigned int key) noexcept : IteratorConst(map, key) {}
    };

    class TIterator : public Iterator {
    public:
        using Iterator::Iterator;
    };

private:
    // Byte position of the link block from the member's counted-object part,
    // as the core counts it.
    static unsigned int linkPosition(T const* m) noexcept {
        return static_cast<unsigned int>(reinterpret_cast<char const*>(&m->fwkRbLinks) -
                                         reinterpret_cast<char const*>(static_cast<PtrInterface const*>(m)));
    }
    // The member that holds a link block; near is any member.
    static T* memberOf(Links const* l, T const* near) noexcept {
        auto const offset = reinterpret_cast<char const*>(&near->fwkRbLinks) - reinterpret_cast<char const*>(near);
        return reinterpret_cast<T*>(const_cast<char*>(reinterpret_cast<char const*>(l) - offset));
    }
    static T* leftOf(T const* m) noexcept { return static_cast<T*>(m->fwkRbLinks.left.ptr()); }
    static T* rightOf(T const* m) noexcept { return static_cast<T*>(m->fwkRbLinks.right.ptr()); }
    static T* leftmost(T* m) noexcept {
        if (m) {
            while (T* l = leftOf(m)) m = l;
        }
        return m;
    }
    // In-order successor through the links; null after the last member.
    static T* successor(T const* m) noexcept {
        if (T* r = rightOf(m)) return leftmost(r);
        Links const* p = m->fwkRbLinks.parent;
        while (p && p->right.ptr() == static_cast<PtrInterface const*>(m)) {
            m = memberOf(p, m);
            p = m->fwkRbLinks.parent;
        }
        return p ? memberOf(p, m) : nullptr;
    }

    T* rootMember() const noexcept { return static_cast<T*>(root_.ptr()); }

    T* atOrAbove(unsigned int key) const noexcept {
        T* candidate = nullptr;
        for (T* m = rootMember(); m;) {
            unsigned int const mk = m->fwkKey();
            if (key == mk) return m;
            if (key < mk) {
                candidate = m;
                m = leftOf(m);
            } else {
                m = rightOf(m);
            }
        }
        return candidate;
    }

    T* above(unsigned int key) const noexcept {
        T* candidate = nullptr;
        for (T* m = rootMember(); m;) {
            if (key < m->fwkKey()) {
                candidate = m;
                m = leftOf(m);
            } else {
                m = rightOf(m);
            }
        }
        return candidate;
    }
};

}  // namespace Kiv
