// Hardware::PcieSwitch::deleteEach(map, del): the walk of a collection's
// delAll, written once. It visits the members in the map's order as a
// Kiv::HashMap iterator does, and del(member), given the member counted,
// removes it, notifying whoever listens.
//
// An iterator whose map changed resumes after its member's key: it hashes the
// key again and searches the bucket for its place. Here the walk knows its
// own step: when the map changed by the one removal del made and nothing
// else, the next member is the one that followed the removed member, read
// before the removal, or the head of the next bucket, as for a walk over an
// unchanged map. Any other change (a listener that adds or removes, a
// growth, a member that del could not remove) resumes as the iterator does,
// so what the walk visits is the same. So does a removal after which the
// bucket count differs: the runtime may shrink the map inside it, relinking
// the members, and the walk's bucket index then means nothing.
#pragma once

#include <cstdint>

#include "Kiv/HashMap.h"
#include "Kiv/Ptr.h"

namespace Hardware::PcieSwitch {

namespace deleting_walk {

template <class T, class K, class V>
class Walk : public Kiv::HashMap<T, K, V>::Iterator {
    using Base = typename Kiv::HashMap<T, K, V>::Iterator;

public:
    using Base::Base;

    Kiv::Ptr<T> const& held() const noexcept { return this->current_; }

    // The step after the current member was removed, that removal being the
    // map's only change since the walk last stepped (it cleared the member's
    // link): to follower, the member that followed it in its bucket, else to
    // the head of the next bucket.
    void stepPastRemoved(T* follower) {
        this->versionSnapshot_ = this->map_->version();
        if (follower) {
            this->moveTo(follower, this->bucketIndex_);
        } else {
            Base::advance();
        }
    }
};

}  // namespace deleting_walk

template <class T, class K, class V, class Del>
void deleteEach(Kiv::HashMap<T, K, V>& map, Del const& del) {
    if (map.count() == 0) return;  // most of an owner's collections, at its end
    // Each turn begins right after a step, which took the map's version:
    // the current member's link names the member that follows it.
    for (deleting_walk::Walk<T, K, V> walk(&map); walk;) {
        std::uint32_t const before = map.version();
        std::uint32_t const buckets = map.bucketCount();
        T* const follower = Kiv::HashMapMember<T>::next(*walk).ptr();
        del(walk.held());
        if (map.version() == before + 1 && map.bucketCount() == buckets) {
            walk.stepPastRemoved(follower);
        } else {
            walk.advance();
        }
    }
}

}  // namespace Hardware::PcieSwitch
