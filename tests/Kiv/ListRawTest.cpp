/*
 * Checks a list of reactors whose link lives in the reactor itself, so that linking allocates
 * nothing and takes no reference. The fixture owns four reactors and one list; tests link, unlink
 * or clear, then compare walk order, head, tail, count and version, which rises by one for a link,
 * a successful unlink or a deleteAll. Later tests cover the two ways to walk: iterators reference
 * the current and the previous reactor, while a snapshot references all its reactors up front and
 * so tolerates changes to the list. Because the list owns nothing, a reactor has to leave it
 * before its last reference goes.
 */
#include "Kiv/ListRaw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kiv/Notifiee.h"
#include "runtime/Testing.h"
#include "tests/support/CountingNew.h"

namespace {

// A reactor as the per-type reactors are laid out: its list link is its last field.
class Reactor : public Kiv::PtrInterface::NotifieeConst {
public:
    explicit Reactor(std::string label, int* destroyed = nullptr) : label(std::move(label)), destroyed_(destroyed) {}
    ~Reactor() override {
        // A null destroyed_ means the test does not track this reactor's end.
        if (destroyed_) ++*destroyed_;
    }
    Reactor* fwkNext() const noexcept { return next_; }
    void fwkNextIs(Reactor* r) noexcept { next_ = r; }
    // Flags share the word with the count, so an active reactor's 0x20000001 is masked down to 1.
    std::uint32_t count() const { return referenceWord() & countMask; }

    std::string label;

private:
    int* destroyed_;
    Reactor* next_ = nullptr;
};

using List = Kiv::ListRaw<Reactor>;
using Snapshot = Kiv::SnapshotIterator<List>;

// Joins the labels in list order, so one string comparison checks both membership and order.
std::string walk(List const& list) {
    std::string s;
    for (List::LrIteratorConst it(&list); !it.atEnd(); ++it) s += it->label;
    return s;
}

class ListRawTest : public ::testing::Test {
protected:
    Kiv::Ptr<Reactor> a1 = Kiv::newPtr<Reactor>("a1");
    Kiv::Ptr<Reactor> a2 = Kiv::newPtr<Reactor>("a2");
    Kiv::Ptr<Reactor> r1 = Kiv::newPtr<Reactor>("r1");
    Kiv::Ptr<Reactor> r2 = Kiv::newPtr<Reactor>("r2");
    // Declared after the reactors and so destroyed before them: the list's destructor clears the
    // links of reactors still in it, which must exist at that moment.
    List list;

    // Gives the order of declaration, not of the list, so use it only for checks that hold for
    // each reactor alone.
    std::vector<Reactor*> all() const { return {a1.ptr(), a2.ptr(), r1.ptr(), r2.ptr()}; }

    // Attribute-log adapters a1, a2 at the head, the others at the tail.
    void linkAll() {
        // The calls alternate between the ends: a1, then a1 r1, then a2 a1 r1, then a2 a1 r1 r2.
        list.linkAtHead(a1.ptr());
        list.linkAtTail(r1.ptr());
        list.linkAtHead(a2.ptr());
        list.linkAtTail(r2.ptr());
    }
};

TEST_F(ListRawTest, NewListIsEmpty) {
    EXPECT_EQ(list.version(), 0u);
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(list.head(), nullptr);
    EXPECT_EQ(list.tail(), nullptr);
    EXPECT_EQ(walk(list), "");
}

TEST_F(ListRawTest, HeadLinksGoFirstLatestFirstAndTailLinksFollowInOrder) {
    long allocations = Kiv::Testing::globalNewCount();
    linkAll();
    EXPECT_EQ(Kiv::Testing::globalNewCount(), allocations);
    EXPECT_EQ(walk(list), "a2a1r1r2");
    EXPECT_EQ(list.count(), 4u);
    // Four links, each raising the version by one.
    EXPECT_EQ(list.version(), 4u);
    EXPECT_EQ(list.head(), a2.ptr());
    EXPECT_EQ(list.tail(), r2.ptr());
    EXPECT_EQ(r2->fwkNext(), nullptr);
    EXPECT_EQ(a1->count(), 1u);  // the list holds no reference
}

TEST_F(ListRawTest, HeadLinkIntoAnEmptyListIsAlsoTheTail) {
    // With no tail yet, a head link has to set the tail too; otherwise the tail link below would
    // have nothing to follow.
    list.linkAtHead(a1.ptr());
    EXPECT_EQ(list.tail(), a1.ptr());
    list.linkAtTail(r1.ptr());
    EXPECT_EQ(walk(list), "a1r1");
}

TEST_F(ListRawTest, UnlinkKeepsHeadTailAndCountInStep) {
    // One row per position: first, middle and last. The strings are the labels expected once the
    // named reactor has left.
    struct Case {
        char const* unlinked;
        char const* rest;
        char const* head;
        char const* tail;
    } const cases[] = {
        {"a2", "a1r1r2", "a1", "r2"},
        {"r1", "a2a1r2", "a2", "r2"},
        {"r2", "a2a1r1", "a2", "r1"},
    };
    for (auto const& c : cases) {
        List l;
        Reactor* all[] = {a2.ptr(), a1.ptr(), r1.ptr(), r2.ptr()};
        for (Reactor* r : all) l.linkAtTail(r);
        Reactor* gone = nullptr;
        for (Reactor* r : all) {
            if (r->label == c.unlinked) gone = r;
        }
        // Read before the unlink, to show afterwards that the reactor's own link was not cleared.
        // For a2 it still points to a1; for r2 it is null both times.
        Reactor* goneNext = gone->fwkNext();
        EXPECT_TRUE(l.unlink(gone));
        EXPECT_EQ(walk(l), c.rest) << c.unlinked;
        EXPECT_EQ(l.head()->label, c.head);
        EXPECT_EQ(l.tail()->label, c.tail);
        EXPECT_EQ(l.tail()->fwkNext(), nullptr);
        EXPECT_EQ(l.count(), 3u);
        // Four links and one unlink make 5.
        EXPECT_EQ(l.version(), 5u);
        EXPECT_EQ(gone->fwkNext(), goneNext);  // left as it was
        // The next case links the same four reactors into a new list, so this one lets go of them
        // first.
        l.deleteAll();
    }
}

TEST_F(ListRawTest, UnlinkOfTheLastReactorEmptiesTheList) {
    list.linkAtTail(r1.ptr());
    EXPECT_TRUE(list.unlink(r1.ptr()));
    EXPECT_EQ(list.head(), nullptr);
    EXPECT_EQ(list.tail(), nullptr);
    EXPECT_EQ(list.count(), 0u);
    // An emptied list has to behave like a new one, where a tail link sets the head as well.
    list.linkAtTail(r2.ptr());
    EXPECT_EQ(list.head(), r2.ptr());
    EXPECT_EQ(list.tail(), r2.ptr());
}

TEST_F(ListRawTest, UnlinkOfAnAbsentReactorChangesNothing) {
    // A failed unlink is no change, so the version stays put whether the list is empty, as here,
    // or merely lacks the reactor, as below.
    EXPECT_FALSE(list.unlink(r1.ptr()));
    EXPECT_EQ(list.version(), 0u);
    list.linkAtTail(r1.ptr());
    EXPECT_FALSE(list.unlink(r2.ptr()));
    EXPECT_EQ(list.version(), 1u);
    EXPECT_EQ(list.count(), 1u);
    EXPECT_EQ(walk(list), "r1");
}

TEST_F(ListRawTest, DeleteAllOnAnEmptyListRaisesTheVersionOnly) {
    list.deleteAll();
    EXPECT_EQ(list.version(), 1u);
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(list.head(), nullptr);
}

TEST_F(ListRawTest, DeleteAllClearsEveryLinkAndKeepsEveryReactor) {
    linkAll();
    list.deleteAll();
    // Four links and one deleteAll: clearing counts as a single change, not one per reactor.
    EXPECT_EQ(list.version(), 5u);
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(list.head(), nullptr);
    EXPECT_EQ(list.tail(), nullptr);
    for (Reactor* r : all()) {
        EXPECT_EQ(r->fwkNext(), nullptr) << r->label;
        // Bit 29, the active flag, plus a count of one: clearing the list neither releases a
        // reference nor switches the reactor off.
        EXPECT_EQ(r->referenceWord(), 0x20000001u) << r->label;
    }
    list.linkAtTail(r2.ptr());
    EXPECT_EQ(list.head(), r2.ptr());
    EXPECT_EQ(list.tail(), r2.ptr());
}

TEST_F(ListRawTest, DeleteAllEndsAtALinkBackToTheSameReactor) {
    list.linkAtTail(r1.ptr());
    list.linkAtTail(r2.ptr());
    // The tail now points to itself, so the chain has no null end. deleteAll still has to finish
    // and leave both links null.
    r2->fwkNextIs(r2.ptr());
    list.deleteAll();
    EXPECT_EQ(r1->fwkNext(), nullptr);
    EXPECT_EQ(r2->fwkNext(), nullptr);
    EXPECT_EQ(list.count(), 0u);
}

TEST_F(ListRawTest, DestroyingTheListUnlinksWithoutTouchingTheReactors) {
    {
        List l;
        l.linkAtTail(r1.ptr());
        l.linkAtTail(r2.ptr());
    }
    EXPECT_EQ(r1->fwkNext(), nullptr);
    EXPECT_EQ(r1->referenceWord(), 0x20000001u);
}

TEST_F(ListRawTest, IteratorsHoldTheirReactorsAndReleaseThem) {
    linkAll();
    {
        List::LrIterator it(&list);
        // One reference from the fixture, one from the iterator.
        EXPECT_EQ(a2->count(), 2u);
        ++it;
        EXPECT_EQ(it.ptr(), a1.ptr());
        EXPECT_EQ(a2->count(), 2u);  // held as the previous reactor
        EXPECT_EQ(a1->count(), 2u);
        ++it;
        // Now a1 is the previous reactor and r1 the current one, so the reference to a2 has been
        // given back.
        EXPECT_EQ(a2->count(), 1u);
        List::LrIterator copy = it;
        // The fixture, the iterator and its copy: a copy counts its own references.
        EXPECT_EQ(r1->count(), 3u);
    }
    for (Reactor* r : all()) EXPECT_EQ(r->count(), 1u) << r->label;
    // A null list is accepted and reads as an empty one.
    List::LrIteratorConst unbound(nullptr);
    EXPECT_TRUE(unbound.atEnd());
}

TEST_F(ListRawTest, SnapshotHoldsEveryReactorInListOrderInOneAllocation) {
    linkAll();
    std::string order;
    // Room for the eight characters of the four labels, reserved before the counter is read, so
    // that appending during the walk does not allocate.
    order.reserve(16);
    // Counts are stored and compared later, which keeps the assertions out of the measured
    // stretch.
    std::uint32_t countsWhileWalked[4] = {};
    long before = Kiv::Testing::globalNewCount();
    long afterTaking = 0;
    long afterWalk = 0;
    {
        Snapshot s(&list);
        afterTaking = Kiv::Testing::globalNewCount();
        for (std::uint32_t i = 0; !s.atEnd(); ++s, ++i) {
            order += s->label;
            countsWhileWalked[i] = s->count();
        }
        afterWalk = Kiv::Testing::globalNewCount();
    }
    // One allocation serves all four reactors, and walking them adds none.
    EXPECT_EQ(afterTaking, before + 1);
    EXPECT_EQ(afterWalk, afterTaking);
    EXPECT_EQ(order, "a2a1r1r2");
    // The owner's reference and the snapshot's, even for the last reactor reached.
    for (std::uint32_t c : countsWhileWalked) EXPECT_EQ(c, 2u);
    for (Reactor* r : all()) EXPECT_EQ(r->count(), 1u) << r->label;
}

TEST_F(ListRawTest, SnapshotOfAnEmptyListAllocatesNothing) {
    long allocations = Kiv::Testing::globalNewCount();
    Snapshot s(&list);
    EXPECT_TRUE(s.atEnd());
    EXPECT_EQ(Kiv::Testing::globalNewCount(), allocations);
}

// The walk's side: what handlers do to the list while a snapshot is walked.
TEST_F(ListRawTest, SnapshotWalkSurvivesUnlinkDropAndLinkDuringTheWalk) {
    int destroyed = 0;
    // The fixture's four reactors are already in this baseline; the three made below must be gone
    // again at the end.
    long live = Kiv::Testing::liveObjectCount();
    Kiv::Ptr<Reactor> held = Kiv::newPtr<Reactor>("held");
    Kiv::Ptr<Reactor> dropped = Kiv::newPtr<Reactor>("dropped", &destroyed);
    Kiv::Ptr<Reactor> late = Kiv::newPtr<Reactor>("late");
    list.linkAtTail(r1.ptr());
    list.linkAtTail(held.ptr());
    list.linkAtTail(dropped.ptr());
    list.linkAtTail(r2.ptr());

    std::string visited;
    // The snapshot is fixed as r1, held, dropped, r2 before the first handler runs.
    for (Snapshot s(&list); !s.atEnd(); ++s) {
        visited += s->label + " ";
        if (s.ptr() == r1.ptr()) {
            list.unlink(held.ptr());     // its owner still holds it
            list.unlink(dropped.ptr());  // and its owner lets it go
            dropped = nullptr;
            list.linkAtTail(late.ptr());
            EXPECT_EQ(destroyed, 0);  // the snapshot keeps it alive
        }
    }
    // held was unlinked but has another owner, so it is still visited. dropped is referenced by
    // the snapshot alone and is skipped, and late was linked after the snapshot was taken.
    EXPECT_EQ(visited, "r1 held r2 ");
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(walk(list), "r1r2late");
    // late is still linked, so the list is cleared before its owner lets it go.
    list.deleteAll();
    held = late = nullptr;
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
}

// The skip test masks bits 29 to 31: an active reactor held by the snapshot
// alone has word 0x20000001 and is still skipped.
TEST_F(ListRawTest, SnapshotSkipsDroppedReactorsOnlyAfterAVisitedOne) {
    int destroyed = 0;
    Kiv::Ptr<Reactor> first = Kiv::newPtr<Reactor>("first", &destroyed);
    Kiv::Ptr<Reactor> second = Kiv::newPtr<Reactor>("second", &destroyed);
    list.linkAtTail(first.ptr());
    list.linkAtTail(second.ptr());
    list.linkAtTail(r1.ptr());
    Snapshot s(&list);
    // Done before the owners let go, since the list would otherwise keep pointers to reactors that
    // the step below destroys.
    list.deleteAll();
    first = second = nullptr;
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(s->label, "first");  // the first entry is not tested
    EXPECT_EQ(s->referenceWord(), 0x20000001u);
    // One step releases first, then finds second held by the snapshot alone, releases it as well
    // and stops at r1, which the fixture still owns.
    ++s;
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(s->label, "r1");
}

}  // namespace
