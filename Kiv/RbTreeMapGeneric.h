// Kiv::RbTreeMapGeneric: the framework's red-black core under every
// Kiv::RbTreeMap (Kiv/RbTreeMap.h), which holds the key order and does the
// descents; the core links, replaces and unlinks members and keeps the tree
// balanced, the count and the version. It never reads a key.
//
// A member is a counted object with a link block (Links) at a fixed byte
// position; every call passes that position, then 0. The root field and each
// child link hold one reference; the parent link holds none and points at the
// parent's link block. Whoever makes a member leaves its links empty. The
// version changes at every link, replacement and unlink, so iterators can see
// that the tree moved. A member that leaves the tree (unlinked or replaced)
// has its own links cleared, so it holds no reference on members still in the
// tree and can be inserted again.
//
// Destroying the map releases the root: each member's link block releases its
// right, then its left child, so the tree is freed through the counts; a
// member held elsewhere survives with its subtree. Nothing is unlinked or
// notified.
#pragma once

#include <cstdint>

#include "Kiv/BaseCollection.h"
#include "Kiv/Ptr.h"

namespace Kiv {

class RbTreeMapGeneric : public BaseRefCollection<PtrInterface> {
public:
    struct Links {
        Links() noexcept = default;
        Links(Links const&) = delete;
        Links& operator=(Links const&) = delete;

        Links* parent = nullptr;  // the parent's link block; null at the root
        Ptr<PtrInterface> left;
        Ptr<PtrInterface> right;  // released before left: declared after it
        std::uint32_t color = 0;  // the core's: red or black while linked
    };

    RbTreeMapGeneric(RbTreeMapGeneric const&) = delete;
    RbTreeMapGeneric& operator=(RbTreeMapGeneric const&) = delete;

    std::uint32_t version() const noexcept { return version_; }
    std::uint32_t count() const noexcept { return count_; }
    PtrInterface* root() const noexcept { return root_.ptr(); }

    // Links parent's new child member on the given side (member as the root
    // when parent is null, which needs an empty tree), then rebalances.
    void memberNewChild(unsigned int linkPosition, int, Ptr<PtrInterface> const& parent,
                        Ptr<PtrInterface> const& member, bool left);
    // Puts member in old's place, same colour and children, and releases old.
    void memberReplace(unsigned int linkPosition, int, Ptr<PtrInterface> const& old,
                       Ptr<PtrInterface> const& member);
    // Unlinks member, rebalances and releases the tree's reference on it. A
    // member that is in no tree (links cleared, not the root) is left alone:
    // false.
    bool _memberDelG(unsigned int linkPosition, int, PtrInterface const* member);

protected:
    RbTreeMapGeneric() noexcept = default;
    ~RbTreeMapGeneric() override;

    std::uint32_t version_ = 1;
    std::uint32_t count_ = 0;
    Ptr<PtrInterface> root_;
};

}  // namespace Kiv
