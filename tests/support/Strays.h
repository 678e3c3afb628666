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

// Empty when end's demultiplexer files the state machines of tree's entities
// on end's output and nothing else; else how many it files beyond them.
inline std::string strayStateMachines(LinkEnd const& end, SwitchTree const& tree) {
    Kiv::Ptr<Kiv::NboAttrLog::Out const> const out(end.out);
    std::uint32_t filed = 0;
    TreeComparison const walked = comparisonOf(tree, tree);
    for (auto const& [e, unused] : walked.pairs()) {
        auto const sa = const_cast<Kiv::Entity*>(e)->kivNboAttrLogSa(out);
        if (sa && !sa->entityId().isNull() && end.demux->reactor(sa->entityId()) == sa) ++filed;
    }
    std::uint32_t const all = end.demux->reactorCount();
    if (all == filed) return {};
    return std::string(end.demux->name().charPtr()) + " files " + std::to_string(all - filed) +
           " state machines of entities gone from its tree";
}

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
