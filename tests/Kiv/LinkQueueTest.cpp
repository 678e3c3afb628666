/*
 * Exercises a queue that numbers its members with 32-bit keys, and the iterator that walks it
 * while members are removed and added. The keys run on from 0xFFFFFFFF to 0, so many cases start
 * just below that point to show that order follows the queue and not the size of the key. The
 * helper fill sets the next key and appends members, and keysOf reads the keys back from head to
 * tail. The remaining tests cover references held by iterators, bookmarks and the release of
 * members.
 */
#include "Kiv/LinkQueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Kiv/KivAttributeQ.h"
#include "Kiv/KivType.h"
#include "runtime/Testing.h"

namespace {

using Attr = Kiv::KivAttr;
using Member = Kiv::KivAttributeQ;
using Queue = Kiv::LinkQueue<Kiv::KivAttributeQ, unsigned int, Kiv::KivAttr>;

Kiv::Ptr<Attr> attribute() { return Kiv::newPtr<Attr>("window", 0x102); }

std::uint32_t countOf(Attr const& a) { return a.referenceWord() & Kiv::VFPtrInterface::countMask; }

constexpr std::uint32_t top = 0xFFFFFFFFu;

// A queue of n members whose keys start at first.
void fill(Queue& queue, std::uint32_t first, int n) {
    // Must come before the first enq, because a member gets its key as it is appended. With first
    // = 5 and n = 3 the keys are 5, 6 and 7.
    Kiv::Testing::linkQueueNextKeyIs(queue, first);
    for (int i = 0; i < n; ++i) queue.enq(attribute());
}

std::vector<std::uint32_t> keysOf(Queue const& queue) {
    std::vector<std::uint32_t> keys;
    for (Queue::IteratorConst it(&queue); it.current(); it.advance()) keys.push_back(it.current()->fwkQkey());
    return keys;
}

TEST(LinkQueueTest, KeysFollowTheSequenceAcrossTheWrap) {
    Queue queue;
    EXPECT_EQ(queue.version(), 0u);
    queue.enq(attribute());
    EXPECT_EQ(queue.head()->fwkQkey(), 1u);
    fill(queue, top - 1, 3);
    // The member with key 0 comes last although its key is the smallest.
    EXPECT_EQ(keysOf(queue), (std::vector<std::uint32_t>{1, top - 1, top, 0}));
    EXPECT_EQ(queue.count(), 4u);
    // Four appends give version 4; moving the next key does not count as a change.
    EXPECT_EQ(queue.version(), 4u);
}

// One walk: fill the queue, step to standOn, change the queue, then go on and compare the keys
// still visited.
struct ResumeCase {
    char const* name;
    std::uint32_t first;  // key of the head
    int members;
    std::uint32_t standOn;
    std::vector<std::uint32_t> removed;  // while the iterator stands on standOn
    int enqueued;                        // members appended after the removals
    std::vector<std::uint32_t> rest;     // the walk after its next step
};

TEST(LinkQueueTest, WalkResumesAfterTheCurrentKeyInQueueOrder) {
    // Take first = top - 1 with four members: the keys are top - 1, top, 0 and 1. Standing on top
    // and removing it must leave 0 and 1 to visit. A plain search for a larger key would find none
    // and end the walk too early.
    ResumeCase const cases[] = {
        {"current removed", 5, 3, 6, {6}, 0, {7}},
        {"current removed before the wrap", top - 1, 4, top, {top}, 0, {0, 1}},
        {"current removed after the wrap", top - 1, 4, 0, {0}, 0, {1}},
        {"member ahead removed", 5, 3, 5, {6}, 0, {7}},
        {"member behind removed", 5, 3, 6, {5}, 0, {7}},
        {"current head removed", 5, 3, 5, {5}, 0, {6, 7}},
        {"current tail removed", 5, 3, 7, {7}, 0, {}},
        {"member after the current tail removed", 5, 3, 6, {7}, 0, {}},
        {"current head removed, keys still wrap", top - 1, 4, top - 1, {top - 1}, 0, {top, 0, 1}},
        {"current head removed, keys no longer wrap", top, 3, top, {top}, 0, {0, 1}},
        {"current tail removed after the wrap", top - 2, 4, 0, {0}, 0, {}},
        {"member appended behind the current tail", 5, 3, 7, {}, 1, {8}},
        {"member appended across the wrap", top - 1, 2, top, {}, 2, {0, 1}},
        {"everything removed", 5, 3, 6, {5, 6, 7}, 0, {}},
        {"everything removed, then new members", 5, 3, 6, {5, 6, 7}, 2, {8, 9}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Queue queue;
        fill(queue, c.first, c.members);
        Queue::IteratorConst it(&queue);
        while (it.current() && it.current()->fwkQkey() != c.standOn) it.advance();
        ASSERT_NE(it.current(), nullptr);
        for (std::uint32_t k : c.removed) {
            Kiv::Ptr<Member> removed = queue.memberDel(k);
            ASSERT_TRUE(removed);
            // A removed member no longer links to its successor, so an iterator standing on it
            // cannot simply follow the link and has to find its place again by key.
            EXPECT_EQ(removed->fwkQnext(), nullptr);
        }
        // Numbering continues after removals: once 5, 6 and 7 are gone, the next members get 8 and
        // 9, which still come after the key the iterator stood on.
        for (int i = 0; i < c.enqueued; ++i) queue.enq(attribute());
        std::vector<std::uint32_t> rest;
        for (it.advance(); it.current(); it.advance()) rest.push_back(it.current()->fwkQkey());
        EXPECT_EQ(rest, c.rest);
        // One more step past the end must leave the iterator there.
        it.advance();
        EXPECT_EQ(it.current(), nullptr);
    }
}

TEST(LinkQueueTest, IteratorStartsAtTheGivenMemberOrTheHead) {
    Queue queue;
    fill(queue, 0, 3);
    auto* second = static_cast<Member*>(queue.head()->fwkQnext());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Queue::IteratorConst(&queue).current(), queue.head());
    EXPECT_EQ(Queue::IteratorConst(&queue, second).current(), second);
    std::uint32_t const word = second->referenceWord();
    {
        Queue::IteratorConst it(&queue, second);
        // The iterator holds one reference to its current member and gives it back when destroyed,
        // which keeps a member alive if the queue drops it during a walk.
        EXPECT_EQ(second->referenceWord(), word + 1);
    }
    EXPECT_EQ(second->referenceWord(), word);
    {
        Queue::IteratorConst it(nullptr, second);  // no queue to release it through: no reference
        EXPECT_EQ(it.current(), nullptr);
        EXPECT_EQ(it.collection(), nullptr);
        EXPECT_EQ(second->referenceWord(), word);
        it.advance();
        EXPECT_EQ(it.current(), nullptr);
    }
    EXPECT_EQ(second->referenceWord(), word);
}

TEST(LinkQueueTest, PtrGivesTheAttributeAndBookmarksSkipKeyZero) {
    Queue queue;
    auto first = attribute();
    Kiv::Testing::linkQueueNextKeyIs(queue, 0);
    queue.enq(first);
    queue.enq(attribute());
    Queue::IteratorConst it(&queue);
    EXPECT_EQ(it.ptr(), first.ptr());
    // One reference is the local pointer and one belongs to the queue. The iterator adds none to
    // the attribute, as it holds the queue member instead.
    EXPECT_EQ(countOf(*first), 2u);
    // The iterator does stand on a member here, so a missing bookmark does not prove that the walk
    // has ended. Test current() for that.
    EXPECT_FALSE(it.hasBookmark());  // key 0
    it.advance();
    EXPECT_TRUE(it.hasBookmark());
    it.advance();
    EXPECT_FALSE(it.hasBookmark());
    EXPECT_EQ(it.ptr(), nullptr);
    Queue empty;
    EXPECT_EQ(Queue::IteratorConst(&empty).current(), nullptr);
}

TEST(LinkQueueTest, EmptyingReleasesEveryMember) {
    long const live = Kiv::Testing::liveObjectCount();
    {
        Queue queue;
        // With this many members, a release that recursed from one member to the next could
        // exhaust the stack.
        fill(queue, 1, 100000);
        std::uint32_t const version = queue.version();
        queue.deleteAll();
        // Emptying counts as one change, however many members go.
        EXPECT_EQ(queue.version(), version + 1);
        EXPECT_EQ(queue.head(), nullptr);
        EXPECT_EQ(queue.tail(), nullptr);
        EXPECT_EQ(queue.count(), 0u);
        EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
        // Filled again so that the destructor, too, has a long queue to release.
        fill(queue, 1, 100000);
    }
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
    Queue queue;
    fill(queue, 1, 3);
    // The keys are 1 to 3, so 9 matches nothing: the result is null and the queue stays as it was.
    EXPECT_FALSE(queue.memberDel(9));
    EXPECT_EQ(queue.count(), 3u);
}

}  // namespace
