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

// The fixed runs catch each of these safeguards undone, first at the seed
// named (bound / mounted / bound with resyncs / mounted with resyncs; "-"
// where that run passes):
//   - a deferred-output record after a refused immediate transmission (the
//     runtime makes none and the writers only look for one): seed 2 / 2 /
//     2 / 2, a deferred value or reference never reaches B;
//   - the dirty bit kept when a text changed while its run was on the wire
//     (cleared once the old run ends): seed 1 / 1 / 1 / 1, B keeps the old
//     text;
//   - the value cell's tag (a text resumes the run the other text parked):
//     seed 1 / 1 / 1 / 1, A still owes a record with room;
//   - the bookmark's tag (a whole-collection send resumes at another
//     collection's bookmark): seed - / 1 / - / 1, B misses a
//     non-transparent device;
//   - the staged output (a record cut short at an entity's id lookup
//     reaches the wire when the next one begins): seed - / 1 / 2 / 1, B
//     cannot decode it, in the initial sync or in a resync.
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
