/*
 * Checks the counted base class and the pointers built on it. The count shares one word with flag
 * bits, so the tests start objects with chosen words and watch what a release does. The rest
 * covers copying, moving and assignment, including an old target that owns the new one, then null
 * refusal, conversion through a virtual base, casts, and exact counts under threads. Most tests
 * read the raw word or the number of live objects before and after.
 */
#include "Kiv/Ptr.h"

#include <gtest/gtest.h>

#include <thread>

#include "Kiv/Exception.h"
#include "runtime/Testing.h"

namespace {

// A counted object that records its destruction and lets a test set its word.
class Counted : public Kiv::PtrInterface {
public:
    // The word can be given, so an object can start with flags set; the default of 1 is the one
    // reference that newPtr hands to its pointer.
    explicit Counted(int* destroyed = nullptr, std::uint32_t word = 1)
        : Kiv::PtrInterface(word), destroyed_(destroyed) {}
    ~Counted() override {
        if (destroyed_) ++*destroyed_;
    }
    // Returns the flags along with the count, so comparing with 1 also shows that no flag is set.
    std::uint32_t word() const { return referenceWord(); }

private:
    int* destroyed_;
};

// A start word and whether a single release from it destroys the object.
struct ZeroTestCase {
    std::uint32_t wordBeforeLastRelease;
    bool disposed;
};

TEST(PtrTest, ZeroTestIgnoresBitsTwentyNineAndThirtyOneButNotThirty) {
    ZeroTestCase const cases[] = {
        {0x00000001, true},
        {0x20000001, true},   // notification active
        {0x80000001, true},   // marked for deletion
        {0xA0000001, true},
        {0x40000001, false},  // the framework flag counts as a reference
        {0x00000002, false},
    };
    for (auto const& c : cases) {
        int destroyed = 0;
        auto* o = new Counted(&destroyed, c.wordBeforeLastRelease);
        // Bits 29 and 31 are left out of the zero test: 0xA0000001 drops to 0xA0000000, which
        // counts as zero. 0x40000001 leaves 0x40000000, which does not. Once disposed, o is
        // dangling, so only destroyed and the remainder are read.
        std::uint32_t remainder = o->referencesDec();
        EXPECT_EQ(destroyed, c.disposed ? 1 : 0) << std::hex << c.wordBeforeLastRelease;
        EXPECT_EQ(remainder == 0, c.disposed);
        // The object outlived its release and no pointer owns it, so the test frees it.
        if (!c.disposed) delete o;
    }
}

TEST(PtrTest, SnapshotAndNondestructingTests) {
    // These objects live on the stack and must not be given to a counted pointer, whose last
    // release would delete them.
    Counted reactor(nullptr, 0x20000001);
    EXPECT_EQ(reactor.word() & Kiv::VFPtrInterface::countMask, 1u);
    Counted entity;
    EXPECT_FALSE(entity.isNondestructing());
    entity.isNondestructingIs(true);
    EXPECT_TRUE(entity.isNondestructing());
    entity.isNondestructingIs(false);
    EXPECT_FALSE(entity.isNondestructing());
    // Setting and clearing a flag leaves the count as it was.
    EXPECT_EQ(entity.word(), 1u);
    entity.kivMarkedForDeletionIs(true);
    EXPECT_TRUE(entity.kivMarkedForDeletion());
    entity.kivMarkedForDeletionIs(false);
    EXPECT_EQ(entity.word(), 1u);
}

TEST(PtrTest, NullPointersTouchNoWord) {
    Kiv::Ptr<Counted> p;
    Kiv::Ptr<Counted> q = p;
    q = nullptr;
    q.ptrAssign(nullptr);
    EXPECT_FALSE(p);
    EXPECT_EQ(p.ptr(), nullptr);
}

TEST(PtrTest, NewPtrHoldsTheOnlyReferenceAndCopiesCount) {
    int destroyed = 0;
    long live = Kiv::Testing::liveObjectCount();
    {
        auto p = Kiv::newPtr<Counted>(&destroyed);
        EXPECT_EQ(p->word(), 1u);
        EXPECT_EQ(Kiv::Testing::liveObjectCount(), live + 1);
        {
            Kiv::Ptr<Counted> q = p;
            EXPECT_EQ(p->word(), 2u);
            // Converting to a base pointer is a copy like any other and takes its own reference,
            // the third.
            Kiv::Ptr<Kiv::PtrInterface> base = q;
            EXPECT_EQ(p->word(), 3u);
        }
        EXPECT_EQ(p->word(), 1u);
    }
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
}

TEST(PtrTest, PtrAssignOfTheCurrentTargetChangesNoCount) {
    auto p = Kiv::newPtr<Counted>();
    // The count is 1, so releasing before referencing would destroy the object that is being
    // assigned.
    p.ptrAssign(p.ptr());
    p = p;
    EXPECT_EQ(p->word(), 1u);
}

// The old target holds the only reference to the new one: the new one must be
// referenced before the old one is released.
class Holder : public Kiv::PtrInterface {
public:
    Kiv::Ptr<Counted> held;
};

TEST(PtrTest, PtrAssignKeepsTheNewTargetAliveWhenTheOldOneHeldIt) {
    int destroyed = 0;
    auto holder = Kiv::newPtr<Holder>();
    holder->held = Kiv::newPtr<Counted>(&destroyed);
    Kiv::Ptr<Kiv::PtrInterface> slot = holder;
    // slot is now the holder's only owner, and the holder is the only owner of inner.
    holder = nullptr;
    Counted* inner = static_cast<Holder*>(slot.ptr())->held.ptr();
    slot.ptrAssign(inner);  // releases the holder, which releases its own reference
    EXPECT_EQ(destroyed, 0);
    // The reference left is slot's; the holder's went with the holder.
    EXPECT_EQ(inner->word(), 1u);
    slot = nullptr;
    EXPECT_EQ(destroyed, 1);
}

// Attribute descriptors reach PtrInterface through a virtual base.
struct VirtualBase : virtual Kiv::PtrInterface {};
// Reaches the counted base only through VirtualBase, so the base's position has to be looked up in
// the object at run time.
struct Diamond : VirtualBase {
    std::uint32_t word() const { return referenceWord(); }
};

TEST(PtrTest, VirtualBaseIsConvertedBeforeTheWordIsTouched) {
    auto d = Kiv::newPtr<Diamond>();
    // The conversion has to find the counted base while the object is alive, or the increment
    // would hit the wrong memory.
    Kiv::Ptr<VirtualBase> v = d;
    EXPECT_EQ(d->word(), 2u);
    v = nullptr;
    EXPECT_EQ(d->word(), 1u);
}

TEST(PtrTest, ValidPtrRefusesNullWithTheRangeException) {
    Kiv::Ptr<Counted> null;
    try {
        Kiv::ValidPtr<Counted> v(null);
        FAIL() << "no exception";
    } catch (Kiv::RangeException const& e) {
        EXPECT_STREQ(e.what(), "null ValidPtr");
        EXPECT_TRUE(e.ids().has(12));
        EXPECT_EQ(e.ids().count(), 1u);
    }
    auto p = Kiv::newPtr<Counted>();
    {
        // Built from a copy, so it adds a reference and gives it back at the end of the block.
        Kiv::ValidPtr<Counted> v(p);
        EXPECT_EQ(p->word(), 2u);
    }
    EXPECT_EQ(p->word(), 1u);
}

TEST(PtrTest, ValidPtrTakesOverAMovedPtrsReferenceAndRefusesANullOne) {
    auto p = Kiv::newPtr<Counted>();
    // Kept as a raw pointer because p is null after the move.
    Counted* const object = p.ptr();
    Kiv::ValidPtr<Counted> v(std::move(p));
    EXPECT_FALSE(p);
    EXPECT_EQ(v.ptr(), object);
    // Still 1: the reference changed hands and was not counted again.
    EXPECT_EQ(object->word(), 1u);
    try {
        // The braces matter: with round brackets after the type this line would declare a function
        // and nothing would be thrown.
        Kiv::ValidPtr<Counted> refused(Kiv::Ptr<Counted>{});
        FAIL() << "no exception";
    } catch (Kiv::RangeException const& e) {
        EXPECT_STREQ(e.what(), "null ValidPtr");
    }
}

TEST(PtrTest, AuditErrorsOfANegativeCountIsZero) {
    struct Audited : Kiv::PtrInterface {
        // Returns n + 1 so that a result taken from this hook can be told from a zero supplied by
        // auditErrors.
        unsigned kivAuditErrors(unsigned n) const override { return n + 1; }
    } a;
    // A count with the top bit set is negative and yields 0 instead of the hook's 0x80000001. In
    // the next line n + 1 wraps to 0 anyway, so this is the line that tells the two apart.
    EXPECT_EQ(a.auditErrors(0x80000000u), 0u);
    EXPECT_EQ(a.auditErrors(0xFFFFFFFFu), 0u);
    EXPECT_EQ(a.auditErrors(4), 5u);
}

TEST(PtrTest, ThreadSafeSwitchKeepsCountsExactAcrossThreads) {
    // The switch is shared by the whole process, so it is set before the threads start and reset
    // only after both have joined.
    Kiv::VFPtrInterface::enableThreadSafePointers = 1;
    auto p = Kiv::newPtr<Counted>();
    auto churn = [&p] {
        for (int i = 0; i < 1000000; ++i) {
            // Each pass adds one reference and drops it again. Two threads do this a million times
            // each, so a lost update would leave the final word different from 1.
            Kiv::Ptr<Counted> copy = p;
        }
    };
    std::thread a(churn), b(churn);
    a.join();
    b.join();
    Kiv::VFPtrInterface::enableThreadSafePointers = 0;
    EXPECT_EQ(p->word(), 1u);
}

// The exact class is told by its type; a class derived from it, or another,
// goes by dynamic_cast, so the answer is dynamic_cast's in every case.
TEST(PtrTest, ExactOrDynamicCastAnswersAsDynamicCast) {
    struct Base : Kiv::PtrInterface {};
    struct Exact : Base {};
    struct Derived : Exact {};
    struct Other : Base {};
    auto const exact = Kiv::newPtr<Exact>();
    auto const derived = Kiv::newPtr<Derived>();
    auto const other = Kiv::newPtr<Other>();
    using P = Kiv::PtrInterface*;
    // Exact and Derived give a non-null result, Other and the null pointer give null.
    for (P p : {P(exact.ptr()), P(derived.ptr()), P(other.ptr()), P(nullptr)}) {
        EXPECT_EQ(Kiv::exactOrDynamicCast<Exact>(p), dynamic_cast<Exact*>(p));
        Kiv::PtrInterface const* const q = p;
        EXPECT_EQ(Kiv::exactOrDynamicCast<Exact const>(q), dynamic_cast<Exact const*>(q));
    }
}

// The live-object count is plain in a process of one thread; under the switch
// it stays exact while threads make and free counted objects together.
TEST(PtrTest, ThreadSafeSwitchKeepsLiveObjectCountExactAcrossThreads) {
    long const live = Kiv::Testing::liveObjectCount();
    Kiv::VFPtrInterface::enableThreadSafePointers = 1;
    auto churn = [] {
        // The returned pointer is dropped at once, so each pass makes one object and frees it.
        for (int i = 0; i < 200000; ++i) Kiv::newPtr<Counted>();
    };
    std::thread a(churn), b(churn);
    a.join();
    b.join();
    Kiv::VFPtrInterface::enableThreadSafePointers = 0;
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
}

}  // namespace
