#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "tests/runtime/AttrLogTesting.h"
#include "tests/support/CountingNew.h"

namespace {

using namespace AttrLogTesting;

// One variable-length message of n payload bytes 0, 1, 2, ...
void messageWrite(Ptr<Out> const& out, std::uint32_t n, Kiv::AttributeId attr = 0x102) {
    out->nextHeaderIs(variableHeader(attr));
    out << Token::messageBegin;
    for (std::uint32_t i = 0; i < n; ++i) out << static_cast<unsigned char>(i);
    out << Token::messageEnd;
}

TEST(ConnectionTest, PayloadEndingAtTheRingsEndLeavesNothingToRead) {
    // 64-byte ring; a 10-byte payload placed to end exactly at the end.
    std::uint32_t const capacity = 64, payload = 10;
    LoopbackPair pair(capacity, capacity - frameOverhead - payload);
    messageWrite(pair.outA(), payload);
    Ptr<In> in = pair.inB();
    ASSERT_EQ(in->frameBegin(), In::messageFrame);
    in->nextBytes(payload - 1);
    EXPECT_EQ(in->nextU8(), payload - 1);
    EXPECT_EQ(in->readPosition(), in->start());
    EXPECT_EQ(in->readLimit(), in->start());
    EXPECT_EQ(in->bytesAvailable(), 0u);
    EXPECT_THROW(in->nextU8(), Kiv::RangeException);
}

TEST(ConnectionTest, SizeAnchorWrapsAtTheRingsEndAndRestoresTheLimitAlsoOnAnException) {
    std::uint32_t const capacity = 64;
    LoopbackPair pair(capacity, capacity - frameOverhead - 4);  // payload crosses the end after 4 bytes
    messageWrite(pair.outA(), 12);
    Ptr<In> in = pair.inB();
    ASSERT_EQ(in->frameBegin(), In::messageFrame);
    in->nextBytes(2);
    In::Position const limit = in->readLimit();
    {
        Kiv::ConnectionInSizeAnchor anchor(in, 6);
        EXPECT_EQ(in->readLimit(), in->start() + 4);  // 2 before the end, 4 after the start
        EXPECT_EQ(in->bytesAvailable(), 6u);
    }
    EXPECT_EQ(in->readLimit(), limit);
    try {
        Kiv::ConnectionInSizeAnchor anchor(in, 2);
        in->nextU32();
        FAIL() << "read past the anchor's limit";
    } catch (Kiv::RangeException const&) {
    }
    EXPECT_EQ(in->readLimit(), limit);
    EXPECT_EQ(in->bytesAvailable(), 10u);
    EXPECT_THROW(Kiv::ConnectionInSizeAnchor(in, 11), Kiv::RangeException);
    EXPECT_EQ(in->readLimit(), limit);
}

TEST(ConnectionTest, ReverseLogIsTheAttributeLogInputOfTheSameConnection) {
    struct Case {
        char const* name;
        Ptr<Kiv::Connection::In> in;
        bool found;
    };
    std::vector<Case> const cases = {
        {"no input", Ptr<Kiv::Connection::In>(), false},
        {"byte input", Kiv::newPtr<Kiv::ByteConnection::In>(16), false},
        {"plain input", Kiv::newPtr<Kiv::Connection::In>(16), false},
        {"attribute-log input", Kiv::newPtr<In>(16), true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto connection = Kiv::newPtr<Kiv::Connection>(Kiv::Name("peer"));
        auto out = Kiv::newPtr<Out>();
        connection->outIs(out);
        connection->inIs(c.in);
        EXPECT_EQ(out->peerName(), "peer");
        EXPECT_EQ(out->reverseLog().ptr(), c.found ? c.in.ptr() : nullptr);
    }
    auto unbound = Kiv::newPtr<Out>();
    EXPECT_EQ(unbound->reverseLog().ptr(), nullptr);
    EXPECT_EQ(unbound->peerName(), "");
}

TEST(ConnectionTest, MessagesCommittedWithoutRoomWaitWholeAndArriveInOrder) {
    std::uint32_t const capacity = 100;
    LoopbackPair pair(capacity, 90);
    Ptr<Out> out = pair.outA();
    for (Kiv::AttributeId attr : {0x102, 0x103, 0x104}) messageWrite(out, 40, attr);  // 67 bytes each
    EXPECT_EQ(out->framesCommitted(), 3u);
    EXPECT_EQ(out->framesPending(), 2u);
    EXPECT_EQ(out->freeSpace(), 0u);
    Ptr<In> in = pair.inB();
    std::vector<Kiv::AttributeId> seen;
    for (auto const& f : Kiv::NboAttrLog::framesRead(in)) {
        seen.push_back(f.header.attrId);
        EXPECT_EQ(f.payload.size(), 40u);
        EXPECT_EQ(f.payload.back(), 39);
    }
    EXPECT_EQ(seen, (std::vector<Kiv::AttributeId>{0x102, 0x103, 0x104}));
    EXPECT_EQ(out->framesPending(), 0u);
    EXPECT_EQ(out->freeSpace(), capacity - 1);
}

// A marker and a small message each fit the room a waiting frame leaves; sent
// at once, either would overtake it on the wire.
TEST(ConnectionTest, FramesFittingTheRoomBehindAWaitingFrameWaitBehindIt) {
    LoopbackPair pair(100);
    Ptr<Out> out = pair.outA();
    messageWrite(out, 40, 0x102);  // 67 bytes: sent, 32 left
    messageWrite(out, 40, 0x103);  // waits
    out->transactionMarkerIs({EntityId(5, 0), 0x104, 0, 0});  // 22 bytes
    messageWrite(out, 0, 0x105);                              // 27 bytes
    EXPECT_EQ(out->framesPending(), 3u);
    std::vector<std::pair<In::Frame, Kiv::AttributeId>> seen;
    for (auto const& f : Kiv::NboAttrLog::framesRead(pair.inB())) {
        seen.emplace_back(f.kind, f.kind == In::markerFrame ? f.marker.attrId : f.header.attrId);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<In::Frame, Kiv::AttributeId>>{{In::messageFrame, 0x102},
                                                                        {In::messageFrame, 0x103},
                                                                        {In::markerFrame, 0x104},
                                                                        {In::messageFrame, 0x105}}));
    EXPECT_EQ(out->framesPending(), 0u);
}

// A frame queued at once waits whole or not at all: an allocation that
// fails while it is queued leaves nothing of it to reach the peer ahead of
// the frames after it.
TEST(ConnectionTest, AFrameWhoseQueueingFailsLeavesNothingOfItWaiting) {
    LoopbackPair pair(64);
    Ptr<Out> out = pair.outA();
    messageWrite(out, 20);  // 47 bytes: no room left for a marker's 22
    Kiv::Testing::globalNewFailsAfter(1);  // the queue's second allocation fails
    EXPECT_THROW(out->transactionMarkerIs({EntityId(5, 0), 0x104, 0, 0}), std::bad_alloc);
    Kiv::Testing::globalNewFailsAfter(-1);
    EXPECT_EQ(out->framesPending(), 0u);
    EXPECT_EQ(out->bytesPending(), 0u);
    out->transactionMarkerIs({EntityId(5, 0), 0x105, 2, 0});
    std::vector<std::pair<In::Frame, Kiv::AttributeId>> seen;
    for (auto const& f : Kiv::NboAttrLog::framesRead(pair.inB())) {
        seen.emplace_back(f.kind, f.kind == In::markerFrame ? f.marker.attrId : f.header.attrId);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<In::Frame, Kiv::AttributeId>>{{In::messageFrame, 0x102},
                                                                        {In::markerFrame, 0x105}}));
    EXPECT_EQ(out->framesPending(), 0u);
    EXPECT_EQ(out->bytesPending(), 0u);
}

TEST(ConnectionTest, FreeSpaceFollowsTheReadyFlagAndTheSetValue) {
    LoopbackPair pair(1000);
    Ptr<Out> out = pair.outA();
    EXPECT_EQ(out->freeSpace(), 999u);
    EXPECT_FALSE(out->hasSufficientBuffer());
    out->freeSpaceIs(40000);
    EXPECT_TRUE(out->hasSufficientBuffer());
    out->readyIs(false);
    EXPECT_EQ(out->freeSpace(), 0u);
    EXPECT_FALSE(out->hasSufficientBuffer());
    out->readyIs(true);
    out->freeSpaceUnset();
    EXPECT_EQ(out->freeSpace(), 999u);
    // Each setting in either order with each cause of no room: an output
    // not ready hides the set value, one without the peer's input keeps it.
    Ptr<In> const peer = pair.inB();
    struct Cause {
        char const* name;
        void (*on)(Out&, Ptr<In> const& peer);
        void (*off)(Out&, Ptr<In> const& peer);
        std::uint32_t withValueSet;
    };
    Cause const causes[] = {
        {"not ready", [](Out& o, Ptr<In> const&) { o.readyIs(false); }, [](Out& o, Ptr<In> const&) { o.readyIs(true); }, 0},
        {"no peer", [](Out& o, Ptr<In> const&) { o.peerInputIs(nullptr); },
         [](Out& o, Ptr<In> const& p) { o.peerInputIs(p); }, 500},
    };
    for (Cause const& cause : causes) {
        SCOPED_TRACE(cause.name);
        cause.on(*out, peer);
        EXPECT_EQ(out->freeSpace(), 0u);
        out->freeSpaceIs(500);
        EXPECT_EQ(out->freeSpace(), cause.withValueSet);
        out->freeSpaceUnset();
        EXPECT_EQ(out->freeSpace(), 0u);
        cause.off(*out, peer);
        EXPECT_EQ(out->freeSpace(), 999u);
    }
}

TEST(ConnectionTest, PeekRestoresThePositionOnlyInsideTheFrame) {
    LoopbackPair pair(64, 40);
    messageWrite(pair.outA(), 8);
    Ptr<In> in = pair.inB();
    EXPECT_THROW(in->readPositionIs(in->readPosition()), Kiv::RangeException);  // between frames
    ASSERT_EQ(in->frameBegin(), In::messageFrame);
    In::Position const saved = in->readPosition();
    EXPECT_EQ(in->nextU32(), 0x00010203u);
    in->readPositionIs(saved);
    EXPECT_EQ(in->nextU8(), 0);
    EXPECT_THROW(in->readPositionIs(in->advanced(in->readLimit(), 1)), Kiv::RangeException);
    EXPECT_THROW(in->readPositionIs(in->advanced(saved, in->capacity() - 1)), Kiv::RangeException);  // before it
    EXPECT_EQ(in->readPosition(), in->advanced(saved, 1));
}

TEST(ConnectionTest, EntityIdOverwrittenInPlaceAcrossTheRingsEndReadsBack) {
    std::uint32_t const capacity = 80;
    // The id's first byte lands 3 bytes before the ring's end.
    LoopbackPair pair(capacity, capacity - frameOverhead - 3);
    Ptr<Out> out = pair.outA();
    out->nextHeaderIs(variableHeader());
    out << Token::messageBegin << EntityId(0x11111111, 0x22222222) << true;
    out << Token::messageEnd;
    Ptr<In> in = pair.inB();
    ASSERT_EQ(in->frameBegin(), In::messageFrame);
    In::Position const at = in->readPosition();
    ASSERT_EQ(in->distance(at, in->end()), 3u);
    EXPECT_EQ(in->nextEntityId(), EntityId(0x11111111, 0x22222222));
    in->entityIdAtIs(at, EntityId(0x04030201, 0x08070605));
    in->readPositionIs(at);
    std::vector<unsigned char> bytes(8);
    in->nextBytes(bytes.data(), 8);
    EXPECT_EQ(bytes, (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8}));
    in->readPositionIs(at);
    EXPECT_EQ(in->nextEntityId(), EntityId(0x04030201, 0x08070605));
    EXPECT_TRUE(in->nextbool());  // the byte after the id is untouched
    EXPECT_THROW(in->entityIdAtIs(in->advanced(at, 2), EntityId()), Kiv::RangeException);  // past the payload
}

TEST(ConnectionTest, ReceivingMoreThanTheRingHoldsIsRefusedWhole) {
    auto in = Kiv::newPtr<In>(8);
    std::vector<unsigned char> const bytes(8, 0xee);
    EXPECT_EQ(in->bytesFree(), 7u);
    EXPECT_THROW(in->bytesEnq(bytes.data(), 8), Kiv::RangeException);
    EXPECT_EQ(in->bytesQueued(), 0u);
    in->bytesEnq(bytes.data(), 7);
    EXPECT_EQ(in->bytesFree(), 0u);
}

// A frame arriving while one is being read must not land on the bytes of
// the one being read: a peek goes back to them.
TEST(ConnectionTest, AFrameBeingReadKeepsItsBytesWhileTheNextArrives) {
    std::uint32_t const capacity = 64, payload = 20;
    LoopbackPair pair(capacity);
    messageWrite(pair.outA(), payload, 0x102);
    Ptr<In> in = pair.inB();
    ASSERT_EQ(in->frameBegin(), In::messageFrame);
    In::Position const start = in->readPosition();
    in->nextBytes(payload);
    messageWrite(pair.outA(), payload, 0x103);  // waits: the ring holds the frame being read
    EXPECT_EQ(pair.outA()->framesPending(), 1u);
    in->readPositionIs(start);
    for (std::uint32_t i = 0; i < payload; ++i) EXPECT_EQ(in->nextU8(), i);
    in->frameEnd();
    auto const frames = Kiv::NboAttrLog::framesRead(in);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].header.attrId, 0x103);
    EXPECT_EQ(frames[0].payload.size(), payload);
}

// A frame the peer's ring can never hold would wait for good and hold back
// every frame behind it: it is refused, and the output goes on.
TEST(ConnectionTest, AFrameLargerThanThePeersRingIsRefusedAndHoldsNothingBack) {
    std::uint32_t const capacity = 64;
    LoopbackPair pair(capacity);
    Ptr<Out> out = pair.outA();
    EXPECT_THROW(messageWrite(out, capacity), Kiv::RangeException);
    EXPECT_EQ(out->framesCommitted(), 0u);
    EXPECT_EQ(out->framesPending(), 0u);
    messageWrite(out, 4);
    auto const frames = Kiv::NboAttrLog::framesRead(pair.inB());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payload.size(), 4u);
}

}  // namespace

namespace {

TEST(ConnectionTest, MessagesOfAWarmConnectionAllocateNothing) {
    LoopbackPair pair(4096, 4000);
    Ptr<Out> out = pair.outA();
    Ptr<In> in = pair.inB();
    auto roundTrip = [&] {
        messageWrite(out, 40);
        out->transactionMarkerIs({EntityId(5, 0), 0x104, 0, 0});
        while (in->frameBegin() != In::noFrame) {
            if (in->payloadSize()) {
                Kiv::ConnectionInSizeAnchor anchor(in, 4);
                in->nextU32();
            }
            in->frameEnd();
        }
    };
    roundTrip();  // the staging and queue buffers reach their size
    long const before = Kiv::Testing::globalNewCount();
    for (int i = 0; i < 200; ++i) roundTrip();  // crosses the ring's end many times
    EXPECT_EQ(Kiv::Testing::globalNewCount(), before);
}

}  // namespace
