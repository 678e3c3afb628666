/*
 * Checks the attribute-log runtime between an entity's state machine and its connection: flags and
 * policy answers, transaction markers, record restarts, the tables that file state machines and
 * flow-ins by entity id, and the handing out of those ids. Most cases build a loopback link, put
 * scripted state machines on one end's output, give them an id by assignment or binding, and ask
 * the demultiplexer what it holds. Table code is also compared with a std::map under random use.
 * Several cases count allocations or live objects, so they take their baseline only after the
 * set-up that may allocate.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Kiv/AttrLogException.h"
#include "Kiv/Dir.h"
#include "Kiv/NboAttrLogFlow.h"
#include "Kiv/EntityIdScheme.h"
#include "Kiv/EntityIdTable.h"
#include "runtime/AttrLogTesting.h"
#include "runtime/PointerTable.h"
#include "runtime/Testing.h"
#include "tests/support/CountingNew.h"
#include "tests/runtime/AttrLogFixture.h"
#include "tests/runtime/AttrLogTesting.h"

namespace {

using attrlogtest::CallRecording;
using attrlogtest::Link;
using attrlogtest::ScriptedSa;
using attrlogtest::Thing;
using Kiv::EntityId;
using Kiv::NboAttrLog::Demuxer;
namespace Flag = Kiv::StreamAdapterFlag;

TEST(StreamAdapterTest, FlagBitsAreTheNamedOnesAndFlagIsChangesOnlyThem) {
    // The mask leaves out 0x3C30, which is bits 4, 5 and 10 to 13.
    EXPECT_EQ(Kiv::StreamAdapter::inheritedFlagsMask(), 0xFFFFC3CFu);
    // Every flag a parent hands down lies inside the notification mask but
    // the connection-state ones.
    EXPECT_EQ(Flag::flowControlled & Kiv::PtrInterface::NotifieeConst::Kiv_BitSet::notificationBitMask().value(), 0u);
    EXPECT_EQ(Flag::drainingFlowOut & Kiv::PtrInterface::NotifieeConst::Kiv_BitSet::notificationBitMask().value(), 0u);
    auto sa = Kiv::newPtr<ScriptedSa>(Kiv::newPtr<Thing>("t"), nullptr, Flag::sendEnabled | Flag::weakReactor);
    EXPECT_TRUE(sa->isStreamAdapter());
    // The argument is a mask, so one call can set two flags. Clearing resyncMark alone must then
    // leave entityReactorActive and the two flags given at construction.
    sa->flagIs(Flag::entityReactorActive | Flag::resyncMark, true);
    sa->flagIs(Flag::resyncMark, false);
    EXPECT_EQ(sa->flags(), Flag::sendEnabled | Flag::weakReactor | Flag::entityReactorActive);
}

TEST(StreamAdapterTest, DefaultAnswersAndAScriptedPolicyAreRecordedInCallOrder) {
    Link link;
    auto sa = Kiv::newPtr<ScriptedSa>(Kiv::newPtr<Thing>("t"), link.pair.outA());
    // Recording starts after the state machine is made, so nothing from its construction can be in
    // the list. Each entry holds the arguments and the answer given, in the order of the calls.
    CallRecording recording;
    EXPECT_FALSE(sa->convertedToWritable(false));
    EXPECT_FALSE(sa->handlingFlowInFor(0x106));
    EXPECT_TRUE(sa->prepareImmediateTransmission(0x106, false));
    EXPECT_FALSE(sa->readOnlyRemoteOk(0x102));
    EXPECT_TRUE(sa->continueFlowOut());
    EXPECT_THROW(sa->doThrowReadOnly(nullptr), Kiv::InternalException);

    // Overrides four of the answers. Inside the scope they replace the defaults, and
    // handlingFlowInFor shows that the policy is given the attribute number and can decide by it.
    struct Script : Kiv::Testing::AttrLogPolicy {
        bool convertedToWritable(Kiv::StreamAdapter const&, bool) override { return true; }
        bool handlingFlowInFor(Kiv::StreamAdapter const&, Kiv::AttributeId id) override { return id == 0x105; }
        bool continueFlowOut(Kiv::StreamAdapter const&) override { return false; }
        bool doThrowReadOnlyRaises(Kiv::StreamAdapter const&, Kiv::KivAttr const*) override { return false; }
    } script;
    {
        Kiv::Testing::AttrLogPolicyScope scope(script);
        EXPECT_TRUE(sa->convertedToWritable(false));
        EXPECT_TRUE(sa->handlingFlowInFor(0x105));
        EXPECT_FALSE(sa->continueFlowOut());
        sa->doThrowReadOnly(nullptr);
    }
    // The policy's scope has ended, so the default answer is back, and this call adds the last
    // entry of the expected list.
    EXPECT_FALSE(sa->convertedToWritable(false));
    std::vector<std::string> const expected = {
        "convertedToWritable false -> false",
        "handlingFlowInFor 0x106 -> false",
        "prepareImmediateTransmission 0x106 room -> true",
        "readOnlyRemoteOk 0x102 -> false",
        "continueFlowOut -> true",
        "doThrowReadOnly an attribute -> raises",
        "convertedToWritable false -> true",
        "handlingFlowInFor 0x105 -> true",
        "continueFlowOut -> false",
        "doThrowReadOnly an attribute -> returns",
        "convertedToWritable false -> false",
    };
    // Compared while the recording is still in scope, because its destructor clears the record.
    EXPECT_EQ(Kiv::Testing::attrLogCallRecord(), expected);
}

// An output of a class that gives its own largest size is asked it at every
// message: the default continueFlowOut and a message's room go by its
// answer then, not by the plain output's 32768, also once its stage holds
// more.
TEST(StreamAdapterTest, AnOutputWithItsOwnLargestSizeIsAskedIt) {
    struct Sized : Kiv::NboAttrLog::Out {
        std::uint32_t size = 0x10000;
        std::uint32_t maxMessageSize() const override { return size; }
    };
    using Token = Kiv::Connection::Out::TransactToken;
    auto const sized = Kiv::newPtr<Sized>();
    sized->peerInputIs(Kiv::newPtr<Kiv::NboAttrLog::In>(0x40000));
    // A second pointer to the same object, typed as the plain output. A size changed through the
    // first one is therefore what the runtime sees when it asks through this one.
    Kiv::Ptr<Kiv::NboAttrLog::Out> const out(sized.ptr());
    out->nextHeaderIs(AttrLogTesting::variableHeader());  // the stage made for 64 KiB
    out << Token::messageBegin << Token::messageEnd;
    // Made smaller only after a message has gone through, so an answer remembered from the first
    // message would show up below as too much room.
    sized->size = 64;
    auto const sa = Kiv::newPtr<ScriptedSa>(Kiv::newPtr<Thing>("t"), out);
    // Free space equal to the largest size is enough to continue. One byte less, 63 against 64, is
    // not.
    sized->freeSpaceIs(64);
    EXPECT_TRUE(sa->continueFlowOut());
    sized->freeSpaceIs(63);
    EXPECT_FALSE(sa->continueFlowOut());
    // 64 bytes of body: the header's 22 and a payload of 42, a string of 38.
    out->nextHeaderIs(AttrLogTesting::variableHeader());
    out << Token::messageBegin << Kiv::String8(std::string(38, 'x').c_str()) << Token::messageEnd;
    out->nextHeaderIs(AttrLogTesting::variableHeader());
    out << Token::messageBegin;
    // A string of 39 takes 43 bytes of payload, its characters and four more, and with the
    // header's 22 that makes 65. It is refused when the string is written, before the message is
    // ended.
    EXPECT_THROW(out << Kiv::String8(std::string(39, 'x').c_str()), Kiv::RangeException);
}

// The writer marks what was refused: the record owes nothing else, no
// value dirty and no collection owed whole.
TEST(StreamAdapterTest, ARefusedImmediateTransmissionLeavesARecordOwingNothingOfItsOwn) {
    Link link;
    auto sa = Kiv::newPtr<ScriptedSa>(Kiv::newPtr<Thing>("t"), link.pair.outA());
    EXPECT_EQ(sa->streamDemuxer(), link.demuxA.ptr());
    EXPECT_FALSE(sa->flowOut());
    // The refusal itself makes the flow-out record: there was none before the call and there is
    // one after it.
    EXPECT_FALSE(sa->prepareImmediateTransmission(0x106, true));
    ASSERT_TRUE(sa->flowOut());
    EXPECT_EQ(sa->flowOut()->startAttr(), 0x7fffffff);
    // A second refusal keeps the record.
    auto const first = sa->flowOut();
    // Another attribute refused later finds the record that is already there. A second one would
    // raise the count on the demultiplexer to 2.
    EXPECT_FALSE(sa->prepareImmediateTransmission(0x108, true));
    EXPECT_EQ(sa->flowOut(), first);
    EXPECT_EQ(link.demuxA->flowOutCount(), 1u);
}

TEST(StreamAdapterTest, SyncModeInstanceRefusesAnUnknownNumber) {
    // The highest number accepted here is 2, and 3 is the first one past it. The exception's text
    // has to name the type and the number, so it is caught by hand.
    EXPECT_EQ(Kiv::StreamAdapter::SyncModeInstance(2), Kiv::StreamAdapter::syncModeResync);
    try {
        Kiv::StreamAdapter::SyncModeInstance(3);
        FAIL();
    } catch (Kiv::RangeException const& e) {
        EXPECT_STREQ(e.what(), "Kiv::StreamAdapter::SyncMode: 3 is not a value");
    }
}

TEST(StreamAdapterTest, TransactionMarkersReachThePeerInOrder) {
    Link link;
    auto sa = Kiv::newPtr<ScriptedSa>(Kiv::newPtr<Thing>("t"), link.pair.outA());
    // The markers carry the entity id, so the state machine must have one before it sends any.
    sa->entityIdAssign();
    sa->sendTransactionMarker(0x103, Kiv::StreamAdapter::transactionBegin, 0);
    sa->sendTransactionMarker(0x103, Kiv::StreamAdapter::transactionAbort, 0);
    sa->sendTransactionMarker(0x103, Kiv::StreamAdapter::transactionEnd, 7);
    link.pair.outA()->deliver();
    auto const frames = Kiv::NboAttrLog::framesRead(link.pair.inB());
    ASSERT_EQ(frames.size(), 3u);
    // The three were sent as begin, abort and end, whose values are 0, 1 and 2, so the index of a
    // frame is also its expected type.
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(frames[i].kind, Kiv::NboAttrLog::In::markerFrame);
        EXPECT_EQ(frames[i].marker.entityId, sa->entityId());
        EXPECT_EQ(frames[i].marker.attrId, 0x103);
        EXPECT_EQ(frames[i].marker.type, i);
    }
    EXPECT_EQ(frames[2].marker.argument, 7u);
}

TEST(StreamAdapterTest, TheBaseReaderSkipsThePayloadToTheMessageEnd) {
    Link link;
    auto sa = Kiv::newPtr<ScriptedSa>(Kiv::newPtr<Thing>("t"), link.pair.outA());
    Kiv::Ptr<Kiv::NboAttrLog::Out> out = link.pair.outB();
    // The message travels from end B to end A, where the state machine under test sits. The
    // fixture's class does not override the reader, so the base one handles it.
    out->nextHeaderIs(Kiv::NboAttrLog::MsgHeader{EntityId(6), 0x200, 1, 0, 0, 0});
    out << Kiv::Connection::Out::messageBegin << 7u << true;
    out << Kiv::Connection::Out::messageEnd;
    out->deliver();
    Kiv::Ptr<Kiv::NboAttrLog::In> in = link.pair.inA();
    ASSERT_EQ(in->frameBegin(), Kiv::NboAttrLog::In::messageFrame);
    // One byte is taken before the reader is called. The skip must still stop exactly at the end
    // of the message, from wherever in the payload it starts.
    in->nextU8();
    sa->handleAttrDeserialization(0x200, Kiv::StreamAdapter::deserializationDefault, in->payloadSize(), nullptr);
    EXPECT_EQ(in->bytesAvailable(), 0u);
    in->frameEnd();
}

TEST(StreamAdapterTest, AChildTakesItsParentsConnectionStateAndKeepsItsNotificationFlags) {
    auto parent = Kiv::newPtr<ScriptedSa>(Kiv::newPtr<Thing>("p"), nullptr, Flag::sendEnabled | Flag::flowControlled);
    auto child = Kiv::newPtr<ScriptedSa>(Kiv::newPtr<Thing>("c"), nullptr, Flag::resyncMark | Flag::drainingFlowOut);
    // The result is a union: the parent has neither resyncMark nor drainingFlowOut, so copying its
    // whole word over the child's would lose both.
    parent->doFixChildFlags(child);
    EXPECT_EQ(child->flags(), Flag::resyncMark | Flag::drainingFlowOut | Flag::sendEnabled | Flag::flowControlled);
}

TEST(StreamAdapterTest, ZombieMarkingAndTheMessageChannelEntry) {
    auto sa = Kiv::newPtr<ScriptedSa>(Kiv::newPtr<Thing>("t"), nullptr);
    // The mark can be taken back: the same call with false clears it, and the state machine is
    // used normally afterwards.
    sa->kivDoZombieReactors(true);
    EXPECT_TRUE(sa->kivMarkedForDeletion());
    sa->kivDoZombieReactors(false);
    EXPECT_FALSE(sa->kivMarkedForDeletion());
    auto entry = Kiv::newPtr<Kiv::MsgChannel::Constrainer::KivEntry>();
    // The state machine takes a counted reference to the entry, so the local pointer and the state
    // machine make two. The mode set through the state machine is then seen on the same entry.
    sa->msgChannelIs(entry.ptr());
    EXPECT_EQ(sa->msgChannel(), entry.ptr());
    EXPECT_EQ(entry->referenceWord() & Kiv::VFPtrInterface::countMask, 2u);  // held by the state machine too
    sa->msgChannel()->modeIs(Kiv::MsgChannel::modeSynced);
    EXPECT_EQ(entry->mode(), Kiv::MsgChannel::modeSynced);
}

TEST(RecordRestartTest, AnAttrLogRecordExceptionBeginsTheRecordAgainUpToTheSharedLimit) {
    // These are the edges of the limit: no failure, one, as many as are allowed, and one more. The
    // last is the only count for which the exception reaches the caller.
    for (unsigned failures : {0u, 1u, Kiv::attrLogRecordRestartLimit, Kiv::attrLogRecordRestartLimit + 1}) {
        unsigned attempts = 0;
        auto write = [&] {
            EXPECT_EQ(Kiv::Expect::innermost()->id(), 0x30u);
            // The counter goes up on every run but is compared with its earlier value, so exactly
            // the first runs fail: with failures at 1, run one throws and run two succeeds.
            if (attempts++ < failures) throw Kiv::AttrLogRecordException("again", Kiv::Exception::IdBitArray());
        };
        if (failures <= Kiv::attrLogRecordRestartLimit) {
            Kiv::writeRecordRestarting(write);
        } else {
            EXPECT_THROW(Kiv::writeRecordRestarting(write), Kiv::AttrLogRecordException);
        }
        // The first run is not a restart, hence the added one. With one failure more than the
        // limit the writer still runs only limit + 1 times.
        EXPECT_EQ(attempts, std::min(failures, Kiv::attrLogRecordRestartLimit) + 1) << failures;
        // The Expect in force during each run must be gone afterwards, also when the exception has
        // left through the caller.
        EXPECT_EQ(Kiv::Expect::innermost(), nullptr);
    }
}

TEST(RecordRestartTest, AnUnavailableEntityIdPassesToTheWriterAtOnce) {
    unsigned attempts = 0;
    EXPECT_THROW(Kiv::writeRecordRestarting([&] {
        ++attempts;
        throw Kiv::EntityIdUnavailableException("no id", Kiv::Exception::IdBitArray());
    }),
                 Kiv::EntityIdUnavailableException);
    EXPECT_EQ(attempts, 1u);
    Kiv::EntityIdUnavailableException e("no id", Kiv::Exception::IdBitArray());
    // The exception carries the record exception's id beside its own, so going by that id alone
    // would restart it. The single attempt above shows that it is let through instead.
    EXPECT_TRUE(e.ids().has(Kiv::AttrLogRecordException::id));
    EXPECT_TRUE(e.ids().has(Kiv::EntityIdUnavailableException::id));
}

TEST(EntityIdTableTest, OneBucketIsBucketZeroAndTheTopBitsPickOtherwise) {
    // The second argument is the number of bits used to pick a bucket. With none, taking the top
    // bits would shift a word by its full width, which C++ leaves undefined, so each id has to
    // give 0 by another way.
    for (std::uint64_t v : {0ull, 1ull, 0xFFFFFFFFFFFFFFFFull, 0x123456789ull}) {
        EXPECT_EQ(Kiv::NboAttrLog::entityIdBucket(EntityId(v), 0), 0u);
    }
    // id 2: shifted 1, reversed 0x80000000.
    EXPECT_EQ(Kiv::NboAttrLog::entityIdBucket(EntityId(2), 1), 1u);
    EXPECT_EQ(Kiv::NboAttrLog::entityIdBucket(EntityId(2), 4), 8u);
    // Id 4 shifted right by one is 2, which reversed in 32 bits is 0x40000000. Its top four bits
    // are 0100, so the bucket is 4.
    EXPECT_EQ(Kiv::NboAttrLog::entityIdBucket(EntityId(4), 4), 4u);
}

// Random filing, finding and unfiling over few keys, so that nodes and
// slots are reused and probe runs wrap and close up, checked against a map.
TEST(EntityIdTableTest, ReusedNodesAndTheRecordTableAgreeWithAMapUnderChurn) {
    struct Counted : Kiv::PtrInterface {
        explicit Counted(int v) : value(v) {}
        int value;
    };
    // The seed is fixed, so a failing run can be repeated.
    std::mt19937 random(7);
    Kiv::NboAttrLog::EntityIdTable<Counted> table;
    std::map<std::uint64_t, int> tableModel;
    // Only the addresses of these serve as keys. What they hold is never read or written.
    static int objects[300];
    Kiv::PointerTable<int, int> records;
    std::map<int const*, int> recordsModel;
    for (int i = 0; i < 30000; ++i) {
        // The first half works on few keys, so that the same ids are filed and removed again and
        // again. The second half widens the range to 300 so that both tables have to hold more.
        unsigned const keys = i < 15000 ? 40 : 300;
        EntityId const id(Kiv::EntityIds::connectionId(random() % 2, random() % keys));
        int const* const object = &objects[random() % keys];
        // Looked up before the table is touched, so it tells what each operation should find. The
        // branches that remove also use it to erase the same entry from the model.
        auto const held = tableModel.find(id.value());
        switch (random() % 5) {
        case 0:
            // Filing under a taken id must be refused and the earlier record kept. The emplace on
            // the model does the same: it changes nothing when the key exists.
            ASSERT_EQ(table.entryIs(id, Kiv::newPtr<Counted>(i)), held == tableModel.end());
            tableModel.emplace(id.value(), i);
            // The pointer table is given only keys it does not hold, so what an insert over a held
            // key does is not tried here.
            if (!records.find(object)) {
                records.insert(object, i);
                recordsModel.emplace(object, i);
            }
            break;
        case 3: {
            // Files unless the id holds a record, which it answers.
            Counted const* const present = table.entryOrIs(id, Kiv::newPtr<Counted>(i));
            ASSERT_EQ(present != nullptr, held != tableModel.end());
            if (present) {
                EXPECT_EQ(present->value, held->second);
            }
            tableModel.emplace(id.value(), i);
            break;
        }
        case 4: {
            // Unfiles only the record given.
            Kiv::Ptr<Counted> const found = table.entry(id);
            Kiv::Ptr<Counted> const other = Kiv::newPtr<Counted>(-1);
            // About half the time the record really filed is given, otherwise a fresh one that was
            // never filed. The second must be refused and leave the entry, as must any removal
            // under an id that holds nothing.
            bool const exact = found && random() % 2;
            ASSERT_EQ(table.entryDel(id, exact ? found.ptr() : other.ptr()), exact);
            if (exact) tableModel.erase(held);
            break;
        }
        case 1: {
            // Removal hands the record back, so its value can be compared with the model's before
            // the model's entry is erased too.
            Kiv::Ptr<Counted> const removed = table.entryDel(id);
            ASSERT_EQ(removed != nullptr, held != tableModel.end());
            if (removed) {
                EXPECT_EQ(removed->value, held->second);
                tableModel.erase(held);
            }
            ASSERT_EQ(records.erase(object), recordsModel.erase(object) == 1);
            break;
        }
        // The remaining draw, 2, changes nothing and compares what both tables answer with the
        // models, for keys held and not held.
        default: {
            Kiv::Ptr<Counted> const found = table.entry(id);
            ASSERT_EQ(found != nullptr, held != tableModel.end());
            if (found) {
                EXPECT_EQ(found->value, held->second);
            }
            int const* const value = records.find(object);
            auto const record = recordsModel.find(object);
            ASSERT_EQ(value != nullptr, record != recordsModel.end());
            if (value) {
                EXPECT_EQ(*value, record->second);
            }
        }
        }
        // Checked after each step, so an entry lost or doubled is seen at the operation that
        // caused it and not thousands of steps later.
        ASSERT_EQ(table.count(), tableModel.size());
        ASSERT_EQ(records.size(), recordsModel.size());
    }
    // Once the table has held as many, filing and unfiling allocate no node.
    auto const value = Kiv::newPtr<Counted>(0);
    table.clear();
    // Fills the table to 200 entries and empties it before the count is taken. The record was made
    // earlier and is shared by all the ids, so an allocation counted later could come only from
    // the table.
    for (std::uint64_t n = 1; n <= 200; ++n) table.entryIs(EntityId(n << 2), value);
    table.clear();
    long const before = Kiv::Testing::globalNewCount();
    for (std::uint64_t n = 1; n <= 200; ++n) ASSERT_TRUE(table.entryIs(EntityId(n << 2), value));
    for (std::uint64_t n = 1; n <= 200; ++n) ASSERT_EQ(table.entryDel(EntityId(n << 2)), value);
    EXPECT_EQ(Kiv::Testing::globalNewCount(), before);
}

TEST(EntityIdTableTest, IdsThatShareEveryBucketAreToldApartByAll64Bits) {
    Link link;
    std::vector<Kiv::Ptr<ScriptedSa>> sas;
    // These ids differ only above bit 32: the same bucket whatever the count.
    for (std::uint32_t high = 1; high <= 40; ++high) {
        auto sa = Kiv::newPtr<ScriptedSa>(Kiv::newPtr<Thing>("t"), link.pair.outA());
        // Filing also gives the state machine its id, which the loop below reads back.
        ASSERT_TRUE(link.demuxA->reactorIs(EntityId(4, high), sa));
        sas.push_back(sa);
    }
    EXPECT_EQ(link.demuxA->reactorCount(), 40u);
    for (std::uint32_t high = 1; high <= 40; ++high) {
        EXPECT_EQ(link.demuxA->reactor(EntityId(4, high)), sas[high - 1]) << high;
        EXPECT_EQ(sas[high - 1]->entityId(), EntityId(4, high));
    }
    // Both ids have the same low word as the filed ones, but nobody was filed under 41 or 0. A
    // comparison of the low word alone would wrongly find one.
    EXPECT_FALSE(link.demuxA->reactor(EntityId(4, 41)));
    EXPECT_FALSE(link.demuxA->reactor(EntityId(4, 0)));
    // Takes one entry out from among 40 that share a bucket. The neighbour filed next, 18, must
    // still be reachable afterwards.
    EXPECT_EQ(link.demuxA->reactorDel(EntityId(4, 17)), sas[16]);
    EXPECT_FALSE(link.demuxA->reactor(EntityId(4, 17)));
    EXPECT_EQ(link.demuxA->reactor(EntityId(4, 18)), sas[17]);
}

// Two state machines on A's output, the first filed under id.
struct FirstFiled {
    Link link;
    Kiv::Ptr<ScriptedSa> first = Kiv::newPtr<ScriptedSa>(Kiv::newPtr<Thing>("a"), link.pair.outA());
    Kiv::Ptr<ScriptedSa> second = Kiv::newPtr<ScriptedSa>(Kiv::newPtr<Thing>("b"), link.pair.outA());
    // An id of end 1, because the demultiplexer of end 0 refuses to bind ids that belong to its
    // own end.
    EntityId const id = Kiv::EntityIds::connectionId(1, 5);

    FirstFiled() { first->doEntityIdIs(id, link.demuxA, true); }
};

TEST(EntityIdTableTest, ABindingNeverLeavesTwoEntries) {
    FirstFiled f;
    auto& [link, first, second, id] = f;
    // Another state machine asking for the same id is refused.
    EXPECT_THROW(second->doEntityIdIs(id, link.demuxA, true), Kiv::AttrLogEntityException);
    EXPECT_EQ(link.demuxA->reactor(id), first);
    EXPECT_TRUE(second->entityId().isNull());
    EXPECT_EQ(link.demuxA->reactorCount(), 1u);
    // A state machine moving to another id leaves the first one.
    EntityId const other = Kiv::EntityIds::connectionId(1, 6);
    first->doEntityIdIs(other, link.demuxA, true);
    EXPECT_FALSE(link.demuxA->reactor(id));
    EXPECT_EQ(link.demuxA->reactor(other), first);
    EXPECT_EQ(link.demuxA->reactorCount(), 1u);
    // The same binding again changes nothing.
    first->doEntityIdIs(other, link.demuxA, true);
    EXPECT_EQ(link.demuxA->reactorCount(), 1u);
    // No state machine files nothing: it only tells whether the id is free.
    EXPECT_TRUE(link.demuxA->reactorIs(id, nullptr));
    EXPECT_FALSE(link.demuxA->reactorIs(other, nullptr));
    EXPECT_FALSE(link.demuxA->reactor(id));
    EXPECT_EQ(link.demuxA->reactorCount(), 1u);
}

// A remount unfiles its own state machine with its record and flow-in,
// never another one filed under the id it kept.
TEST(EntityIdTableTest, ARemountUnfilesOnlyItsOwnStateMachine) {
    FirstFiled f;
    auto& [link, first, second, id] = f;
    // Sets up two state machines that both carry the same id, of which only the second will be
    // filed. Going by the id alone would then hit the wrong one.
    link.demuxA->reactorDel(id);  // first keeps its id, filed nowhere
    second->doEntityIdIs(id, link.demuxA, true);
    ASSERT_EQ(first->entityId(), id);
    auto const record = link.demuxA->createFlowOut(second, Kiv::ConnectDesc::empty(), false, 0x7fffffff);
    ASSERT_TRUE(record);
    link.demuxA->flowInIs(id);

    // The id leads to the second state machine's entry, record and flow-in. All three must
    // survive, and its resync state must not be freed.
    first->doRemountSelf(nullptr);
    EXPECT_EQ(link.demuxA->reactor(id), second);
    EXPECT_EQ(link.demuxA->flowOutOf(second.ptr()), record);
    EXPECT_TRUE(link.demuxA->flowIn(id));
    EXPECT_EQ(second->resyncStatesFreed, 0);

    // Now the filed one itself leaves: entry, record and flow-in go, its resync state is freed
    // once, and it keeps neither its id nor its output.
    second->doRemountSelf(nullptr);
    EXPECT_FALSE(link.demuxA->reactor(id));
    EXPECT_FALSE(link.demuxA->flowOutOf(second.ptr()));
    EXPECT_FALSE(link.demuxA->flowIn(id));
    EXPECT_EQ(second->resyncStatesFreed, 1);
    EXPECT_TRUE(second->entityId().isNull());
    EXPECT_EQ(second->nboAttrLogOut(), nullptr);
}

TEST(EntityIdTableTest, APeerCannotBindAnIdOfThisEndOrNoEntity) {
    Link link;
    auto sa = Kiv::newPtr<ScriptedSa>(Kiv::newPtr<Thing>("a"), link.pair.outA());
    // The null id and the orphan channel's are no entity's, and (0, 3) belongs to end 0, which is
    // this end. Each must be refused without leaving an entry.
    for (EntityId id : {EntityId(), Kiv::EntityIds::orphanChannel, Kiv::EntityIds::connectionId(0, 3)}) {
        EXPECT_THROW(sa->doEntityIdIs(id, link.demuxA, true), Kiv::AttrLogEntityException) << id.value();
    }
    EXPECT_EQ(link.demuxA->reactorCount(), 0u);
    // A unified id belongs to neither end of the connection, so it can be bound.
    sa->doEntityIdIs(Kiv::EntityIds::unifiedId(2, 9), link.demuxA, true);
    EXPECT_EQ(link.demuxA->reactorCount(), 1u);
}

// The documented vector of entity ids, as bytes.
std::vector<unsigned char> documentedEntityIds() {
    std::ifstream file(KORRIN_SOURCE_DIR "/docs/wire-format.md");
    std::stringstream text;
    text << file.rdbuf();
    std::string const doc = text.str();
    std::smatch m;
    // The block is known by its first line and runs up to the next backquote, so other hex blocks
    // in the document are passed over.
    std::regex const block("```hex\\n# entity-ids\\n([^`]*)```");
    // A file that cannot be read gives an empty text, which ends here as well. The empty result
    // then differs from the bytes written by the caller, so a lost document fails the comparison
    // instead of passing it.
    if (!std::regex_search(doc, m, block)) return {};
    std::istringstream hex(m[1].str());
    std::vector<unsigned char> bytes;
    // The bytes are separated by blanks or line breaks and read in base 16. A token that is not a
    // number makes stoul throw.
    for (std::string byte; hex >> byte;) bytes.push_back(static_cast<unsigned char>(std::stoul(byte, nullptr, 16)));
    return bytes;
}

TEST(EntityIdSchemeTest, TheDocumentedIdsAreTheOnesHandedOut) {
    Link link;
    auto onA = Kiv::newPtr<ScriptedSa>(Kiv::newPtr<Thing>("a"), link.pair.outA());
    auto onB = Kiv::newPtr<ScriptedSa>(Kiv::newPtr<Thing>("b"), link.pair.outB());
    onA->entityIdAssign();
    onB->entityIdAssign();
    // The order must be that of the document, since the ids are written back to back and compared
    // as one run of bytes.
    EntityId const ids[] = {Kiv::EntityIds::orphanChannel, onA->entityId(), onB->entityId(),
                            Kiv::EntityIds::unifiedId(1, 1)};
    std::vector<unsigned char> written(sizeof ids / sizeof ids[0] * Kiv::EntityId::wireSize);
    for (std::size_t i = 0; i < std::size(ids); ++i) ids[i].bytesWrite(&written[i * Kiv::EntityId::wireSize]);
    EXPECT_EQ(written, documentedEntityIds());
}

TEST(EntityIdSchemeTest, EachEndHandsOutItsOwnIdsAndUnifiedOnesAreTheSameEverywhere) {
    Link link;
    // One entity is put on both ends, so the different ids come from the ends alone. The first
    // part of an id is the end and the second counts from 1: (0, 1) on one side and (1, 1) on the
    // other.
    auto thing = Kiv::newPtr<Thing>("t");
    auto onA = Kiv::newPtr<ScriptedSa>(thing, link.pair.outA());
    auto onB = Kiv::newPtr<ScriptedSa>(thing, link.pair.outB());
    onA->entityIdAssign();
    onB->entityIdAssign();
    EXPECT_EQ(onA->entityId(), Kiv::EntityIds::connectionId(0, 1));
    EXPECT_EQ(onB->entityId(), Kiv::EntityIds::connectionId(1, 1));
    EXPECT_FALSE(onA->hasUnifiedEntityId());

    auto shared = Kiv::newPtr<Thing>("s");
    // The unified id is given to the entity before its state machines ask for theirs, so both take
    // it in place of one from their own connection. Asking again gives the same id.
    EntityId const u = Kiv::NboAttrLog::unifiedEntityIdIs(shared.ptr());
    EXPECT_EQ(Kiv::NboAttrLog::unifiedEntityIdIs(shared.ptr()), u);
    auto uA = Kiv::newPtr<ScriptedSa>(shared, link.pair.outA());
    auto uB = Kiv::newPtr<ScriptedSa>(shared, link.pair.outB());
    uA->entityIdAssign();
    uB->entityIdAssign();
    EXPECT_TRUE(uA->hasUnifiedEntityId());
    EXPECT_EQ(uA->entityId(), u);
    EXPECT_EQ(uB->entityId(), u);
    EXPECT_EQ(link.demuxA->entity(u), shared);
    EXPECT_EQ(link.demuxB->entity(u), shared);
}

TEST(EntityIdSchemeTest, AReferencedEntityGetsAnIdOnlyWhenAssigningAndIsFoundByIt) {
    Link link;
    auto device = Kiv::newPtr<Thing>("pci0");
    Kiv::Ptr<Kiv::NboAttrLog::Out const> const out = link.pair.outA();
    // The second argument says whether an id may be handed out. Without it an entity that has none
    // raises, and once one was assigned the same call answers with it.
    EXPECT_THROW(device->entityId(out, false, true, true), Kiv::EntityIdUnavailableException);
    EntityId const id = device->entityId(out, true, true, true);
    EXPECT_EQ(id, Kiv::EntityIds::connectionId(0, 1));
    EXPECT_EQ(device->entityId(out, false, true, true), id);
    EXPECT_EQ(link.demuxA->entity(id), device);
    // The connection's entity-id table answers the reader's references.
    EXPECT_EQ(link.pair.a()->entityIds()->entity(id), device);
    // Without a demultiplexer nothing is handed out.
    Kiv::NboAttrLog::LoopbackPair lone;
    EXPECT_THROW(device->entityId(Kiv::Ptr<Kiv::NboAttrLog::Out const>(lone.outA()), true, true, true),
                 Kiv::EntityIdUnavailableException);
}

TEST(EntityIdSchemeTest, AnEntityWithAStateMachineHasOneIdOnTheConnection) {
    Link link;
    auto device = Kiv::newPtr<attrlogtest::Gizmo>("pci0");
    auto sa = device->kivNboAttrLogSaIs(Kiv::PtrInterface::NotifieeConst::Kiv_BitSet(Flag::sendEnabled), 1,
                                        link.pair.outA(), nullptr);
    // Making the state machine does not give it an id. The first question for the entity's id
    // does, and it files the state machine as well.
    EXPECT_TRUE(sa->entityId().isNull());
    EntityId const id = device->entityId(Kiv::Ptr<Kiv::NboAttrLog::Out const>(link.pair.outA()), true, true, true);
    EXPECT_EQ(sa->entityId(), id);
    EXPECT_EQ(link.demuxA->reactor(id), sa);
    // The entity must not be listed among the plain references too, since that would give it a
    // second id on this connection. Asked without assigning, the table answers with the null id.
    EXPECT_EQ(link.demuxA->referenceId(device.ptr(), false), EntityId());
}

TEST(EntityIdTableTest, AStateMachineBoundOnAnotherDemultiplexerLeavesTheFirst) {
    Link link;
    auto sa = Kiv::newPtr<ScriptedSa>(Kiv::newPtr<Thing>("t"), link.pair.outA());
    sa->doEntityIdIs(Kiv::EntityIds::connectionId(1, 3), link.demuxA, true);
    // Each demultiplexer takes only ids of the other end, so the binding on B needs another id
    // than the one on A. The entry on A has to go in the same step.
    sa->doEntityIdIs(Kiv::EntityIds::connectionId(0, 3), link.demuxB, true);
    EXPECT_EQ(link.demuxA->reactorCount(), 0u);
    EXPECT_EQ(link.demuxB->reactor(Kiv::EntityIds::connectionId(0, 3)), sa);
    EXPECT_EQ(sa->streamDemuxer(), link.demuxB.ptr());
}

TEST(StreamAdapterTest, AnUnfiledStateMachineOutlivesItsDemultiplexer) {
    Kiv::Ptr<ScriptedSa> sa;
    {
        Link link;
        sa = Kiv::newPtr<ScriptedSa>(Kiv::newPtr<Thing>("t"), link.pair.outA());
        EXPECT_EQ(sa->streamDemuxer(), link.demuxA.ptr());
    }
    // The state machine was never filed, yet it knew its demultiplexer. It must have dropped that
    // pointer when the link went, and asking for its flow-out must then give nothing.
    EXPECT_EQ(sa->streamDemuxer(), nullptr);
    EXPECT_FALSE(sa->flowOut());
}

TEST(EntityIdTableTest, LookupsAllocateNothing) {
    Link link;
    auto sa = Kiv::newPtr<ScriptedSa>(Kiv::newPtr<Thing>("t"), link.pair.outA());
    sa->entityIdAssign();
    link.demuxA->flowInIs(sa->entityId());
    // Taken after the id and the flow-in exist. The ids looked up with low word 8 are never filed,
    // so misses are covered as well as hits.
    long const before = Kiv::Testing::globalNewCount();
    for (int i = 0; i < 100; ++i) {
        EXPECT_TRUE(link.demuxA->flowIn(sa->entityId()));
        EXPECT_TRUE(link.demuxA->reactor(sa->entityId()));
        EXPECT_FALSE(link.demuxA->flowIn(EntityId(8, i)));
    }
    EXPECT_EQ(Kiv::Testing::globalNewCount(), before);
}

TEST(FlowInTableTest, FlowInIsMakesARecordOnlyWhenNoneExists) {
    Link link;
    EntityId const id(6);
    EXPECT_FALSE(link.demuxA->flowIn(id));
    auto made = link.demuxA->flowInIs(id);
    // Marks the record, so the later lookups show that they reach this one and not a new one with
    // an attribute number of 0.
    made->aidIs(0x103);
    EXPECT_EQ(link.demuxA->flowInIs(id), made);
    EXPECT_EQ(link.demuxA->flowIn(id)->aid(), 0x103);
    EXPECT_EQ(link.demuxA->flowInCount(), 1u);
    link.demuxA->flowInDel(id);
    EXPECT_FALSE(link.demuxA->flowIn(id));
    // Deleting where no flow-in is left is allowed and does nothing.
    link.demuxA->flowInDel(id);
}

// A sync opens a transaction per state machine in turn: the block of the
// flow-in that the last one freed serves the next, which starts as new, and
// the live-object count follows the flow-ins, not the blocks. One still held
// elsewhere is not freed, and keeps what it holds.
TEST(FlowInTableTest, TheBlockOfAFreedFlowInServesTheNextOneAsNew) {
    Link link;
    EntityId const first(6), second(8), third(10);
    long const live = Kiv::Testing::liveObjectCount();
    auto fi = link.demuxA->flowInIs(first);
    fi->aidIs(0x103);
    fi->handlingTransactionIs(true);
    Kiv::NboAttrLog::FlowIn const* const address = fi.ptr();
    // Drops the last reference held here, so that the delete below really frees the flow-in. The
    // address kept above is only compared, never followed.
    fi = nullptr;
    link.demuxA->flowInDel(first);
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);

    long const before = Kiv::Testing::globalNewCount();
    auto next = link.demuxA->flowInIs(second);
    EXPECT_EQ(Kiv::Testing::globalNewCount(), before);
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live + 1);
    // The same address shows that the block was used again. The fields checked next were set on
    // the first flow-in, so a value left over from it would be seen.
    EXPECT_EQ(next.ptr(), address);
    EXPECT_EQ(next->entityId(), second);
    EXPECT_EQ(next->aid(), 0);
    EXPECT_FALSE(next->handlingTransaction());
    EXPECT_EQ(next->iter(), nullptr);
    EXPECT_FALSE(link.demuxA->flowIn(first));

    next->aidIs(0x105);
    link.demuxA->flowInDel(second);  // still held here
    // The second flow-in is still referenced, so its block is not free and the third must get
    // another. Writing over it would change the id and attribute number checked below.
    auto other = link.demuxA->flowInIs(third);
    EXPECT_NE(other.ptr(), next.ptr());
    EXPECT_EQ(next->entityId(), second);
    EXPECT_EQ(next->aid(), 0x105);
    EXPECT_EQ(other->aid(), 0);
}

TEST(FlowInTableTest, AFlowInGoesWithTheEndOrAbortOfItsAttributeOrWithItsStateMachine) {
    using Type = Kiv::StreamAdapter::AttrTransactionType;
    // The flow-in stands at 0x103 in each row. An end or an abort removes it only for that
    // attribute, and a begin leaves it in place.
    struct Case {
        Type type;
        Kiv::AttributeId attr;
        bool stays;
    } const cases[] = {
        {Kiv::StreamAdapter::transactionEnd, 0x103, false},
        {Kiv::StreamAdapter::transactionAbort, 0x103, false},
        {Kiv::StreamAdapter::transactionEnd, 0x105, true},
        {Kiv::StreamAdapter::transactionBegin, 0x103, true},
    };
    for (auto const& c : cases) {
        Link link;
        auto sa = Kiv::newPtr<ScriptedSa>(Kiv::newPtr<Thing>("t"), link.pair.outA());
        sa->entityIdAssign();
        link.demuxA->flowInIs(sa->entityId())->aidIs(0x103);  // what a begin marker leaves
        sa->handleAttrTransaction(c.attr, c.type, 0);
        EXPECT_EQ(static_cast<bool>(link.demuxA->flowIn(sa->entityId())), c.stays) << c.type << " " << c.attr;
    }
    // With its state machine it goes too, a parked string freed with it.
    Link link;
    auto sa = Kiv::newPtr<ScriptedSa>(Kiv::newPtr<Thing>("t"), link.pair.outA());
    sa->entityIdAssign();
    auto fi = link.demuxA->flowInIs(sa->entityId());
    Kiv::NboAttrLog::kivFlowInIteratorIs(fi.ptr(), 0x109, Kiv::String8::Iterator(Kiv::String8("part"), 2));
    link.demuxA->reactorDel(sa->entityId());
    EXPECT_FALSE(link.demuxA->flowIn(sa->entityId()));
    // The flow-in itself is still held here, so its destructor has not run. The empty cell shows
    // that the parked string was freed when the state machine was unfiled.
    EXPECT_EQ(fi->iter(), nullptr);
}

// An entity that tells one state machine of its zero references, as the
// state machine's adapter would.
class TellingThing : public Kiv::Entity {
public:
    explicit TellingThing(Kiv::Name name) : Entity(std::move(name)) {}
    void zeroReferencesIs(bool) override {
        // Null until a case sets it, so an entity without a listener goes quietly.
        if (told) told->onZeroReferences();
    }
    // A plain pointer that owns nothing: whoever sets it must keep the state machine alive until
    // the entity is gone.
    Kiv::Entity::KivNboAttrLogSa* told = nullptr;
};

TEST(StreamAdapterTest, AWeakStateMachineLetsGoOfItsEntityWhenTheEntityGoes) {
    long const live = Kiv::Testing::liveObjectCount();
    auto thing = Kiv::newPtr<TellingThing>("t");
    auto sa = Kiv::newPtr<ScriptedSa>(thing, nullptr, Flag::sendEnabled);
    // From here on the state machine must not keep the entity alive, or dropping the local pointer
    // below would never bring its references to zero.
    sa->isWeakReferenceIs(true);
    std::uint32_t const word = thing->referenceWord();
    // The entity is still referenced, so this notice must change neither the pointer to it nor its
    // reference word.
    sa->onZeroReferences();  // the entity is not going
    EXPECT_EQ(sa->kivNotifierEntity(), thing.ptr());
    EXPECT_EQ(thing->referenceWord(), word);
    thing->told = sa.ptr();
    // The last reference goes: the entity tells the state machine, which has to let go of its
    // pointer before the entity is destroyed.
    thing = nullptr;
    EXPECT_EQ(sa->kivNotifierEntity(), nullptr);
    sa = nullptr;
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
}

TEST(DirTest, AnEntryNamesTheEntityFiledUnderItsName) {
    auto dir = Kiv::newPtr<Kiv::Dir>("config");
    auto sw = Kiv::newPtr<Thing>("sw1");
    EXPECT_FALSE(dir->entry("sw1"));
    // Filing gives back the entry, so its sync state can be set in the same statement and is found
    // again by a later lookup.
    dir->entryIs(sw)->syncStateIs(3);
    ASSERT_TRUE(dir->entry("sw1"));
    EXPECT_EQ(dir->entry("sw1")->entity(), sw);
    EXPECT_EQ(dir->entry("sw1")->syncState(), 3u);
    dir->entryIs(Kiv::newPtr<Thing>("sw1"));  // replaces
    // The first entity is still held here, so the new one cannot have the same address and a
    // difference proves the replacement.
    EXPECT_NE(dir->entry("sw1")->entity(), sw);
    EXPECT_TRUE(dir->entryDel("sw1"));
    EXPECT_FALSE(dir->entry("sw1"));
}

}  // namespace

namespace {

// A demultiplexer leaving a connection takes only its own filing and id
// table with it, not those of one put on the connection since.
TEST(DemuxerTest, LeavingAConnectionLeavesTheDemultiplexerPutOnItSince) {
    Kiv::NboAttrLog::LoopbackPair pair;
    auto first = Kiv::newPtr<Demuxer>("first", 0);
    auto second = Kiv::newPtr<Demuxer>("second", 0);
    first->connectionIs(pair.a());
    second->connectionIs(pair.a());
    // The first demultiplexer leaves after the second has taken its place. Clearing the connection
    // without looking whose filing it holds would cut off the second one.
    first->connectionIs(nullptr);
    EXPECT_EQ(Kiv::NboAttrLog::demuxerOf(pair.a().ptr()).ptr(), second.ptr());
    EXPECT_TRUE(pair.a()->entityIds());

    auto third = Kiv::newPtr<Demuxer>("third", 0);
    third->connectionIs(pair.b());
    third->connectionIs(pair.a());  // moving on: b keeps no table of third's
    EXPECT_FALSE(pair.b()->entityIds());
    // Both were put on the same connection, and they leave in the reverse order, before the pair
    // goes out of scope.
    third->connectionIs(nullptr);
    second->connectionIs(nullptr);
}

}  // namespace
