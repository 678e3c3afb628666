#include "Kiv/RbTreeMapGeneric.h"

#include <cassert>
#include <string>
#include <utility>

#include "runtime/Testing.h"

namespace Kiv {

namespace {

using Links = RbTreeMapGeneric::Links;

constexpr std::uint32_t black = 0;
constexpr std::uint32_t red = 1;

bool isRed(Links const* x) noexcept { return x && x->color == red; }

// The tree seen through one link position. Every child link holds the one
// reference on its child, so relinking moves references between links and
// never counts: each member keeps exactly one link pointing at it.
class Tree {
public:
    Tree(Ptr<PtrInterface>& root, unsigned int linkPosition) noexcept : root_(root), position_(linkPosition) {}

    Links* links(PtrInterface const* member) const noexcept {
        return reinterpret_cast<Links*>(reinterpret_cast<char*>(const_cast<PtrInterface*>(member)) + position_);
    }
    Links* links(Ptr<PtrInterface> const& link) const noexcept { return link ? links(link.ptr()) : nullptr; }
    PtrInterface* member(Links const* l) const noexcept {
        return reinterpret_cast<PtrInterface*>(reinterpret_cast<char*>(const_cast<Links*>(l)) - position_);
    }

    // The link that holds x: its parent's child link, or the root.
    Ptr<PtrInterface>& holder(Links const* x) const noexcept {
        Links* p = x->parent;
        if (!p) return root_;
        return p->left.ptr() == member(x) ? p->left : p->right;
    }

    void rotateLeft(Links* x) noexcept {
        Ptr<PtrInterface>& place = holder(x);
        Links* y = links(x->right);
        Ptr<PtrInterface> moving = std::move(place);  // x
        place = std::move(x->right);                  // y takes x's place
        x->right = std::move(y->left);
        y->left = std::move(moving);
        if (x->right) links(x->right)->parent = x;
        y->parent = x->parent;
        x->parent = y;
    }

    void rotateRight(Links* x) noexcept {
        Ptr<PtrInterface>& place = holder(x);
        Links* y = links(x->left);
        Ptr<PtrInterface> moving = std::move(place);
        place = std::move(x->left);
        x->left = std::move(y->right);
        y->right = std::move(moving);
        if (x->left) links(x->left)->parent = x;
        y->parent = x->parent;
        x->parent = y;
    }

    void insertFixup(Links* z) noexcept {
        while (isRed(z->parent)) {
            Links* p = z->parent;
            Links* g = p->parent;  // a red member is never the root
            if (g->left.ptr() == member(p)) {
                Links* uncle = links(g->right);
                if (isRed(uncle)) {
                    p->color = black;
                    uncle->color = black;
                    g->color = red;
                    z = g;
                    continue;
                }
                if (p->right.ptr() == member(z)) {
                    z = p;
                    rotateLeft(z);
                    p = z->parent;
                }
                p->color = black;
                g->color = red;
                rotateRight(g);
            } else {
                Links* uncle = links(g->left);
                if (isRed(uncle)) {
                    p->color = black;
                    uncle->color = black;
                    g->color = red;
                    z = g;
                    continue;
                }
                if (p->left.ptr() == member(z)) {
                    z = p;
                    rotateRight(z);
                    p = z->parent;
                }
                p->color = black;
                g->color = red;
                rotateLeft(g);
            }
        }
        links(root_)->color = black;
    }

    // x (possibly null) has one black too few on its path; parent is its parent.
    void deleteFixup(Links* x, Links* parent) noexcept {
        while (x != links(root_) && !isRed(x)) {
            // x is not the root, so it has a parent; its sibling exists, since
            // the sibling's side has the black member that x's side lost.
            if (x == links(parent->left)) {
                Links* w = links(parent->right);
                if (isRed(w)) {
                    w->color = black;
                    parent->color = red;
                    rotateLeft(parent);
                    w = links(parent->right);
                }
                if (!isRed(links(w->left)) && !isRed(links(w->right))) {
                    w->color = red;
                    x = parent;
                    parent = x->parent;
                    continue;
                }
                if (!isRed(links(w->right))) {
                    links(w->left)->color = black;
                    w->color = red;
                    rotateRight(w);
                    w = links(parent->right);
                }
                w->color = parent->color;
                parent->color = black;
                links(w->right)->color = black;
                rotateLeft(parent);
            } else {
                Links* w = links(parent->left);
                if (isRed(w)) {
                    w->color = black;
                    parent->color = red;
                    rotateRight(parent);
                    w = links(parent->left);
                }
                if (!isRed(links(w->left)) && !isRed(links(w->right))) {
                    w->color = red;
                    x = parent;
                    parent = x->parent;
                    continue;
                }
                if (!isRed(links(w->left))) {
                    links(w->right)->color = black;
                    w->color = red;
                    rotateLeft(w);
                    w = links(parent->left);
                }
                w->color = parent->color;
                parent->color = black;
                links(w->left)->color = black;
                rotateRight(parent);
            }
            x = links(root_);
        }
        if (x) x->color = black;
    }

private:
    Ptr<PtrInterface>& root_;
    unsigned int position_;
};

[[maybe_unused]] bool isUnlinked(Links const* l) noexcept { return !l->parent && !l->left && !l->right; }

}  // namespace

RbTreeMapGeneric::~RbTreeMapGeneric() = default;

void RbTreeMapGeneric::memberNewChild(unsigned int linkPosition, int, Ptr<PtrInterface> const& parent,
                                      Ptr<PtrInterface> const& member, bool left) {
    Tree tree(root_, linkPosition);
    Links* z = tree.links(member.ptr());
    assert(isUnlinked(z) && root_ != member && "a new member must be in no tree");
    if (parent) {
        Links* p = tree.links(parent.ptr());
        Ptr<PtrInterface>& side = left ? p->left : p->right;
        assert(!side && "the descent ends at an empty link");
        side = member;
        z->parent = p;
    } else {
        assert(!root_ && "a member without a parent goes into an empty tree");
        root_ = member;
    }
    z->color = red;
    tree.insertFixup(z);
    ++count_;
    ++version_;
}

void RbTreeMapGeneric::memberReplace(unsigned int linkPosition, int, Ptr<PtrInterface> const& old,
                                     Ptr<PtrInterface> const& member) {
    if (old == member) return;  // already in its own place
    Tree tree(root_, linkPosition);
    Links* o = tree.links(old.ptr());
    Links* n = tree.links(member.ptr());
    assert(isUnlinked(n) && root_ != member && "a new member must be in no tree");
    n->parent = o->parent;
    n->color = o->color;
    n->left = std::move(o->left);
    if (n->left) tree.links(n->left)->parent = n;
    n->right = std::move(o->right);
    if (n->right) tree.links(n->right)->parent = n;
    Ptr<PtrInterface>& place = tree.holder(o);
    Ptr<PtrInterface> leaving = std::move(place);
    place = member;
    o->parent = nullptr;
    o->color = black;
    ++version_;
    // leaving drops the tree's reference on old last, with the tree whole.
}

bool RbTreeMapGeneric::_memberDelG(unsigned int linkPosition, int, PtrInterface const* member) {
    Tree tree(root_, linkPosition);
    Links* z = tree.links(member);
    if (!z->parent && root_.ptr() != member) return false;

    Ptr<PtrInterface> leaving;  // the tree's reference on member, dropped last
    Links* x;                   // what takes the place of the member taken out
    Links* xParent;
    std::uint32_t removedColor;
    if (!z->left || !z->right) {
        removedColor = z->color;
        Ptr<PtrInterface>& place = tree.holder(z);
        leaving = std::move(place);
        place = std::move(z->left ? z->left : z->right);
        x = tree.links(place);
        xParent = z->parent;
        if (x) x->parent = xParent;
    } else {
        // Two children: the successor y (leftmost of the right subtree) moves
        // into z's place, with z's colour; y's own place goes to its right child.
        Links* y = tree.links(z->right);
        while (y->left) y = tree.links(y->left);
        removedColor = y->color;
        x = tree.links(y->right);
        Ptr<PtrInterface> moving;  // y
        if (y->parent == z) {
            xParent = y;
            moving = std::move(z->right);
        } else {
            xParent = y->parent;
            moving = std::move(xParent->left);
            xParent->left = std::move(y->right);
            if (x) x->parent = xParent;
            y->right = std::move(z->right);
            tree.links(y->right)->parent = y;
        }
        y->left = std::move(z->left);
        tree.links(y->left)->parent = y;
        Ptr<PtrInterface>& place = tree.holder(z);
        leaving = std::move(place);
        place = std::move(moving);
        y->parent = z->parent;
        y->color = z->color;
    }
    z->parent = nullptr;
    z->color = black;
    if (removedColor == black) tree.deleteFixup(x, xParent);
    --count_;
    ++version_;
    return true;
}

namespace Testing {

namespace {

struct Checker {
    Checker(Tree t, std::uint32_t (*k)(PtrInterface const*), std::uint32_t count) noexcept
        : tree(t), keyOf(k), limit(count) {}

    Tree tree;
    std::uint32_t (*keyOf)(PtrInterface const*);
    std::uint32_t limit;
    std::uint32_t seen = 0;
    std::string fault;

    // Black height of the subtree at m, whose keys must lie in (low, high).
    int check(PtrInterface const* m, Links const* parent, std::uint32_t const* low, std::uint32_t const* high) {
        if (!m) return 1;
        if (++seen > limit) {
            fault = "more members than the count";
            return -1;
        }
        Links const* l = tree.links(m);
        std::uint32_t key = keyOf(m);
        if (l->parent != parent) fault = "parent link of key " + std::to_string(key) + " is wrong";
        if (l->color != red && l->color != black) fault = "key " + std::to_string(key) + " has no colour";
        if ((low && key <= *low) || (high && key >= *high)) fault = "key " + std::to_string(key) + " is out of order";
        if (isRed(l) && (isRed(tree.links(l->left)) || isRed(tree.links(l->right)))) {
            fault = "red key " + std::to_string(key) + " has a red child";
        }
        if (!fault.empty()) return -1;
        int leftHeight = check(l->left.ptr(), l, low, &key);
        if (leftHeight < 0) return -1;
        int rightHeight = check(l->right.ptr(), l, &key, high);
        if (rightHeight < 0) return -1;
        if (leftHeight != rightHeight) {
            fault = "black heights differ under key " + std::to_string(key);
            return -1;
        }
        return leftHeight + (isRed(l) ? 0 : 1);
    }
};

}  // namespace

std::string rbTreeMapFault(RbTreeMapGeneric const& map, unsigned int linkPosition,
                           std::uint32_t (*keyOf)(PtrInterface const*)) {
    Ptr<PtrInterface> root = map.root();
    Checker checker(Tree(root, linkPosition), keyOf, map.count());
    if (root && checker.tree.links(root.ptr())->color != black) return "the root is red";
    checker.check(root.ptr(), nullptr, nullptr, nullptr);
    if (checker.fault.empty() && checker.seen != map.count()) checker.fault = "fewer members than the count";
    return checker.fault;
}

}  // namespace Testing

}  // namespace Kiv
