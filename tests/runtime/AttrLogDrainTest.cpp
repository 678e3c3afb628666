/*
 * Checks the drain scheduler step by step, then the walk over a manager's demultiplexers. Opening
 * a flow-out record schedules it; each step calls the state machine's drain with the id to resume
 * from, and the id returned is where the next step starts, 0 meaning the run is complete. The
 * record is dropped when a run from 0 completes with nothing marked or owed since, and is kept
 * otherwise. Drained supplies the link and a state machine whose drain follows a script.
 */
#include <gtest/gtest.h>

#include <vector>

#include "runtime/AttrLogDrain.h"
#include "tests/runtime/AttrLogFixture.h"

namespace {

using attrlogtest::Link;
using attrlogtest::ScriptedSa;
using attrlogtest::Thing;
using Kiv::AttributeId;
using namespace Kiv::NboAttrLog;

// A record whose drain answers from a script, one result per call.
struct Drained {
    Link link;
    Kiv::Ptr<ScriptedSa> sa = Kiv::newPtr<ScriptedSa>(Kiv::newPtr<Thing>("t"), link.pair.outA());
    std::vector<AttributeId> results;
    std::size_t next = 0;

    Drained() {
        // Once the script is used up the answer is 0, so an empty script completes on the first
        // call. The function captures this, so a Drained must stay where it was built.
        sa->drain = [this](AttributeId) { return next < results.size() ? results[next++] : 0; };
    }
    Kiv::Ptr<FlowOut> open() { return link.demuxA->createFlowOut(sa, Kiv::ConnectDesc::empty(), false, 0x7fffffff); }
};

TEST(DrainSchedulerTest, ARunFromZeroThatEndsAtZeroDropsTheRecord) {
    Drained d;
    d.open();
    EXPECT_EQ(drainsScheduled(*d.link.demuxA), 1u);
    EXPECT_TRUE(drainStep(*d.link.demuxA));
    EXPECT_EQ(d.sa->drainCalls, std::vector<AttributeId>{0});
    EXPECT_FALSE(d.sa->flowOut());
    EXPECT_EQ(d.sa->resyncStatesFreed, 1);
    // With the record gone nothing is scheduled, and a step reports that by returning false.
    EXPECT_FALSE(drainStep(*d.link.demuxA));
}

TEST(DrainSchedulerTest, EachStepResumesWhereTheLastStopped) {
    Drained d;
    d.results = {0x105, 0x108, 0};
    d.open();
    // Three steps: 0 to 0x105, 0x105 to 0x108, and 0x108 to 0.
    EXPECT_EQ(drainAll(*d.link.demuxA), 3u);
    EXPECT_EQ(d.sa->drainCalls, (std::vector<AttributeId>{0, 0x105, 0x108}));
    // The run began at 0 and nothing was marked since: the record goes.
    EXPECT_FALSE(d.sa->flowOut());
}

TEST(DrainSchedulerTest, AMarkAddedDuringARunStartsAnotherFromZero) {
    Drained d;
    d.results = {0x108, 0, 0};
    auto fo = d.open();
    EXPECT_TRUE(drainStep(*d.link.demuxA));  // 0 -> 0x108
    // A change below 0x108 defers while the drain waits.
    d.link.demuxA->createFlowOut(d.sa, Kiv::ConnectDesc::empty(), false, 0x7fffffff);
    // The run resumes at 0x108 and no longer passes 0x102, so dropping the record when it ends
    // would lose this change.
    fo->attrIdIs(0x102);
    EXPECT_TRUE(drainStep(*d.link.demuxA));  // 0x108 -> 0: marks since, rerun
    EXPECT_TRUE(d.sa->flowOut());
    EXPECT_TRUE(drainStep(*d.link.demuxA));  // 0 -> 0: dropped
    EXPECT_EQ(d.sa->drainCalls, (std::vector<AttributeId>{0, 0x108, 0}));
    EXPECT_FALSE(d.sa->flowOut());
}

TEST(DrainSchedulerTest, ARecordStillOwingSomethingIsKept) {
    struct Case {
        char const* what;
        void (*owe)(FlowOut&);
    } const cases[] = {
        {"a parked string", [](FlowOut& fo) { fo.valueIterIs(&fo); }},
        {"a held bookmark", [](FlowOut& fo) { fo.bookmarkIs(&fo); }},
        {"the pending bit", [](FlowOut& fo) { fo.kivDataBitsIs(FlowOut::pendingBit); }},
        {"a pending abort", [](FlowOut& fo) { fo.pendingAbortIs(0x103, true); }},
    };
    for (auto const& c : cases) {
        Drained d;
        auto fo = d.open();
        // The drain itself leaves the debt behind.
        d.sa->drain = [&](AttributeId) {
            // The first two cases store the record's own address merely as a pointer that is not
            // null, which is why both are set back to null below.
            c.owe(*fo);
            return 0;
        };
        EXPECT_TRUE(drainStep(*d.link.demuxA));
        EXPECT_EQ(d.sa->flowOut(), fo) << c.what;
        EXPECT_EQ(drainsScheduled(*d.link.demuxA), 1u) << c.what;
        // All four debts are cleared whichever one the case set, which spares a second function in
        // the table.
        fo->bookmarkIs(nullptr);
        fo->valueIterIs(nullptr);
        fo->kivDataBitsIs(0);
        fo->pendingAbortDel(0x103);
        // The scripted drain has to go before the next step, or it would set the same debt again.
        d.sa->drain = nullptr;
        EXPECT_TRUE(drainStep(*d.link.demuxA));
        EXPECT_FALSE(d.sa->flowOut()) << c.what;
    }
}

TEST(DrainSchedulerTest, RoomRefusedBetweenStepsKeepsTheResumeId) {
    Drained d;
    d.sa->drain = [&](AttributeId from) -> AttributeId {
        // When room is refused, a run from 0 stops at 6 and a resumed run stays where it is, so no
        // progress is claimed.
        if (!d.sa->continueFlowOut()) return from == 0 ? 6 : from;
        return 0;
    };
    d.open();
    // With no free space the two steps go from 0 to 6 and from 6 to 6. Once the limit is lifted, a
    // single step from 6 completes the run.
    d.link.pair.outA()->freeSpaceIs(0);
    EXPECT_TRUE(drainStep(*d.link.demuxA));
    EXPECT_TRUE(drainStep(*d.link.demuxA));
    EXPECT_TRUE(d.sa->flowOut());
    d.link.pair.outA()->freeSpaceUnset();
    // The run begun at 0 ends when the resumed call returns 0: nothing was
    // marked since it began.
    EXPECT_EQ(drainAll(*d.link.demuxA), 1u);
    EXPECT_EQ(d.sa->drainCalls, (std::vector<AttributeId>{0, 6, 6}));
    EXPECT_FALSE(d.sa->flowOut());
}

TEST(DrainSchedulerTest, AFailingDrainIsKeptAsTheFailureAndTheRecordWaits) {
    Drained d;
    auto fo = d.open();
    d.sa->drain = [](AttributeId) -> AttributeId { throw Kiv::RangeException("output gone", {}); };
    // The exception stays inside the step, which still reports that it ran. The record is kept but
    // no longer scheduled, otherwise draining everything would repeat the same failure.
    EXPECT_TRUE(drainStep(*d.link.demuxA));
    EXPECT_EQ(lastDrainFailure(*d.link.demuxA), "output gone");
    EXPECT_EQ(d.sa->flowOut(), fo);
    EXPECT_EQ(drainsScheduled(*d.link.demuxA), 0u);
    fo->bookmarkIs(&fo);  // a new mark schedules it again
    EXPECT_EQ(drainsScheduled(*d.link.demuxA), 1u);
    fo->bookmarkIs(nullptr);
}

TEST(DrainSchedulerTest, RemovingAStateMachineDiscardsItsRecordAfterFreeingItsResumeState) {
    Drained d;
    // The removal below looks the state machine up by its entity id, so it needs one first.
    d.sa->entityIdAssign();
    d.open();
    EXPECT_EQ(d.link.demuxA->reactorDel(d.sa->entityId()), d.sa);
    EXPECT_FALSE(d.sa->flowOut());
    // Exactly one release: the resume state is neither leaked nor freed twice.
    EXPECT_EQ(d.sa->resyncStatesFreed, 1);
    EXPECT_EQ(drainsScheduled(*d.link.demuxA), 0u);
}

// A demultiplexer of another kind, which nboDemuxerIterator has to pass over.
class Foreign : public Kiv::BaseDemuxer {
public:
    explicit Foreign(Kiv::Name n) : BaseDemuxer(std::move(n)) {}
};

TEST(DemuxerWalkTest, AManagerOfOtherKindsOnlyIsAtItsEndAtOnce) {
    auto manager = Kiv::newPtr<DemuxerManager>();
    EXPECT_FALSE(manager->nboDemuxerIterator());
    for (char const* n : {"x", "y", "z"}) manager->demuxerIs(Kiv::newPtr<Foreign>(n));
    EXPECT_FALSE(manager->nboDemuxerIterator());
}

TEST(DemuxerWalkTest, TheWalkSkipsOtherKindsAndSurvivesRemovalOfItsCurrentMember) {
    auto manager = Kiv::newPtr<DemuxerManager>();
    std::vector<Kiv::Name> names;
    for (int i = 0; i < 12; ++i) {
        Kiv::Name const n(Kiv::format("d%d", i));
        // Numbers 0, 3, 6 and 9 become the other kind, so 12 members split into 4 to skip and 8 to
        // visit, and the walk meets both.
        if (i % 3 == 0) {
            manager->demuxerIs(Kiv::newPtr<Foreign>(n));
        } else {
            manager->demuxerIs(Kiv::newPtr<Demuxer>(n, 0));
        }
    }
    std::vector<Kiv::Name> walked;
    for (auto it = manager->nboDemuxerIterator(); it; it.nboAdvance()) {
        walked.push_back(it.demuxer()->name());
        // The iterator still has to advance after its current member has left the manager. The
        // removal comes after the name is recorded.
        manager->demuxerDel(it.demuxer()->name());  // gone under the walk
    }
    EXPECT_EQ(walked.size(), 8u);
    // What remains are the other kinds.
    EXPECT_EQ(manager->demuxers().count(), 4u);
    EXPECT_FALSE(manager->nboDemuxerIterator());
}

TEST(DemuxerWalkTest, TheProcessWideWalkFindsTheDemultiplexersOnConnections) {
    auto const count = [] {
        unsigned n = 0;
        for (auto it = Kiv::globalNboAttrLogDemuxerManager()->nboDemuxerIterator(); it; it.nboAdvance()) ++n;
        return n;
    };
    // The manager is shared by the whole process and may already have members, so the checks
    // compare with this starting count.
    unsigned const before = count();
    {
        Link link;
        // One more for each end of the link. Leaving the inner scope destroys the link, and both
        // must then be gone from the manager.
        EXPECT_EQ(count(), before + 2);
        EXPECT_EQ(Kiv::globalNboAttrLogDemuxerManager()->demuxer("a"), link.demuxA);
    }
    EXPECT_EQ(count(), before);
}

}  // namespace
