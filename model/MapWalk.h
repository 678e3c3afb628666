// How the library walks and looks up the maps its entities keep, by the
// framework container: a Kiv::HashMap (bit-reversed key hash, then key) or a
// Kiv::RbTreeMap keyed by u32 (ascending key). The attribute log's
// collection writers and readers and the generic interface's iterators walk
// every collection through it:
//
//   using W = Hardware::PcieSwitch::MapWalk<Map>;
//   for (auto it = W::first(map); auto const* m = W::current(it); it.advance())
//       if (W::keyed(*m)) use(W::keyOf(*m));
//
//   first(map)      on the first member in walk order, or at the end
//   from(map, key)  on that key or the member that follows it (a bookmark)
//   at(map, key)    on the member with exactly that key, else at the end
//   current(it)     the member it stands on, null at the end
//   held(it)        (hash maps) the iterator's counted reference to it
//   keyed(m)        false for a node without a key (a pin node that lost
//                   its pin), which walks pass over
//   keyOf(m), find(map, key)
#pragma once

#include "Kiv/HashMap.h"
#include "Kiv/RbTreeMap.h"

namespace Hardware::PcieSwitch {

template <class Map>
struct MapWalk;

template <class M, class K, class V>
struct MapWalk<Kiv::HashMap<M, K, V>> {
    using Map = Kiv::HashMap<M, K, V>;
    using Iterator = typename Map::IteratorConst;
    using Member = M;
    using Key = K;

    static Iterator first(Map const& map) { return Iterator(&map); }
    static Iterator from(Map const& map, K const& key) { return Iterator(&map, key); }
    static Iterator at(Map const& map, K const& key) {
        Iterator it(&map, key);
        if (it && keyed(*it) && Kiv::HashMapKey<K>::equal(key, keyOf(*it))) return it;
        return Iterator(nullptr);
    }
    static M const* current(Iterator const& it) noexcept { return it.ptr(); }
    // The counted reference the iterator holds to its member, for a walk that
    // hands the member on without counting it again; valid until it moves.
    static Kiv::Ptr<M> const& held(Iterator const& it) noexcept {
        struct Access : Iterator {
            static constexpr auto current() noexcept { return &Access::current_; }
        };
        return it.*Access::current();
    }
    static bool keyed(M const& m) { return Kiv::HashMapMember<M>::holdsKey(m); }
    // The stored key by reference where the member keeps one (a name): a
    // walk copies none.
    static decltype(auto) keyOf(M const& m) { return Kiv::HashMapMember<M>::key(m); }
    static M* find(Map const& map, K const& key) { return map[key]; }
};

template <class M, class V>
struct MapWalk<Kiv::RbTreeMap<M, unsigned int, V>> {
    using Map = Kiv::RbTreeMap<M, unsigned int, V>;
    using Iterator = typename Map::IteratorConst;
    using Member = M;
    using Key = unsigned int;

    static Iterator first(Map const& map) { return Iterator(&map); }
    static Iterator from(Map const& map, unsigned int key) { return Iterator(&map, key); }
    static Iterator at(Map const& map, unsigned int key) {
        Iterator it(&map, key);
        if (it.current() && it.current()->fwkKey() == key) return it;
        return Iterator(nullptr);
    }
    static M const* current(Iterator const& it) noexcept { return it.current(); }
    static bool keyed(M const&) noexcept { return true; }
    static unsigned int keyOf(M const& m) noexcept { return m.fwkKey(); }
    static M* find(Map const& map, unsigned int key) { return map[key]; }
};

}  // namespace Hardware::PcieSwitch
