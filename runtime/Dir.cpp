/*
 * Keeps entities in order of insertion and finds them by a linear search on their current names.
 */
#include "Kiv/Dir.h"

#include <algorithm>

namespace Kiv {

Dir::Entry::~Entry() = default;
Dir::~Dir() = default;

Ptr<Dir::Entry> Dir::entry(Name const& name) const {
    for (Ptr<Entry> const& e : entries_) {
        if (e->entity() && e->entity()->name() == name) return e;
    }
    return nullptr;
}

Ptr<Dir::Entry> Dir::entryIs(Ptr<Entity> const& entity) {
    if (!entity) return nullptr;
    // A second entity named "a" replaces the first and goes to the back.
    entryDel(entity->name());
    entries_.push_back(newPtr<Entry>(entity));
    return entries_.back();
}

Ptr<Dir::Entry> Dir::entryDel(Name const& name) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](Ptr<Entry> const& e) { return e->entity() && e->entity()->name() == name; });
    if (it == entries_.end()) return nullptr;
    // Holds the entry across the erase, so it can still be returned.
    Ptr<Entry> e = *it;
    entries_.erase(it);
    return e;
}

}  // namespace Kiv
