/*
 * Checks an ordered map kept as a balanced tree whose links are stored in the members, so that
 * inserting, finding, walking and removing allocate nothing. The links hold references: a member
 * left with its links would keep its subtree alive, which is why removal and replacement clear
 * them. Iterators stay usable when the map changes and step to the next greater key. Fixed cases
 * come first, then random changes compared with std::map, and after most changes treeFault checks
 * the tree itself.
 */
#include "Kiv/RbTreeMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "runtime/Testing.h"
#include "tests/support/CountingNew.h"

namespace {

// A member shaped like the model's: a value, then the link block.
class Node : public Kiv::PtrInterface {
public:
    explicit Node(unsigned int key, int tag = 0, std::vector<unsigned int>* destroyed = nullptr)
        : key_(key), tag_(tag), destroyed_(destroyed) {}
    ~Node() override {
        // Records keys in the order of destruction; the vector has to outlive every node that was
        // given it.
        if (destroyed_) destroyed_->push_back(key_);
    }

    unsigned int fwkKey() const noexcept { return key_; }
    int tag() const noexcept { return tag_; }
    std::uint32_t count() const noexcept { return referenceWord() & countMask; }

    // Public because both the map and the tests reach into it; linksCleared reads it after a
    // removal.
    Kiv::RbTreeMapGeneric::Links fwkRbLinks;

private:
    unsigned int key_;
    int tag_;
    std::vector<unsigned int>* destroyed_;
};

using Map = Kiv::RbTreeMap<Node, unsigned int, int>;

Kiv::Ptr<Node> node(unsigned int key, int tag = 0, std::vector<unsigned int>* destroyed = nullptr) {
    return Kiv::newPtr<Node>(key, tag, destroyed);
}

// Returns an empty string for a sound tree, else a description of what is wrong.
std::string treeFault(Map const& map) {
    Node probe(0);
    // Measures the byte distance from the counted base to the link block on a real object, since
    // offsetof is not guaranteed for a class with virtual functions.
    auto const position = static_cast<unsigned int>(reinterpret_cast<char const*>(&probe.fwkRbLinks) -
                                                    reinterpret_cast<char const*>(static_cast<Kiv::PtrInterface*>(&probe)));
    return Kiv::Testing::rbTreeMapFault(map, position, [](Kiv::PtrInterface const* m) -> std::uint32_t {
        // The cast holds because the maps in these tests contain only Node objects.
        return static_cast<Node const*>(m)->fwkKey();
    });
}

// Walks with the iterator rather than the links, so a wrong step shows up as a wrong key list. An
// empty map gives an empty list.
std::vector<unsigned int> keysOf(Map const& map) {
    std::vector<unsigned int> keys;
    for (Map::IteratorConst it(&map); it.current(); it.advance()) keys.push_back(it.current()->fwkKey());
    return keys;
}

bool linksCleared(Node const& n) {
    return !n.fwkRbLinks.parent && !n.fwkRbLinks.left && !n.fwkRbLinks.right;
}

// The one change a walk case makes to the map while it is being walked.
enum class Step { none, removeCurrent, insert, removeKey };

// One table row: how the map is filled, where the walk starts, what is changed on the way and
// which keys must be seen.
struct WalkCase {
    char const* name;
    std::vector<unsigned int> inserted;  // in this order; a repeated key replaces the member
    std::optional<unsigned int> from;    // positioned at this key, else at the start
    Step step;                           // done once, while on the first member reached
    unsigned int stepKey;
    std::vector<unsigned int> walk;
    unsigned int count;  // members after the walk
    // Gives the iterator a null map instead; it must then be at its end at once, as with an empty
    // map.
    bool nullMap = false;
};

TEST(RbTreeMapTest, WalksAndPositionsInUnsignedKeyOrderThroughChanges) {
    WalkCase const cases[] = {
        {"inserted 5 1 3", {5, 1, 3}, {}, Step::none, 0, {1, 3, 5}, 3},
        {"repeated key replaces", {1, 3, 5, 3}, {}, Step::none, 0, {1, 3, 5}, 3},
        {"at 4 gives 5", {1, 3, 5}, 4, Step::none, 0, {5}, 3},
        {"at 3 gives 3", {1, 3, 5}, 3, Step::none, 0, {3, 5}, 3},
        {"at 6 gives the end", {1, 3, 5}, 6, Step::none, 0, {}, 3},
        {"removing the current member", {1, 3, 5}, 3, Step::removeCurrent, 0, {3, 5}, 2},
        {"removing the last member", {1, 3, 5}, 5, Step::removeCurrent, 0, {5}, 2},
        {"removing the only member", {7}, {}, Step::removeCurrent, 0, {7}, 0},
        {"removing the next key", {1, 3, 5}, 1, Step::removeKey, 3, {1, 5}, 2},
        {"key inserted ahead is visited", {1, 3, 5}, 3, Step::insert, 4, {3, 4, 5}, 4},
        {"key inserted behind is not", {1, 3, 5}, 3, Step::insert, 2, {3, 5}, 4},
        {"2^31 after 1, 0 first", {0x80000000u, 1, 0xFFFFFFFFu, 0}, {}, Step::none, 0,
         {0, 1, 0x80000000u, 0xFFFFFFFFu}, 4},
        {"at 2^31 - 1 gives 2^31", {0x80000000u, 1}, 0x7FFFFFFFu, Step::none, 0, {0x80000000u}, 2},
        {"empty map", {}, {}, Step::none, 0, {}, 0},
        {"empty map at a key", {}, 3, Step::none, 0, {}, 0},
        {"null map", {}, {}, Step::none, 0, {}, 0, true},
        {"null map at a key", {}, 3, Step::none, 0, {}, 0, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Map map;
        for (unsigned int k : c.inserted) map.newMember(node(k));
        Map* target = c.nullMap ? nullptr : &map;
        // A start key that is absent moves on to the next greater one: with 1, 3, 5 in the map, 4
        // starts at 5 and 6 starts at the end.
        Map::Iterator it = c.from ? Map::Iterator(target, *c.from) : Map::Iterator(target);
        std::vector<unsigned int> walk;
        bool stepDone = false;
        for (; it.current(); it.advance()) {
            // Recorded before the step, so a member that is removed while current still appears in
            // the expected walk.
            walk.push_back(it.current()->fwkKey());
            if (stepDone) continue;
            stepDone = true;
            switch (c.step) {
            case Step::none: break;
            // The iterator has to find its way on from a member no longer in the tree: with 1, 3,
            // 5 and 3 removed, the walk is 3, 5 and two members remain.
            case Step::removeCurrent: EXPECT_TRUE(map.memberDel(it)); break;
            // Only keys greater than the current one are still ahead: at 3, an inserted 4 is
            // visited and an inserted 2 is not.
            case Step::insert: map.newMember(node(c.stepKey)); break;
            case Step::removeKey: EXPECT_TRUE(map.memberDel(c.stepKey)); break;
            }
        }
        EXPECT_EQ(walk, c.walk);
        EXPECT_EQ(map.count(), c.count);
        EXPECT_EQ(treeFault(map), "");
        it.advance();  // at the end it stays there
        EXPECT_EQ(it.current(), nullptr);
        EXPECT_FALSE(it.hasBookmark());
    }
}

TEST(RbTreeMapTest, NewMapHasVersionOneAndNoRoot) {
    Map map;
    // Versions start at 1. The lookup and the failed removal below change nothing, so it is still
    // 1 at the end.
    EXPECT_EQ(map.version(), 1u);
    EXPECT_EQ(map.count(), 0u);
    EXPECT_EQ(map.root(), nullptr);
    EXPECT_EQ(map[0], nullptr);
    EXPECT_FALSE(map.memberDel(0));
    EXPECT_EQ(map.version(), 1u);
}

TEST(RbTreeMapTest, KeyZeroAndTheEndAreNoBookmark) {
    Map map;
    map.newMember(node(0));
    map.newMember(node(1));
    Map::IteratorConst it(&map);
    EXPECT_EQ(it.current()->fwkKey(), 0u);
    // False both for key 0 and past the end, so a loop has to test current() and not this.
    EXPECT_FALSE(it.hasBookmark());
    it.advance();
    EXPECT_TRUE(it.hasBookmark());
    it.advance();
    EXPECT_FALSE(it.hasBookmark());
}

TEST(RbTreeMapTest, ReplacementReleasesTheOldMemberAndClearsItsLinks) {
    std::vector<unsigned int> destroyed;
    Map map;
    // This order puts 2 at the root with 1 and 3 below it, so the replacement has to hand over
    // both children.
    for (unsigned int k : {2u, 1u, 3u}) map.newMember(node(k, 0, &destroyed));
    std::uint32_t const version = map.version();
    // A second reference keeps the old member alive after it is replaced, so its links and count
    // can be read.
    Kiv::Ptr<Node> old = map[2];  // the root, with both children
    ASSERT_EQ(map.root(), old.ptr());
    map.newMember(node(2, 7));
    EXPECT_EQ(map.count(), 3u);
    EXPECT_NE(map.version(), version);
    EXPECT_EQ(map[2]->tag(), 7);
    EXPECT_EQ(keysOf(map), (std::vector<unsigned int>{1, 2, 3}));
    EXPECT_EQ(treeFault(map), "");
    // Leftover links would still reference 1 and 3, and releasing old would touch members that
    // belong to the map.
    EXPECT_TRUE(linksCleared(*old));
    EXPECT_EQ(old->count(), 1u);
    old = nullptr;
    EXPECT_EQ(destroyed, std::vector<unsigned int>{2});  // the children stay in the map
    EXPECT_EQ(map[1]->count(), 1u);
}

TEST(RbTreeMapTest, RemovedMemberHoldsNothingAndCanBeInsertedAgain) {
    Map map;
    for (unsigned int k = 1; k <= 7; ++k) map.newMember(node(k));
    // Taken from the map rather than assumed, because balancing decides which of the seven keys is
    // the root.
    Kiv::Ptr<Node> root = static_cast<Node*>(map.root());
    unsigned int const key = root->fwkKey();
    EXPECT_EQ(map.memberDel(key), root);
    EXPECT_TRUE(linksCleared(*root));
    // The map's reference and the returned pointer are both gone; only root holds it.
    EXPECT_EQ(root->count(), 1u);
    EXPECT_EQ(map.count(), 6u);
    EXPECT_EQ(map[key], nullptr);
    EXPECT_EQ(treeFault(map), "");

    // A second map takes the same object, which works only if nothing of its old place is left in
    // the links.
    Map other;
    other.newMember(root);
    EXPECT_EQ(other[key], root.ptr());
    EXPECT_EQ(treeFault(other), "");
}

TEST(RbTreeMapTest, RemovalByIteratorTouchesOnlyItsOwnMap) {
    Map map;
    Map other;
    for (unsigned int k : {1u, 2u, 3u}) {
        map.newMember(node(k));
        other.newMember(node(k));
    }
    Map::Iterator it(&map, 2);
    EXPECT_TRUE(map.memberDel(it));
    EXPECT_FALSE(map.memberDel(it));  // already out: nothing more happens
    // other does contain key 2, but as a different object: removal by iterator goes by the member,
    // not by its key.
    EXPECT_FALSE(other.memberDel(it));
    EXPECT_EQ(map.count(), 2u);
    EXPECT_EQ(other.count(), 3u);
    EXPECT_EQ(treeFault(map), "");
    EXPECT_EQ(treeFault(other), "");
    // The iterator was left on the removed 2, and still moves on to 3.
    it.advance();
    EXPECT_EQ(it.current()->fwkKey(), 3u);
}

TEST(RbTreeMapTest, DestructionReleasesRightBeforeLeftAndSparesHeldMembers) {
    std::vector<unsigned int> destroyed;
    long const live = Kiv::Testing::liveObjectCount();
    {
        Map map;
        for (unsigned int k : {2u, 1u, 3u}) map.newMember(node(k, 0, &destroyed));
    }
    // Releasing the root destroys it first; its links then release the right subtree before the
    // left.
    EXPECT_EQ(destroyed, (std::vector<unsigned int>{2, 3, 1}));
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);

    destroyed.clear();
    Kiv::Ptr<Node> held;
    {
        Map map;
        for (unsigned int k : {2u, 1u, 3u}) map.newMember(node(k, 0, &destroyed));
        // With this reference the map's destructor does not bring the root's count to zero, and
        // the root goes on holding 3 and 1 through its links.
        held = map[2];
    }
    EXPECT_TRUE(destroyed.empty());  // the held root keeps its subtree
    held = nullptr;
    EXPECT_EQ(destroyed, (std::vector<unsigned int>{2, 3, 1}));
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
}

TEST(RbTreeMapTest, InsertionLookupWalkAndRemovalAllocateNothing) {
    // All nodes, the replacement included, are made before the counter is read, so that only the
    // map's own work is measured.
    std::vector<Kiv::Ptr<Node>> members;
    // The product wraps modulo 2^32. The multiplier is odd, so different k give different keys.
    for (unsigned int k = 0; k < 500; ++k) members.push_back(node(k * 2654435761u));
    Kiv::Ptr<Node> replacement = node(members[17]->fwkKey());
    Map map;
    long const before = Kiv::Testing::globalNewCount();
    for (auto const& m : members) map.newMember(m);
    map.newMember(replacement);
    unsigned int found = 0;
    for (auto const& m : members) found += map[m->fwkKey()] != nullptr;
    unsigned int walked = 0;
    for (Map::Iterator it(&map); it.current(); it.advance()) {
        // Removes every second member while standing on it, 250 in all, and the walk must still
        // reach 500.
        if (walked++ % 2) map.memberDel(it);
    }
    // Half of these keys are already out, so this also passes through removals that find nothing.
    for (auto const& m : members) map.memberDel(m->fwkKey());
    EXPECT_EQ(Kiv::Testing::globalNewCount(), before);
    EXPECT_EQ(found, 500u);
    EXPECT_EQ(walked, 500u);
    EXPECT_EQ(map.count(), 0u);
}

// Keys spread over the whole unsigned range, top bit included.
unsigned int spreadKey(unsigned int i) { return i * 2654435761u; }

TEST(RbTreeMapTest, RandomChangesMatchStdMapAndKeepTheTreeBalanced) {
    // A fixed seed, so a failing step number can be reproduced.
    std::mt19937 random(20240605);
    Map map;
    std::map<unsigned int, int> expected;
    for (int step = 0; step < 20000; ++step) {
        // Just 400 different keys over 20000 steps, so replacements and successful removals are
        // frequent.
        unsigned int const key = spreadKey(random() % 400);
        int const tag = step;
        // Half the steps insert, three in ten remove and two in ten look up.
        switch (random() % 10) {
        case 0: case 1: case 2: case 3: case 4:
            map.newMember(node(key, tag));
            expected[key] = tag;
            break;
        case 5: case 6: case 7: {
            Kiv::Ptr<Node> removed = map.memberDel(key);
            // The map must return a member exactly when std::map had the key to erase.
            EXPECT_EQ(bool(removed), expected.erase(key) == 1);
            if (removed) {
                EXPECT_TRUE(linksCleared(*removed));
            }
            break;
        }
        default: {
            Node* found = map[key];
            auto e = expected.find(key);
            ASSERT_EQ(found != nullptr, e != expected.end());
            if (found) {
                // The tag is the step of the latest insertion, so a stale member under the right
                // key is noticed.
                EXPECT_EQ(found->tag(), e->second);
            }
        }
        }
        // Checked after every step and fatal, so the step reported is the one that broke the tree.
        ASSERT_EQ(treeFault(map), "") << "step " << step;
        ASSERT_EQ(map.count(), expected.size());
        // Comparing all keys is the costlier check, so it runs on 400 of the 20000 steps.
        if (step % 50 == 0) {
            std::vector<unsigned int> keys;
            for (auto const& [k, t] : expected) keys.push_back(k);
            ASSERT_EQ(keysOf(map), keys) << "step " << step;
        }
    }
}

TEST(RbTreeMapTest, WalkThroughRandomChangesAlwaysStepsToTheNextGreaterKey) {
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        Map map;
        std::map<unsigned int, int> expected;
        for (int i = 0; i < 60; ++i) {
            unsigned int const key = spreadKey(random() % 100);
            map.newMember(node(key));
            expected[key] = 0;
        }
        Map::Iterator it(&map);
        while (it.current()) {
            // Saved before the changes, which may remove or replace the current member; the
            // expected next key is worked out from this value.
            unsigned int const current = it.current()->fwkKey();
            for (unsigned int changes = random() % 3; changes > 0; --changes) {
                unsigned int const key = spreadKey(random() % 100);
                switch (random() % 3) {
                case 0: map.newMember(node(key)); expected[key] = 0; break;
                case 1: map.memberDel(key); expected.erase(key); break;
                // The check below asks only for keys greater than current, so whether current
                // itself is still present has no effect on it.
                default: map.memberDel(it); expected.erase(current); break;
                }
            }
            ASSERT_EQ(treeFault(map), "");
            it.advance();
            // upper_bound gives the first key strictly greater than current, which is where the
            // iterator has to land whatever changed in between. Keys therefore only rise, and the
            // loop ends.
            auto next = expected.upper_bound(current);
            if (next == expected.end()) {
                ASSERT_EQ(it.current(), nullptr);
            } else {
                ASSERT_NE(it.current(), nullptr);
                ASSERT_EQ(it.current()->fwkKey(), next->first);
            }
        }
    }
}

}  // namespace
