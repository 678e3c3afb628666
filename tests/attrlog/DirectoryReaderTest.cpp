// The directories' children as the reader applies a peer's records: one
// table over the four directory types.
#include "attrlog/Reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "Kiv/Demuxer.h"
#include "Kiv/MsgChannel.h"
#include "attrlog/StateMachines.h"
#include "attrlog/Testing.h"
#include "model/Model.h"
#include "runtime/AttrLogDispatch.h"
#include "runtime/AttrLogTesting.h"
#include "tests/attrlog/Entities.h"
#include "tests/attrlog/Hears.h"
#include "tests/runtime/AttrLogFixture.h"

namespace {

using namespace Hardware::PcieSwitch;
using namespace attrlogtest::hears;
using AttrLogEntities::End;
using attrlogtest::Log;
using Bits = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;
using Out = Kiv::Ptr<Kiv::NboAttrLog::Out>;
namespace Flag = Kiv::StreamAdapterFlag;

constexpr std::uint32_t on = Flag::sendEnabled;
// Fixed ids let a test write records by hand and then check which state machine got which id. The
// directory keeps 0x10; 0x11 and 0x12 stand for two successive state machines of the peer's child.
constexpr Kiv::EntityId dirId = Kiv::EntityIds::connectionId(0, 0x10);
constexpr Kiv::EntityId childId = Kiv::EntityIds::connectionId(0, 0x11);
constexpr Kiv::EntityId otherChildId = Kiv::EntityIds::connectionId(0, 0x12);

// What differs per directory: its child's record after the name (other: the
// other value of the configuration directories' constructor argument), its
// collection, its reactor.
template <class D>
struct Dir;
template <>
struct Dir<PcieSwitchConfigDir> {
    using Hears = HearsSwitchConfigs;
    // Whether a record with the same name can differ in its arguments, so that the existing child
    // no longer matches it. The re-creation test picks its expectations from this at compile time.
    static constexpr bool clashes = true;
    static void arguments(Out const& out, bool other) {
        // Eight bytes of status id, then one byte of bool: the 9 argument bytes that the envelope
        // test counts for this directory.
        out << static_cast<unsigned long long>(0);  // status: null
        out << other;
    }
    static auto& map(PcieSwitchConfigDir& d) { return d.pcieSwitchConfigMap(); }
};
template <>
struct Dir<PcieSwitchStatusDir> {
    using Hears = HearsSwitchStatuses;
    static constexpr bool clashes = false;
    // A status child's record has nothing between name and id, so the other flag changes nothing
    // on the wire.
    static void arguments(Out const&, bool) {}
    static auto& map(PcieSwitchStatusDir& d) { return d.pcieSwitchStatusMap(); }
};
template <>
struct Dir<StandalonePciBridgeConfigDir> {
    using Hears = HearsBridgeConfigs;
    static constexpr bool clashes = true;
    static void arguments(Out const& out, bool other) { out << other; }
    static auto& map(StandalonePciBridgeConfigDir& d) { return d.bridgeConfigMap(); }
};
template <>
struct Dir<StandalonePciBridgeStatusDir> {
    using Hears = HearsBridgeStatuses;
    static constexpr bool clashes = false;
    static void arguments(Out const&, bool) {}
    static auto& map(StandalonePciBridgeStatusDir& d) { return d.bridgeStatusMap(); }
};

// The writers reached, by id.
struct Writers {
    // Static because the probe lambda captures nothing. The list therefore outlives each test, and
    // the constructor has to empty it before installing the probe.
    static inline std::vector<Kiv::AttributeId> ids;
    Writers() {
        ids.clear();
        Testing::writerProbeIs([](Kiv::Entity::KivNboAttrLogSa const&, Kiv::AttributeId id) { ids.push_back(id); });
    }
    // The probe is global, so it is taken out again before a later test without a Writers member
    // can record into the list.
    ~Writers() { Testing::writerProbeIs(nullptr); }
};

// A directory mirrored on the end's output under dirId, with a
// message-channel entry and a reactor; the peer writes on the other output.
template <class D>
struct DirectoryReader : ::testing::Test {
    End e{"dirs"};
    Log heard;
    Kiv::Ptr<D> dir = AttrLogEntities::make<D>();
    Kiv::Ptr<Kiv::MsgChannel::Constrainer::KivEntry> entry = Kiv::newPtr<Kiv::MsgChannel::Constrainer::KivEntry>();
    Kiv::Ptr<typename D::KivNboAttrLogSa> sa;
    // Must stay declared after heard and dir, as its initializer uses both. Members are destroyed
    // in reverse order, so the reactor goes before the directory and the log it points to.
    Kiv::Ptr<typename Dir<D>::Hears> reactor = Kiv::newPtr<typename Dir<D>::Hears>(dir, &heard);
    Writers writers;

    DirectoryReader() {
        // Our side sends on output A and the peer's records are written on output B. The state
        // machine has to be bound to dirId in the demuxer before a dispatch, since the message
        // headers address the directory by that id.
        auto made = dir->kivNboAttrLogSaIs(Bits(on), 1, e.pair.outA(), entry.ptr());
        made->doEntityIdIs(dirId, e.demux, true);
        sa = Kiv::Ptr<typename D::KivNboAttrLogSa>(static_cast<typename D::KivNboAttrLogSa*>(made.ptr()));
    }

    // The peer's creation record of child name (its state machine childId).
    void record(char const* name, bool other = false, Kiv::EntityId id = childId) const {
        // The order is fixed: name, constructor arguments, then the child's entity id. The handler
        // for the attribute reads only the first two, as the explicit mode test shows by the 8
        // bytes left over.
        message(0x102, [&](Out const& out) {
            out << Kiv::String8(name);
            Dir<D>::arguments(out, other);
            out << id;
        });
    }
    void message(Kiv::AttributeId id, std::function<void(Out const&)> const& write) const {
        Out const out = e.pair.outB();
        // The sign of the id selects the kind of record: 0x102 goes out with creationRecordKind,
        // while -0x102, a deletion, goes out with kind 0. The envelope's 0x90 is positive and so
        // counts as a creation record too.
        out->nextHeaderIs(Kiv::NboAttrLog::MsgHeader{dirId, id, 1, 0, id > 0 ? creationRecordKind : 0, 0});
        out << Kiv::Connection::Out::messageBegin;
        write(out);
        out << Kiv::Connection::Out::messageEnd;
    }
    Kiv::NboAttrLog::DispatchReport dispatch() const {
        Kiv::NboAttrLog::DispatchReport const r = Kiv::NboAttrLog::dispatchAll(*e.demux);
        // A failure reported by the reader fails the test here, so tests that dispatch through
        // this method need no check of their own. A test that expects a failure has to call
        // dispatchAll itself.
        for (auto const& f : r.failures) ADD_FAILURE() << f;
        // The flag may be set while a record is applied, but must be clear again once dispatching
        // is over.
        EXPECT_FALSE(sa->flag(Flag::entityReactorActive));
        return r;
    }
    Kiv::Ptr<Kiv::Entity> childOf(char const* name) const {
        // A linear search by name that returns null when there is no such child. The cvref is
        // stripped because map() returns a reference, which has no nested Iterator.
        for (typename std::remove_cvref_t<decltype(Dir<D>::map(*dir))>::Iterator it(&Dir<D>::map(*dir)); it;
             it.advance()) {
            if (it->name() == Kiv::Name(name)) return Kiv::Ptr<Kiv::Entity>(it.ptr());
        }
        return nullptr;
    }
    // The id the child's state machine on the output is bound to.
    Kiv::EntityId boundId(char const* name) const {
        // The child must exist, as the result of childOf is used unchecked. If it has no state
        // machine on output A, a default EntityId comes back, which compares unequal to the ids
        // the tests expect.
        auto const csa = childOf(name)->kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const>(e.pair.outA().ptr()));
        return csa ? csa->entityId() : Kiv::EntityId();
    }
};
using Directories =
    ::testing::Types<PcieSwitchConfigDir, PcieSwitchStatusDir, StandalonePciBridgeConfigDir, StandalonePciBridgeStatusDir>;
TYPED_TEST_SUITE(DirectoryReader, Directories);

TYPED_TEST(DirectoryReader, ANewChildIsNotifiedOnceWithNothingSentBack) {
    attrlogtest::CallRecording recording;
    this->record("sw1");
    EXPECT_EQ(this->dispatch().delivered, 1u);
    ASSERT_TRUE(this->childOf("sw1"));
    EXPECT_EQ(this->heard, Log{"sw1"});
    EXPECT_FALSE(this->childOf("sw1")->kivMarkedForDeletion());
    EXPECT_EQ(this->entry->mode(), Kiv::MsgChannel::modeReferenceApplied);
    // Applying the peer's record must not echo the new child back to the peer that sent it.
    EXPECT_TRUE(this->e.frames().empty());
    EXPECT_EQ(this->writers.ids, std::vector<Kiv::AttributeId>{0x102}) << "the keyed handler, through the notification";
    EXPECT_EQ(this->boundId("sw1"), childId);
}

TYPED_TEST(DirectoryReader, TheSameRecordAgainNotifiesNothingAndAsksTheRuntimeAboutTheChild) {
    this->record("sw1");
    this->dispatch();
    auto const first = this->childOf("sw1");
    first->kivMarkedForDeletionIs(true);  // a resync's element mark
    this->heard.clear();
    this->writers.ids.clear();
    // Recording starts only after the first dispatch, so the calls compared below come from the
    // second record alone.
    attrlogtest::CallRecording recording;
    // Same name and arguments, different id: the child object is kept, and only the binding of its
    // state machine moves from 0x11 to 0x12.
    this->record("sw1", false, otherChildId);
    this->dispatch();
    EXPECT_EQ(this->childOf("sw1"), first);
    EXPECT_EQ(this->boundId("sw1"), otherChildId) << "re-bound to the id the peer sent this time";
    EXPECT_TRUE(this->heard.empty());
    char line[64];
    std::snprintf(line, sizeof line, "checkEphemeralEntityDeletion %#llx member -> false",
                  static_cast<unsigned long long>(otherChildId.value()));
    Log calls;
    for (auto const& l : Kiv::Testing::attrLogCallRecord()) {
        // A prefix match, since the runtime may log other calls during the dispatch that this test
        // does not care about.
        if (l.rfind("checkEphemeral", 0) == 0) calls.push_back(l);
    }
    EXPECT_EQ(calls, Log{line});
    EXPECT_EQ(this->writers.ids, std::vector<Kiv::AttributeId>{0x102}) << "the keyed handler, called directly";
    // The repeated record clears the mark set above, so the child counts as still present after a
    // resync.
    EXPECT_FALSE(first->kivMarkedForDeletion());
    EXPECT_TRUE(this->e.frames().empty());
}

TYPED_TEST(DirectoryReader, AnotherConstructorArgumentReCreatesTheChildInAConfigurationDirectory) {
    this->record("sw1");
    this->dispatch();
    auto const first = this->childOf("sw1");
    this->heard.clear();
    // The peer's child made anew has a state machine of its own.
    this->record("sw1", true, otherChildId);
    this->dispatch();
    // The first record carried false and this one true, so a configuration child is replaced,
    // which the reactor hears as two notifications under one name. A status child's record is
    // unchanged but for the id, so the object stays and nothing is notified.
    if constexpr (Dir<TypeParam>::clashes) {
        EXPECT_NE(this->childOf("sw1"), first);
        EXPECT_EQ(this->heard, (Log{"sw1", "sw1"})) << "deleted, then created again";
        EXPECT_EQ(this->boundId("sw1"), otherChildId);
    } else {
        EXPECT_EQ(this->childOf("sw1"), first);
        EXPECT_TRUE(this->heard.empty());
    }
    EXPECT_TRUE(this->e.frames().empty());
}

TYPED_TEST(DirectoryReader, ADeletionRemovesThePresentChildAndIgnoresAnAbsentOne) {
    this->record("sw1");
    this->dispatch();
    this->heard.clear();
    // The absent name goes first, to show that it neither notifies nor keeps the following
    // deletion from being applied. A deletion record holds the name alone.
    for (char const* name : {"sw9", "sw1"}) {
        this->message(-0x102, [&](Out const& out) { out << Kiv::String8(name); });
    }
    this->dispatch();
    EXPECT_FALSE(this->childOf("sw1"));
    EXPECT_EQ(this->heard, Log{"sw1"});
    EXPECT_TRUE(this->e.frames().empty());
}

TYPED_TEST(DirectoryReader, ExplicitModeConsumesTheRecordAndRunsTheHandlerOnly) {
    // A loopback pair of its own yields the raw input stream, which is handed straight to the
    // handler without passing through the demuxer and its dispatch.
    Kiv::NboAttrLog::LoopbackPair other;
    auto const in = other.messageAToB(Kiv::NboAttrLog::MsgHeader{dirId, 0x102, 1, 0, creationRecordKind, 0},
                                      [&](Out const& out) {
                                          out << Kiv::String8("sw1");
                                          Dir<TypeParam>::arguments(out, false);
                                          out << childId;
                                      });
    ASSERT_TRUE(in);
    this->sa->handleAttrDeserialization(0x102, Kiv::StreamAdapter::deserializationDefault, 0, in);
    EXPECT_FALSE(this->childOf("sw1"));
    EXPECT_TRUE(this->heard.empty());
    EXPECT_EQ(this->writers.ids, std::vector<Kiv::AttributeId>{0x102});
    EXPECT_EQ(in->bytesAvailable(), 8u) << "the child's entity id stays unread";
    bool const hasReference = std::is_same_v<TypeParam, PcieSwitchConfigDir>;
    // Only the switch configuration record contains an entity reference. Reading it moves the
    // entry to modeReferenceApplied even though the reference is null; the other records leave the
    // entry idle.
    EXPECT_EQ(this->entry->mode(), hasReference ? Kiv::MsgChannel::modeReferenceApplied : Kiv::MsgChannel::modeIdle);
}

TYPED_TEST(DirectoryReader, AnEnvelopeSkipsTheFieldsItDoesNotKnow) {
    // idListEnd 8 (one candidate), the u32, the record, 3 bytes it does not know.
    this->message(0x90, [&](Out const& out) {
        // The name (a u32 length and 3 bytes), then the arguments.
        unsigned const record = 7 + (std::is_same_v<TypeParam, PcieSwitchConfigDir>            ? 9
                                     : std::is_same_v<TypeParam, StandalonePciBridgeConfigDir> ? 1
                                                                                              : 0);
        out << static_cast<unsigned short>(8);
        // Both offsets count from the start of the envelope: two u16 and one 4-byte id make 8. For
        // a switch configuration the fields end at 8 + 4 + 16 + 3 = 31.
        out << static_cast<unsigned short>(8 + 4 + record + 3);
        out << 0x102;
        out << 0u;
        out << Kiv::String8("sw1");
        Dir<TypeParam>::arguments(out, false);
        out << static_cast<unsigned char>(0xaa) << static_cast<unsigned char>(0xbb) << static_cast<unsigned char>(0xcc);
        // The child's id lies beyond the end offset, so it is read correctly only if the reader
        // skips the three unknown bytes first.
        out << childId;
    });
    this->dispatch();
    EXPECT_TRUE(this->childOf("sw1"));
    EXPECT_EQ(this->heard, Log{"sw1"});
}

TEST(DirectoryRecord, AStatusOfTheWrongTypeIsRefusedWithTheDirectoryUnchanged) {
    End e("dirs");
    auto const dir = Kiv::newPtr<PcieSwitchConfigDir>("d");
    auto const sa = e.bind(dir, on, 0x10);
    auto const wrong = Kiv::newPtr<BridgeStatus>("x");
    Kiv::EntityId const wrongId = Kiv::EntityIds::connectionId(0, 0x50);
    // Registering the entity makes its id resolve, so the record is refused for the type of the
    // entity and not for an unknown id.
    e.demux->referenceIdIs(wrong.ptr(), wrongId);
    Out const out = e.pair.outB();
    out->nextHeaderIs(Kiv::NboAttrLog::MsgHeader{Kiv::EntityId(0x10, 0), 0x102, 1, 0, creationRecordKind, 0});
    out << Kiv::Connection::Out::messageBegin << Kiv::String8("sw1") << static_cast<unsigned long long>(wrongId.value())
        << false << childId << Kiv::Connection::Out::messageEnd;
    // Called directly because the fixture's dispatch() would turn the expected failure into a test
    // failure.
    auto const r = Kiv::NboAttrLog::dispatchAll(*e.demux);
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_NE(r.failures[0].find("Entity is the wrong type"), std::string::npos) << r.failures[0];
    EXPECT_EQ(dir->pcieSwitchConfigMap().count(), 0u);
    // The flag has to be cleared on the failure path as well, not only after a record that was
    // applied.
    EXPECT_FALSE(sa->flag(Flag::entityReactorActive));
}

}  // namespace
