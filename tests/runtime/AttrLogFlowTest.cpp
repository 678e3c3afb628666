/*
 * Exercises the cells in which flow-out and flow-in records park a half-done attribute, the
 * anchors that set state for the length of a scope, and the typed read of an entity reference. The
 * cell cases park a value under an attribute number, ask for it back under right and wrong numbers
 * or types, and look at what the record still holds. Flow-ins come from the same link's
 * demultiplexer by entity id. The anchor cases leave the scope by an exception and compare the
 * state before and after. The constrainer they install outlives a case, so it is set back to null
 * at the end.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "Kiv/MsgChannel.h"
#include "Kiv/NboAttrLogFlow.h"
#include "model/PcieSwitchConfig.h"
#include "model/PcieSwitchStatus.h"
#include "neighbours/Gpio.h"
#include "runtime/ValueIn.h"
#include "tests/runtime/AttrLogFixture.h"

namespace {

using attrlogtest::Link;
using attrlogtest::ScriptedSa;
using attrlogtest::Thing;
using Kiv::String8;
using namespace Kiv::NboAttrLog;
namespace Flag = Kiv::StreamAdapterFlag;

// The member order matters: the state machine is built on the link's output and the flow-out on
// both, so the link comes first and is destroyed last.
struct Record {
    Link link;
    Kiv::Ptr<ScriptedSa> sa = Kiv::newPtr<ScriptedSa>(Kiv::newPtr<Thing>("t"), link.pair.outA());
    Kiv::Ptr<FlowOut> fo = link.demuxA->createFlowOut(sa, Kiv::ConnectDesc::empty(), false, 0x7fffffff);
};

TEST(FlowCellTest, DeqOfAnEmptyCellGivesTheEmptyValueAndChangesNothing) {
    Record r;
    // A take answers with an optional, so a miss is told apart from any real key. The tag stays at
    // its default as well, which shows that asking leaves no trace of the attribute.
    EXPECT_FALSE(kivFlowOutBookmarkDeq<Kiv::Name>(r.fo, 0x105));
    EXPECT_FALSE(kivFlowOutValueDeq<String8::IteratorConst>(r.fo, 0x109));
    EXPECT_EQ(kivFlowOutBookmarkTag(*r.fo), FlowCellTag{});
    EXPECT_EQ(r.fo->bookmark(), nullptr);
    EXPECT_EQ(r.fo->valueIter(), nullptr);
}

TEST(FlowCellTest, EnqThenDeqGivesTheValueBackAndEmptiesTheCell) {
    Record r;
    kivFlowOutBookmarkEnq(r.fo, 0x105, Kiv::Name("br7"));
    EXPECT_NE(r.fo->bookmark(), nullptr);
    EXPECT_EQ(kivFlowOutBookmarkDeq<Kiv::Name>(r.fo, 0x105), Kiv::Name("br7"));
    EXPECT_EQ(r.fo->bookmark(), nullptr);

    String8 const text("a long card name");
    // The position counts characters: 5 skips "a lon", so what remains to be sent is "g card
    // name". Parking must keep the position and not only the text.
    kivFlowOutValueEnq(r.fo, 0x109, String8::IteratorConst(text, 5));
    auto const back = kivFlowOutValueDeq<String8::IteratorConst>(r.fo, 0x109);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->position(), 5);
    EXPECT_EQ(String8(*back), String8("g card name"));
    EXPECT_EQ(r.fo->valueIter(), nullptr);
}

// One record serves every collection and string of its state machine: a
// cell is taken only by the attribute that parked it, with its own kind;
// any other leaves it held, and it is freed by its own tag.
TEST(FlowCellTest, ACellIsTakenOnlyByItsOwnAttributeAndKindAndFreedByItsTag) {
    using Hardware::Gpio::PinId;
    struct Case {
        char const* name;
        void (*park)(Kiv::Ptr<FlowOut> const&);
        FlowCellTag tag;
        // Tries to take the parked cell under its own attribute number but as another type, so a
        // refusal can come only from the kind.
        bool (*takenAsOther)(Kiv::Ptr<FlowOut> const&);  // same attribute, another kind
    };
    // The pin id row is probed as a plain unsigned char because its key is a byte too and only the
    // kind differs. The last two rows share 0x105, so the number alone cannot say what is parked
    // there.
    Case const cases[] = {
        {"u8", [](Kiv::Ptr<FlowOut> const& fo) { kivFlowOutBookmarkEnq(fo, 0x103, static_cast<unsigned char>(3)); },
         {0x103, FlowCellKind::u8Key},
         [](Kiv::Ptr<FlowOut> const& fo) { return kivFlowOutBookmarkDeq<Kiv::Name>(fo, 0x103).has_value(); }},
        {"pin id", [](Kiv::Ptr<FlowOut> const& fo) { kivFlowOutBookmarkEnq(fo, 0x104, PinId(9)); },
         {0x104, FlowCellKind::byteIdKey},
         [](Kiv::Ptr<FlowOut> const& fo) { return kivFlowOutBookmarkDeq<unsigned char>(fo, 0x104).has_value(); }},
        {"u32", [](Kiv::Ptr<FlowOut> const& fo) { kivFlowOutBookmarkEnq(fo, 0x105, 70000u); },
         {0x105, FlowCellKind::u32Key},
         [](Kiv::Ptr<FlowOut> const& fo) { return kivFlowOutBookmarkDeq<unsigned char>(fo, 0x105).has_value(); }},
        {"name", [](Kiv::Ptr<FlowOut> const& fo) { kivFlowOutBookmarkEnq(fo, 0x105, Kiv::Name("br3")); },
         {0x105, FlowCellKind::nameKey},
         [](Kiv::Ptr<FlowOut> const& fo) { return kivFlowOutBookmarkDeq<unsigned int>(fo, 0x105).has_value(); }},
    };
    for (Case const& c : cases) {
        Record r;
        c.park(r.fo);
        EXPECT_EQ(kivFlowOutBookmarkTag(*r.fo), c.tag) << c.name;
        // One of these two asks with the right kind for the u8 and name rows, so there only the
        // attribute number, one too high, can refuse it.
        EXPECT_FALSE(kivFlowOutBookmarkDeq<Kiv::Name>(r.fo, c.tag.attr + 1)) << c.name;
        EXPECT_FALSE(kivFlowOutBookmarkDeq<unsigned char>(r.fo, c.tag.attr + 1)) << c.name;
        EXPECT_FALSE(c.takenAsOther(r.fo)) << c.name;
        EXPECT_EQ(kivFlowOutBookmarkTag(*r.fo), c.tag) << c.name;
        // The delete is given no type: the tag has to say what kind of object is freed, which is
        // why the refused takes above must leave it intact.
        kivFlowOutBookmarkDel(*r.fo);  // the sanitizer's leak check sees a cell left behind
        EXPECT_EQ(r.fo->bookmark(), nullptr) << c.name;
        kivFlowOutBookmarkDel(*r.fo);  // none held: nothing
    }
    Record r;
    kivFlowOutBookmarkEnq(r.fo, 0x102, PinId(9));
    EXPECT_EQ(kivFlowOutBookmarkDeq<PinId>(r.fo, 0x102), PinId(9));
    // A key of 0 is a value like any other. An empty optional would compare unequal to 0, so this
    // catches a cell that treats zero as nothing held.
    kivFlowOutBookmarkEnq(r.fo, 0x110, static_cast<unsigned char>(0));
    EXPECT_EQ(kivFlowOutBookmarkDeq<unsigned char>(r.fo, 0x110), static_cast<unsigned char>(0));

    kivFlowOutValueEnq(r.fo, 0x106, String8::IteratorConst(String8("upstream bridge"), 8));
    EXPECT_EQ(kivFlowOutValueTag(*r.fo), (FlowCellTag{0x106, FlowCellKind::stringPosition}));
    EXPECT_FALSE(kivFlowOutValueDeq<String8::IteratorConst>(r.fo, 0x109));
    EXPECT_NE(r.fo->valueIter(), nullptr);
    kivFlowOutBookmarkEnq(r.fo, 0x10d, Kiv::Name("nt0"));
    // Both cells are full here, the string position under 0x106 and the bookmark under 0x10d, and
    // one call has to free the two of them.
    kivFlowOutCellsDel(*r.fo);
    EXPECT_EQ(r.fo->valueIter(), nullptr);
    EXPECT_EQ(r.fo->bookmark(), nullptr);
}

TEST(FlowCellTest, TheFlowInCellIsFoundWhateverItsAttributeAndFreedOnlyByItsDelete) {
    Record r;
    auto fi = r.link.demuxA->flowInIs(Kiv::EntityId(4));
    // With the last argument true the call only looks: it gives null and parks nothing. With false
    // it makes an iterator at position 0 and registers the attribute number on the flow-in.
    EXPECT_EQ(kivFlowInIterator<String8::Iterator>(fi.ptr(), 0x106, true), nullptr);
    EXPECT_EQ(fi->iter(), nullptr);
    String8::Iterator* made = kivFlowInIterator<String8::Iterator>(fi.ptr(), 0x106, false);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(fi->aid(), 0x106);
    EXPECT_EQ(made->position(), 0);
    // Unlike the flow-out cells, the reader gets the held iterator even when it asks for 0x109,
    // and the number registered first, 0x106, stays.
    EXPECT_EQ(kivFlowInIterator<String8::Iterator>(fi.ptr(), 0x109, false), made);
    EXPECT_EQ(fi->aid(), 0x106);
    kivFlowInIteratorDel<String8::Iterator>(fi.ptr(), 0x106);
    EXPECT_EQ(fi->iter(), nullptr);
    EXPECT_EQ(fi->aid(), 0);
    // A string still parked when the flow-in goes is freed by the demultiplexer.
    kivFlowInIteratorIs(fi.ptr(), 0x109, String8::Iterator(String8("partial"), 3));
    r.link.demuxA->flowInDel(Kiv::EntityId(4));
}

TEST(FlowCellDeathTest, StoringOverAHeldCellStopsWithTheInvariantsText) {
    struct Case {
        void (*store)(Record&);
        char const* message;
    } const cases[] = {
        {[](Record& r) {
             kivFlowOutBookmarkEnq(r.fo, 0x105, Kiv::Name("a"));
             kivFlowOutBookmarkEnq(r.fo, 0x105, Kiv::Name("b"));
         },
         "/usr/include/Kiv/NboAttrLogFlow:23: .*Assertion `!rsc->bookmark\\(\\)' failed"},
        {[](Record& r) {
             kivFlowOutValueEnq(r.fo, 0x106, String8::IteratorConst(String8("a")));
             kivFlowOutValueEnq(r.fo, 0x106, String8::IteratorConst(String8("b")));
         },
         "/usr/include/Kiv/NboAttrLogFlow:51: .*Assertion `!rsc->valueIter\\(\\)' failed"},
        {[](Record&) {
             // A flow-in that parks a cell of its own while the reader registers one.
             struct Sneaky : FlowIn {
                 Sneaky() : FlowIn(Kiv::EntityId(8)) {}
                 // The cell is still empty when the reader first looks. Setting the attribute
                 // number then fills it, so the assertion before the store is what stops the run.
                 void aidIs(Kiv::AttributeId a) override {
                     FlowIn::aidIs(a);
                     iterIs(this);
                 }
             };
             auto sneaky = Kiv::newPtr<Sneaky>();
             kivFlowInIterator<String8::Iterator>(sneaky.ptr(), 0x106, false);
         },
         "/usr/include/Kiv/NboAttrLogFlow:115: .*Assertion `!rrc->iter\\(\\)' failed"},
        {[](Record& r) {
             auto fi = r.link.demuxA->flowInIs(Kiv::EntityId(4));
             kivFlowInIteratorIs(fi.ptr(), 0x106, String8::Iterator());
             kivFlowInIteratorIs(fi.ptr(), 0x106, String8::Iterator());
         },
         "/usr/include/Kiv/NboAttrLogFlow:128: .*Assertion `!rrc->iter\\(\\)' failed"},
    };
    for (auto const& c : cases) {
        // The statement runs in a child process, so the record is built inside it and the parent
        // never holds one. The message is a regular expression, hence the escaped parentheses in
        // the table.
        EXPECT_DEATH(
            {
                Record r;
                c.store(r);
            },
            c.message);
    }
}

TEST(AnchorTest, WithoutAConstrainerTheEidAnchorSavesZerosAndSetsNothing) {
    // The constrainer is shared by the whole process, so it is cleared first and the result does
    // not depend on which case ran earlier.
    Kiv::MsgChannel::constrainerIs(nullptr);
    auto parent = Kiv::newPtr<Thing>("p");
    Kiv::MsgChannel::DeserializingEidAnchor anchor(Kiv::EntityId(6), parent.ptr());
    EXPECT_TRUE(anchor.savedEid().isNull());
    EXPECT_EQ(anchor.savedParent(), nullptr);
    EXPECT_FALSE(Kiv::MsgChannel::constrainer());
}

TEST(AnchorTest, TheEidAnchorPutsTheEarlierValuesBackWhenLeftByAnException) {
    auto c = Kiv::newPtr<Kiv::MsgChannel::Constrainer>();
    Kiv::MsgChannel::constrainerIs(c);
    auto outer = Kiv::newPtr<Thing>("outer");
    auto inner = Kiv::newPtr<Thing>("inner");
    {
        Kiv::MsgChannel::DeserializingEidAnchor a(Kiv::EntityId(4), outer.ptr());
        try {
            // The inner anchor saves id 4 and the outer parent, then sets id 8 and its own.
            // Unwinding destroys it before the handler is entered, so the checks after the catch
            // already see the outer pair again.
            Kiv::MsgChannel::DeserializingEidAnchor b(Kiv::EntityId(8), inner.ptr());
            EXPECT_EQ(c->deserializingEid(), Kiv::EntityId(8));
            EXPECT_EQ(c->deserializingInParent(), inner.ptr());
            throw std::runtime_error("reader failed");
        } catch (std::runtime_error const&) {
        }
        EXPECT_EQ(c->deserializingEid(), Kiv::EntityId(4));
        EXPECT_EQ(c->deserializingInParent(), outer.ptr());
    }
    EXPECT_TRUE(c->deserializingEid().isNull());
    EXPECT_EQ(c->deserializingInParent(), nullptr);
    Kiv::MsgChannel::constrainerIs(nullptr);
}

TEST(AnchorTest, TheDrainAnchorRestoresDrainingFlowOutOnEveryWayOut) {
    using Anchor = Kiv::Entity::KivNboAttrLogSa::HandlingScheduledFlowOutAnchor;
    for (bool before : {false, true}) {
        for (bool hasFlowOut : {false, true}) {
            auto sa = Kiv::newPtr<ScriptedSa>(Kiv::newPtr<Thing>("t"), nullptr);
            sa->flagIs(Flag::drainingFlowOut, before);
            try {
                Anchor anchor(sa, hasFlowOut);
                // Inside the scope the flag follows the argument, whatever it was before: with
                // before true and hasFlowOut false it is cleared here and has to be true again
                // afterwards.
                EXPECT_EQ(sa->flag(Flag::drainingFlowOut), hasFlowOut);
                throw std::runtime_error("drain failed");
            } catch (std::runtime_error const&) {
            }
            EXPECT_EQ(sa->flag(Flag::drainingFlowOut), before) << before << hasFlowOut;
        }
    }
}

TEST(TypedEntityReadTest, AReferenceIsNullAStatusOrRefused) {
    using Hardware::PcieSwitch::PcieSwitchConfig;
    using Hardware::PcieSwitch::PcieSwitchStatus;
    auto status = Kiv::newPtr<PcieSwitchStatus>("s");
    auto values = Kiv::newPtr<ValueIn>();
    // The reads below take these in the order they are queued: a null reference, one of the wanted
    // type, and one of another entity type.
    values->entityEnq(nullptr);
    values->entityEnq(status);
    values->entityEnq(Kiv::newPtr<PcieSwitchConfig>("c", nullptr, false));
    In* const in = values.ptr();
    // A null reference is a valid answer and gives a null pointer. Only an entity of the wrong
    // type raises, as the third read shows.
    EXPECT_FALSE(in->nextEntity<PcieSwitchStatus>());
    EXPECT_EQ(in->nextEntity<PcieSwitchStatus>(), status);
    try {
        in->nextEntity<PcieSwitchStatus>();
        FAIL();
    } catch (Kiv::AttrLogEntityException const& e) {
        EXPECT_STREQ(e.what(), "Entity is the wrong type");
        EXPECT_TRUE(e.ids().has(42));
    }
}

}  // namespace
