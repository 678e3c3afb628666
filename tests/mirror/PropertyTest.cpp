// The model-based property test of mirroring (tests/support/MirrorRun.h):
// seeded runs of random operations on A, each settled and checked. The
// number of runs and the first seed are fixed here; KORRIN_PROPERTY_RUNS and
// KORRIN_PROPERTY_SEED make a longer run, or repeat a failed one.
#include "tests/support/MirrorRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Kiv/Demuxer.h"
#include "runtime/Testing.h"

namespace {

std::uint32_t fromEnvironment(char const* name, std::uint32_t otherwise) {
    char const* v = std::getenv(name);
    return v && *v ? static_cast<std::uint32_t>(std::strtoul(v, nullptr, 0)) : otherwise;
}

constexpr unsigned operationsPerSettle = 20;
constexpr unsigned settlesPerRun = 5;

// Runs of one start, each settled and checked after every few operations;
// with resyncs, each settle is followed by a resync that A drives on B.
void runFrom(Mirroring::Start start, std::uint32_t defaultRuns, bool resyncs = false) {
    std::uint32_t const firstSeed = fromEnvironment("KORRIN_PROPERTY_SEED", 1);
    std::uint32_t const runs = fromEnvironment("KORRIN_PROPERTY_RUNS", defaultRuns);
    Kiv::globalNboAttrLogDemuxerManager();  // made on first use, it stays for the process
    for (std::uint32_t seed = firstSeed; seed < firstSeed + runs; ++seed) {
        SCOPED_TRACE("repeat with KORRIN_PROPERTY_SEED=" + std::to_string(seed) + " KORRIN_PROPERTY_RUNS=1");
        long const live = Kiv::Testing::liveObjectCount();
        {
            Mirroring::SeededChoices choices(seed);
            Mirroring::SeededChoices resyncChoices(~seed);  // the runs without keep their seeds' courses
            Mirroring::MirrorRun run(choices, start, {}, resyncs ? &resyncChoices : nullptr);
            for (unsigned s = 0; s < settlesPerRun; ++s) {
                for (unsigned i = 0; i < operationsPerSettle; ++i) run.step();
                std::string const broken = run.settle();
                ASSERT_EQ(broken, "") << "after " << run.operations() << " changes, "
                                      << (run.deferred() ? "flow-controlled" : "immediate");
                if (resyncs) {
                    ASSERT_EQ(run.resyncOnB(), "") << "a resync on B after " << run.operations() << " changes, "
                                                   << (run.deferred() ? "flow-controlled" : "immediate");
                }
            }
            Mirroring::SeededChoices madeChoices(seed * 0x9e3779b9u);
            run.childrenMadeByDescriptor(madeChoices);
            ASSERT_EQ(run.settle(), "") << "entities made through their parent's descriptor after " << run.operations()
                                        << " changes, " << (run.deferred() ? "flow-controlled" : "immediate");
            ASSERT_EQ(run.membersMadeByDescriptorKept(), "");
        }
        ASSERT_EQ(Kiv::Testing::liveObjectCount(), live) << "counted objects outlived the run";
    }
}

// The fixed runs catch each of these faults, first at the seeds named
// (bound / mounted / bound with resyncs / mounted with resyncs; "-" where
// that run passes), with the mend undone:
//   - the hook kivNboAttrLogSaIs keeping entityReactorActive: seed 1 / 1 /
//     1 / 1, a change never sent, or "entity reactor is already active" on
//     B (mounted with resyncs);
//   - a drain that spins on a reference with no id yet: seed 1 / 1 / 1 / 6,
//     "A's drain ran 10000 steps with room and still owes a record";
//   - a refused immediate write re-sending whole collections: seed 2 / - /
//     2 / 24, transaction markers where no collection changed;
//   - a deleted member's state machine kept on the deleting side: seed - /
//     1 / 1 / 1, "A files ... state machines of entities gone" (B's, when B
//     deletes: bound with resyncs, seed 1); with those checks off, B skips
//     frames at mounted seed 2 (with resyncs, seed 1);
//   - a creation record applied again sending its values back: seed 15 /
//     2 / 15 / 6, A's port left with the older value;
//   - B's change to a member an open resync marked, or B's member still
//     owed, lost at the resync's end: seed - / - / 1 / 1 for either, B's
//     change never reaching A, or "B's own port, made while a resync was
//     open, is gone";
//   - a member B made, announced again by A, refused for its id: seed - /
//     - / 1 / 1, "entity id ... is one this end hands out";
//   - an immediate generic report overwriting the key a deferred one waits
//     with: seed - / 15 / - / 16, the client never hears a member;
//   - a child state machine made through its parent's descriptor with the
//     parent's per-message bits in its constructor (cleared only after it):
//     seed 1 / 1 / 1 / 1, its constructor's resync deletes the new bridge's
//     ports and hams unheard ("holds 0 of its 3 ports and hams"; a switch
//     configuration's bridge and device, seed 4 in each run);
//   - a deferred-output record after a refused immediate transmission (the
//     runtime makes none and the writers only look for one): seed 2 / 2 /
//     2 / 2, a deferred value never reaches B;
//   - the dirty bit kept when a text changed while its run was on the wire
//     (cleared once the old run ends): seed 2 / 3 / 3 / 2, B keeps the old
//     text;
//   - the value cell's tag (a text resumes the run the other text parked):
//     seed 1 / 1 / 1 / 1, A still owes a record with room (mounted: its
//     drain runs 10000 steps);
//   - the bookmark's tag (a whole-collection send resumes at another
//     collection's bookmark): seed 42 / 4 / 44 / 1, B misses a
//     non-transparent device (at 42 and 44, of a switch configuration made
//     through its directory's descriptor);
//   - the staged output (a record cut short at an entity's id lookup
//     reaches the wire when the next one begins): seed 3 / 1 / 3 / 1, B
//     cannot decode it ("reading a u64: 8 bytes past the end of the
//     message"), mounted in the initial sync.
// Each run ends with entities made through their parent's descriptor
// (MirrorRun::childrenMadeByDescriptor), from choices of their own, so that
// the operations before keep their courses.
TEST(MirrorProperty, RandomOperationsOnAArriveEqualOnBWithNoEchoAndNoLeak) { runFrom(Mirroring::Start::bound, 200); }

// A's tree mounted, B's made from it: adds, deletes and clashes in every
// collection, owned children set and cleared, among the values.
TEST(MirrorProperty, CollectionChangesOnAMountedTreeArriveEqualOnBWithNoEchoAndNoLeak) {
    runFrom(Mirroring::Start::mounted, 100);
}

}  // namespace

namespace {

// The same runs, each settle followed by a resync that A drives on B through
// sync mode: B keeps exactly what A sent again between the two modes.
TEST(MirrorProperty, APeerSideResyncAfterEachSettleLeavesBEqualToWhatAKeeps) {
    runFrom(Mirroring::Start::bound, 100, true);
}

TEST(MirrorProperty, APeerSideResyncOnAMountedTreeLeavesBEqualToWhatAKeeps) {
    runFrom(Mirroring::Start::mounted, 100, true);
}

}  // namespace
