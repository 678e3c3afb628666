/*
 * Exercises both ends of a log that carries attribute messages as framed bytes: reading typed
 * values, staging a message until it is committed, cutting long strings into pieces, finding
 * sections and resolving entity references. Reader tests build frames by hand and feed them to an
 * In; writer tests send through an Out and read back what reached the In it feeds. A reader has to
 * begin a frame before typed reads work. A writer sets a header, sends Token::messageBegin, writes
 * the payload, and commits with Token::messageEnd. Refusals are checked together with the state
 * they leave behind, such as read position, queued bytes and commit count.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/AttrLogTesting.h"
#include "tests/runtime/AttrLogTesting.h"
#include "tests/support/CountingNew.h"

namespace {

using namespace AttrLogTesting;

// A frame of the given kind and body, as a peer would send it.
std::vector<unsigned char> frame(std::uint8_t kind, std::vector<unsigned char> const& body) {
    // Layout: one kind byte, the body's length in four bytes with the high byte first, then the
    // body, so a frame is 5 bytes longer than its body. Kind and body are not checked against each
    // other, which lets the tests build malformed frames with it.
    std::vector<unsigned char> f{kind};
    auto const n = static_cast<std::uint32_t>(body.size());
    for (int shift : {24, 16, 8, 0}) f.push_back(static_cast<unsigned char>(n >> shift));
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// A message body: the header {7, 0x102, variable, fixed, 0, 0}, then the payload.
std::vector<unsigned char> messageBody(std::uint8_t variable, std::uint32_t fixed,
                                       std::vector<unsigned char> const& payload) {
    // Bytes 0 to 7 hold the id, 8 to 11 the attribute id, 12 the variable flag and 13 to 16 the
    // fixed length. The five zeros added below bring the header to 22 bytes, and the payload
    // starts right after.
    std::vector<unsigned char> b{7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, variable};
    for (int shift : {24, 16, 8, 0}) b.push_back(static_cast<unsigned char>(fixed >> shift));
    b.insert(b.end(), {0, 0, 0, 0, 0});
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

TEST(NboAttrLogTest, ReadsPastTheMessageAreRefusedAndMoveNothing) {
    struct Case {
        char const* name;
        std::vector<unsigned char> payload;
        std::function<void(Ptr<In> const&)> read;
    };
    // The length 0xffffffff tests the bound check itself: added to a 32-bit offset it wraps, so a
    // check that compares offset plus length with the end could let it through. In the section
    // cases the bytes are a section number, a four-byte length and the content: {3, 0, 0, 0, 1, 9}
    // is section 3 holding the single byte 9.
    std::vector<Case> const cases = {
        {"u32 with 3 bytes left", {1, 2, 3}, [](auto const& in) { in->nextU32(); }},
        {"u64 with 7 bytes left", {1, 2, 3, 4, 5, 6, 7}, [](auto const& in) { in->nextU64(); }},
        {"string longer than the message", {0, 0, 0, 4, 'a', 'b', 'c'}, [](auto const& in) { in->nextString(); }},
        {"string length of 4 GiB", {0xff, 0xff, 0xff, 0xff, 'a'}, [](auto const& in) { in->nextString(); }},
        {"string length cut", {0, 0, 0}, [](auto const& in) { in->nextString(); }},
        {"nextBytes past the message", {1, 2, 3}, [](auto const& in) { in->nextBytes(4); }},
        {"bool byte 2", {2}, [](auto const& in) { in->nextbool(); }},
        {"bool byte 0xff", {0xff}, [](auto const& in) { in->nextbool(); }},
        {"entity id with 7 bytes left", {1, 2, 3, 4, 5, 6, 7}, [](auto const& in) { in->nextEntityId(); }},
        {"a second u8", {9}, [](auto const& in) { in->nextU8(); in->nextU8(); }},
        {"missing section", {3, 0, 0, 0, 1, 9}, [](auto const& in) { in->payloadSectionIs(4); }},
        {"section past the message", {3, 0, 0, 0, 9, 1}, [](auto const& in) { in->payloadSectionIs(3); }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Two frames: the second must stay out of the first one's reads.
        auto bytes = frame(0, messageBody(1, 0, c.payload));
        // With this frame behind the first, a read that ignored the message's end would find bytes
        // and succeed. After the payload {1, 2, 3} comes the kind byte 0, so an unbounded u32
        // would come out as 0x01020300.
        auto const next = frame(0, messageBody(1, 0, {1, 1, 1, 1, 1, 1, 1, 1}));
        bytes.insert(bytes.end(), next.begin(), next.end());
        Ptr<In> in = receiving(bytes, 256);
        ASSERT_EQ(in->frameBegin(), In::messageFrame);
        // This case's read asks for two bytes. Taking the one byte of the payload here, before the
        // position is noted, makes its first nextU8 the refused one; otherwise that call would
        // succeed and move the position compared below.
        if (std::string(c.name) == "a second u8") in->nextU8();
        In::Position const position = in->readPosition();
        std::uint32_t const available = in->bytesAvailable();
        try {
            c.read(in);
            ADD_FAILURE() << "not refused";
        } catch (Kiv::Exception const& e) {
            EXPECT_TRUE(e.ids().has(Kiv::RangeException::id)) << e.message().charPtr();
        }
        // A refused read must leave the reader where it stood, even when part of the value was
        // readable, as with the four length bytes of a string that is cut short.
        EXPECT_EQ(in->readPosition(), position);
        EXPECT_EQ(in->bytesAvailable(), available);
    }
}

TEST(NboAttrLogTest, MalformedFramesAreRefusedAtTheFrameAndCanBeSkipped) {
    struct Case {
        char const* name;
        std::vector<unsigned char> frame;
        // True where the length field can be relied on to find the next frame, even though the
        // body is wrong.
        bool skippable;
    };
    // The first two cases contradict their own header: flag 0 promises exactly the fixed length,
    // but 2 bytes come for 1, and none for 4. A marker body has 17 bytes, with its type in byte
    // 12. The last two cases are bare frame headers that announce 0x8001 = 32769 and 0x1000 = 4096
    // bytes.
    std::vector<Case> const cases = {
        {"payload not the fixed length", frame(0, messageBody(0, 1, {1, 2})), true},
        {"empty payload with fixed length 4", frame(0, messageBody(0, 4, {})), true},
        {"variable flag 2", frame(0, messageBody(2, 0, {1})), true},
        {"shorter than a header", frame(0, {1, 2, 3}), true},
        {"marker of 16 bytes", frame(1, std::vector<unsigned char>(16, 0)), true},
        {"marker of type 3", frame(1, {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 4, 3, 0, 0, 0, 0}), true},
        {"unknown kind", frame(7, {1, 2, 3}), true},
        {"longer than the largest message", {0, 0, 0, 0x80, 0x01}, false},
        {"longer than the ring", {0, 0, 0, 0x10, 0}, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = c.frame;
        auto const next = frame(0, messageBody(0, 1, {1}));
        bytes.insert(bytes.end(), next.begin(), next.end());
        Ptr<In> in = receiving(bytes, 256, 200);
        In::Position const position = in->readPosition();
        // The refusal comes from frameBegin, before any payload is exposed, and the position stays
        // at the frame's first byte. frameSkip below starts from there.
        EXPECT_THROW(in->frameBegin(), Kiv::RangeException);
        EXPECT_EQ(in->readPosition(), position);
        EXPECT_FALSE(in->isInFrame());
        EXPECT_THROW(in->nextU8(), Kiv::RangeException);  // nothing readable outside a frame
        if (c.skippable) {
            EXPECT_TRUE(in->frameSkip());
            ASSERT_EQ(in->frameBegin(), In::messageFrame);
            // The good frame's payload is the single byte 1. Reading it as true shows that the
            // skip landed exactly on the boundary between the two frames.
            EXPECT_TRUE(in->nextbool());
        } else {
            // A frame whose announced length is too large cannot be stepped over either, so the
            // input stays refused instead of hunting for a next frame among the bytes that follow.
            EXPECT_THROW(in->frameSkip(), Kiv::RangeException);
        }
    }
}

// A short text that one of the last few read equals is shared with it, not
// made anew; a long one is always its own, and each reads as sent.
TEST(NboAttrLogTest, AShortTextReadAgainSharesTheDataOfTheLastReadAndALongOneIsItsOwn) {
    std::string const longText(40, 'x');
    Bytes payload;
    auto add = [&](std::string const& t) {
        for (int shift : {24, 16, 8, 0}) payload.push_back(static_cast<unsigned char>(t.size() >> shift));
        payload.insert(payload.end(), t.begin(), t.end());
    };
    // "pexx" begins like "pex", and "pax" matches it in length and last byte, so a lookup that
    // compares less than the whole text would return the wrong string for one of them.
    for (auto const* t : {"pex", "pexx", "/dev/mem", "pax", "pex"}) add(t);
    add(longText);
    add(longText);
    Ptr<In> in = receiving(frame(0, messageBody(1, 0, payload)), 256);
    ASSERT_EQ(in->frameBegin(), In::messageFrame);
    Kiv::String8 const first = in->nextString();
    Kiv::String8 const other = in->nextString();
    Kiv::String8 const path = in->nextString();
    Kiv::String8 const near = in->nextString();  // the length and last byte of "pex", other bytes
    EXPECT_EQ(near, "pax");
    EXPECT_NE(near.data(), first.data());
    // The count is taken right before the repeated read, so the comparison after it covers that
    // one call. An equal count means the string was found, not allocated and then swapped for the
    // old one.
    long const before = Kiv::Testing::globalNewCount();
    Kiv::String8 const again = in->nextString();
    EXPECT_EQ(Kiv::Testing::globalNewCount(), before);
    EXPECT_EQ(again.data(), first.data());
    EXPECT_EQ(first, "pex");
    EXPECT_EQ(other, "pexx");
    EXPECT_EQ(path, "/dev/mem");
    Kiv::String8 const long1 = in->nextString();
    Kiv::String8 const long2 = in->nextString();
    // Both strings are still held here, so differing pointers mean two separate buffers and not
    // one that was freed and used again.
    EXPECT_NE(long1.data(), long2.data());
    EXPECT_EQ(long1, longText.c_str());
    EXPECT_EQ(long2, longText.c_str());
}

// A text that recurs long after it was read (the names of one switch's
// bridges, under every switch) is shared too, with its hash kept, and every
// text reads as sent, also once the shared texts have been let go.
TEST(NboAttrLogTest, AShortTextRecurringAfterManyOthersIsSharedAndEveryTextReadsAsSent) {
    Bytes payload;
    auto add = [&](std::string const& t) {
        for (int shift : {24, 16, 8, 0}) payload.push_back(static_cast<unsigned char>(t.size() >> shift));
        payload.insert(payload.end(), t.begin(), t.end());
    };
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i) names.push_back("br" + std::to_string(i));
    for (int round = 0; round < 2; ++round) {
        for (auto const& n : names) add(n);
    }
    // A thousand further distinct texts, far more than the names before them, to push the shared
    // ones out. Their values are checked at the end, where a stale match would show up as a wrong
    // string.
    for (int i = 0; i < 1000; ++i) add("x" + std::to_string(i));
    // The payload is 9470 bytes: 1580 for the two rounds of names and 7890 for the x texts, each
    // with its four length bytes. The input is made large enough to take the whole frame at once.
    Ptr<In> in = receiving(frame(0, messageBody(1, 0, payload)), 65536);
    ASSERT_EQ(in->frameBegin(), In::messageFrame);
    std::vector<Kiv::String8> first;
    for (std::size_t i = 0; i < names.size(); ++i) first.push_back(in->nextString());
    // The vector of first reads is already filled, so its growth is not counted. The hundred reads
    // of the second round must then add no allocation at all.
    long const before = Kiv::Testing::globalNewCount();
    for (std::size_t i = 0; i < names.size(); ++i) {
        Kiv::String8 const again = in->nextString();
        EXPECT_EQ(again.data(), first[i].data()) << names[i];
    }
    EXPECT_EQ(Kiv::Testing::globalNewCount(), before);
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(first[i], names[i].c_str());
        // The hash is compared with that of a string built separately from the same characters, so
        // a hash kept with shared data must belong to that text.
        EXPECT_EQ(first[i].hash(), Kiv::String8(names[i].c_str()).hash()) << names[i];
    }
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(in->nextString(), ("x" + std::to_string(i)).c_str());
}

TEST(NboAttrLogTest, PartlyReceivedFrameIsNotBegun) {
    auto const whole = frame(0, messageBody(0, 1, {1}));
    // The whole frame is 28 bytes, 5 of frame header, 22 of message header and 1 of payload, so n
    // cuts it at every point from 0 to 27. An incomplete frame is reported as noFrame and not as
    // an error, since the rest may still come.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        Ptr<In> in = receiving(Bytes(whole.begin(), whole.begin() + n), 256);
        EXPECT_EQ(in->frameBegin(), In::noFrame);
        EXPECT_FALSE(in->frameSkip());
        // Delivering the remaining bytes to the same input must make the frame readable, so the
        // earlier failed attempts may not have consumed anything.
        in->bytesEnq(whole.data() + n, static_cast<std::uint32_t>(whole.size() - n));
        EXPECT_EQ(in->frameBegin(), In::messageFrame);
    }
}

TEST(NboAttrLogTest, WriterRefusesAFixedLengthMessageOfAnotherSize) {
    LoopbackPair pair;
    Ptr<Out> out = pair.outA();
    // Flag 0 with fixed length 4 promises a four-byte payload, but the bool written next takes one
    // byte. The mismatch can be known only at messageEnd, which is why the refusal is expected
    // there and not at the write.
    out->nextHeaderIs(MsgHeader{EntityId(1, 0), 0x102, 0, 4, 0, 0});
    out << Token::messageBegin << true;
    EXPECT_THROW(out << Token::messageEnd, Kiv::RangeException);
    EXPECT_EQ(out->framesCommitted(), 0u);
    EXPECT_EQ(pair.inB()->bytesQueued(), 0u);
}

struct StagingTest : ::testing::Test {
    // Declared before out, because members are initialized in this order and out is obtained from
    // the pair.
    LoopbackPair pair;
    Ptr<Out> out = pair.outA();

    void complete(Kiv::AttributeId attr) {
        out->nextHeaderIs(variableHeader(attr));
        out << Token::messageBegin << String8("whole");
        out << Token::messageEnd;
    }
    // The single frame that reached the peer; fails unless exactly one did.
    void expectOnly(Kiv::AttributeId attr) {
        // framesRead takes the waiting frames out of the input, so a test can call this once per
        // committed message. ASSERT_EQ in a helper returns from the helper alone; the calling test
        // goes on.
        auto const frames = Kiv::NboAttrLog::framesRead(pair.inB());
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].header.attrId, attr);
        EXPECT_EQ(frames[0].payload, (std::vector<unsigned char>{0, 0, 0, 5, 'w', 'h', 'o', 'l', 'e'}));
    }
};

TEST_F(StagingTest, NothingReachesThePeerBeforeToken3) {
    out->nextHeaderIs(variableHeader());
    EXPECT_EQ(pair.inB()->bytesQueued(), 0u);
    out << Token::messageBegin << String8("whole");
    EXPECT_EQ(pair.inB()->bytesQueued(), 0u);
    EXPECT_EQ(out->framesCommitted(), 0u);
    out << Token::messageEnd;
    expectOnly(0x102);
}

TEST_F(StagingTest, MessageLeftByAnExceptionNeverReachesThePeer) {
    try {
        // The exception leaves this message open, with neither a commit nor an explicit cancel. It
        // is the next nextHeaderIs, inside complete, that has to discard it.
        out->nextHeaderIs(variableHeader(0x103));
        out << Token::messageBegin << String8("half");
        throw std::runtime_error("writer failed");
    } catch (std::runtime_error const&) {
    }
    complete(0x102);
    expectOnly(0x102);
}

// A header or a token 3 that fails on the way (the output's size, the
// policy's answer) ends the message staged before: token 3 asked again is
// refused, nothing of it reaches the peer, and the next message goes alone.
TEST(NboAttrLogStagingTest, AMessageWhoseNextHeaderOrCommitFailsNeverReachesThePeer) {
    // Lets nextHeaderIs fail halfway: it asks for the largest message size, and the override
    // throws while fails is set.
    struct SizeFailing : Out {
        mutable bool fails = false;
        std::uint32_t maxMessageSize() const override {
            if (fails) throw std::runtime_error("no size");
            return Out::maxMessageSize();
        }
    };
    // Makes the commit fail instead: messageEnd consults this policy, whose answer is an exception
    // until fails is cleared.
    struct CommitFailing : Kiv::Testing::AttrLogPolicy {
        bool fails = true;
        bool restartsRecord(Out const&, Kiv::NboAttrLog::MsgHeader const&) override {
            if (fails) throw std::runtime_error("no answer");
            return false;
        }
    };
    for (bool const atHeader : {true, false}) {
        SCOPED_TRACE(atHeader ? "the next header's size" : "token 3's policy");
        auto const in = Kiv::newPtr<In>(0x20000);
        auto const failing = Kiv::newPtr<SizeFailing>();
        failing->peerInputIs(in);
        // The same object seen through its base type, so the test can write with out and switch
        // the failure through failing.
        Ptr<Out> const out(failing.ptr());
        CommitFailing policy;
        // Declared after policy so that it is destroyed first, ending the policy's use before the
        // policy itself goes away. It stays empty in the header case.
        std::optional<Kiv::Testing::AttrLogPolicyScope> scope;
        out->nextHeaderIs(variableHeader(0x103));
        out << Token::messageBegin << String8("half");
        if (atHeader) {
            failing->fails = true;
            EXPECT_THROW(out->nextHeaderIs(variableHeader(0x104)), std::runtime_error);
            failing->fails = false;
        } else {
            scope.emplace(policy);
            EXPECT_THROW(out << Token::messageEnd, std::runtime_error);
            policy.fails = false;
        }
        EXPECT_FALSE(out->isPayloadOpen());
        // The cause of the failure has been switched off by now, so this refusal comes from the
        // message having been dropped. The exception type tells them apart: RangeException here,
        // runtime_error from the overrides.
        EXPECT_THROW(out << Token::messageEnd, Kiv::RangeException);
        out->nextHeaderIs(variableHeader(0x102));
        out << Token::messageBegin << String8("whole") << Token::messageEnd;
        std::vector<Kiv::AttributeId> arrived;
        for (auto const& f : Kiv::NboAttrLog::framesRead(in)) arrived.push_back(f.header.attrId);
        EXPECT_EQ(arrived, std::vector<Kiv::AttributeId>{0x102});
    }
}

// A largest message whose frame a 32-bit size cannot hold is refused at its
// header, and nothing is staged to write into.
TEST(NboAttrLogStagingTest, ALargestMessageNoStageCanHoldIsRefusedAtItsHeader) {
    // GTEST_SKIP returns from the test, so the rest runs only where size_t has 32 bits. There the
    // 5 bytes of frame header added to 0xFFFFFFFF wrap to 4, and a stage of that size would be far
    // too small for the message.
    if constexpr (sizeof(std::size_t) > 4) GTEST_SKIP() << "a 64-bit size holds every frame";
    struct Boundless : Out {
        std::uint32_t maxMessageSize() const override { return 0xFFFFFFFFu; }
    };
    auto const in = Kiv::newPtr<In>(0x20000);
    auto const boundless = Kiv::newPtr<Boundless>();
    boundless->peerInputIs(in);
    Ptr<Out> const out(boundless.ptr());
    EXPECT_THROW(out->nextHeaderIs(variableHeader(0x102)), Kiv::RangeException);
    EXPECT_FALSE(out->isPayloadOpen());
    // With no header accepted, the token and the string must both be refused, so a caller that
    // swallowed the first exception still cannot write.
    EXPECT_THROW(out << Token::messageBegin, Kiv::RangeException);
    EXPECT_THROW(out << String8("whole"), Kiv::RangeException);
    EXPECT_EQ(out->framesCommitted(), 0u);
    EXPECT_EQ(in->bytesQueued(), 0u);
}

TEST_F(StagingTest, RestartAfterARecordExceptionLeavesOneCompleteMessage) {
    bool restarted = false;
    for (;;) {
        try {
            // Created inside the try block, so unwinding ends it before the handler runs, and each
            // pass makes a new one.
            Kiv::Expect scope(Kiv::AttrLogRecordException::id);
            out->nextHeaderIs(variableHeader(0x105));
            out << Token::messageBegin << String8(restarted ? "whole" : "stale");
            // Thrown after "stale" was staged. The second pass sets the same header again and
            // writes "whole", and expectOnly compares the payload, so any leftover of the first
            // pass would be seen.
            if (!restarted) throw Kiv::AttrLogRecordException("entity id not yet known", Kiv::Exception::IdBitArray());
            out << Token::messageEnd;
            break;
        } catch (Kiv::AttrLogRecordException const&) {
            restarted = true;
        }
    }
    expectOnly(0x105);
}

TEST_F(StagingTest, MarkersGoAtOnceBesideAStagedMessage) {
    out->nextHeaderIs(variableHeader());
    out << Token::messageBegin;
    // Sent between the message's begin and its payload. It must neither wait for the open message
    // nor end up inside it.
    out->transactionMarkerIs({EntityId(7, 1), 0x104, 2, 0});
    out << String8("whole") << Token::messageEnd;
    auto const frames = Kiv::NboAttrLog::framesRead(pair.inB());
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].kind, In::markerFrame);
    EXPECT_EQ(frames[0].marker.type, 2);
    EXPECT_EQ(frames[1].kind, In::messageFrame);
}

// A message is staged in the peer's ring itself while nothing waits and the
// ring has room before its end: whatever reaches that ring before the
// commit goes ahead of the message, which arrives whole.
TEST_F(StagingTest, WhatReachesThePeerBeforeTheCommitGoesAheadOfTheStagedMessage) {
    // A complete marker frame, 17 bytes of body, that is handed to the input directly as if it had
    // come from a connection and not from an output.
    std::vector<unsigned char> const received = frame(static_cast<std::uint8_t>(Kiv::NboAttrLog::FrameKind::marker), {9, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 5, 0, 0, 0, 0, 0});
    // A second output sending to the same input, which out still feeds.
    Ptr<Out> const other = Kiv::newPtr<Out>();
    other->peerInputIs(pair.inB());
    out->peerInputIs(pair.inB());
    struct Case {
        char const* what;
        std::function<void()> reach;
        In::Frame kind;
    };
    std::vector<Case> const cases = {
        {"a marker", [&] { out->transactionMarkerIs({EntityId(7, 1), 0x104, 2, 0}); }, In::markerFrame},
        {"the sync-mode message", [&] { out->syncModeMessageIs(EntityId(7, 1), 2); }, In::messageFrame},
        {"bytes the input received",
         [&] { pair.inB()->bytesEnq(received.data(), static_cast<std::uint32_t>(received.size())); }, In::markerFrame},
        {"another output's marker", [&] { other->transactionMarkerIs({EntityId(7, 1), 0x104, 2, 0}); }, In::markerFrame},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // framesRead emptied the input at the end of the pass before, so each case starts with
        // nothing waiting, the condition for staging in the ring itself.
        out->nextHeaderIs(variableHeader(0x106));
        out << Token::messageBegin << String8("whole");
        // The message is already staged with its payload at this point, so the frame arriving now
        // competes for the place the message was staged in.
        c.reach();
        out << Token::messageEnd;
        auto const frames = Kiv::NboAttrLog::framesRead(pair.inB());
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].kind, c.kind);
        EXPECT_EQ(frames[1].kind, In::messageFrame);
        // The kind alone would not do: the sync-mode case puts two message frames in the input,
        // and the attribute id tells which one was staged.
        EXPECT_EQ(frames[1].header.attrId, 0x106);
        EXPECT_EQ(frames[1].payload, (std::vector<unsigned char>{0, 0, 0, 5, 'w', 'h', 'o', 'l', 'e'}));
    }
}

// A string's bytes go in by moves of several sizes, by its length: each
// length up to past the longest of them arrives as written, with the write
// after it intact.
TEST_F(StagingTest, AStringOfEachShortLengthArrivesAsWrittenWithTheNextWriteIntact) {
    for (std::uint32_t n = 0; n <= 40; ++n) {
        SCOPED_TRACE(n);
        std::string text;
        // The letters repeat after z, so a block copied to the wrong place usually shows up as a
        // wrong letter. A length of 40 runs from a through z and on to n.
        for (std::uint32_t i = 0; i < n; ++i) text += static_cast<char>('a' + i % 26);
        out->nextHeaderIs(variableHeader(0x104));
        out << Token::messageBegin << String8(text.c_str()) << true << Token::messageEnd;
        std::vector<unsigned char> expected = {0, 0, 0, static_cast<unsigned char>(n)};
        expected.insert(expected.end(), text.begin(), text.end());
        // The bool written after the string. A copy that stored bytes beyond the string's end
        // without the writer's position accounting for them would disturb it or the length of the
        // payload.
        expected.push_back(1);
        auto const frames = Kiv::NboAttrLog::framesRead(pair.inB());
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].payload, expected);
    }
}

TEST_F(StagingTest, WritesOutOfTurnAreRefused) {
    EXPECT_THROW(out << true, Kiv::RangeException);                 // no message
    EXPECT_THROW(out << Token::messageBegin, Kiv::RangeException);  // no header
    out->nextHeaderIs(variableHeader());
    EXPECT_THROW(out << true, Kiv::RangeException);                 // before token 1
    EXPECT_THROW(out << Token::messageEnd, Kiv::RangeException);
    EXPECT_THROW(out << Token(2), Kiv::RangeException);
    // Sets a fresh header so that the following checks do not depend on what the refused writes
    // above left of the first one.
    out->nextHeaderIs(variableHeader());
    out << Token::messageBegin << true;
    // A payload is either plain or divided into sections; once a plain byte is in, a section can
    // no longer be opened.
    EXPECT_THROW(out->currentPayloadSectionIs(Out::argumentSection), Kiv::RangeException);  // after plain bytes
    EXPECT_THROW(out->transactionMarkerIs({EntityId(5, 0), 0x104, 3, 0}), Kiv::RangeException);  // no such type
    EXPECT_EQ(out->framesCommitted(), 0u);
}

TEST_F(StagingTest, MessageLongerThanTheLargestIsRefusedAndDropped) {
    // The largest size counts the message header too, so the largest payload is smaller by
    // msgHeaderSize.
    std::vector<unsigned char> const body(out->maxMessageSize() - Kiv::NboAttrLog::msgHeaderSize, 0x5a);
    out->nextHeaderIs(variableHeader());
    out << Token::messageBegin;
    out->bytesWrite(body.data(), static_cast<std::uint32_t>(body.size()));  // exactly the largest
    out << Token::messageEnd;
    out->nextHeaderIs(variableHeader());
    out << Token::messageBegin;
    out->bytesWrite(body.data(), static_cast<std::uint32_t>(body.size()));
    // One byte too many. The refused write also drops the message, so the messageEnd after it has
    // nothing to commit, although the bytes before the refusal would have fitted.
    EXPECT_THROW(out << true, Kiv::RangeException);
    EXPECT_THROW(out << Token::messageEnd, Kiv::RangeException);
    auto const frames = Kiv::NboAttrLog::framesRead(pair.inB());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payload.size(), body.size());
}

// A string goes in whole with its length: one that just fits the largest
// message is written, one byte more is refused with nothing of it staged,
// and the message is dropped.
TEST_F(StagingTest, AStringFitsTheLargestMessageWholeOrIsRefusedWhole) {
    // The 4 is the string's own length field, which takes room in the payload beside the message
    // header.
    std::string const fits(out->maxMessageSize() - Kiv::NboAttrLog::msgHeaderSize - 4, 'x');
    out->nextHeaderIs(variableHeader(0x104));
    out << Token::messageBegin << String8(fits.c_str()) << Token::messageEnd;
    out->nextHeaderIs(variableHeader());
    out << Token::messageBegin;
    EXPECT_THROW(out << String8((fits + "y").c_str()), Kiv::RangeException);
    EXPECT_THROW(out << Token::messageEnd, Kiv::RangeException);
    // A normal message after the dropped one shows that the output is usable again without any
    // reset.
    complete(0x103);
    auto const frames = Kiv::NboAttrLog::framesRead(pair.inB());
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].header.attrId, 0x104);
    EXPECT_EQ(frames[0].payload.size(), fits.size() + 4);
    EXPECT_EQ(frames[1].header.attrId, 0x103);
}

// Long strings.

struct PieceTest : ::testing::Test {
    LoopbackPair pair;
    Ptr<Out> out = pair.outA();
    Ptr<In> in = pair.inB();

    // Writes the run of value from it, one message per piece.
    void run(String8::IteratorConst& it, unsigned pieces = 0xffffffffu) {
        // The body runs before the test, so an empty value still sends one message. The iterator
        // is taken by reference and advanced by each write; with pieces = 2 the count goes to 1,
        // then 0, and the caller can see or continue from where the run stopped.
        do {
            out->nextHeaderIs(variableHeader(0x106));
            out << Token::messageBegin << it;
            out << Token::messageEnd;
        } while (!it.eot() && --pieces > 0);
    }
    // Reads every waiting piece into value, each bounded by its payload.
    unsigned receive(String8::Iterator& value) {
        unsigned n = 0;
        while (in->frameBegin() == In::messageFrame) {
            {
                // The inner block ends the anchor before frameEnd closes the frame whose payload
                // size it was given.
                Kiv::ConnectionInSizeAnchor anchor(in, in->payloadSize());
                Ptr<Kiv::Connection::In>(in) >> value;
            }
            in->frameEnd();
            ++n;
        }
        return n;
    }
};

TEST_F(PieceTest, ValuesOfNoneOneAndManyPiecesReassemble) {
    out->pieceSizeIs(5);
    struct Case {
        char const* value;
        unsigned pieces;
    };
    // With pieces of 5 bytes, "abcde" fits exactly and needs no empty piece to end it, while the
    // 19 characters of the last value go as 5 + 5 + 5 + 4.
    for (Case c : {Case{"", 1}, Case{"abc", 1}, Case{"abcde", 1}, Case{"abcdef", 2}, Case{"the quick brown fox", 4}}) {
        SCOPED_TRACE(c.value);
        String8::IteratorConst it{String8(c.value)};
        run(it);
        String8::Iterator value;
        EXPECT_EQ(receive(value), c.pieces);
        // Position 0 is how a completed value is recognized; a partial one stands at the number of
        // bytes received.
        EXPECT_EQ(value.position(), 0);
        EXPECT_EQ(String8(value), c.value);
    }
}

TEST_F(PieceTest, RunRestartedAtOffset0ReassemblesTheNewValueOnly) {
    out->pieceSizeIs(3);
    String8::IteratorConst old{String8("old value")};
    // Two pieces of 3 leave the nine-character value unfinished at "old va".
    run(old, 2);
    String8::Iterator value;
    receive(value);
    EXPECT_EQ(value.position(), 6);  // not complete: 6 bytes so far
    String8::IteratorConst fresh{String8("new")};
    // The new run begins at offset 0, which the reader takes as a restart: the 6 bytes already
    // held are given up and not continued.
    run(fresh);
    receive(value);
    EXPECT_EQ(value.position(), 0);
    EXPECT_EQ(String8(value), "new");
}

TEST_F(PieceTest, ManyPiecesGrowTheValueInFewAllocations) {
    out->pieceSizeIs(1);
    std::string const text(1000, 'q');
    String8::IteratorConst it{String8(text.c_str())};
    run(it);
    String8::Iterator value;
    // The run has been written in full before this, so the count covers reading alone.
    long const before = Kiv::Testing::globalNewCount();
    EXPECT_EQ(receive(value), 1000u);
    // Capacities 1, 2, 4 and so on up to 1024 make 11 buffers. Growing by one piece at a time
    // would take about a thousand.
    EXPECT_LE(Kiv::Testing::globalNewCount() - before, 11);  // doubling from 1 to 1000
    EXPECT_EQ(value.position(), 0);
    EXPECT_EQ(String8(value), String8(text.c_str()));
}

TEST_F(PieceTest, APartialValueCopiedAwayIsNotWrittenThrough) {
    out->pieceSizeIs(2);
    String8::IteratorConst it{String8("abcdef")};
    run(it);
    String8::Iterator value;
    ASSERT_EQ(in->frameBegin(), In::messageFrame);
    Ptr<Kiv::Connection::In>(in) >> value;  // "ab", room for more
    in->frameEnd();
    String8::Iterator const parked = value;  // shares the buffer
    // The value continues with "cd" and "ef" while parked still refers to the same data, so it has
    // to move to a buffer of its own before writing.
    receive(value);
    EXPECT_EQ(String8(value), "abcdef");
    EXPECT_EQ(parked.position(), 2);
    // Had the second piece been written in place, this byte would be 'c'.
    EXPECT_EQ(parked.data()->bytes[2], 0);  // the copy's buffer was left alone
}

// A value continued from a string the string operations made, held by the
// iterator alone after its hash was kept (a name once used as a key): the
// value hashes as its own bytes, so a name-keyed lookup finds it.
TEST_F(PieceTest, AValueContinuedFromAMadeStringHashesAsItsBytes) {
    out->pieceSizeIs(3);
    // Starting at 3, the run sends just "XYZ", marked as offset 3 of a total of 6.
    String8::IteratorConst rest(String8("abcXYZ"), 3);
    run(rest);
    Kiv::Name key = String8("abcxyz");
    static_cast<void>(key.hash());
    // The iterator stands at 3 in "abcxyz", as if "abc" had been received, so the piece at offset
    // 3 follows on.
    String8::Iterator value(key.string(), 3);
    // Gives up the key's reference, leaving the iterator as the sole holder, so the bytes may be
    // overwritten in place. The hash computed above was for "abcxyz" and must not survive that.
    key = Kiv::Name();
    receive(value);
    ASSERT_EQ(value.position(), 0);
    String8 const received(value);
    EXPECT_EQ(received, "abcXYZ");
    EXPECT_EQ(received.hash(), String8("abcXYZ").hash());
}

TEST_F(PieceTest, MalformedPiecesAreRefusedLeavingTheValueAndTheInput) {
    // offset, total, size, then the bytes
    struct Case {
        char const* name;
        std::vector<unsigned char> piece;
    };
    // Offsets of 0 would be accepted as a restart, so those cases fail for the named reason and
    // not for their position. The out-of-order piece has offset 5 while the value stands at 2. The
    // last case announces 0xffffffff bytes and carries one.
    std::vector<Case> const cases = {
        {"past the total", {0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 3, 'a', 'b', 'c'}},
        {"offset past the total", {0, 0, 0, 9, 0, 0, 0, 2, 0, 0, 0, 0}},
        {"out of order", {0, 0, 0, 5, 0, 0, 0, 9, 0, 0, 0, 1, 'x'}},
        {"empty before the end", {0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0}},
        {"bytes past the message", {0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 4, 'a'}},
        {"envelope cut", {0, 0, 0, 0, 0, 0, 0}},
        {"huge total, one byte", {0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 'a'}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Ptr<In> bad = receiving(frame(0, messageBody(1, 0, c.piece)), 256);
        ASSERT_EQ(bad->frameBegin(), In::messageFrame);
        String8 const received("ab");
        String8::Iterator value(received, 2);  // two bytes received so far
        In::Position const position = bad->readPosition();
        EXPECT_THROW(Ptr<Kiv::Connection::In>(bad) >> value, Kiv::RangeException);
        EXPECT_EQ(bad->readPosition(), position);
        EXPECT_EQ(value.position(), 2);
        // Comparing pointers shows that the value still refers to the original data and was not
        // copied or regrown before the piece was refused.
        EXPECT_EQ(value.data(), received.data());
    }
}

TEST_F(PieceTest, PieceSizeKeepsAPieceMessageWithinTheLargest) {
    // A piece size of 0 would let a run make no progress, and one above maxPieceSize would not fit
    // a message with its envelope.
    EXPECT_THROW(out->pieceSizeIs(0), Kiv::RangeException);
    EXPECT_THROW(out->pieceSizeIs(out->maxPieceSize() + 1), Kiv::RangeException);
    out->pieceSizeIs(out->maxPieceSize());
    // One character more than a piece holds, so the run needs a full piece and a second one of a
    // single byte.
    std::string const text(out->maxPieceSize() + 1, 'z');
    String8::IteratorConst it{String8(text.c_str())};
    run(it);
    String8::Iterator value;
    EXPECT_EQ(receive(value), 2u);
    EXPECT_EQ(String8(value).length(), text.size());
}

// Sections and entity references.

TEST(NboAttrLogSectionTest, SectionReadsAreBoundedAndEachSectionIsFoundByNumber) {
    LoopbackPair pair(96, 70);
    Ptr<Out> out = pair.outA();
    out->nextHeaderIs(variableHeader(0x88));
    out << Token::messageBegin;
    out->currentPayloadSectionIs(Out::argumentSection);
    out << String8("e1") << true;
    out->currentPayloadSectionIs(Out::entityIdSection);
    out << EntityId(0x20, 0);
    out << Token::messageEnd;
    Ptr<In> in = pair.inB();
    ASSERT_EQ(in->frameBegin(), In::messageFrame);
    in->payloadSectionIs(Out::argumentSection);
    EXPECT_EQ(in->nextString(), "e1");  // the reader stops before the bool
    EXPECT_EQ(in->bytesAvailable(), 1u);
    // The bool is the one byte left in this section. The next section's bytes follow in the
    // message, but a two-byte read may not reach into them.
    EXPECT_THROW(in->nextU16(), Kiv::RangeException);
    // The bool is still unread. The section is located by its number, so leaving content behind
    // does not matter.
    in->payloadSectionIs(Out::entityIdSection);
    EXPECT_EQ(in->nextEntityId(), EntityId(0x20, 0));
    EXPECT_EQ(in->bytesAvailable(), 0u);
    EXPECT_THROW(in->payloadSectionIs(Out::typeSection), Kiv::RangeException);
}

class Node : public Kiv::Entity {
public:
    explicit Node(Kiv::Name n) : Entity(std::move(n)) {}
};

// Knows a single id and answers null for others, as well as for that id until known is set.
class Table : public Kiv::Connection::EntityIds {
public:
    Ptr<Kiv::Entity> known;
    Ptr<Kiv::Entity> entity(EntityId const& id) const override { return id == EntityId(0x10, 0x1) ? known : nullptr; }
};

TEST(NboAttrLogEntityTest, ReferencesResolveThroughTheConnectionsTable) {
    LoopbackPair pair;
    Ptr<Out> out = pair.outA();
    out->nextHeaderIs(variableHeader());
    // Each value is an id in one 64-bit number: the upper half 1 and the lower half 0x10 are what
    // the table knows as EntityId(0x10, 0x1). It is written twice, for an untyped and a typed
    // read.
    out << Token::messageBegin << 0x0000000100000010ull << 0x0000000100000010ull << 0x99ull << 0ull;
    out << Token::messageEnd;
    Ptr<In> in = pair.inB();
    ASSERT_EQ(in->frameBegin(), In::messageFrame);
    In::Position const start = in->readPosition();
    // An unresolved reference gives null but is still consumed, so the position is set back before
    // the table is installed.
    EXPECT_EQ(in->nextEntity().ptr(), nullptr);  // no table yet
    in->readPositionIs(start);
    auto table = Kiv::newPtr<Table>();
    table->known = Kiv::newPtr<Node>(Kiv::Name("n1"));
    pair.b()->entityIdsIs(table);
    EXPECT_EQ(in->nextEntity().ptr(), table->known.ptr());
    EXPECT_EQ(in->nextEntity<Node>().ptr(), table->known.ptr());
    EXPECT_EQ(in->nextEntity().ptr(), nullptr);  // unknown id
    EXPECT_EQ(in->nextEntity().ptr(), nullptr);  // null reference
    in->readPositionIs(start);
    class Other : public Kiv::Entity {};
    // The id resolves, but to a Node. A wrong type is an exception, unlike an unknown id or a null
    // reference, which both give null.
    EXPECT_THROW(in->nextEntity<Other>(), Kiv::AttrLogEntityException);
}

}  // namespace
