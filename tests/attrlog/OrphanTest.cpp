#include "attrlog/Orphan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "Kiv/AttrLogException.h"
#include "Kiv/Demuxer.h"
#include "attrlog/StateMachines.h"
#include "model/Model.h"
#include "runtime/AttrLogDispatch.h"
#include "runtime/AttrLogDrain.h"
#include "runtime/AttrLogMount.h"
#include "runtime/AttrLogTesting.h"
#include "runtime/HexText.h"
#include "runtime/Loopback.h"
#include "runtime/Testing.h"
#include "tests/attrlog/Entities.h"
#include "tests/runtime/AttrLogFixture.h"
#include "tests/support/PeerLink.h"
#include "tests/support/TreeComparison.h"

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
    Kiv::Testing::attrLogCallRecordClear();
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

// Drains A and applies on each end what the other sent until nothing moves;
// the first refusal, which ends it, or empty.
std::string settled(attrlogtest::Link& peers) {
    peerlink::Exchange link(*peers.demuxA, *peers.demuxB, peerlink::OnRefusal::stop);
    link.settle();
    return link.refusal();
}

// The first difference between A's tree under a and B's under b, or empty.
std::string treeDifference(BridgeConfig const& a, BridgeConfig const& b) {
    Mirroring::TreeComparison cmp;
    cmp.add(a, b);
    return cmp.firstDifference();
}

// Nothing made under it outlives it: what the test made and let go, and
// every state machine either end files, remounted on none at its end.
struct LeavesNothing {
    peerlink::LiveObjects const live;
    ~LeavesNothing() { EXPECT_EQ(live.added(), 0); }
};

// Every state machine either end of the link files, remounted on none.
void remountAllFiled(attrlogtest::Link& peers) {
    EXPECT_EQ(peerlink::remountAllFiled(*peers.demuxA, *peers.demuxB), 0u);
}

// A bridge configuration with port 3, mounted on a settled link.
struct MountedConfig : LeavesNothing {
    explicit MountedConfig(std::uint32_t bits = on)
        : sa(Kiv::NboAttrLog::mountOn(config, peers.pair.outA(), Bits(bits))) {
        EXPECT_EQ(settled(peers), "");
    }
    ~MountedConfig() { remountAllFiled(peers); }
    Kiv::Ptr<Kiv::NboAttrLog::Out const> keyA() const { return Kiv::Ptr<Kiv::NboAttrLog::Out const>(peers.pair.outA().ptr()); }
    Kiv::Ptr<Kiv::NboAttrLog::Out const> keyB() const { return Kiv::Ptr<Kiv::NboAttrLog::Out const>(peers.pair.outB().ptr()); }
    template <class T = BridgeConfig>
    Kiv::Ptr<T> made(Kiv::EntityId const& id) const { return madeOn<T>(*peers.demuxB, id); }

    attrlogtest::Link peers;
    Kiv::Ptr<BridgeConfig> const config = [] {
        auto c = Kiv::newPtr<BridgeConfig>("b", true);
        c->upstreamPortIs(3, 1, 4, 0, 0, 0);
        return c;
    }();
    Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> sa;
};

// A root mounted again on the link sends its orphan message again under the
// same id: the peer's entity stands for it still, keeping what reached it
// before, whether the record was gone (everything is sent again) or still
// held for a deferred change (only that is).
TEST(OrphanOnPeer, ARootMountedAgainStaysThePeersSameEntity) {
    for (bool const deferred : {false, true}) {
        SCOPED_TRACE(deferred ? "a change deferred when mounted again" : "everything drained when mounted again");
        MountedConfig m;
        auto const made = m.made(m.sa->entityId());
        ASSERT_TRUE(made);
        m.config->isNtPortIs(true);  // sent at once, not again
        ASSERT_EQ(settled(m.peers), "");
        if (deferred) {
            m.peers.pair.outA()->freeSpaceIs(0);
            m.config->enabledIs(false);
            m.peers.pair.outA()->freeSpaceUnset();
        }
        EXPECT_EQ(Kiv::NboAttrLog::mountOn(m.config, m.peers.pair.outA()), m.sa);
        EXPECT_EQ(settled(m.peers), "");
        EXPECT_EQ(m.made(m.sa->entityId()), made);
        EXPECT_EQ(m.peers.demuxB->reactorCount(), 2u) << "the configuration and its port";
        EXPECT_EQ(treeDifference(*m.config, *made), "");
    }
}

// A switch configuration's status travels only in its announcement: mounted
// again after its status changed, the root's orphan message carries another
// status than the peer's entity was made with. The peer refuses it, its
// entity unchanged, rather than report the stale status as mirrored.
TEST(OrphanOnPeer, ARootAnnouncedAgainWithOtherConstructorArgumentsIsRefused) {
    LeavesNothing nothing;
    attrlogtest::Link peers;
    auto const status = Kiv::newPtr<PcieSwitchStatus>("st");
    auto const statusSa = Kiv::NboAttrLog::mountOn(status, peers.pair.outA());
    auto const sw = Kiv::newPtr<PcieSwitchConfig>("s", nullptr, true);
    auto const sa = Kiv::NboAttrLog::mountOn(sw, peers.pair.outA());
    ASSERT_EQ(settled(peers), "");
    auto const made = madeOn<PcieSwitchConfig>(*peers.demuxB, sa->entityId());
    ASSERT_TRUE(made);
    EXPECT_EQ(Kiv::NboAttrLog::mountOn(sw, peers.pair.outA()), sa);
    EXPECT_EQ(settled(peers), "") << "the same arguments again";
    sw->statusIs(status);
    EXPECT_EQ(Kiv::NboAttrLog::mountOn(sw, peers.pair.outA()), sa);
    EXPECT_EQ(settled(peers), "orphan message announces entity id " + Kiv::hexText(sa->entityId().value()) +
                                  " again with other constructor arguments");
    EXPECT_EQ(madeOn<PcieSwitchConfig>(*peers.demuxB, sa->entityId()), made);
    EXPECT_FALSE(made->status());
    remountAllFiled(peers);
}

// An orphan message of another type or name under an id that an earlier one
// bound replaces that root: its state machine and its children's leave the
// peer's demultiplexer and the new entity is bound. One under a child's id is
// refused, the child left bound.
TEST(OrphanOnPeer, AnotherRootUnderABoundIdReplacesItAChildsIdIsRefused) {
    enum Under { rootAnotherType, rootAnotherName, child };
    for (Under const under : {rootAnotherType, rootAnotherName, child}) {
        SCOPED_TRACE(under == child ? "a child's id" : under == rootAnotherType ? "another type" : "another name");
        MountedConfig m;
        auto const was = m.made(m.sa->entityId());
        ASSERT_TRUE(was);
        Kiv::EntityId const portId = m.config->upstreamPort(3)->kivNboAttrLogSa(m.keyA())->entityId();
        Kiv::EntityId const id = under == child ? portId : m.sa->entityId();
        Kiv::Ptr<Kiv::NboAttrLog::Out> const out = m.peers.pair.outA();
        out->nextHeaderIs(orphanHeader);
        out << Kiv::Connection::Out::messageBegin;
        out->currentPayloadSectionIs(Kiv::NboAttrLog::Out::typeSection);
        std::string const type = qualified(under == rootAnotherType ? "BridgeStatus" : "BridgeConfig");
        out << Kiv::TypeId(Kiv::String8(type.c_str()));
        out->currentPayloadSectionIs(Kiv::NboAttrLog::Out::argumentSection);
        out << Kiv::String8(under == rootAnotherName ? "b2" : "st");
        if (under != rootAnotherType) out << true;
        out->currentPayloadSectionIs(Kiv::NboAttrLog::Out::entityIdSection);
        out << id;
        out << Kiv::Connection::Out::messageEnd;
        Kiv::NboAttrLog::DispatchReport const r = Kiv::NboAttrLog::dispatchAll(*m.peers.demuxB);
        // Whatever either end owes the other after it, applied.
        EXPECT_EQ(settled(m.peers), "");
        if (under == child) {
            ASSERT_EQ(r.failures.size(), 1u);
            EXPECT_NE(r.failures.front().find("is bound to another state machine"), std::string::npos)
                << r.failures.front();
            EXPECT_EQ(m.made(m.sa->entityId()), was);
            EXPECT_TRUE(m.made<BridgePort>(portId));
            EXPECT_EQ(m.peers.demuxB->reactorCount(), 2u);
            EXPECT_EQ(treeDifference(*m.config, *was), "") << "the peer's tree is as it was";
            m.config->upstreamPort(3)->serDesDriveLevelIs(9);  // the port, still bound, hears it
            EXPECT_EQ(settled(m.peers), "");
            EXPECT_EQ(treeDifference(*m.config, *was), "");
        } else {
            EXPECT_TRUE(r.failures.empty()) << r.failures.front();
            EXPECT_FALSE(was->kivNboAttrLogSa(m.keyB())) << "the old root left the link";
            EXPECT_FALSE(was->upstreamPort(3)->kivNboAttrLogSa(m.keyB())) << "and its children with it";
            EXPECT_EQ(m.peers.demuxB->reactorCount(), 1u);
            Kiv::Ptr<Kiv::StreamAdapter> const now = m.peers.demuxB->reactor(id);
            ASSERT_TRUE(now);
            Kiv::Entity const* const e = now->kivNotifierEntity();
            ASSERT_TRUE(e);
            EXPECT_EQ(e->kivNboAttrLogSa(m.keyB()).ptr(), now.ptr()) << "the new entity's own state machine is bound";
            EXPECT_EQ(Kiv::String8(e->name().charPtr()), Kiv::String8(under == rootAnotherName ? "b2" : "st"));
            EXPECT_EQ(under == rootAnotherType, dynamic_cast<BridgeStatus const*>(e) != nullptr);
        }
    }
}

// A weak root unfiled and let go leaves its port's state machine filed under
// its id; mounted again, the root's new state machine announces the port
// under that id: on the peer the new root's port takes the id over from the
// old root's, and the trees agree.
TEST(OrphanOnPeer, AChildAnnouncedAgainUnderANewRootTakesItsIdOver) {
    MountedConfig m(on | Flag::weakReactor);
    Kiv::EntityId const first = m.sa->entityId();
    Kiv::EntityId const portId = m.config->upstreamPort(3)->kivNboAttrLogSa(m.keyA())->entityId();
    auto const old = m.made(first);
    ASSERT_TRUE(old);
    m.sa = nullptr;
    m.config->kivNboAttrLogSaDel(m.keyA());  // its last reference: it goes, its port's stays filed
    m.sa = Kiv::NboAttrLog::mountOn(m.config, m.peers.pair.outA(), Bits(on | Flag::weakReactor));
    ASSERT_NE(m.sa->entityId(), first);
    EXPECT_EQ(m.config->upstreamPort(3)->kivNboAttrLogSa(m.keyA())->entityId(), portId);
    EXPECT_EQ(settled(m.peers), "");
    auto const made = m.made(m.sa->entityId());
    ASSERT_TRUE(made);
    auto const port = m.made<BridgePort>(portId);
    ASSERT_TRUE(port);
    EXPECT_EQ(port.ptr(), made->upstreamPort(3).ptr());
    EXPECT_FALSE(old->upstreamPort(3)->kivNboAttrLogSa(m.keyB())) << "the old root's port gave the id up";
    EXPECT_EQ(treeDifference(*m.config, *made), "");
}

// A creation record whose child id names a state machine of the peer's that
// is not that child announced again (its own parent's, a sibling's) takes
// nothing over: the new port's bind is refused, the holder keeps the id and
// the peer's next change of it still arrives. The refusal is thrown inside
// the bridge's port notification, so it reaches only the bridge's state
// machine, as that notification's exception (in the runtime's call record),
// never the dispatch report.
TEST(OrphanOnPeer, AChildRecordUnderAnotherEntitysIdTakesNothingOver) {
    LeavesNothing nothing;
    attrlogtest::Link peers;
    Kiv::Ptr<Kiv::NboAttrLog::Out const> const keyA(peers.pair.outA().ptr());
    auto const sw = Kiv::newPtr<PcieSwitchConfig>("s", nullptr, true);
    auto const br = sw->bridgeIs("br", false);
    br->upstreamPortIs(3, 1, 4, 0, 0, 0);
    Kiv::EntityId const rootId = Kiv::NboAttrLog::mountOn(sw, peers.pair.outA())->entityId();
    ASSERT_EQ(settled(peers), "");
    Kiv::EntityId const brId = br->kivNboAttrLogSa(keyA)->entityId();
    Kiv::EntityId const portId = br->upstreamPort(3)->kivNboAttrLogSa(keyA)->entityId();
    auto const swB = madeOn<PcieSwitchConfig>(*peers.demuxB, rootId);
    ASSERT_TRUE(swB && swB->bridge("br"));
    Kiv::Ptr<BridgeConfig> const brB = swB->bridge("br");
    unsigned char next = 4;
    for (Kiv::EntityId const& taken : {brId, portId}) {
        SCOPED_TRACE(taken == brId ? "its parent's id" : "a sibling's id");
        Kiv::Ptr<Kiv::NboAttrLog::Out> const out = peers.pair.outA();
        out->nextHeaderIs(MsgHeader{brId, BridgeConfig::Attr::upstreamPort.id, 1, 0, 0x97, 0});
        out << Kiv::Connection::Out::messageBegin;
        for (int const b : {int{next++}, 1, 4, 0, 0, 0}) out << static_cast<unsigned char>(b);
        out << taken;
        out << Kiv::Connection::Out::messageEnd;
        {
            attrlogtest::CallRecording const recording;
            Kiv::NboAttrLog::dispatchAll(*peers.demuxB);
            EXPECT_EQ(Kiv::Testing::attrLogCallRecord(),
                      (std::vector<std::string>{
                          "doEntityIdIs " + Kiv::hexText(taken.value()),
                          "onNotificationException " + Kiv::hexText(BridgeConfig::Attr::upstreamPort.id)}))
                << "the new port's bind to the id, refused";
        }
        EXPECT_EQ(madeOn<BridgeConfig>(*peers.demuxB, brId), brB);
        EXPECT_EQ(madeOn<BridgePort>(*peers.demuxB, portId), brB->upstreamPort(3));
        EXPECT_EQ(peers.demuxB->reactorCount(), 3u);
    }
    br->enabledIs(!br->enabled());
    EXPECT_EQ(settled(peers), "");
    EXPECT_EQ(brB->enabled(), br->enabled()) << "the bridge's change still arrives";
    remountAllFiled(peers);
}

}  // namespace

namespace {

// A frame in short: "orphan", "record <attr>" (a creation record),
// "begin <attr>", "end <attr>", "abort <attr>" or "message <attr>", the
// attribute in hex, and the entity id it is addressed to.
std::string summary(Kiv::NboAttrLog::DecodedFrame const& f) {
    char text[64];
    if (f.kind == Kiv::NboAttrLog::In::markerFrame) {
        static char const* const types[] = {"begin", "abort", "end"};
        std::snprintf(text, sizeof text, "%s %x @%llx", f.marker.type < 3 ? types[f.marker.type] : "marker",
                      static_cast<unsigned>(f.marker.attrId),
                      static_cast<unsigned long long>(f.marker.entityId.value()));
    } else if (f.header.attrId == 0x88 && f.header.entityId == Kiv::EntityIds::orphanChannel) {
        std::snprintf(text, sizeof text, "orphan");
    } else {
        std::snprintf(text, sizeof text, "%s %x @%llx", f.header.recordKind == 0x97 ? "record" : "message",
                      static_cast<unsigned>(f.header.attrId),
                      static_cast<unsigned long long>(f.header.entityId.value()));
    }
    return text;
}

std::vector<std::string> summaries(std::vector<Kiv::NboAttrLog::DecodedFrame> const& frames) {
    std::vector<std::string> s;
    for (auto const& f : frames) s.push_back(summary(f));
    return s;
}

// A switch status with two pins and two bridges, and a switch configuration
// naming it, with an access descriptor, two pins, two bridges and a
// non-transparent device.
struct SwitchPair {
    Kiv::Ptr<PcieSwitchStatus> status = Kiv::newPtr<PcieSwitchStatus>("st");
    Kiv::Ptr<PcieSwitchConfig> config = Kiv::newPtr<PcieSwitchConfig>("sw", status, true);
    SwitchPair() {
        status->pinIs(Kiv::String8("reset"), Hardware::Gpio::PinId(7), 1);
        status->pinIs(Kiv::String8("power"), Hardware::Gpio::PinId(3), 1);
        status->bridgeIs("sb1");
        status->bridgeIs("sb2");
        config->ohamDescIs("oham", nullptr, Hardware::OvixAccelId(1), Hardware::SmbusId(2), Hardware::SmbusDeviceId(3),
                           Hardware::SmbusAddrSize::addrSize16, true, Hardware::SmbusDelay::delay10ms,
                           Hardware::SmbusDelay::delay1ms, false, Hardware::SmbusTimeout::timeout1s,
                           Hardware::OvixAgentId(4));
        for (unsigned char id : {7, 3}) {
            config->pinIs(Kiv::String8("p"), Hardware::Gpio::PinId(id), 1, Hardware::Gpio::PinConfig::ActiveType(0),
                          Hardware::Gpio::PinConfig::Direction(1), 0);
        }
        config->bridgeIs("cb1", false);
        config->bridgeIs("cb2", true);
        config->nonTransparentDeviceIs("nt");
        config->unusedPortIs(4, 1);
    }
};

// What mounting e on peers' A writes after the framework's steps, in
// short, with "@" standing for e's own state machine's id.
template <class T>
std::vector<std::string> mounted(attrlogtest::Link& peers, Kiv::Ptr<T> const& e) {
    auto const sa = Kiv::NboAttrLog::mountOn(e, peers.pair.outA());
    char own[24];
    std::snprintf(own, sizeof own, "@%llx", static_cast<unsigned long long>(sa->entityId().value()));
    std::vector<std::string> s = summaries(Kiv::NboAttrLog::framesRead(peers.pair.inB()));
    for (auto& line : s) {
        if (auto const at = line.find(own); at != std::string::npos) line.replace(at, line.size() - at, "@");
    }
    return s;
}

TEST(Instantiation, ARootsChildrenFollowItsOrphanInAscendingIdOwnedChildrenByTheirWriters) {
    using Lines = std::vector<std::string>;
    attrlogtest::Link peers;
    {
        SCOPED_TRACE("bridge configuration: ports, ham, hardware-access members");
        auto const b = Kiv::newPtr<BridgeConfig>("b", false);
        b->upstreamPortIs(3, 2, 4, 0, 0, 0);
        b->nonTransparentHamIs("nh", 0x10u, 0x2000u, Kiv::String8("f"), Kiv::Name("dev"), Kiv::String8("dir"),
                               Inventory::PciAddress(0, 3, 0, 1), Inventory::PciId(0x10b5, 0x8608), true);
        EXPECT_EQ(mounted(peers, b),
                  (Lines{"orphan", "begin 103 @", "record 103 @", "message fffffefc @", "begin 105 @", "record 105 @"}));
    }
    {
        SCOPED_TRACE("non-transparent device: deviceHam only");
        auto const nt = Kiv::newPtr<NonTransparentDevice>("nt");
        nt->commandSequenceIs(NonTransparentCommand(5, 0x10, 1, 0));
        nt->deviceHamIs("dham", 0x10u, 0x2000u, Kiv::String8("f"), Kiv::Name("dev"), Kiv::String8("dir"),
                        Inventory::PciAddress(0, 3, 0, 1), Inventory::PciId(0x10b5, 0x8608), true);
        EXPECT_EQ(mounted(peers, nt), (Lines{"orphan", "record 103 @"}));
    }
    {
        SCOPED_TRACE("switch configuration without children: the clear message, every send");
        auto const sw = Kiv::newPtr<PcieSwitchConfig>("sw", nullptr, false);
        sw->unusedPortIs(4, 1);
        EXPECT_EQ(mounted(peers, sw), (Lines{"orphan", "message fffffefe @", "begin 104 @", "begin 105 @", "begin 10d @"}));
    }
    {
        SCOPED_TRACE("directory");
        auto const dir = Kiv::newPtr<StandalonePciBridgeStatusDir>("d");
        dir->bridgeStatusIs("bs");
        EXPECT_EQ(mounted(peers, dir), (Lines{"orphan", "begin 102 @", "record 102 @"}));
    }
    for (auto const& leaf : {mounted(peers, Kiv::newPtr<BridgePort>("p", 1, 2, 4, 0, 0, 0)),
                             mounted(peers, Kiv::newPtr<BridgeStatus>("bs"))}) {
        EXPECT_EQ(leaf, Lines{"orphan"});
    }
}

TEST(Instantiation, AStatusAndTheSwitchNamingItReachThePeerAsOrphansThenTheirChildren) {
    using Lines = std::vector<std::string>;
    {
        attrlogtest::Link peers;
        SwitchPair s;
        EXPECT_EQ(mounted(peers, s.status), (Lines{"orphan", "begin 102 @", "record 102 @", "record 102 @",
                                                   "begin 103 @", "record 103 @", "record 103 @"}));
        EXPECT_EQ(mounted(peers, s.config),
                  (Lines{"orphan", "record 102 @", "begin 104 @", "record 104 @", "record 104 @", "begin 105 @",
                         "record 105 @", "record 105 @", "begin 10d @", "record 10d @"}));
    }
    // The peer makes both roots from their orphans, the switch naming the
    // peer's own status.
    attrlogtest::Link peers;
    SwitchPair s;
    auto const statusSa = Kiv::NboAttrLog::mountOn(s.status, peers.pair.outA());
    auto const sa = Kiv::NboAttrLog::mountOn(s.config, peers.pair.outA());
    Kiv::NboAttrLog::dispatchAll(*peers.demuxB);
    auto const madeStatus = madeOn<PcieSwitchStatus>(*peers.demuxB, statusSa->entityId());
    auto const made = madeOn<PcieSwitchConfig>(*peers.demuxB, sa->entityId());
    ASSERT_TRUE(madeStatus);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->status().ptr(), madeStatus.ptr());
    expectSameArguments(*made, *s.config);
}

// The output refuses to go on with a flow-out (full) while installed.
struct Full : Kiv::Testing::AttrLogPolicy {
    bool continueFlowOut(Kiv::StreamAdapter const&) override { return false; }
};

// How many records of attr follow its collection's last begin marker, and
// whether an end marker closes them.
struct LastSend {
    int records = 0;
    bool ended = false;
};
LastSend lastSend(std::vector<std::string> const& lines, unsigned attr) {
    char begin[16], record[16], end[16];
    std::snprintf(begin, sizeof begin, "begin %x ", attr);
    std::snprintf(record, sizeof record, "record %x ", attr);
    std::snprintf(end, sizeof end, "end %x ", attr);
    LastSend last;
    for (auto const& line : lines) {
        if (line.rfind(begin, 0) == 0) last = LastSend{};
        if (line.rfind(record, 0) == 0) ++last.records;
        if (line.rfind(end, 0) == 0) last.ended = true;
    }
    return last;
}

// Instantiated while the output is full, each send stops after its first
// member: the pins' send bookmarks its next pin, the bridges' send frees
// that bookmark (not its own) and stops in turn. The drain, with room,
// sends what is owed whole again (a send frees another's bookmark), so every
// member follows its collection's last begin, and an end closes them.
TEST(Instantiation, AStoppedInstantiationIsCompletedByTheDrainWithNoMemberSkipped) {
    attrlogtest::Link peers;
    auto const status = Kiv::newPtr<PcieSwitchStatus>("st");
    for (unsigned char id : {1, 2, 3}) status->pinIs(Kiv::String8("p"), Hardware::Gpio::PinId(id), 1);
    for (char const* name : {"b1", "b2", "b3"}) status->bridgeIs(name);
    std::vector<std::string> lines;
    {
        Full full;
        Kiv::Testing::AttrLogPolicyScope scope(full);
        Kiv::NboAttrLog::mountOn(status, peers.pair.outA());
        lines = summaries(Kiv::NboAttrLog::framesRead(peers.pair.inB()));
        EXPECT_EQ(lastSend(lines, 0x102).records, 1);
        EXPECT_EQ(lastSend(lines, 0x103).records, 1);
    }
    Kiv::NboAttrLog::drainAll(*peers.demuxA);
    EXPECT_EQ(Kiv::NboAttrLog::lastDrainFailure(*peers.demuxA), "");
    auto const drained = summaries(Kiv::NboAttrLog::framesRead(peers.pair.inB()));
    lines.insert(lines.end(), drained.begin(), drained.end());
    for (unsigned const attr : {0x102u, 0x103u}) {
        SCOPED_TRACE(attr);
        LastSend const last = lastSend(lines, attr);
        EXPECT_EQ(last.records, 3);
        EXPECT_TRUE(last.ended);
    }
}

}  // namespace
