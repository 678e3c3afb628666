// What one end of a mirroring link keeps for entities gone from its tree.
// A child taken out of a tree, on the side that deleted it or on the side
// that applied the deletion, takes its state machines on the link with it:
// its demultiplexer then files the state machines of the tree's entities
// and nothing else, and add-and-delete churn leaves the live-object count
// where it was.
//
//   Mirroring::Filed const before = Mirroring::filedOn(link.a);
//   for (...) { add; delete; drain; deliver; }
//   EXPECT_EQ(Mirroring::strayStateMachines(link.a, a), "");
//   EXPECT_EQ(Mirroring::filedOn(link.a), before);
//
//   Mirroring::LiveObjects const live;   // where the run starts
//   ... churn and settle ...
//   EXPECT_EQ(live.grown(), 0);           // or live.grown() <= a ceiling
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "runtime/Testing.h"
#include "tests/support/MirrorRun.h"

namespace Mirroring {

// The state machines and deferred-output records an end files.
struct Filed {
    std::uint32_t stateMachines = 0;
    std::uint32_t records = 0;
    bool operator==(Filed const&) const = default;
    friend std::ostream& operator<<(std::ostream& os, Filed const& f) {
        return os << f.stateMachines << " state machines, " << f.records << " records";
    }
};

inline Filed filedOn(LinkEnd const& end) { return {end.demux->reactorCount(), end.demux->flowOutCount()}; }

// strayStateMachines(end, tree): tests/support/MirrorRun.h, whose settle
// checks both ends with it.

// The process's counted objects since construction: both ends' trees, state
// machines, records and wire live in one process, so a run that churns
// members of a bounded pool compares this with the most its pool can hold.
class LiveObjects {
public:
    LiveObjects() : start_(Kiv::Testing::liveObjectCount()) {}
    long grown() const { return Kiv::Testing::liveObjectCount() - start_; }

private:
    long start_;
};

}  // namespace Mirroring
