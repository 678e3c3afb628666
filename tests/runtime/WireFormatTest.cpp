// Decodes the vectors of docs/wire-format.md field by field and writes each
// again, byte for byte: the document and the code cannot drift apart.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "neighbours/Gpio.h"
#include "neighbours/Inventory.h"
#include "tests/runtime/AttrLogTesting.h"

namespace {

using namespace AttrLogTesting;

// The document's hex blocks by name: "```hex", "# name", hex lines, "```".
std::map<std::string, Bytes> const& vectors() {
    // Parsed once, on first use. If the document cannot be opened the map stays empty, and each
    // lookup then reports its missing vector.
    static std::map<std::string, Bytes> const all = [] {
        std::ifstream file(KORRIN_SOURCE_DIR "/docs/wire-format.md");
        std::stringstream text;
        text << file.rdbuf();
        std::string const doc = text.str();
        std::map<std::string, Bytes> found;
        // The body runs up to the next backtick, so a block cannot swallow the one after it.
        std::regex const block("```hex\\n# (\\S+)\\n([^`]*)```");
        for (std::sregex_iterator it(doc.begin(), doc.end(), block), end; it != end; ++it) {
            std::istringstream hex((*it)[2].str());
            Bytes bytes;
            // Each token split off by white space is one byte in base 16, so "ab" gives 171 and
            // line breaks do not matter.
            for (std::string byte; hex >> byte;) bytes.push_back(static_cast<unsigned char>(std::stoul(byte, nullptr, 16)));
            found[(*it)[1].str()] = bytes;
        }
        return found;
    }();
    return all;
}

Bytes const& vector(std::string const& name) {
    auto it = vectors().find(name);
    // The failure does not end the test: the caller goes on with an empty vector, so its
    // comparisons must cope with no bytes.
    if (it == vectors().end()) ADD_FAILURE() << "no vector " << name << " in docs/wire-format.md";
    static Bytes const none;
    return it == vectors().end() ? none : it->second;
}

// An input holding the bytes, placed so that they cross the ring's end.
Ptr<In> received(Bytes const& bytes) {
    // With 20 bytes the ring holds 28 and the frame starts at 18: ten bytes lie before the end and
    // ten wrap to the front.
    auto const capacity = static_cast<std::uint32_t>(bytes.size() + 8);
    return receiving(bytes, capacity, capacity - static_cast<std::uint32_t>(bytes.size() / 2));
}

MsgHeader header(EntityId id, Kiv::AttributeId attr, std::uint8_t variable, std::uint32_t fixed,
                 std::uint32_t recordKind = 0) {
    return MsgHeader{id, attr, variable, fixed, recordKind, 0};
}

// A pair whose output A has the peer name "b"; B's input gets what A writes.
struct WireFormatTest : ::testing::Test {
    // Must stay declared before the output, which is initialised from it.
    LoopbackPair pair;
    Ptr<Out> out = pair.outA();

    // Looking at the bytes leaves them queued, so a test that writes again has to skip the frame
    // first.
    Bytes written() { return pair.inB()->queuedBytes(); }
    template <class Write>
    void message(MsgHeader const& h, Write write) {
        // The header has to be set before messageBegin, and the payload goes between the two
        // tokens.
        out->nextHeaderIs(h);
        out << Token::messageBegin;
        write();
        out << Token::messageEnd;
    }
};

// The values of the "values" vector, read in order.
void valuesRead(Ptr<In> const& in) {
    // The order here must match the order of the writes in the test below.
    EXPECT_EQ(in->nextU8(), 0xab);
    EXPECT_TRUE(in->nextbool());
    EXPECT_EQ(in->nextU16(), 0x1234);
    EXPECT_EQ(in->nextU32(), 0xdeadbeefu);
    EXPECT_EQ(in->nextint(), -2);
    EXPECT_EQ(in->nextU64(), 0x0102030405060708ull);
    EXPECT_EQ(in->nextString(), "bridge");
    EXPECT_EQ(in->nextString(), "");
    EXPECT_EQ(in->nextEntityId(), EntityId(0x12345678, 0x9abcdef0));
    // The writer puts a plain 64-bit zero here, which reads back as the null entity.
    EXPECT_EQ(in->nextEntity().ptr(), nullptr);
    // This line uses == and the next one !=, so that both operators are exercised.
    EXPECT_TRUE(Inventory::PciAddress(in.ptr(), Kiv::StreamBogon()) == Inventory::PciAddress(0, 3, 0, 1));
    EXPECT_FALSE(Inventory::PciId(in.ptr(), Kiv::StreamBogon()) != Inventory::PciId(0x10b5, 0x8608));
    // The writer sent a PinId, which takes a single byte on the wire.
    EXPECT_EQ(in->nextU8(), 7);
    EXPECT_EQ(in->bytesAvailable(), 0u);
}

TEST_F(WireFormatTest, ValuesEncodeAsDocumentedAndDecodeAtEveryRingOffset) {
    // The values stand bare in the document; a message frame carries them here.
    message(header(EntityId(1, 0), 0x102, 1, 0), [&] {
        // The casts fix the width of each value; without them these literals would go out as int.
        out << static_cast<unsigned char>(0xab) << true << static_cast<unsigned short>(0x1234) << 0xdeadbeefu << -2
            << 0x0102030405060708ull << String8("bridge") << String8() << EntityId(0x12345678, 0x9abcdef0) << 0ull;
        Inventory::operator<<(out, Inventory::PciAddress(0, 3, 0, 1));
        Inventory::operator<<(out, Inventory::PciId(0x10b5, 0x8608));
        Hardware::Gpio::operator<<(out, Hardware::Gpio::PinId(7));
    });
    Bytes const frame = written();
    // The document shows the values without a frame, so the frame's leading bytes are cut off
    // before comparing.
    EXPECT_EQ(Bytes(frame.begin() + frameOverhead, frame.end()), vector("values"));

    auto const capacity = static_cast<std::uint32_t>(frame.size() + 16);
    // Moving the start through the whole ring puts the wrap at every byte of the frame in turn. A
    // frame of 60 bytes gets a ring of 76: offsets 0 to 16 hold it in one stretch, and 17 to 75
    // split it.
    for (std::uint32_t offset = 0; offset < capacity; ++offset) {
        SCOPED_TRACE(offset);
        Ptr<In> in = receiving(frame, capacity, offset);
        ASSERT_EQ(in->frameBegin(), In::messageFrame);
        valuesRead(in);
        in->frameEnd();
        // Ending the frame must release all its bytes, not only the payload that was read.
        EXPECT_EQ(in->bytesQueued(), 0u);
    }
}

// Each message vector: its header, then the payload fields in order.
struct MessageVector {
    char const* name;
    MsgHeader header;
    std::function<void(Ptr<Out> const&)> write;
    std::function<void(Ptr<In> const&)> read;
};

TEST_F(WireFormatTest, MessagesDecodeFieldByFieldAndEncodeByteForByte) {
    std::vector<MessageVector> const cases = {
        {"message-bool", header(EntityId(5, 0), 0x106, 0, 1), [](auto const& o) { o << false; },
         [](auto const& in) { EXPECT_FALSE(in->nextbool()); }},
        {"message-name", header(EntityId(0x12345678, 0x9abcdef0), 0x107, 1, 0),
         [](auto const& o) { o << String8("br1"); }, [](auto const& in) { EXPECT_EQ(in->nextString(), "br1"); }},
        {"message-delete", header(EntityId(2, 0), -0x105, 1, 0), [](auto const& o) { o << String8("br2"); },
         [](auto const& in) { EXPECT_EQ(in->nextString(), "br2"); }},
        {"message-creation", header(EntityId(2, 0), 0x105, 1, 0, 0x97),
         [](auto const& o) { o << String8("br2") << true << EntityId(0x21, 0); },
         [](auto const& in) {
             EXPECT_EQ(in->nextString(), "br2");
             EXPECT_TRUE(in->nextbool());
             EXPECT_EQ(in->nextEntityId(), EntityId(0x21, 0));
         }},
        {"message-clear", header(EntityId(2, 0), -0x103, 0, 0), [](auto const&) {}, [](auto const&) {}},
        {"message-sync-mode", header(EntityId(9, 0), 0x87, 0, 4), [](auto const& o) { o << 2u; },
         [](auto const& in) { EXPECT_EQ(in->nextU32(), 2u); }},
        {"message-orphan", header(EntityId(1, 0), 0x88, 1, 0),
         [](auto const& o) {
             // The section has to be chosen before its bytes are written, since what follows goes
             // into the current one.
             o->currentPayloadSectionIs(Out::typeSection);
             o << Kiv::TypeId("Hardware::PcieSwitch::PcieSwitchStatusDir");
             o->currentPayloadSectionIs(Out::argumentSection);
             o << String8("e1");
             o->currentPayloadSectionIs(Out::entityIdSection);
             o << EntityId(0x20, 0);
         },
         [](auto const& in) {
             // Out of order on purpose: each section is found by its number.
             in->payloadSectionIs(Out::entityIdSection);
             EXPECT_EQ(in->nextEntityId(), EntityId(0x20, 0));
             in->payloadSectionIs(Out::typeSection);
             EXPECT_EQ(in->nextTypeId().name(), "Hardware::PcieSwitch::PcieSwitchStatusDir");
             in->payloadSectionIs(Out::argumentSection);
             EXPECT_EQ(in->nextString(), "e1");
         }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Ptr<In> in = received(vector(c.name));
        // An assertion, because the header and payload reads below need an open message frame.
        ASSERT_EQ(in->frameBegin(), In::messageFrame);
        EXPECT_EQ(in->header(), c.header);
        c.read(in);
        // Nothing left over means that the fields listed in the case cover the whole payload.
        EXPECT_EQ(in->bytesAvailable(), 0u);
        in->frameEnd();

        message(c.header, [&] { c.write(out); });
        EXPECT_EQ(written(), vector(c.name));
        // Discards the frame just compared, or the next case would see both frames in the queued
        // bytes.
        pair.inB()->frameSkip();
    }
}

TEST_F(WireFormatTest, SyncModeMessageIsWrittenAsDocumented) {
    // The output's own call must give the same bytes as the message built by hand in the table
    // above.
    out->syncModeMessageIs(EntityId(9, 0), 2);
    EXPECT_EQ(written(), vector("message-sync-mode"));
}

TEST_F(WireFormatTest, MarkerDecodesAndEncodes) {
    Ptr<In> in = received(vector("marker-begin"));
    ASSERT_EQ(in->frameBegin(), In::markerFrame);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(in->marker(), (Kiv::NboAttrLog::TransactionMarker{EntityId(9, 0), 0x104, 0, 0}));
    EXPECT_EQ(in->bytesAvailable(), 0u);

    out->transactionMarkerIs({EntityId(9, 0), 0x104, 0, 0});
    EXPECT_EQ(written(), vector("marker-begin"));
}

TEST_F(WireFormatTest, PiecesDecodeAndEncode) {
    MsgHeader const h = header(EntityId(5, 0), 0x106, 1, 0);
    // With a piece size of 4, the six characters below need two messages.
    out->pieceSizeIs(4);
    // The iterator keeps its place between writes, so the second message goes on where the first
    // one stopped.
    String8::IteratorConst run(String8("abcdef"));
    // Declared outside the loop because it gathers the text across both pieces.
    Kiv::String8::Iterator value;
    for (char const* name : {"piece-first", "piece-last"}) {
        SCOPED_TRACE(name);
        message(h, [&] { out << run; });
        EXPECT_EQ(written(), vector(name));
        pair.inB()->frameSkip();

        Ptr<In> in = received(vector(name));
        ASSERT_EQ(in->frameBegin(), In::messageFrame);
        EXPECT_EQ(in->header(), h);
        Ptr<Kiv::Connection::In>(in) >> value;
        EXPECT_EQ(in->bytesAvailable(), 0u);
    }
    // After the last piece the position is back at 0, and the value holds both pieces joined.
    EXPECT_EQ(value.position(), 0);
    EXPECT_EQ(String8(value), "abcdef");

    // Braces are needed: with parentheses this would declare a function. An empty run still sends
    // one message, so the reader learns that the value is empty.
    String8::IteratorConst empty{String8()};
    message(h, [&] { out << empty; });
    EXPECT_EQ(written(), vector("piece-empty"));
}

}  // namespace
