// Hardware::PcieSwitch::deleteEach(map, del): the walk of a collection's
// delAll, written once. It visits the members in the map's order as a
// Kiv::HashMap iterator does, and del(member), given the member counted, removes the member it is given,
// notifying whoever listens.
//
// An iterator whose map changed resumes after its member's key: it hashes the
// key again and searches the bucket for its place. Here the walk knows its
// own step: when the map changed by the one removal del made and nothing
// else, the next member is the one that followed the removed member, read
// before the removal, or the head of the next bucket. Any other change (a
// listener that adds or removes, a growth, a member that del could not
// remove) resumes as the iterator does, so what the walk visits is the same.
#pragma once

#include <cstdint>

#include "Kiv/HashMap.h"
#include "Kiv/Ptr.h"

namespace Hardware::PcieSwitch {

template <class T, class K, class V, class Del>
void deleteEach(Kiv::HashMap<T, K, V>& map, Del const& del) {
    using Map = Kiv::HashMap<T, K, V>;
    using Member = Kiv::HashMapMember<T>;
    if (map.count() == 0) return;  // most of an owner's collections, at its end
    int bucket = -1;
    Kiv::Ptr<T> current(static_cast<T*>(map.findNextG(map.kivVTable(), Map::linkPosition(), 0, nullptr, &bucket, nullptr)));
    std::uint32_t snapshot = map.version();
    while (current) {
        bool const unchanged = map.version() == snapshot;
        T* const follower = Member::next(*current).ptr();
        del(current);
        T* next;
        if (unchanged && map.version() == snapshot + 1) {
            next = follower ? follower : static_cast<T*>(map.findNextBucketG(&bucket));
        } else {
            auto const& key = Member::key(*current);
            next = static_cast<T*>(map.findNextG(map.kivVTable(), Map::linkPosition(), 0, current.ptr(), &bucket, &key));
        }
        snapshot = map.version();
        // Counted: the next member is held before the one removed is let go.
        current = next;
    }
}

}  // namespace Hardware::PcieSwitch
