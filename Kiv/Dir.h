// Kiv::Dir: a directory entity, whose entries name the entities filed in it.
// An entry carries the sync state that a reader hands it once a sync-mode
// message for its entity has been applied (3: synchronised):
//
//   dir->entryIs(sw);                          // under sw->name()
//   if (auto e = dir->entry("sw1")) e->syncStateIs(3);
#pragma once

#include <cstdint>
#include <vector>

#include "Kiv/Entity.h"

namespace Kiv {

class Dir : public Entity {
public:
    class Entry : public PtrInterface {
    public:
        explicit Entry(Ptr<Entity> const& entity) noexcept : entity_(entity) {}
        Ptr<Entity> const& entity() const noexcept { return entity_; }
        std::uint32_t syncState() const noexcept { return syncState_; }
        void syncStateIs(std::uint32_t s) noexcept { syncState_ = s; }

    protected:
        ~Entry() override;

    private:
        Ptr<Entity> entity_;
        std::uint32_t syncState_ = 0;
    };

    explicit Dir(Name name) noexcept : Entity(std::move(name)) {}

    // The entry of that name, or null.
    virtual Ptr<Entry> entry(Name const& name) const;
    // Files the entity under its name, in place of an entry of the same name.
    Ptr<Entry> entryIs(Ptr<Entity> const& entity);
    Ptr<Entry> entryDel(Name const& name);

protected:
    ~Dir() override;

private:
    std::vector<Ptr<Entry>> entries_;
};

}  // namespace Kiv
