// The two demultiplexers on the ends of a loopback pair, A and B, driven as
// peers: each applies what the other sent and A drains until nothing moves;
// at a test's end, what either still files under given ids goes off the link,
// and what the test made and did not let go is counted.
//
//   peerlink::Exchange link(*demuxA, *demuxB);     // a refusal kept, the frames after it applied
//   link.applyEach();                              // B applies what A sent, then A what B sent
//   link.settle({.rounds = 64, .drainSteps = 200});
//   if (!link.refusal().empty()) report(link.refusedByPeer() ? "B" : "A", link.refusal());
//   peerlink::remountFiledUnder({demuxA.ptr(), demuxB.ptr()}, ids);
//   peerlink::LiveObjects live;                    // before the link is made
//   EXPECT_EQ(peerlink::remountAllFiled(*demuxA, *demuxB), 0u);   // at its end
//   EXPECT_EQ(live.added(), 0);                    // once the link is gone
//
// Only the first frame refused is kept. Exchange(a, b, OnRefusal::stop)
// applies nothing more once a frame was refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "Kiv/Demuxer.h"
#include "Kiv/EntityId.h"
#include "Kiv/StreamAdapter.h"
#include "runtime/AttrLogDispatch.h"
#include "runtime/AttrLogDrain.h"
#include "runtime/Testing.h"

namespace peerlink {

enum class OnRefusal { applyTheRest, stop };

struct Settling {
    unsigned rounds = 16;         // at the most, should nothing settle
    unsigned drainSteps = 10000;  // A's drain in a round, at the most
};

class Exchange {
public:
    Exchange(Kiv::NboAttrLog::Demuxer& a, Kiv::NboAttrLog::Demuxer& b, OnRefusal onRefusal = OnRefusal::applyTheRest)
        : a_(a), b_(b), onRefusal_(onRefusal) {}

    // B applies what A sent, then A what B sent; whether either took a frame.
    bool applyEach() {
        bool taken = false;
        for (Kiv::NboAttrLog::Demuxer* const d : {&b_, &a_}) {
            if (stopped()) break;
            Kiv::NboAttrLog::DispatchReport const r = Kiv::NboAttrLog::dispatchAll(*d);
            taken = taken || r.frames != 0;
            if (!r.failures.empty() && refusal_.empty()) {
                refusal_ = r.failures.front();
                refusedByPeer_ = d == &b_;
            }
        }
        return taken;
    }

    // A drains and each end applies what the other sent, until a round
    // moves nothing.
    void settle(Settling const& s = {}) {
        for (unsigned round = 0; round < s.rounds && !stopped(); ++round) {
            bool const drained = Kiv::NboAttrLog::drainAll(a_, s.drainSteps) != 0;
            if (!applyEach() && !drained) break;
        }
    }

    // The first frame refused, empty while none was; whether B refused it.
    std::string const& refusal() const { return refusal_; }
    bool refusedByPeer() const { return refusedByPeer_; }

private:
    bool stopped() const { return onRefusal_ == OnRefusal::stop && !refusal_.empty(); }

    Kiv::NboAttrLog::Demuxer& a_;
    Kiv::NboAttrLog::Demuxer& b_;
    OnRefusal onRefusal_;
    std::string refusal_;
    bool refusedByPeer_ = false;
};

// Each state machine an end files under one of ids, remounted on none.
template <class Ids>
void remountFiledUnder(std::initializer_list<Kiv::NboAttrLog::Demuxer const*> ends, Ids const& ids) {
    for (Kiv::NboAttrLog::Demuxer const* const d : ends) {
        for (Kiv::EntityId const& id : ids) {
            if (Kiv::Ptr<Kiv::StreamAdapter> const s = d->reactor(id)) {
                if (auto* const sa = dynamic_cast<Kiv::Entity::KivNboAttrLogSa*>(s.ptr())) sa->doRemountSelf(nullptr);
            }
        }
    }
}

// The ids a test's link can have handed out: a few each end.
inline std::vector<Kiv::EntityId> const& idsOfATest() {
    static std::vector<Kiv::EntityId> const ids = [] {
        std::vector<Kiv::EntityId> v;
        for (std::uint64_t id = 2; id < 64; ++id) v.emplace_back(id);
        return v;
    }();
    return ids;
}

// Each state machine a or b files under those ids, remounted on none; how
// many the two still file then.
inline std::size_t remountAllFiled(Kiv::NboAttrLog::Demuxer& a, Kiv::NboAttrLog::Demuxer& b) {
    remountFiledUnder({&a, &b}, idsOfATest());
    return std::size_t(a.reactorCount()) + b.reactorCount();
}

// The counted objects alive beyond those at its making. The demultiplexer
// manager, made at its first use and kept, is made before the count.
class LiveObjects {
public:
    LiveObjects() : at_((Kiv::globalNboAttrLogDemuxerManager(), Kiv::Testing::liveObjectCount())) {}
    long added() const { return Kiv::Testing::liveObjectCount() - at_; }

private:
    long const at_;
};

}  // namespace peerlink
