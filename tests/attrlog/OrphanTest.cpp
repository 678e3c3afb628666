#include "attrlog/Orphan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "Kiv/AttrLogException.h"
#include "Kiv/Demuxer.h"
#include "attrlog/StateMachines.h"
#include "model/Model.h"
#include "runtime/AttrLogDispatch.h"
#include "runtime/AttrLogMount.h"
#include "runtime/AttrLogTesting.h"
#include "runtime/Loopback.h"
#include "tests/attrlog/Entities.h"
#include "tests/runtime/AttrLogFixture.h"

namespace {

using namespace Hardware::PcieSwitch;
using AttrLogEntities::End;
using AttrLogEntities::Restarts;
using AttrLogEntities::Wire;
using Bits = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;
using Kiv::NboAttrLog::MsgHeader;
namespace Flag = Kiv::StreamAdapterFlag;

constexpr std::uint32_t on = Flag::sendEnabled;
MsgHeader const orphanHeader{Kiv::EntityIds::orphanChannel, 0x88, 1, 0, 0, 0};

// The entity of each type that the cases announce: constructor arguments
// unlike the defaults, a port's mutable three changed after construction.
template <class T>
Kiv::Ptr<T> sample() {
    if constexpr (std::is_same_v<T, BridgePort>) {
        auto p = Kiv::newPtr<T>("p", 3, 2, 4, 5, 6, 7);
        p->serDesDriveLevelIs(9);
        p->txDeEmphasisIs(10);
        p->rxEqualizationIs(11);
        return p;
    } else if constexpr (std::is_same_v<T, BridgeConfig>) {
        return Kiv::newPtr<T>("b", true);
    } else if constexpr (std::is_same_v<T, PcieSwitchConfig>) {
        return Kiv::newPtr<T>("s", nullptr, true);
    } else {
        return Kiv::newPtr<T>("e");
    }
}

std::string qualified(char const* type) { return std::string("Hardware::PcieSwitch::") + type; }

// One case: announce an entity with the id 0x20 on end; give its section 3.
struct OrphanCase {
    char const* type;
    std::function<Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa>(End&, Wire&)> run;
};

template <class T>
Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> announce(End& end, Kiv::Ptr<T> const& e) {
    auto const sa = end.bind(e, on, 0x20);
    sa->doSerializeOrphan();
    return Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa>(sa.ptr());
}

template <class T>
OrphanCase nameOnly(char const* type, char const* name = "e") {
    return {type, [name](End& end, Wire& w) {
                w.str(name);
                return announce(end, Kiv::newPtr<T>(name));
            }};
}

std::vector<OrphanCase> const orphanCases = {
    {"BridgePort",
     [](End& end, Wire& w) {
         w.str("p").u8(3).u8(2).u8(4).u8(9).u8(10).u8(11);
         return announce(end, sample<BridgePort>());
     }},
    {"BridgeConfig",
     [](End& end, Wire& w) {
         w.str("b").u8(1);
         return announce(end, sample<BridgeConfig>());
     }},
    nameOnly<BridgeStatus>("BridgeStatus"),
    nameOnly<BridgeStatus>("BridgeStatus", ""),
    nameOnly<PcieSwitchStatus>("PcieSwitchStatus"),
    nameOnly<NonTransparentDevice>("NonTransparentDevice"),
    {"PcieSwitchConfig",
     [](End& end, Wire& w) {
         w.str("s").u64(0).u8(1);
         return announce(end, sample<PcieSwitchConfig>());
     }},
    {"PcieSwitchConfig",
     [](End& end, Wire& w) {
         auto const status = Kiv::newPtr<PcieSwitchStatus>("st");
         end.bind(status, on, 0x30);
         w.str("s").u64(0x30).u8(0);
         return announce(end, Kiv::newPtr<PcieSwitchConfig>("s", status, false));
     }},
    nameOnly<PcieSwitchConfigDir>("PcieSwitchConfigDir"),
    nameOnly<PcieSwitchStatusDir>("PcieSwitchStatusDir"),
    nameOnly<StandalonePciBridgeConfigDir>("StandalonePciBridgeConfigDir"),
    nameOnly<StandalonePciBridgeStatusDir>("StandalonePciBridgeStatusDir"),
};

TEST(Orphan, EachTypeDecodesAsItsTypeItsConstructorArgumentsAndItsId) {
    for (OrphanCase const& c : orphanCases) {
        SCOPED_TRACE(c.type);
        End end{"orphans"};
        Wire arguments;
        auto const sa = c.run(end, arguments);
        Wire payload;
        payload.section(1, Wire().str(qualified(c.type))).section(3, arguments).section(4, Wire().id(sa->entityId()));
        auto const frames = end.frames();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].header, orphanHeader);
        EXPECT_EQ(frames[0].payload, payload.b);
        EXPECT_TRUE(sa->isAnnounced());
    }
}

TEST(Orphan, TheDocumentedVectorsAreADirectorysAndASwitchConfigurationsOrphans) {
    End dirEnd{"orphans"};
    dirEnd.bind(Kiv::newPtr<PcieSwitchStatusDir>("e1"), on, 0x20)->doSerializeOrphan();
    EXPECT_EQ(dirEnd.pair.inB()->queuedBytes(), AttrLogEntities::wireVector("message-orphan"));
    End switchEnd{"orphans"};
    auto const status = Kiv::newPtr<PcieSwitchStatus>("st");
    switchEnd.bind(status, on, 0x30);
    switchEnd.bind(Kiv::newPtr<PcieSwitchConfig>("s", status, true), on, 0x20)->doSerializeOrphan();
    EXPECT_EQ(switchEnd.pair.inB()->queuedBytes(), AttrLogEntities::wireVector("message-orphan-switch"));
}

// A switch configuration's state machine (id 0x20) on an output that
// restarts records as the policy says.
struct RestartedOrphan : ::testing::Test {
    Restarts policy;
    Kiv::Testing::AttrLogPolicyScope scope{policy};
    End end{"orphans"};
    Kiv::Ptr<PcieSwitchConfig::KivNboAttrLogSa> sa = end.bind(sample<PcieSwitchConfig>(), on, 0x20);
};

TEST_F(RestartedOrphan, OnceItIsWrittenOnceWholeThenAnnouncedOnce) {
    policy.restarts = 1;
    Kiv::Testing::attrLogCallRecordingIs(true);
    sa->doSerializeOrphan();
    Kiv::Testing::attrLogCallRecordingIs(false);
    EXPECT_EQ(policy.asks, 2);
    auto const frames = end.frames();
    ASSERT_EQ(frames.size(), 1u);
    Wire payload;
    payload.section(1, Wire().str(qualified("PcieSwitchConfig")))
        .section(3, Wire().str("s").u64(0).u8(1))
        .section(4, Wire().id(sa->entityId()));
    EXPECT_EQ(frames[0].payload, payload.b);
    auto const calls = Kiv::Testing::attrLogCallRecord();
    Kiv::Testing::attrLogCallRecordClear();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "doThis"), 1);
}

// Beyond the shared bound the restart passes out, nothing written and the
// entity not counted as announced.
TEST_F(RestartedOrphan, BeyondTheBoundItPassesOutUnannounced) {
    policy.restarts = 1000;
    EXPECT_THROW(sa->doSerializeOrphan(), Kiv::AttrLogRecordException);
    EXPECT_EQ(policy.asks, static_cast<int>(Kiv::attrLogRecordRestartLimit) + 1);
    EXPECT_TRUE(end.frames().empty());
    EXPECT_FALSE(sa->isAnnounced());
}

// An output whose connection has no demultiplexer: the status has no id
// there, and the framework's refusal reaches the caller.
TEST(Orphan, AStatusWithoutAnIdOnTheOutputPassesTheRefusalOut) {
    Kiv::NboAttrLog::LoopbackPair pair;
    auto const demux = Kiv::newPtr<Kiv::NboAttrLog::Demuxer>(Kiv::Name("elsewhere"), 1);
    auto const sw = Kiv::newPtr<PcieSwitchConfig>("s", Kiv::newPtr<PcieSwitchStatus>("st"), false);
    auto const sa = sw->kivNboAttrLogSaIs(Bits(on), 1, pair.outA(), nullptr);
    sa->doEntityIdIs(Kiv::EntityId(0x20, 0), demux, true);
    EXPECT_THROW(sa->doSerializeOrphan(), Kiv::EntityIdUnavailableException);
    EXPECT_TRUE(pair.inB()->queuedBytes().empty());
    EXPECT_FALSE(sa->isAnnounced());
}

TEST(Orphan, WithoutAnOutputNothingIsWrittenOrAnnounced) {
    End end{"orphans"};
    auto const sa = end.bind(sample<BridgeConfig>(), on, 0x20);
    sa->doRemountSelf(nullptr);
    ASSERT_FALSE(sa->nboAttrLogOut());
    sa->doSerializeOrphan();
    EXPECT_TRUE(end.frames().empty());
    EXPECT_FALSE(sa->isAnnounced());
}

// The entity that the peer's state machine under id serves, as a T.
template <class T>
Kiv::Ptr<T> madeOn(Kiv::NboAttrLog::Demuxer const& peer, Kiv::EntityId const& id) {
    Kiv::Ptr<Kiv::StreamAdapter> const sa = peer.reactor(id);
    return Kiv::Ptr<T>(sa ? dynamic_cast<T*>(sa->kivNotifierEntity()) : nullptr);
}

// Each of e's constructor arguments equals made's; a reference by the
// referenced entities' names.
template <class T>
void expectSameArguments(T const& made, T const& e) {
    EXPECT_EQ(made.name(), e.name());
    forEachAttribute<T>([&](auto const& row) {
        using Row = std::remove_cvref_t<decltype(row)>;
        if constexpr (isConstructorArgument(Row::kind)) {
            SCOPED_TRACE(row.name);
            auto const mine = (e.*row.accessor)();
            auto const theirs = (made.*row.accessor)();
            if constexpr (Row::kind == AttributeKind::referenceParameter) {
                ASSERT_EQ(!mine, !theirs);
                if (mine) {
                    EXPECT_EQ(theirs->name(), mine->name());
                }
            } else {
                EXPECT_EQ(theirs, mine);
            }
        }
    });
}

template <class T>
struct OrphanOnPeer : ::testing::Test {};
TYPED_TEST_SUITE(OrphanOnPeer, AttrLogEntities::EntityTypes);

TYPED_TEST(OrphanOnPeer, ThePeerMakesAnEntityEqualToTheSendersConstructorArguments) {
    using T = TypeParam;
    attrlogtest::Link peers;
    auto const e = sample<T>();
    auto const sa = Kiv::NboAttrLog::mountOn(e, peers.pair.outA());
    Kiv::NboAttrLog::DispatchReport const r = Kiv::NboAttrLog::dispatchAll(*peers.demuxB);
    EXPECT_TRUE(r.failures.empty()) << r.failures.front();
    auto const made = madeOn<T>(*peers.demuxB, sa->entityId());
    ASSERT_TRUE(made);
    EXPECT_NE(made.ptr(), e.ptr());
    expectSameArguments(*made, *e);
}

TEST(OrphanOnPeer, AReferencedStatusMountedFirstIsThePeersOwnStatus) {
    attrlogtest::Link peers;
    auto const status = Kiv::newPtr<PcieSwitchStatus>("st");
    auto const sw = Kiv::newPtr<PcieSwitchConfig>("s", status, true);
    auto const statusSa = Kiv::NboAttrLog::mountOn(status, peers.pair.outA());
    auto const sa = Kiv::NboAttrLog::mountOn(sw, peers.pair.outA());
    Kiv::NboAttrLog::DispatchReport const r = Kiv::NboAttrLog::dispatchAll(*peers.demuxB);
    EXPECT_TRUE(r.failures.empty()) << r.failures.front();
    auto const madeStatus = madeOn<PcieSwitchStatus>(*peers.demuxB, statusSa->entityId());
    auto const made = madeOn<PcieSwitchConfig>(*peers.demuxB, sa->entityId());
    ASSERT_TRUE(madeStatus);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->status().ptr(), madeStatus.ptr());
    EXPECT_TRUE(made->biosConfig());
}

}  // namespace
