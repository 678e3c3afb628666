#include "attrlog/Drain.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Kiv/Demuxer.h"
#include "attrlog/StateMachines.h"
#include "attrlog/Testing.h"
#include "model/Model.h"
#include "neighbours/PciDevice.h"
#include "runtime/AttrLogDrain.h"
#include "runtime/AttrLogTesting.h"
#include "tests/attrlog/Entities.h"

namespace {

using namespace Hardware::PcieSwitch;
using AttrLogEntities::End;
using AttrLogEntities::make;
namespace Flag = Kiv::StreamAdapterFlag;
using Kiv::NboAttrLog::FlowOut;

constexpr std::uint32_t on = Flag::sendEnabled;

// continueFlowOut answers from a script, then the default answer.
struct Policy : Kiv::Testing::AttrLogPolicy {
    std::deque<bool> answers;
    bool otherwise = true;
    int asked = 0;
    bool readOnlyRaises = false;
    bool continueFlowOut(Kiv::StreamAdapter const&) override {
        ++asked;
        if (answers.empty()) return otherwise;
        bool const a = answers.front();
        answers.pop_front();
        return a;
    }
    bool doThrowReadOnlyRaises(Kiv::StreamAdapter const&, Kiv::KivAttr const*) override { return readOnlyRaises; }
};

// What the writers reached: (the record's current attribute, the writer's id).
std::vector<std::pair<Kiv::AttributeId, Kiv::AttributeId>> reached;
void probe(Kiv::Entity::KivNboAttrLogSa const& sa, Kiv::AttributeId id) {
    Kiv::Ptr<FlowOut> const fo = sa.flowOut();
    reached.emplace_back(fo ? fo->attrId() : -1, id);
}
struct ProbeScope {
    ProbeScope() {
        reached.clear();
        Testing::writerProbeIs(probe);
    }
    ~ProbeScope() { Testing::writerProbeIs(nullptr); }
};

// A state machine of T with id 0x10 on one end, and its record made at start.
template <class T>
struct Drained {
    Policy policy;
    Kiv::Testing::AttrLogPolicyScope scope{policy};
    End end{"drain"};
    Kiv::Ptr<T> entity = make<T>();
    Kiv::Ptr<typename T::KivNboAttrLogSa> sa;
    explicit Drained(std::uint32_t bits = on) : sa(end.bind(entity, bits, 0x10)) {}
    Kiv::Ptr<typename T::KivNboAttrLogSa::FlowOut> record(Kiv::AttributeId start) {
        end.demux->createFlowOut(Kiv::Ptr<Kiv::StreamAdapter>(sa.ptr()), Kiv::ConnectDesc::empty(), false, start);
        return sa->flowOut();
    }
    std::vector<Kiv::NboAttrLog::DecodedFrame> markers() const {
        std::vector<Kiv::NboAttrLog::DecodedFrame> m;
        for (auto const& f : end.frames()) {
            if (f.kind == Kiv::NboAttrLog::In::markerFrame) m.push_back(f);
        }
        return m;
    }
};

// The steps of every type: id, kind (s singular, c collection, l chunked
// string) and the dirty mask a singular step tests.
struct Step {
    Kiv::AttributeId id;
    char kind;
    std::uint32_t mask;
};
std::map<std::string, std::vector<Step>> const stepTables = {
    {"BridgePort", {{6, 's', 0x1}, {0x105, 's', 0x2}, {0x106, 's', 0x4}, {0x107, 's', 0x8}, {0x108, 's', 0x10}}},
    {"BridgeConfig",
     {{6, 's', 0x1}, {0x102, 's', 0x2}, {0x103, 'c', 0x4}, {0x104, 's', 0x8}, {0x105, 'c', 0x10}, {0x106, 's', 0x20},
      {0x108, 's', 0x40}, {0x109, 's', 0x80}, {0x10a, 's', 0x100}}},
    {"BridgeStatus",
     {{6, 's', 0x1}, {0x102, 's', 0x2}, {0x103, 's', 0x4}, {0x104, 's', 0x8}, {0x105, 's', 0x10}, {0x106, 's', 0x20}}},
    {"PcieSwitchStatus", {{6, 's', 0x1}, {0x102, 'c', 0x2}, {0x103, 'c', 0x4}, {0x104, 's', 0x8}, {0x105, 's', 0x10}}},
    {"NonTransparentDevice",
     {{6, 's', 0x1}, {0x102, 's', 0x2}, {0x103, 's', 0x4}, {0x104, 's', 0x8}, {0x105, 'c', 0x10}, {0x106, 's', 0x20}}},
    {"PcieSwitchConfig",
     {{6, 's', 0x1}, {0x102, 's', 0x2}, {0x104, 'c', 0x4}, {0x105, 'c', 0x8}, {0x106, 'l', 0x10}, {0x107, 's', 0x20},
      {0x108, 's', 0x40}, {0x109, 'l', 0x80}, {0x10a, 's', 0x100}, {0x10b, 's', 0x200}, {0x10d, 'c', 0x400},
      {0x10e, 's', 0x800}, {0x10f, 's', 0x1000}, {0x110, 'c', 0x2000}}},
    {"PcieSwitchConfigDir", {{6, 's', 0x1}, {0x102, 'c', 0x2}}},
    {"PcieSwitchStatusDir", {{6, 's', 0x1}, {0x102, 'c', 0x2}}},
    {"StandalonePciBridgeConfigDir", {{6, 's', 0x1}, {0x102, 'c', 0x2}}},
    {"StandalonePciBridgeStatusDir", {{6, 's', 0x1}, {0x102, 'c', 0x2}}},
};

char kindLetter(DrainStepKind k) {
    return k == DrainStepKind::singular ? 's' : k == DrainStepKind::collection ? 'c' : 'l';
}

template <class T>
class DrainSteps : public ::testing::Test {};
TYPED_TEST_SUITE(DrainSteps, AttrLogEntities::EntityTypes);

// The table, which writer each step runs with the record at that step, and
// where a drain stopped after each step resumes.
TYPED_TEST(DrainSteps, EachTypesTableRunsItsWritersInOrderAndResumesAtTheNextStep) {
    using T = TypeParam;
    std::string const type = T::_fwkType()->name().string().charPtr();
    std::vector<Step> const& expected = stepTables.at(type.substr(type.rfind(':') + 1));
    constexpr auto steps = drainSteps<T>();
    ASSERT_EQ(steps.size(), expected.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].id, expected[i].id) << i;
        EXPECT_EQ(kindLetter(steps[i].kind), expected[i].kind) << std::hex << steps[i].id;
        if (expected[i].kind != 'c') {
            EXPECT_EQ(steps[i].mask, expected[i].mask) << std::hex << steps[i].id;
        }
    }

    // Every marked writer runs once, in order, at its own step.
    Drained<T> d;
    auto fo = d.record(0);
    fo->kivDirtyBitSet0().word |= T::KivNboAttrLogSa::FlowOut::dirtyMask();
    ProbeScope const probed;
    EXPECT_EQ(d.sa->handleAttrFlowOut(0), 0);
    std::vector<std::pair<Kiv::AttributeId, Kiv::AttributeId>> singular;
    for (Step const& s : expected) {
        if (s.kind != 'c') singular.emplace_back(s.id, s.id);
    }
    std::vector<std::pair<Kiv::AttributeId, Kiv::AttributeId>> seen;
    for (auto const& r : reached) {
        if (r.first == r.second) seen.push_back(r);
        EXPECT_EQ(r.first, r.second) << "writer " << std::hex << r.second << " ran at step " << r.first;
    }
    EXPECT_EQ(seen, singular);

    // Stopped after each step, the drain answers the next step's id (the
    // record still owes values), 0 after the last; a text, which cannot
    // move while the flow must stop, its own.
    d.policy.otherwise = false;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        fo->kivDirtyBitSet0().word |= T::KivNboAttrLogSa::FlowOut::dirtyMask();
        Kiv::AttributeId const next = expected[i].kind == 'l'      ? expected[i].id
                                      : i + 1 < expected.size() ? expected[i + 1].id
                                                                : 0;
        EXPECT_EQ(d.sa->handleAttrFlowOut(expected[i].id), next) << std::hex << expected[i].id;
        EXPECT_EQ(d.sa->flowOut()->attrId(), expected[i].id);
    }
}

struct ConfigDrain : ::testing::Test, Drained<BridgeConfig> {};

TEST_F(ConfigDrain, IdsWithoutAStepAndIdsPastTheLastSendOnlyThePendingAborts) {
    auto fo = record(0x7fffffff);
    for (Kiv::AttributeId from : {0x107, 0x10b, 7, 0x101, 0x7fffffff}) {
        fo->pendingAbortIs(0x103, true);
        ProbeScope const probed;
        EXPECT_EQ(sa->handleAttrFlowOut(from), 0) << std::hex << from;
        EXPECT_TRUE(reached.empty());
        EXPECT_EQ(fo->pendingAbort().count(), 0u);
    }
    EXPECT_EQ(markers().size(), 5u);
}

TEST_F(ConfigDrain, PendingAbortsGoFirstInTheMapsOrderAndLeaveTheMapEmpty) {
    auto fo = record(0x7fffffff);
    fo->pendingAbortIs(0x103, true);
    fo->pendingAbortIs(0x105, true);
    fo->bitIs<0x106>(true);
    EXPECT_EQ(sa->handleAttrFlowOut(0x107), 0);  // no step: nothing but the aborts
    auto const frames = end.frames();
    ASSERT_EQ(frames.size(), 2u);
    // bit-reversed 0x105 (0xa0800000) walks before bit-reversed 0x103 (0xc0800000)
    EXPECT_EQ(frames[0].marker.attrId, 0x105);
    EXPECT_EQ(frames[1].marker.attrId, 0x103);
    for (auto const& f : frames) {
        EXPECT_EQ(f.kind, Kiv::NboAttrLog::In::markerFrame);
        EXPECT_EQ(f.marker.type, Kiv::StreamAdapter::transactionAbort);
        EXPECT_EQ(f.marker.argument, 0u);
    }
    EXPECT_EQ(fo->pendingAbort().count(), 0u);
}

TEST_F(ConfigDrain, FromUpToFiveRunsTheBaseThenStopsAtSixWhenTheFlowMustStop) {
    record(0);
    for (Kiv::AttributeId from : {-1, 0, 5}) {
        policy.answers = {false};
        ProbeScope const probed;
        EXPECT_EQ(sa->handleAttrFlowOut(from), 6) << from;
        EXPECT_TRUE(reached.empty());
    }
    EXPECT_TRUE(end.frames().empty());
    ProbeScope const probed;
    EXPECT_EQ(sa->handleAttrFlowOut(3), 0);
    EXPECT_EQ(reached.front().second, 6);
}

TEST_F(ConfigDrain, AStopAfterAStepResumesAtTheNextStepEvenWithNothingLeft) {
    auto fo = record(0x7fffffff);
    fo->bitIs<0x106>(true);
    policy.answers = {false};
    ProbeScope const probed;
    EXPECT_EQ(sa->handleAttrFlowOut(0x106), 0x108);
    ASSERT_EQ(reached.size(), 1u);
    EXPECT_EQ(reached[0], std::make_pair(0x106, 0x106));
    EXPECT_FALSE(fo->bit<0x106>());  // immediate mode: written, the bit cleared
}

TEST_F(ConfigDrain, CleanStepsAreVisitedWithoutTheirWriters) {
    auto fo = record(0x7fffffff);
    ProbeScope const probed;
    EXPECT_EQ(sa->handleAttrFlowOut(0x102), 0);
    EXPECT_TRUE(reached.empty());
    EXPECT_EQ(fo->attrId(), 0x10a);
    EXPECT_TRUE(end.frames().empty());
}

TEST_F(ConfigDrain, TheDrainingFlagComesBackAsItWasAlsoWhenAStepThrows) {
    auto fo = record(0);
    for (bool before : {false, true}) {
        sa->flagIs(Flag::drainingFlowOut, before);
        EXPECT_EQ(sa->handleAttrFlowOut(0), 0);
        EXPECT_EQ(sa->flag(Flag::drainingFlowOut), before);
    }
    sa->flagIs(Flag::readOnlySender, true);
    policy.readOnlyRaises = true;
    fo->bitIs<0x106>(true);
    for (bool before : {false, true}) {
        sa->flagIs(Flag::drainingFlowOut, before);
        EXPECT_THROW(sa->handleAttrFlowOut(0x106), Kiv::Exception);
        EXPECT_EQ(sa->flag(Flag::drainingFlowOut), before);
    }
}

TEST(DrainWithoutRecord, AnswersZeroAndLeavesTheFlagAsItWas) {
    Drained<BridgeConfig> d;
    ASSERT_FALSE(d.sa->flowOut());
    d.sa->flagIs(Flag::drainingFlowOut, true);
    ProbeScope const probed;
    for (Kiv::AttributeId from : {0, 6, 0x106}) EXPECT_EQ(d.sa->handleAttrFlowOut(from), 0);
    EXPECT_TRUE(reached.empty());
    EXPECT_TRUE(d.sa->flag(Flag::drainingFlowOut));
}

TEST(DrainFlowControlled, AValueWrittenByTheDrainStaysMarked) {
    Drained<BridgeConfig> d(on | Flag::flowControlled);
    auto fo = d.record(0x7fffffff);
    fo->bitIs<0x106>(true);
    EXPECT_EQ(d.sa->handleAttrFlowOut(6), 0);
    ASSERT_EQ(d.end.frames().size(), 1u);
    EXPECT_TRUE(fo->bit<0x106>());
}

TEST(DrainPending, AWriterThatDefersForAnIdStopsTheDrainAtItsStep) {
    Drained<BridgeStatus> d;
    auto fo = d.record(0x7fffffff);
    d.entity->pciDeviceIs(Kiv::newPtr<Hardware::PciDeviceConfig>(Kiv::Name("dev")));  // no id on the output
    fo->kivDataBitsIs(0);
    fo->bitIs<0x105>(true);
    fo->bitIs<0x106>(true);
    EXPECT_EQ(d.sa->handleAttrFlowOut(0x102), 0x106);
    EXPECT_NE(fo->kivDataBits() & FlowOut::pendingBit, 0);
    EXPECT_EQ(d.end.frames().size(), 1u);  // disabledAtInit went
    // The next drain clears the bit first and tries again.
    EXPECT_EQ(d.sa->handleAttrFlowOut(0x106), 0x106);
    EXPECT_EQ(d.policy.asked, 4);  // after 0x102 to 0x105; a pending step asks nothing
}

// A directory's one collection is its last step: a whole send cut short
// keeps the drain at 0x102, and the next drain ends it without a second
// begin marker.
TEST(DirectoryDrain, AnInterruptedWholeSendResumesAtItsStep) {
    Drained<PcieSwitchConfigDir> d;
    d.entity->pcieSwitchConfigIs("sw0", nullptr, false);
    d.entity->pcieSwitchConfigIs("sw1", nullptr, true);
    d.end.frames();
    d.record(0);
    d.policy.answers = {false};  // after the first member
    EXPECT_EQ(d.sa->handleAttrFlowOut(0x102), 0x102);
    EXPECT_EQ(d.sa->handleAttrFlowOut(0x102), 0);
    std::vector<int> kinds;  // marker type, or -1 for a record
    for (auto const& f : d.end.frames()) {
        kinds.push_back(f.kind == Kiv::NboAttrLog::In::markerFrame ? static_cast<int>(f.marker.type) : -1);
    }
    EXPECT_EQ(kinds, (std::vector<int>{0, -1, -1, 2}));
}

// The flow must stop inside a collection's sweep, while the drain itself may
// go on: the drain ends with 0 though keys are owed, and the scheduler,
// flow-controlled as it is, drains the record again until they have gone.
struct StopsInsideTheSweep : Kiv::Testing::AttrLogPolicy {
    bool stopped = false;
    bool continueFlowOut(Kiv::StreamAdapter const& sa) override {
        Kiv::Ptr<FlowOut> const fo = sa.flowOut();
        if (stopped || !fo || fo->attrId() != 0x103) return true;
        stopped = true;
        return false;
    }
};

TEST(DrainScheduler, ARecordStillOwingKeysAfterAZeroIsDrainedAgain) {
    StopsInsideTheSweep policy;
    Kiv::Testing::AttrLogPolicyScope const scope(policy);
    End end{"owing"};
    auto const status = make<PcieSwitchStatus>();
    auto const sa = end.bind(status, on | Flag::flowControlled, 0x10);
    end.demux->createFlowOut(Kiv::Ptr<Kiv::StreamAdapter>(sa.ptr()), Kiv::ConnectDesc::empty(), false,
                             deferralStart);
    auto fo = sa->flowOut();
    fo->kivIsDirtyIs<0x103>(Kiv::Name("gone"), true);  // no such bridge: a deletion is owed
    EXPECT_TRUE(Kiv::NboAttrLog::drainStep(*end.demux));  // a run from 0 to 0
    EXPECT_TRUE(policy.stopped);
    EXPECT_EQ(fo->dirtyKeys<0x103>().count(), 1u);
    EXPECT_TRUE(end.frames().empty());
    Kiv::NboAttrLog::drainAll(*end.demux);
    EXPECT_EQ(end.demux->flowOutCount(), 0u);
    auto const frames = end.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].header.attrId, -0x103);
}

}  // namespace
