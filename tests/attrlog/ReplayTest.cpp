/*
 * Drives the attribute-log state machines through doNotification, doRemountSelf and
 * freeResyncState and compares the effects with tables written by hand. The typed suites run over
 * AttrLogEntities::EntityTypes and look up their expectations by the type's registered name.
 * Replay results are read from the writer probe, from keys noted by overriding writers, or from
 * the frames that reach the End. The Subtree tests first build a model, then mount it on one
 * output, and only then remount the root to see which state machines remain. The resync test parks
 * one cell at a time and checks whether the type under test frees it.
 */
#include "attrlog/Replay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "Kiv/Demuxer.h"
#include "attrlog/StateMachines.h"
#include "model/Model.h"
#include "runtime/AttrLogTesting.h"
#include "runtime/Testing.h"
#include "tests/attrlog/Entities.h"
#include "tests/runtime/AttrLogFixture.h"

namespace {

using namespace Hardware::PcieSwitch;
using AttrLogEntities::End;
using AttrLogEntities::WriterCalls;
using Bits = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;
namespace Flag = Kiv::StreamAdapterFlag;

constexpr std::uint32_t on = Flag::sendEnabled;

// One key of each kind, for a collection's replay.
struct Keys {
    // Its address doubles as a marker: a test that gets this pointer back from keyFor knows the id
    // has no keyed collection.
    int none = 0;  // what an unkeyed id is given
    unsigned char u8 = 7;
    Hardware::Gpio::PinId pin{7};
    unsigned int u32 = 7;
    Kiv::Name name{"k"};
};

// The key of T's collection id (or of any other id: a key it must ignore).
template <class T>
void* keyFor(Keys& keys, Kiv::AttributeId id) {
    // Stays in place when no row has this id, or when the row's Key type is none of the four
    // handled below. A collection with a new key type needs a branch here and a member in Keys, or
    // it passes for unkeyed.
    void* key = &keys.none;
    forEachAttribute<T>([&](auto const& row) {
        using K = typename std::remove_cvref_t<decltype(row)>::Key;
        // Leaves only the lambda for this row; the walk goes on with the next one.
        if (row.id != id) return;
        // The key travels as a bare void pointer, so its pointee must have exactly the row's Key
        // type. The choice is made at compile time for each row.
        if constexpr (std::is_same_v<K, unsigned char>) key = &keys.u8;
        else if constexpr (std::is_same_v<K, Hardware::Gpio::PinId>) key = &keys.pin;
        else if constexpr (std::is_same_v<K, unsigned int>) key = &keys.u32;
        else if constexpr (std::is_same_v<K, Kiv::Name>) key = &keys.name;
    });
    return key;
}

// Every id a replay might be asked for: the framework's, each type's own,
// their negatives.
std::vector<Kiv::AttributeId> askedIds() {
    // Together with the loop this makes 43 ids: 9 here, then 17 values from 0x102 to 0x112, each
    // with its negative. The range runs past 0x110, the highest id in the tables below, so ids
    // that no type lists are asked for too.
    std::vector<Kiv::AttributeId> ids{0, 1, 5, 6, 7, 0x87, 0x88, 0x9a, 0x101};
    for (Kiv::AttributeId id = 0x102; id <= 0x112; ++id) {
        ids.push_back(id);
        ids.push_back(-id);
    }
    return ids;
}

// A state machine (id 0x10) of each type, with one key of each kind and the
// writer probe.
template <class T>
struct Replay : ::testing::Test {
    // Declared before sa because sa's initializer binds through it; members are initialized in
    // declaration order.
    End end{"replay"};
    Kiv::Ptr<typename T::KivNboAttrLogSa> sa = end.bind(AttrLogEntities::make<T>(), on, 0x10);
    Keys keys;
    WriterCalls probe;

    // The key given for id: its collection's, or (unkeyed) one to ignore.
    void* keyOf(Kiv::AttributeId id) { return keyFor<T>(keys, id < 0 ? -id : id); }
    // The writers that replaying id with key reaches.
    std::vector<Kiv::AttributeId> replayed(Kiv::AttributeId id, void* key) {
        // Drops the calls of the previous replay, so the returned ids belong to this one alone.
        probe.calls.clear();
        sa->doNotification(id, key);
        // Each recorded call also carries the state machine it ran on, which must be the one under
        // test.
        for (auto const& c : probe.calls) EXPECT_EQ(c.first, sa.ptr());
        return probe.ids();
    }
};
TYPED_TEST_SUITE(Replay, AttrLogEntities::EntityTypes);

TYPED_TEST(Replay, EachIdReachesItsWriterOrNothing) {
    using T = TypeParam;
    // The ids whose replay runs the writer of the same (positive) id, beside
    // isNondestructing (6). Not here: BridgePort's three parameters, the
    // clearing ids of owned children, constants and status.
    static std::map<std::string, std::vector<Kiv::AttributeId>> const replayed = {
        {"BridgePort", {0x108}},
        {"BridgeConfig", {0x102, 0x103, -0x103, 0x104, 0x105, -0x105, 0x106, 0x108, 0x109, 0x10a}},
        {"BridgeStatus", {0x102, 0x103, 0x104, 0x105, 0x106}},
        {"PcieSwitchStatus", {0x102, -0x102, 0x103, -0x103, 0x104, 0x105}},
        {"NonTransparentDevice", {0x102, 0x103, 0x104, 0x105, -0x105, 0x106}},
        {"PcieSwitchConfig",
         {0x102, 0x104, -0x104, 0x105, -0x105, 0x106, 0x107, 0x108, 0x109, 0x10a, 0x10b, 0x10d, -0x10d, 0x10e, 0x10f,
          0x110, -0x110}},
        {"PcieSwitchConfigDir", {0x102, -0x102}},
        {"PcieSwitchStatusDir", {0x102, -0x102}},
        {"StandalonePciBridgeConfigDir", {0x102, -0x102}},
        {"StandalonePciBridgeStatusDir", {0x102, -0x102}},
    };
    // at() throws for a name that has no entry, so a type added to EntityTypes fails here until it
    // gets a row, even an empty one.
    auto const& own = replayed.at(T::_fwkType()->name().string().charPtr());
    for (Kiv::AttributeId const id : askedIds()) {
        // The trace prints the id in decimal: 0x103 shows up as 259 in a failure.
        SCOPED_TRACE(id);
        std::vector<Kiv::AttributeId> expected;
        if (id == isNondestructingId) expected.push_back(id);
        // A listed negative id is expected to reach the writer of its positive id. For
        // BridgeConfig, -0x103 expects {0x103}, while -0x104 is not listed and expects an empty
        // vector.
        if (std::find(own.begin(), own.end(), id) != own.end()) expected.push_back(id < 0 ? -id : id);
        EXPECT_EQ(this->replayed(id, this->keyOf(id)), expected);
    }
}

TYPED_TEST(Replay, ANullKeyReplaysNoCollectionAndEveryOtherIdAsUsual) {
    for (Kiv::AttributeId const id : askedIds()) {
        SCOPED_TRACE(id);
        void* const key = this->keyOf(id);
        // The run with a proper key serves as the reference, so this test needs no table of its
        // own. The result is held by value because the next replay clears the probe.
        auto const withKey = this->replayed(id, key);
        // Decided by address rather than by value, as every real key has a different address from
        // the marker.
        bool const keyed = key != static_cast<void*>(&this->keys.none);
        EXPECT_EQ(this->replayed(id, nullptr), keyed ? std::vector<Kiv::AttributeId>{} : withKey);
    }
}

// State machines that note the keys their keyed writers are given.
struct NotedKeys {
    std::vector<unsigned> numbers;
    std::vector<std::string> names;
};
// The overrides replace the base writers and only store what they are given, so the test sees the
// key after doNotification has turned the void pointer back into a typed value.
struct BridgeConfigKeys : BridgeConfig::KivNboAttrLogSa, NotedKeys {
    using KivNboAttrLogSa::KivNboAttrLogSa;
    void onUpstreamPort(unsigned char key) override { numbers.push_back(key); }
    void onNonTransparentHam(Kiv::Name key) override { names.push_back(key.string().charPtr()); }
};
struct PcieSwitchStatusKeys : PcieSwitchStatus::KivNboAttrLogSa, NotedKeys {
    using KivNboAttrLogSa::KivNboAttrLogSa;
    void onPin(Hardware::Gpio::PinId key) override { numbers.push_back(key.value()); }
};
struct NonTransparentDeviceKeys : NonTransparentDevice::KivNboAttrLogSa, NotedKeys {
    using KivNboAttrLogSa::KivNboAttrLogSa;
    void onCommandSequence(unsigned int key) override { numbers.push_back(key); }
};

TEST(ReplayKeys, EachKeyIsReadAsItsCollectionsKeyAndReachesTheOverridingWriter) {
    Kiv::NboAttrLog::LoopbackPair pair;
    // The values have their high bits set on purpose. Noted as unsigned, 0xfe must stay 254; a
    // detour through a signed char would turn it into 0xfffffffe. The same holds for pin 0x81, and
    // 0x89abcdef has four distinct bytes, so a narrower read would show.
    unsigned char port = 0xfe;
    Hardware::Gpio::PinId pin{0x81};
    unsigned int command = 0x89abcdef;
    Kiv::Name name("nt-ham");

    auto const config = Kiv::newPtr<BridgeConfigKeys>(Bits(on), Kiv::newPtr<BridgeConfig>("b", false), 1,
                                                      pair.outA(), nullptr);
    config->doNotification(0x103, &port);
    // The negative id goes to the same overriding writer with the same key, hence two equal
    // entries in numbers.
    config->doNotification(-0x103, &port);
    config->doNotification(-0x105, &name);
    EXPECT_EQ(config->numbers, (std::vector<unsigned>{0xfe, 0xfe}));
    EXPECT_EQ(config->names, std::vector<std::string>{"nt-ham"});

    auto const status =
        Kiv::newPtr<PcieSwitchStatusKeys>(Bits(on), Kiv::newPtr<PcieSwitchStatus>("s"), 1, pair.outA(), nullptr);
    status->doNotification(-0x102, &pin);
    EXPECT_EQ(status->numbers, std::vector<unsigned>{0x81});

    auto const device = Kiv::newPtr<NonTransparentDeviceKeys>(Bits(on), Kiv::newPtr<NonTransparentDevice>("nt"), 1,
                                                              pair.outA(), nullptr);
    device->doNotification(0x105, &command);
    EXPECT_EQ(device->numbers, std::vector<unsigned>{0x89abcdef});
}

TEST(ReplayKeys, ABridgePortsParametersAreNotReplayedThoughAChangeIsWritten) {
    End end{"replay"};
    auto const port = Kiv::newPtr<BridgePort>("p", 1, 2, 4, 0, 0, 0);
    auto const sa = end.bind(port, on, 0x10);
    // A null key is enough here, as these ids are not collections.
    for (Kiv::AttributeId const id : {0x105, 0x106, 0x107}) sa->doNotification(id, nullptr);
    EXPECT_TRUE(end.frames().empty());
    // 3 is none of the numbers passed to the constructor, so this is a real change. The single
    // frame shows that the output does work and that the silence above came from the replay.
    port->serDesDriveLevelIs(3);
    EXPECT_EQ(end.frames().size(), 1u);
}

TEST(ReplayKeys, ALongStringsReplayStartsItsChunkedSend) {
    End end{"replay"};
    auto const sw = Kiv::newPtr<PcieSwitchConfig>("s", nullptr, false);
    auto const sa = end.bind(sw, on, 0x10);
    sw->upstreamBridgeIs("abc");
    // frames() hands over what arrived since the previous call, so the second call below sees only
    // the replay.
    auto const sent = end.frames();
    ASSERT_EQ(sent.size(), 1u);
    sa->doNotification(0x106, nullptr);
    auto const replayed = end.frames();
    ASSERT_EQ(replayed.size(), 1u);
    // With the string unchanged in between, the replay must produce the same frame as the original
    // change, header and payload alike.
    EXPECT_EQ(replayed[0].header, sent[0].header);
    EXPECT_EQ(replayed[0].payload, sent[0].payload);
}

// A switch configuration's subtree on one output, every child announced:
// ohamDesc, a pin, two bridges (one with ham, a port and a hardware-access
// member; one without ham), a non-transparent device with its deviceHam and
// a command, and an unused port.
struct Subtree : ::testing::Test {
    End end{"remount"};
    Kiv::Ptr<PcieSwitchConfig> sw = Kiv::newPtr<PcieSwitchConfig>("s", nullptr, false);
    Kiv::Ptr<BridgeConfig> br1;
    Kiv::Ptr<BridgeConfig> br2;
    Kiv::Ptr<NonTransparentDevice> nt;
    long liveBefore = 0;

    void SetUp() override {
        br1 = sw->bridgeIs("br1", false);
        br2 = sw->bridgeIs("br2", true);
        nt = sw->nonTransparentDeviceIs("nt");
        br1->upstreamPortIs(3, 2, 4, 0, 0, 0);
        nt->commandSequenceIs(NonTransparentCommand(5, 0x10, 1, 0));
        sw->unusedPortIs(9, 1);
        sw->pinIs(Kiv::String8("reset"), Hardware::Gpio::PinId(7), 1, Hardware::Gpio::PinConfig::ActiveType(0),
                  Hardware::Gpio::PinConfig::Direction(1), 0);
        br1->nonTransparentHamIs("ntham", 0x10u, 0x2000u, Kiv::String8("f"), Kiv::Name("dev"), Kiv::String8("dir"),
                                 Inventory::PciAddress(0, 3, 0, 1), Inventory::PciId(0x10b5, 0x8608), true);
        // Taken once the model exists but before anything is mounted. The children that mount()
        // sets later (ohamDesc, ham, deviceHam) are not in this baseline, so a test must delete
        // them before comparing counts with it.
        liveBefore = Kiv::Testing::liveObjectCount();
    }

    // Mounts the switch (id 0x10) and announces every child; the owned
    // children announce themselves when set on a mounted parent.
    Kiv::Ptr<PcieSwitchConfig::KivNboAttrLogSa> mount() {
        auto const sa = end.bind(sw, on, 0x10);
        Bits const bits(on);
        auto const out = end.pair.outA();
        // The switch's own channel is passed for every descendant, including those below a bridge.
        auto const entry = sa->msgChannel();
        // Lets the parent adjust the flags of a freshly created child, then returns the child so
        // that it can act as parent for the next level.
        auto const fix = [&](auto const& parent, auto const& child) {
            parent->doFixChildFlags(Kiv::Ptr<Kiv::StreamAdapter>(child.ptr()));
            return child;
        };
        fix(sa, sa->pinNboAttrLogAdapterIs(bits, sw->pin(Hardware::Gpio::PinId(7)), 1, out, entry));
        // The bridge's state machine is kept because its port and nontransparent ham are mounted
        // under it, not under the switch.
        auto const b1 = fix(sa, sa->bridgeNboAttrLogAdapterIs(bits, br1, 1, out, entry));
        fix(sa, sa->bridgeNboAttrLogAdapterIs(bits, br2, 1, out, entry));
        auto const n = fix(sa, sa->nonTransparentDeviceNboAttrLogAdapterIs(bits, nt, 1, out, entry));
        fix(b1, b1->upstreamPortNboAttrLogAdapterIs(bits, br1->upstreamPort(3), 1, out, entry));
        fix(b1, b1->nonTransparentHamNboAttrLogAdapterIs(bits, br1->nonTransparentHam("ntham"), 1, out, entry));
        sw->ohamDescIs("oham", nullptr, Hardware::OvixAccelId(1), Hardware::SmbusId(2), Hardware::SmbusDeviceId(3),
                       Hardware::SmbusAddrSize::addrSize16, true, Hardware::SmbusDelay::delay10ms,
                       Hardware::SmbusDelay::delay1ms, false, Hardware::SmbusTimeout::timeout1s,
                       Hardware::OvixAgentId(4));
        br1->hamIs("ham", 0x10u, 0x2000u, Kiv::String8("f"), Kiv::Name("dev"), Kiv::String8("dir"),
                   Inventory::PciAddress(0, 3, 0, 1), Inventory::PciId(0x10b5, 0x8608), true);
        nt->deviceHamIs("dham", 0x10u, 0x2000u, Kiv::String8("f"), Kiv::Name("dev"), Kiv::String8("dir"),
                        Inventory::PciAddress(0, 3, 0, 1), Inventory::PciId(0x10b5, 0x8608), true);
        // Discards the frames caused by mounting, so that a later look at frames() shows only what
        // the test itself triggers.
        end.frames();
        return sa;
    }

    // Every entity of the subtree below the switch, with whether it has a
    // state machine on the output.
    std::vector<std::pair<std::string, bool>> served() const {
        Kiv::Ptr<Kiv::NboAttrLog::Out const> const out(end.pair.outA().ptr());
        std::vector<std::pair<std::string, bool>> s;
        // An entity that is absent counts as not served. The lookup is tied to this one output, so
        // a state machine on another output also gives false.
        auto const add = [&](char const* what, auto const& e) { s.emplace_back(what, e && e->kivNboAttrLogSa(out)); };
        add("ohamDesc", sw->ohamDesc());
        add("pin", sw->pin(Hardware::Gpio::PinId(7)));
        add("br1", br1);
        add("br1 port", br1->upstreamPort(3));
        add("br1 ham", br1->ham());
        add("br1 ntham", br1->nonTransparentHam("ntham"));
        add("br2", br2);
        add("nt", nt);
        add("nt deviceHam", nt->deviceHam());
        return s;
    }
    // Keeps the names and replaces each flag, which yields the expected list for comparison with
    // served(); a mismatch then shows the entity by name.
    static std::vector<std::pair<std::string, bool>> all(std::vector<std::pair<std::string, bool>> s, bool v) {
        for (auto& e : s) e.second = v;
        return s;
    }

    // Also runs after a test that has already deleted these children, so the deletions are
    // repeated there.
    void TearDown() override {
        sw->ohamDescDel();
        br1->hamDel();
        nt->deviceHamDel();
    }
};

TEST_F(Subtree, RemountOnNoOutputReleasesEveryChildsStateMachineAndLeavesNothingBehind) {
    auto sa = mount();
    ASSERT_EQ(served(), all(served(), true));
    // Started after mount(), so the record holds only calls made by the remount.
    attrlogtest::CallRecording recording;
    sa->doRemountSelf(nullptr);
    auto const calls = Kiv::Testing::attrLogCallRecord();
    // The switch's own remount, then one per child state machine, ham of br2
    // (none) included in the walk but finding nothing.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "doRemountSelf null"), 10);
    EXPECT_EQ(calls.front(), "doRemountSelf null");
    EXPECT_EQ(served(), all(served(), false));
    EXPECT_FALSE(sa->nboAttrLogOut());
    EXPECT_TRUE(end.frames().empty());
    // Value maps are not touched.
    EXPECT_TRUE(nt->commandSequence(5));
    EXPECT_EQ(sw->unusedPort(9), 1);
    // The owned children go first, so nothing keeps their state machines.
    sw->ohamDescDel();
    br1->hamDel();
    nt->deviceHamDel();
    // The switch's state machine is itself a live object, so this last reference has to go before
    // the count can return to the baseline.
    sa = nullptr;
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), liveBefore);
}

TEST_F(Subtree, RemountOnAnotherOutputMovesTheSwitchAndReleasesItsChildren) {
    auto const sa = mount();
    Kiv::NboAttrLog::LoopbackPair other;
    sa->doRemountSelf(other.outA());
    EXPECT_EQ(sa->nboAttrLogOut(), other.outA().ptr());
    // served() asks about the old output; the check on br1 below asks about the new one. Together
    // they show that children are released and not carried along with the switch.
    EXPECT_EQ(served(), all(served(), false));
    Kiv::Ptr<Kiv::NboAttrLog::Out const> const moved(other.outA().ptr());
    EXPECT_FALSE(br1->kivNboAttrLogSa(moved));
}

TEST(Remount, APortOrAStatusHasNoChildrenToRelease) {
    End end{"remount"};
    auto const sa = end.bind(Kiv::newPtr<BridgeStatus>("bs"), on, 0x10);
    attrlogtest::CallRecording recording;
    sa->doRemountSelf(nullptr);
    // Compares the whole record, so any further call, not only a remount of a child, would fail
    // the test.
    EXPECT_EQ(Kiv::Testing::attrLogCallRecord(), std::vector<std::string>{"doRemountSelf null"});
}

using Kiv::NboAttrLog::FlowCellKind;
using Kiv::NboAttrLog::FlowCellTag;

// Parks a bookmark of kind under attr in fo.
void parkBookmark(Kiv::Ptr<Kiv::NboAttrLog::FlowOut> const& fo, Kiv::AttributeId attr, FlowCellKind kind) {
    using namespace Kiv::NboAttrLog;
    switch (kind) {
        case FlowCellKind::u8Key: kivFlowOutBookmarkEnq(fo, attr, static_cast<unsigned char>(3)); break;
        case FlowCellKind::byteIdKey: kivFlowOutBookmarkEnq(fo, attr, Hardware::Gpio::PinId(3)); break;
        case FlowCellKind::u32Key: kivFlowOutBookmarkEnq(fo, attr, 3u); break;
        case FlowCellKind::nameKey: kivFlowOutBookmarkEnq(fo, attr, Kiv::Name("k")); break;
        default: break;
    }
}

template <class T>
struct ResyncState : ::testing::Test {};
TYPED_TEST_SUITE(ResyncState, AttrLogEntities::EntityTypes);

TYPED_TEST(ResyncState, OnlyTheTypesOwnCellsAreFreedByTheirTagsWhateverTheAttributeInProgress) {
    using T = TypeParam;
    // The cells each type frees: its keyed collections' bookmarks with their
    // key kinds, its long strings' positions.
    static std::map<std::string, std::vector<FlowCellTag>> const owned = {
        {"BridgePort", {}},
        {"BridgeConfig", {{0x103, FlowCellKind::u8Key}, {0x105, FlowCellKind::nameKey}}},
        {"BridgeStatus", {}},
        {"PcieSwitchStatus", {{0x102, FlowCellKind::byteIdKey}, {0x103, FlowCellKind::nameKey}}},
        {"NonTransparentDevice", {{0x105, FlowCellKind::u32Key}}},
        {"PcieSwitchConfig",
         {{0x104, FlowCellKind::byteIdKey},
          {0x105, FlowCellKind::nameKey},
          {0x106, FlowCellKind::stringPosition},
          {0x109, FlowCellKind::stringPosition},
          {0x10d, FlowCellKind::nameKey},
          {0x110, FlowCellKind::u8Key}}},
        {"PcieSwitchConfigDir", {{0x102, FlowCellKind::nameKey}}},
        {"PcieSwitchStatusDir", {{0x102, FlowCellKind::nameKey}}},
        {"StandalonePciBridgeConfigDir", {{0x102, FlowCellKind::nameKey}}},
        {"StandalonePciBridgeStatusDir", {{0x102, FlowCellKind::nameKey}}},
    };
    auto const& own = owned.at(T::_fwkType()->name().string().charPtr());
    End end{"resync"};
    auto const sa = end.bind(AttrLogEntities::make<T>(), on, 0x10);
    auto const fo = sa->flowOutIs(end.pair.outA(), Kiv::ConnectDesc::empty(), false, 0x7fffffff);
    ASSERT_TRUE(fo);
    sa->freeResyncState(fo);  // nothing held: nothing happens
    // Tries 15 attributes with 5 kinds each, 75 cells in all, so every type also meets cells it
    // does not own. For BridgeConfig, {0x103, u8Key} must go, but {0x103, nameKey} must stay: the
    // id alone does not decide.
    for (Kiv::AttributeId attr = 0x102; attr <= 0x110; ++attr) {
        for (FlowCellKind const kind : {FlowCellKind::u8Key, FlowCellKind::byteIdKey, FlowCellKind::u32Key,
                                        FlowCellKind::nameKey, FlowCellKind::stringPosition}) {
            SCOPED_TRACE(testing::Message() << attr << " kind " << static_cast<int>(kind));
            FlowCellTag const tag{attr, kind};
            bool const string = kind == FlowCellKind::stringPosition;
            if (string) {
                Kiv::NboAttrLog::kivFlowOutValueEnq(fo, attr, Kiv::String8::IteratorConst(Kiv::String8("abc"), 1));
            } else {
                parkBookmark(fo, attr, kind);
            }
            // The attribute in progress names another attribute (a drain
            // moved on), or the one that parked the cell.
            for (Kiv::AttributeId const inProgress : {Kiv::AttributeId(0x104), attr}) {
                fo->attrIdIs(inProgress);
                sa->freeResyncState(fo);
                // Freeing must leave the attribute in progress as it was.
                EXPECT_EQ(fo->attrId(), inProgress);
                bool const mine = std::find(own.begin(), own.end(), tag) != own.end();
                FlowCellTag const held =
                    string ? Kiv::NboAttrLog::kivFlowOutValueTag(*fo) : Kiv::NboAttrLog::kivFlowOutBookmarkTag(*fo);
                // The tag read back equals the parked one only while the cell is still held, so
                // equality is expected exactly when the type does not own it.
                EXPECT_EQ(held == tag, !mine);
            }
            // Removes a cell that the type rightly left alone, so the next combination starts with
            // none held.
            Kiv::NboAttrLog::kivFlowOutCellsDel(*fo);
        }
    }
}

}  // namespace
