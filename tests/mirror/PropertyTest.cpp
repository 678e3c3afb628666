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
        }
        ASSERT_EQ(Kiv::Testing::liveObjectCount(), live) << "counted objects outlived the run";
    }
}

// The fixed runs catch each of these faults, first at the seeds named
// (bound / mounted / bound with resyncs / mounted with resyncs; "-" where
// that run passes), with the mend undone:
//   - the hook kivNboAttrLogSaIs keeping entityReactorActive: seed 2 / 7 /
//     2 / 4, "entity reactor is already active" on B, or a change never sent;
//   - a drain that spins on a reference with no id yet: seed 1 / 7 / 2 / 16;
//   - a refused immediate write re-sending whole collections: seed 3 / - /
//     3 / -, transaction markers where no collection changed;
//   - a deleted member's state machine kept on the deleting side: seed - /
//     1 / 7 / 1, "A files ... state machines of entities gone" (B's, when B
//     deletes: bound with resyncs, seed 5); with that check off, the live
//     objects' bound at mounted seed 2;
//   - a creation record applied again sending its values back: seed 140 /
//     75 / - / -, A's port left with the older value;
//   - B's change to a member an open resync marked, or B's member still
//     owed, lost at the resync's end: seed - / - / 1 / 1;
//   - a member B made, announced again by A, refused for its id: seed - /
//     - / 1 / 10;
//   - an immediate generic report overwriting the key a deferred one waits
//     with: seed - / 1 / - / 24, the client never hears a member.
// The seeds that caught the earlier safeguards (a deferred-output record
// after a refused immediate transmission, the dirty bit of a text changed
// mid-run, the value cell's and the bookmark's tags, the staged output)
// were found on the generator before these choices and are to be found
// again.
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
