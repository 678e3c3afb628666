/*
 * Tests of the intrusive hash map, whose members carry their own link and are walked in the order
 * of their bit-reversed hash, then of their key. That order does not depend on the bucket count,
 * so many tests repeat the same steps at several counts and expect one result. insert() fills a
 * map, walk() and keysFrom() read it back, and bucketCountIs() relinks it. Growth is a
 * process-wide switch, so a test that needs a fixed count holds a GrowthOff while it inserts.
 */
#include "Kiv/HashMap.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "Kiv/Entity.h"
#include "neighbours/Gpio.h"
#include "runtime/Testing.h"
#include "tests/support/CountingNew.h"

namespace {

using Hardware::Gpio::PinId;

// Shared by the nodes of every key type and not reset, so a test takes the difference between two
// readings.
long keyReads = 0;

// A member whose link lies behind its key, so that the runtime must read the
// link at its position. tag tells members with equal keys apart.
template <class K>
class Node : public Kiv::PtrInterface {
public:
    explicit Node(K key, int tag = 0, int* destroyed = nullptr) : tag(tag), key_(key), destroyed_(destroyed) {}
    ~Node() override {
        // The counter is optional; when given, it has to outlive the node.
        if (destroyed_) ++*destroyed_;
    }
    K const& hashMapKey() const {
        ++keyReads;
        return key_;
    }
    Kiv::Ptr<Node> const& fwkHmNext() const { return fwkHmNext_; }
    // Masks the count out of the reference word. The Ptr a test holds is part of it.
    std::uint32_t references() const { return referenceWord() & countMask; }

    int const tag;

private:
    // Gives the map access to the private link.
    friend struct Kiv::HashMapMember<Node>;
    K key_;
    int* destroyed_;
    Kiv::Ptr<Node> fwkHmNext_;
};

template <class K>
using Map = Kiv::HashMap<Node<K>, K, Node<K>>;
using ByteMap = Map<unsigned char>;

template <class K>
Kiv::Ptr<Node<K>> insert(Map<K>& map, K key, int tag = 0, int* destroyed = nullptr) {
    // The returned Ptr is a reference besides the map's own. Where a test drops it, the map alone
    // keeps the node alive.
    auto node = Kiv::newPtr<Node<K>>(key, tag, destroyed);
    map.newMember(node, map.keyHash(key));
    return node;
}

// The iterator is taken by value, so the caller's stays where it is. K appears only inside a
// nested type and cannot be deduced, so callers name it.
template <class K>
std::vector<K> keysFrom(typename Map<K>::IteratorConst it) {
    std::vector<K> keys;
    for (; it; it.advance()) keys.push_back(it->hashMapKey());
    return keys;
}

template <class K>
std::vector<K> walk(Map<K> const& map) {
    return keysFrom<K>(typename Map<K>::IteratorConst(&map));
}

template <class K>
bool bucketCountIs(Map<K>& map, std::uint32_t count) {
    // The runtime works on untyped members, so it needs the map's callback table and the place of
    // the link in a member.
    return Kiv::Testing::hashMapBucketCountIs(map, map.kivVTable(), Map<K>::linkPosition(), count);
}

// Keeps the bucket count of every map fixed while it lives.
struct GrowthOff {
    GrowthOff() { Kiv::Testing::hashMapGrowthIs(false); }
    // Switches growth on rather than back to its former state, so these guards must not be nested:
    // the end of an inner one would let maps grow under the outer one.
    ~GrowthOff() { Kiv::Testing::hashMapGrowthIs(true); }
};

// The keys 0 to 7 by their reversed 32-bit pattern: 4 becomes 0x20000000, 2 becomes 0x40000000, 6
// becomes 0x60000000 and 1 becomes 0x80000000, so 4 comes before 2 and 1 follows all the even
// keys.
std::vector<unsigned char> const mapOrder = {0, 4, 2, 6, 1, 5, 3, 7};

TEST(HashMapTest, WalkOrderIgnoresBucketCountAndInsertionOrder) {
    std::vector<std::vector<unsigned char>> const insertionOrders = {
        {0, 1, 2, 3, 4, 5, 6, 7}, {7, 6, 5, 4, 3, 2, 1, 0}, {3, 6, 0, 5, 2, 7, 4, 1}, {4, 0, 6, 2, 5, 1, 7, 3}};
    // 0: the runtime's growth as the members arrive.
    for (std::uint32_t buckets : {1u, 2u, 4u, 0u}) {
        for (auto const& order : insertionOrders) {
            ByteMap map;
            if (buckets) {
                GrowthOff fixed;
                // Set while the map is empty, so every insertion already works with this count.
                ASSERT_TRUE(bucketCountIs(map, buckets));
                for (unsigned char k : order) insert(map, k);
                EXPECT_EQ(map.bucketCount(), buckets);
            } else {
                for (unsigned char k : order) insert(map, k);
                // Growing by itself, the map reaches one bucket per member here.
                EXPECT_EQ(map.bucketCount(), 8u);
            }
            EXPECT_EQ(walk(map), mapOrder) << "buckets " << buckets;
            EXPECT_EQ(map.count(), 8u);
            // The same members relinked into other bucket counts.
            for (std::uint32_t other : {1u, 2u, 4u, 8u, 64u}) {
                // Goes down as well as up. At 64 buckets at least 56 are empty, and the walk has
                // to pass over them.
                ASSERT_TRUE(bucketCountIs(map, other));
                EXPECT_EQ(walk(map), mapOrder) << "relinked into " << other;
            }
        }
    }
}

TEST(HashMapTest, BucketIsTheTopBitsOfTheReversedHash) {
    GrowthOff fixed;
    ByteMap map;
    for (unsigned char k : mapOrder) insert(map, k);
    struct Case {
        std::uint32_t buckets;
        std::vector<int> bucketOfEachMember;  // in map order
    };
    // With four buckets the top two bits choose. Key 6 reverses to 0x60000000, whose top bits are
    // 01, so it shares bucket 1 with key 2 (0x40000000).
    Case const cases[] = {
        {1, {0, 0, 0, 0, 0, 0, 0, 0}},
        {2, {0, 0, 0, 0, 1, 1, 1, 1}},
        {4, {0, 0, 1, 1, 2, 2, 3, 3}},
    };
    for (auto const& c : cases) {
        ASSERT_TRUE(bucketCountIs(map, c.buckets));
        std::vector<int> buckets;
        for (ByteMap::IteratorConst it(&map); it; it.advance()) buckets.push_back(it.bucketIndex());
        EXPECT_EQ(buckets, c.bucketOfEachMember) << c.buckets << " buckets";
    }
    ASSERT_TRUE(bucketCountIs(map, 1));
    EXPECT_EQ(map.bucketIndex(0xFFFFFFFFu), 0u);  // no shift by 32
}

TEST(HashMapTest, RuntimeSearchesFindTheNextBucketAndTheNextKey) {
    GrowthOff fixed;
    ByteMap map;
    ASSERT_TRUE(bucketCountIs(map, 4));
    auto zero = insert(map, static_cast<unsigned char>(0));  // bucket 0
    auto three = insert(map, static_cast<unsigned char>(3));  // bucket 3
    // -1 asks for the search to begin at the first bucket; each call then continues behind the
    // bucket it last reported, and the end sets it back to -1.
    int bucket = -1;
    EXPECT_EQ(map.findNextBucketG(&bucket), zero.ptr());
    EXPECT_EQ(bucket, 0);
    EXPECT_EQ(map.findNextBucketG(&bucket), three.ptr());
    EXPECT_EQ(bucket, 3);
    EXPECT_EQ(map.findNextBucketG(&bucket), nullptr);
    EXPECT_EQ(bucket, -1);

    auto* table = map.kivVTable();
    int lp = ByteMap::linkPosition();
    // Without a current member or a key the search gives the first member of the map.
    EXPECT_EQ(map.findNextG(table, lp, 0, nullptr, nullptr, nullptr), zero.ptr());
    unsigned char key = 0;
    // Key and current member belong together: the key says where the search stands, and bucket
    // receives the place of the member found.
    EXPECT_EQ(map.findNextG(table, lp, 0, zero.ptr(), &bucket, &key), three.ptr());
    EXPECT_EQ(bucket, 3);
    key = 3;
    EXPECT_EQ(map.findNextG(table, lp, 0, three.ptr(), &bucket, &key), nullptr);
    EXPECT_EQ(bucket, -1);
}

TEST(HashMapTest, GrowthDuringAWalkNeitherRepeatsNorSkips) {
    ByteMap map;
    for (unsigned char k : mapOrder) insert(map, k);
    std::uint32_t bucketsBefore = map.bucketCount();
    std::vector<unsigned> visited;
    for (ByteMap::Iterator it(&map); it; it.advance()) {
        // Kept reversed, so that the map order becomes plain ascending order for the check at the
        // end.
        visited.push_back(Kiv::bitReverse(it->hashMapKey()));
        // On key 0, the least of all: every key added lies ahead.
        if (it->hashMapKey() == 0) {
            // Adds 248 members while the iterator stands on the first one, enough to make the map
            // grow under it.
            for (unsigned k = 8; k < 256; ++k) insert(map, static_cast<unsigned char>(k));
        }
    }
    EXPECT_GT(map.bucketCount(), bucketsBefore);
    ASSERT_EQ(visited.size(), 256u);
    // Strictly ascending rules out a repeated key, and the size of 256 then rules out a skipped
    // one.
    for (std::size_t i = 1; i < visited.size(); ++i) EXPECT_LT(visited[i - 1], visited[i]);
}

TEST(HashMapTest, IntegerKeysOrderByReversedPatternThenSign) {
    Map<Kiv::AttributeId> ids;
    for (Kiv::AttributeId k : {-1, 1, INT_MIN, 2, 0}) insert(ids, k);
    // INT_MIN has only its top bit set and reverses to 1, directly behind 0. Then come 2
    // (0x40000000), 1 (0x80000000) and -1, whose reversed pattern is all ones.
    EXPECT_EQ(walk(ids), (std::vector<Kiv::AttributeId>{0, INT_MIN, 2, 1, -1}));
    Map<std::uint32_t> words;
    for (std::uint32_t k : {0xFFFFFFFFu, 1u, 0x80000000u, 2u}) insert(words, k);
    EXPECT_EQ(walk(words), (std::vector<std::uint32_t>{0x80000000u, 2u, 1u, 0xFFFFFFFFu}));
    // A pin identifier: its byte, unsigned.
    Map<PinId> pins;
    for (std::uint8_t k : {0x80, 0x01, 0xFF, 0x02}) insert(pins, PinId(k));
    // Reversed as 32 bits, 0x80 becomes 0x01000000 and so comes first, while 0xFF becomes
    // 0xFF000000 and comes last.
    EXPECT_EQ(walk(pins), (std::vector<PinId>{PinId(0x80), PinId(0x02), PinId(0x01), PinId(0xFF)}));
}

TEST(HashMapTest, NamesWithEqualHashesOrderByText) {
    // Two pairs of colliding names (FNV-1a).
    ASSERT_EQ(Kiv::Name("pin81429").hash(), Kiv::Name("pin935380").hash());
    ASSERT_EQ(Kiv::Name("pin81458").hash(), Kiv::Name("pin935397").hash());
    for (std::uint32_t buckets : {1u, 4u}) {
        GrowthOff fixed;
        Map<Kiv::Name> map;
        ASSERT_TRUE(bucketCountIs(map, buckets));
        // In both pairs the name that sorts later goes in first, so insertion order alone would
        // give the wrong result.
        for (char const* n : {"pin935397", "pin935380", "bridge", "pin81458", "pin81429"}) insert(map, Kiv::Name(n));
        auto names = walk(map);
        ASSERT_EQ(names.size(), 5u);
        for (std::size_t i = 1; i < names.size(); ++i) {
            unsigned a = map.keyHash(names[i - 1]);
            unsigned b = map.keyHash(names[i]);
            // The whole rule of the order: by reversed hash, and by text where the hashes are
            // equal.
            EXPECT_TRUE(a < b || (a == b && names[i - 1] < names[i])) << names[i - 1] << " before " << names[i];
        }
        for (auto const& [first, second] : {std::pair{"pin81429", "pin935380"}, std::pair{"pin81458", "pin935397"}}) {
            auto at = std::find(names.begin(), names.end(), Kiv::Name(first));
            ASSERT_NE(at + 1, names.end());
            // The two differ first at '8' against '9', so the shorter name comes first and its
            // partner follows directly.
            EXPECT_EQ(at[1], Kiv::Name(second));
            // Lookup tells colliding names apart.
            EXPECT_EQ(map[Kiv::Name(first)]->hashMapKey(), Kiv::Name(first));
            EXPECT_EQ(map[Kiv::Name(second)]->hashMapKey(), Kiv::Name(second));
        }
        EXPECT_EQ(map[Kiv::Name("pin0")], nullptr);
    }
}

// A child entity: keyed by its name(), linked through its own field.
class Child : public Kiv::Entity {
public:
    explicit Child(Kiv::Name name) : Kiv::Entity(std::move(name)) {}

private:
    friend struct Kiv::HashMapMember<Child>;
    Kiv::Ptr<Child> fwkHmNext_;
};

TEST(HashMapTest, EntitiesAreKeyedByTheirName) {
    Kiv::HashMap<Child, Kiv::Name, Child> children;
    Map<Kiv::Name> nodes;
    for (char const* n : {"br0", "br1", "br2", "sw1", "ntb"}) {
        auto child = Kiv::newPtr<Child>(Kiv::Name(n));
        children.newMember(child, children.keyHash(child->name()));
        // The same names as plain nodes, to compare against: both maps have to give the same
        // order, whatever the hashes are.
        insert(nodes, Kiv::Name(n));
    }
    std::vector<Kiv::Name> names;
    for (decltype(children)::IteratorConst it(&children); it; it.advance()) names.push_back(it->name());
    EXPECT_EQ(names, walk(nodes));
    EXPECT_EQ(children[Kiv::Name("sw1")]->name(), Kiv::Name("sw1"));
    EXPECT_EQ(children[Kiv::Name("sw2")], nullptr);
}

// A child whose name() is counted: the map must not call it per member.
class CountedNameChild : public Kiv::Entity {
public:
    explicit CountedNameChild(Kiv::Name name) : Kiv::Entity(std::move(name)) {}
    Kiv::Name name() const override {
        // Counts the virtual call, then answers as the base class does.
        ++calls;
        return Entity::name();
    }
    static inline int calls = 0;

private:
    friend struct Kiv::HashMapMember<CountedNameChild>;
    Kiv::Ptr<CountedNameChild> fwkHmNext_;
};

TEST(HashMapTest, EntityKeysAreReadAsStoredWithoutCallingName) {
    GrowthOff fixed;  // one bucket: every operation passes every member
    Kiv::HashMap<CountedNameChild, Kiv::Name, CountedNameChild> children;
    for (char const* n : {"br0", "br1", "br2", "sw1"}) {
        // The name is kept in a local, so the hash can be computed without asking the child for
        // it.
        Kiv::Name const name(n);
        children.newMember(Kiv::newPtr<CountedNameChild>(name), children.keyHash(name));
    }
    ASSERT_EQ(children.bucketCount(), 1u);
    // Cleared after filling, so the check covers the two lookups, the positioning and the walk,
    // but not the insertions.
    CountedNameChild::calls = 0;
    EXPECT_NE(children[Kiv::Name("sw1")], nullptr);
    EXPECT_EQ(children[Kiv::Name("sw2")], nullptr);
    decltype(children)::IteratorConst atKey(&children, Kiv::Name("br1"));
    EXPECT_EQ(atKey->Kiv::Entity::name(), Kiv::Name("br1"));  // qualified: not counted
    unsigned walked = 0;
    for (decltype(children)::IteratorConst it(&children); it; it.advance()) ++walked;
    EXPECT_EQ(walked, 4u);
    EXPECT_EQ(CountedNameChild::calls, 0);
}

TEST(HashMapTest, LookupFindsEveryMemberAndNullForAbsentKeys) {
    ByteMap map;
    // Even keys only, so that lookups of the odd ones have to fail in a map that is well filled.
    for (unsigned k = 0; k < 256; k += 2) insert(map, static_cast<unsigned char>(k));
    for (unsigned k = 0; k < 256; ++k) {
        Node<unsigned char>* m = map[static_cast<unsigned char>(k)];
        if (k % 2) {
            EXPECT_EQ(m, nullptr) << k;
        } else {
            ASSERT_NE(m, nullptr) << k;
            EXPECT_EQ(m->hashMapKey(), k);
        }
    }
    ByteMap empty;
    EXPECT_EQ(empty[0], nullptr);
}

// The positioning table, at several bucket counts.
TEST(HashMapTest, PositioningAtAKeyGivesItOrItsSuccessor) {
    struct Case {
        std::vector<unsigned char> members;
        unsigned char key;
        std::vector<unsigned char> fromThere;
    };
    // Positioning follows the map order, not the numeric one. Without 3 (0xC0000000) the next is 7
    // (0xE0000000); nothing comes after 7, so that case gives no members; and for 0 in {1, 2, 3}
    // the successor is 2.
    Case const cases[] = {
        {{0, 1, 2, 3, 4, 5, 6, 7}, 3, {3, 7}},
        {{0, 1, 2, 4, 5, 6, 7}, 3, {7}},
        {{0, 1, 2, 3, 4, 5, 6}, 7, {}},
        {{0, 1, 2, 3, 4, 5, 6, 7}, 0, mapOrder},
        {{1, 2, 3}, 0, {2, 1, 3}},
        {{0, 1, 3, 7}, 6, {1, 3, 7}},  // 6 lies between 0 and 1 in the map order
        {{}, 5, {}},
    };
    // At higher counts the successor often lies in a later bucket than the key, at one bucket in
    // the same chain; the result must not differ.
    for (std::uint32_t buckets : {1u, 2u, 4u, 8u}) {
        GrowthOff fixed;
        for (auto const& c : cases) {
            ByteMap map;
            ASSERT_TRUE(bucketCountIs(map, buckets));
            for (unsigned char k : c.members) insert(map, k);
            ByteMap::IteratorConst it(&map, c.key);
            // With no member at or behind the key the iterator is at its end, which clears the
            // bucket index and the version snapshot.
            if (c.fromThere.empty()) {
                EXPECT_FALSE(it);
                EXPECT_EQ(it.bucketIndex(), -1);
                EXPECT_EQ(it.versionSnapshot(), 0u);
            } else {
                // The bucket has to be that of the member found, which may differ from the bucket
                // of the key asked for.
                EXPECT_EQ(it.bucketIndex(), static_cast<int>(map.bucketIndex(map.keyHash(it->hashMapKey()))));
                EXPECT_EQ(it.versionSnapshot(), map.version());
            }
            EXPECT_EQ(keysFrom<unsigned char>(it), c.fromThere) << "key " << int(c.key) << ", " << buckets << " buckets";
        }
    }
}

TEST(HashMapTest, RemovingTheCurrentMemberThenAdvancingGivesItsSuccessor) {
    // 0 leaves the bucket count that growth produced.
    for (std::uint32_t buckets : {1u, 4u, 0u}) {
        ByteMap map;
        for (unsigned char k : mapOrder) insert(map, k);
        if (buckets) {
            ASSERT_TRUE(bucketCountIs(map, buckets));
        }
        std::vector<unsigned char> visited;
        for (ByteMap::Iterator it(&map); it; it.advance()) {
            // Holds the member across its removal, so that its key and link can still be read
            // afterwards.
            Kiv::Ptr<Node<unsigned char>> current = it.ptr();
            visited.push_back(current->hashMapKey());
            map.deleteMember(current, map.keyHash(current->hashMapKey()));
            EXPECT_EQ(it.ptr(), current.ptr());  // the iterator still designates it
            // The removed member no longer links to the next one, so the advance has to find the
            // successor in the map itself.
            EXPECT_FALSE(current->fwkHmNext());
            EXPECT_EQ(current->references(), 2u);  // ours and the iterator's
        }
        EXPECT_EQ(visited, mapOrder);
        EXPECT_EQ(map.count(), 0u);
    }
}

TEST(HashMapTest, WalkSeesChangesAheadOfItsPositionOnly) {
    ByteMap map;
    for (unsigned char k : {0, 2, 4, 6, 1, 3}) insert(map, k);
    // Keeps the member alive after its removal from the map; deleteMember also takes a Ptr.
    auto six = Kiv::Ptr<Node<unsigned char>>(map[6]);
    std::vector<unsigned char> visited;
    for (ByteMap::Iterator it(&map); it; it.advance()) {
        visited.push_back(it->hashMapKey());
        // The changes are made once, on key 2, with 0 and 4 passed and 6, 1 and 3 still ahead.
        if (it->hashMapKey() != 2) continue;
        map.deleteMember(six, map.keyHash(6));  // ahead: skipped
        insert(map, static_cast<unsigned char>(5));  // ahead: visited
        insert(map, static_cast<unsigned char>(8));  // rh 0x10000000, behind: not visited
    }
    // 6 is gone and 5 (0xA0000000) appears between 1 and 3, but 8 is missing although the second
    // walk, begun afterwards, finds it.
    EXPECT_EQ(visited, (std::vector<unsigned char>{0, 4, 2, 1, 5, 3}));
    EXPECT_EQ(walk(map), (std::vector<unsigned char>{0, 8, 4, 2, 1, 5, 3}));
}

TEST(HashMapTest, EqualKeysKeepInsertionOrderAndLookupFindsTheEarlier) {
    GrowthOff fixed;
    ByteMap map;
    insert(map, static_cast<unsigned char>(1), 0);
    insert(map, static_cast<unsigned char>(3), 1);
    insert(map, static_cast<unsigned char>(7), 0);
    insert(map, static_cast<unsigned char>(3), 2);
    insert(map, static_cast<unsigned char>(0), 0);
    std::vector<std::pair<int, int>> members;
    for (ByteMap::IteratorConst it(&map); it; it.advance()) members.emplace_back(it->hashMapKey(), it->tag);
    // The tags show that the two members with key 3 stay in the order they were inserted, even
    // with other keys added between them.
    EXPECT_EQ(members, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {3, 1}, {3, 2}, {7, 0}}));
    EXPECT_EQ(map[3]->tag, 1);
}

TEST(HashMapTest, RemovedMemberHoldsNoOtherMemberAndCanBeInsertedAgain) {
    GrowthOff fixed;
    ByteMap map;
    auto zero = insert(map, static_cast<unsigned char>(0));
    auto one = insert(map, static_cast<unsigned char>(1));  // one bucket: 0 links to 1
    ASSERT_EQ(zero->fwkHmNext(), one);
    // The test's own reference and the link from zero, which is counted as well.
    EXPECT_EQ(one->references(), 2u);
    EXPECT_TRUE(map.deleteMember(zero, map.keyHash(0)));
    EXPECT_FALSE(zero->fwkHmNext());
    EXPECT_EQ(one->references(), 2u);  // ours and the bucket head's
    // Only the test's reference is left, since the map has let go of the member.
    EXPECT_EQ(zero->references(), 1u);

    // Removing it again changes nothing, and says so.
    std::uint32_t version = map.version();
    EXPECT_FALSE(map.deleteMember(zero, map.keyHash(0)));
    EXPECT_EQ(map.version(), version);
    EXPECT_EQ(map.count(), 1u);

    map.newMember(zero, map.keyHash(0));
    EXPECT_EQ(walk(map), (std::vector<unsigned char>{0, 1}));
    ByteMap other;
    // A member has one link, so it leaves the first map before it enters another.
    map.deleteMember(one, map.keyHash(1));
    other.newMember(one, other.keyHash(1));
    EXPECT_EQ(walk(other), (std::vector<unsigned char>{1}));
}

TEST(HashMapDeathTest, InsertingALinkedMemberIsFatal) {
    // This style runs the test program again for the child instead of only forking it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GrowthOff fixed;
    ByteMap map;
    auto zero = insert(map, static_cast<unsigned char>(0));
    // With one bucket this gives zero a link to its successor. The assertion looks at that link,
    // which would be null in the last member of a chain.
    insert(map, static_cast<unsigned char>(1));
    ByteMap other;
    EXPECT_DEATH(other.newMember(zero, other.keyHash(0)),
                 "/usr/include/Kiv/HashMap:333: : Assertion `t->fwkHmNext\\(\\) == 0' failed");
}

TEST(HashMapTest, NullAndEmptyMapsAndTheEndStayAtTheEnd) {
    ByteMap empty;
    // The plain const iterator takes this version even on an empty map, while the mutable and
    // typed ones show 0 there.
    std::uint32_t emptyVersion = empty.version();
    ByteMap::IteratorConst onNull(nullptr);
    ByteMap::IteratorConst onNullAtKey(nullptr, 3);
    ByteMap::Iterator mutableOnNull(nullptr);
    ByteMap::IteratorConst onEmpty(&empty);
    ByteMap::Iterator mutableOnEmpty(&empty);
    ByteMap::TIterator typedOnEmpty(&empty);
    struct Case {
        char const* name;
        // A reference, so the mutable and typed iterators are tested as themselves through their
        // base, not as copies.
        ByteMap::IteratorConst& it;
        std::uint32_t snapshot;
    };
    Case const cases[] = {{"null", onNull, 0},
                          {"null at key", onNullAtKey, 0},
                          {"mutable on null", mutableOnNull, 0},
                          {"empty", onEmpty, emptyVersion},
                          {"mutable on empty", mutableOnEmpty, 0},
                          {"typed on empty", typedOnEmpty, 0}};
    for (auto const& c : cases) {
        // The second round repeats the checks after an advance at the end, which must change
        // nothing.
        for (int step = 0; step < 2; ++step) {
            EXPECT_FALSE(c.it) << c.name;
            EXPECT_EQ(c.it.ptr(), nullptr) << c.name;
            EXPECT_EQ(c.it.bucketIndex(), -1) << c.name;
            EXPECT_EQ(c.it.versionSnapshot(), c.snapshot) << c.name;
            EXPECT_FALSE(c.it.hasBookmark()) << c.name;
            c.it.advance();
        }
    }

    ByteMap map;
    insert(map, static_cast<unsigned char>(1));
    ByteMap::Iterator it(&map);
    EXPECT_NE(it.versionSnapshot(), 0u);
    it.advance();
    EXPECT_FALSE(it);
    // Reaching the end clears the snapshot that was set while the iterator stood on a member.
    EXPECT_EQ(it.versionSnapshot(), 0u);
    it.advance();
    EXPECT_FALSE(it);
}

// hasBookmark() of both iterators on a map that holds only key.
template <class K>
std::pair<bool, bool> bookmarkOfOnly(K const& key) {
    Map<K> map;
    insert(map, key);
    // The const iterator's answer comes first, then the mutable one's.
    return {typename Map<K>::IteratorConst(&map).hasBookmark(), typename Map<K>::Iterator(&map).hasBookmark()};
}

TEST(HashMapTest, BookmarkNeedsANonZeroKeyOrANameWithText) {
    auto const no = std::pair{false, false};
    auto const yes = std::pair{true, true};
    // Zero gives no bookmark for any of the integer types tested, nor for a pin; negative numbers
    // do give one.
    EXPECT_EQ(bookmarkOfOnly<unsigned char>(0), no);
    EXPECT_EQ(bookmarkOfOnly<unsigned char>(1), yes);
    EXPECT_EQ(bookmarkOfOnly(PinId(0)), no);
    EXPECT_EQ(bookmarkOfOnly(PinId(9)), yes);
    EXPECT_EQ(bookmarkOfOnly<Kiv::AttributeId>(0), no);
    EXPECT_EQ(bookmarkOfOnly<Kiv::AttributeId>(-1), yes);
    EXPECT_EQ(bookmarkOfOnly<std::uint32_t>(0), no);
    EXPECT_EQ(bookmarkOfOnly<std::uint32_t>(2), yes);
    EXPECT_EQ(bookmarkOfOnly(Kiv::Name()), no);
    Kiv::Name zeroLength = Kiv::String8::adopting(Kiv::String8::newData(0));  // data, but no text
    ASSERT_NE(zeroLength.data(), nullptr);
    // What counts is whether the name has text, not whether it has a data block.
    EXPECT_EQ(bookmarkOfOnly(zeroLength), no);
    EXPECT_EQ(bookmarkOfOnly(Kiv::Name("bridge")), yes);
}

// A member that reads its key from something it may lose, as a map node that
// holds an entity: while it holds none its key reads as 0.
class Holder : public Kiv::PtrInterface {
public:
    explicit Holder(unsigned char key) : key_(key) {}
    unsigned char hashMapKey() const noexcept { return held ? key_ : 0; }
    // Lets the map tell a lost key from a real key 0, which hashMapKey() alone cannot do.
    bool holdsHashMapKey() const noexcept { return held; }
    bool held = true;

private:
    friend struct Kiv::HashMapMember<Holder>;
    unsigned char key_;
    Kiv::Ptr<Holder> fwkHmNext_;
};

TEST(HashMapTest, MemberWithoutAKeyIsNeverEqualToOneAndIsNoBookmark) {
    Kiv::HashMap<Holder, unsigned char, Holder> map;
    auto zero = Kiv::newPtr<Holder>(0);
    auto four = Kiv::newPtr<Holder>(4);
    map.newMember(zero, map.keyHash(0));
    map.newMember(four, map.keyHash(4));
    zero->held = false;
    four->held = false;  // now out of order, reading as 0: found by nobody
    unsigned char const keys[] = {0, 4};
    for (unsigned char key : keys) {
        // For key 0 this depends on the holds test: zero now reads as 0 and would otherwise be
        // found.
        EXPECT_FALSE(map[key]) << int(key);
        EXPECT_FALSE(map.kivVTable()->keyEquals(&key, four.ptr())) << int(key);
        decltype(map)::IteratorConst at(&map, key);
        EXPECT_FALSE(at.hasBookmark()) << int(key);
    }
    decltype(map)::Iterator it(&map);
    ASSERT_TRUE(it);
    EXPECT_FALSE(it.hasBookmark());
    // The lost key reads as 0, which is also the key zero was inserted with, so the hash still
    // leads to it.
    map.deleteMember(zero, map.keyHash(zero->hashMapKey()));
    EXPECT_EQ(map.count(), 1u);
}

TEST(HashMapTest, CallbackTableReadsKeysAndWritesCountedLinks) {
    auto* table = ByteMap().kivVTable();
    // Two temporary maps give the same table, so it belongs to the map type and outlives both of
    // them.
    EXPECT_EQ(table, ByteMap().kivVTable());
    auto five = Kiv::newPtr<Node<unsigned char>>(5);
    auto six = Kiv::newPtr<Node<unsigned char>>(6);
    unsigned char key = 5;
    unsigned char lower = 4;
    EXPECT_EQ(table->hash(five.ptr()), Kiv::bitReverse(5));
    EXPECT_TRUE(table->keyEquals(&key, five.ptr()));
    EXPECT_FALSE(table->keyEquals(&key, six.ptr()));
    EXPECT_TRUE(table->keyLessThan(&lower, five.ptr()));
    EXPECT_FALSE(table->keyLessThan(&key, five.ptr()));
    // A null key counts as less than the member, so a search without a key can stop at the first
    // one.
    EXPECT_TRUE(table->keyLessThan(nullptr, five.ptr()));

    table->setNext(five.ptr(), six.ptr());
    EXPECT_EQ(six->references(), 2u);
    table->setNext(five.ptr(), six.ptr());
    // Writing the same link again must not count it twice.
    EXPECT_EQ(six->references(), 2u);
    table->setNext(five.ptr(), nullptr);
    // Clearing the link gives back the reference it held.
    EXPECT_EQ(six->references(), 1u);
}

// Every step after a removal resumes from the current key's own bucket; a
// search from the first bucket would pass (and hash) every member kept.
TEST(HashMapTest, WalksThatRemoveMembersAreLinear) {
    constexpr unsigned n = 20000;
    using WordMap = Map<std::uint32_t>;
    WordMap map;
    // The factor spreads the keys out; the largest product is about 158 million, so no two keys
    // coincide by wrapping.
    for (std::uint32_t k = 0; k < n; ++k) insert(map, k * 7919u);
    auto removeWhile = [&](bool everySecondOnly) {
        long readsBefore = keyReads;
        unsigned visited = 0;
        for (WordMap::Iterator it(&map); it; it.advance()) {
            // Removes the first, third, fifth member and so on, which is half of the 20000, or all
            // of them when the flag is off.
            if (!everySecondOnly || visited % 2 == 0) {
                map.deleteMember(Kiv::Ptr<Node<std::uint32_t>>(it.ptr()), map.keyHash(it->hashMapKey()));
            }
            ++visited;
        }
        // A fixed number of key reads per step. A search that passed all kept members at each step
        // would need millions of reads and break this bound.
        EXPECT_LT(keyReads - readsBefore, 10L * visited);
        return visited;
    };
    EXPECT_EQ(removeWhile(true), n);
    EXPECT_EQ(map.count(), n / 2);
    EXPECT_EQ(removeWhile(false), n / 2);  // as every DelAll does
    EXPECT_EQ(map.count(), 0u);
    // An emptied map walks no empty buckets.
    EXPECT_EQ(map.bucketCount(), 1u);
}

TEST(HashMapTest, EmptyingReleasesLongChainsWithoutRecursion) {
    constexpr int n = 100000;
    int destroyed = 0;
    // Taken before the map exists, so the comparison at the end also covers nodes that were leaked
    // without being destroyed.
    long live = Kiv::Testing::liveObjectCount();
    {
        Map<std::uint32_t> map;
        for (int k = 0; k < n; ++k) insert(map, static_cast<std::uint32_t>(k), 0, &destroyed);
        // Destructors that released their successor in turn would nest 100000 calls deep here and
        // could exhaust the stack.
        ASSERT_TRUE(bucketCountIs(map, 1));  // one chain of them all
        EXPECT_EQ(map.count(), static_cast<std::uint32_t>(n));
    }
    EXPECT_EQ(destroyed, n);
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
}

// A member whose destructor looks into the map that is releasing it.
class Watcher : public Kiv::PtrInterface {
public:
    Watcher(unsigned char key, Kiv::HashMap<Watcher, unsigned char, Watcher> const* map) : key_(key), map_(map) {}
    ~Watcher() override {
        std::uint32_t seen = 0;
        for (Kiv::HashMap<Watcher, unsigned char, Watcher>::IteratorConst it(map_); it; it.advance()) ++seen;
        // Once false it stays false, so one bad moment during any of the releases is enough to
        // fail the test.
        consistent = consistent && seen == map_->count();
    }
    unsigned char hashMapKey() const { return key_; }
    static inline bool consistent = true;

private:
    friend struct Kiv::HashMapMember<Watcher>;
    unsigned char key_;
    Kiv::HashMap<Watcher, unsigned char, Watcher> const* map_;
    Kiv::Ptr<Watcher> fwkHmNext_;
};

TEST(HashMapTest, MembersReleasedByTheDestructorFindTheMapConsistent) {
    {
        // Declared before the map and so destroyed after it. All six members stay in one chain
        // while the map releases them.
        GrowthOff fixed;
        Kiv::HashMap<Watcher, unsigned char, Watcher> map;
        // No other Ptr is kept, so each member's destructor runs as soon as the map lets go of it.
        for (unsigned char k = 0; k < 6; ++k) map.newMember(Kiv::newPtr<Watcher>(k, &map), map.keyHash(k));
    }
    EXPECT_TRUE(Watcher::consistent);
}

TEST(HashMapTest, MapOperationsAllocateNothing) {
    GrowthOff fixed;
    Map<Kiv::Name> map;
    // The bucket array is allocated here, before counting begins, and with growth off it is not
    // replaced.
    ASSERT_TRUE(bucketCountIs(map, 16));
    std::vector<Kiv::Ptr<Node<Kiv::Name>>> members;
    for (char const* n : {"a", "b", "c", "d", "e"}) members.push_back(Kiv::newPtr<Node<Kiv::Name>>(Kiv::Name(n)));
    Kiv::Name present("c");
    Kiv::Name absent("z");
    Kiv::HashMap<Node<Kiv::Name>, Kiv::Name, bool> set;  // its own instantiation, its table not reached yet

    long before = Kiv::Testing::globalNewCount();
    EXPECT_NE(set.kivVTable(), nullptr);
    for (auto const& m : members) map.newMember(m, map.keyHash(m->hashMapKey()));
    EXPECT_NE(map[present], nullptr);
    EXPECT_EQ(map[absent], nullptr);
    unsigned walked = 0;
    for (Map<Kiv::Name>::Iterator it(&map); it; it.advance()) {
        ++walked;
        // members[2] is the node named "c"; the vector still holds it, so the removal frees
        // nothing.
        if (it->hashMapKey() == present) map.deleteMember(members[2], map.keyHash(present));
    }
    Map<Kiv::Name>::IteratorConst atKey(&map, absent);
    EXPECT_EQ(Kiv::Testing::globalNewCount(), before);
    // The removed member was visited before it was taken out, so it is part of the five.
    EXPECT_EQ(walked, 5u);
    EXPECT_EQ(atKey.map(), &map);
}

TEST(HashMapTest, GrowthAllocatesOneBucketArray) {
    ByteMap map;
    insert(map, static_cast<unsigned char>(0));
    // Made before the count is read, so the insertion below is left with the new bucket array as
    // its one allocation.
    auto node = Kiv::newPtr<Node<unsigned char>>(1);
    std::uint32_t buckets = map.bucketCount();
    long before = Kiv::Testing::globalNewCount();
    map.newMember(node, map.keyHash(1));
    EXPECT_GT(map.bucketCount(), buckets);
    EXPECT_EQ(Kiv::Testing::globalNewCount(), before + 1);
}

}  // namespace
