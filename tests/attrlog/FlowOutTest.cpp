/*
 * Checks how a flow-out record keeps account of what it still has to send, without running a
 * drain. Record builds an entity, its state machine and, for a chosen start id, the record; the
 * tests then read or change the record's marks directly. Those marks live in three places: the
 * dirty word, the per-collection key sets and the pending bit in the data bits, and
 * hasDirtyAttributes must answer true when one of them alone owes something. Starting at
 * 0x7fffffff gives a record that owes nothing, which most tests use as their baseline. The later
 * tests cover the walk order of the key sets and the release of what a record holds.
 */
#include "attrlog/FlowOut.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "attrlog/StateMachines.h"
#include "tests/attrlog/Entities.h"
#include "model/Model.h"
#include "runtime/Loopback.h"
#include "runtime/Testing.h"

namespace {

using namespace Hardware::PcieSwitch;
using Bits = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;
namespace Flag = Kiv::StreamAdapterFlag;

using AttrLogEntities::make;

// A record of a state machine of T, made as the demultiplexer makes one.
template <class T>
struct Record {
    // Declared before the state machine, which is given its outA(), so that it is destroyed after
    // it.
    Kiv::NboAttrLog::LoopbackPair pair;
    Kiv::Ptr<T> entity = make<T>();
    Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> sa =
        entity->kivNboAttrLogSaIs(Bits(Flag::sendEnabled), 1, pair.outA(), nullptr);
    Kiv::Ptr<typename T::KivNboAttrLogSa::FlowOut> at(Kiv::AttributeId start) {
        auto fo = sa->flowOutIs(pair.outA(), Kiv::ConnectDesc::empty(), false, start);
        // The cast gives null if the state machine made a record of some other type; the start-id
        // test asserts on this before it uses the record.
        return Kiv::Ptr<typename T::KivNboAttrLogSa::FlowOut>(
            dynamic_cast<typename T::KivNboAttrLogSa::FlowOut*>(fo.ptr()));
    }
};

std::string nameOf(Kiv::KivType* t) { return t->name().string().charPtr(); }

using AttrLogEntities::EntityTypes;

template <class T>
class FlowOutTest : public ::testing::Test {};
TYPED_TEST_SUITE(FlowOutTest, EntityTypes);

// Per type: the word at start 0, the dirty bits and the synced bits.
struct Masks {
    // The two kinds of bit read in opposite senses: a set dirty bit means a singular value is
    // owed, while a set synced bit means a collection is not. A record owing nothing therefore
    // holds the word synced, not 0.
    std::uint32_t atZero, dirty, synced;
};
// Keyed by the exact text nameOf returns; at() throws for a type without a row, so a type added to
// EntityTypes needs one here. BridgePort is the one row whose word at start 0 lacks some of its
// dirty bits: 0x1f against 0x11.
std::map<std::string, Masks> const masks = {
    {"BridgePort", {0x11, 0x1f, 0}},
    {"BridgeConfig", {0x1eb, 0x1eb, 0x14}},
    {"BridgeStatus", {0x3f, 0x3f, 0}},
    {"PcieSwitchStatus", {0x19, 0x19, 0x6}},
    {"NonTransparentDevice", {0x2f, 0x2f, 0x10}},
    {"PcieSwitchConfig", {0x1bf3, 0x1bf3, 0x240c}},
    {"PcieSwitchConfigDir", {0x1, 0x1, 0x2}},
    {"PcieSwitchStatusDir", {0x1, 0x1, 0x2}},
    {"StandalonePciBridgeConfigDir", {0x1, 0x1, 0x2}},
    {"StandalonePciBridgeStatusDir", {0x1, 0x1, 0x2}},
};

TYPED_TEST(FlowOutTest, TheStartIdDecidesWhatIsOwed) {
    using T = TypeParam;
    Masks const m = masks.at(nameOf(T::_fwkType()));
    Record<T> r;
    struct Case {
        Kiv::AttributeId start;
        std::uint32_t word;
        bool dirty;
    };
    // Starting at 7 passes only id 6, whose bit is 0x1. For the directory types that leaves the
    // word 0, yet the record is dirty because the clear synced bit 0x2 owes the collection.
    // Negative starts owe nothing, just like one past the last id.
    std::vector<Case> const cases = {
        {0, m.atZero, true},
        {6, m.atZero, true},
        {7, m.atZero & ~1u, true},
        {0x7fffffff, m.synced, false},
        {-1, m.synced, false},
        {-0x105, m.synced, false},
    };
    for (Case const& c : cases) {
        auto fo = r.at(c.start);
        ASSERT_TRUE(fo);
        EXPECT_EQ(fo->kivDirtyBitSet0().word, c.word) << std::hex << c.start;
        EXPECT_EQ(fo->hasDirtyAttributes(), c.dirty) << std::hex << c.start;
        EXPECT_EQ(fo->startAttr(), c.start);
    }
    EXPECT_EQ((T::KivNboAttrLogSa::FlowOut::dirtyMask()), m.dirty);
    EXPECT_EQ((T::KivNboAttrLogSa::FlowOut::syncedMask()), m.synced);
}

TEST(FlowOutTest, BridgeConfigFromItsEnabledOn) {
    Record<BridgeConfig> r;
    // The start id itself is owed. From 0x105 the singular bits 0x20 to 0x100 are set (0x1e0),
    // 0x10 is clear because collection 0x105 is owed, and 0x4 stays set because collection 0x103
    // lies before the start: 0x1e4.
    EXPECT_EQ(r.at(0x105)->kivDirtyBitSet0().word, 0x1e4u);
    EXPECT_EQ(r.at(0x103)->kivDirtyBitSet0().word, 0x1e8u);  // upstreamPort owed, ham too
    EXPECT_EQ(r.at(0x10b)->kivDirtyBitSet0().word, 0x14u);
}

// Every dirty bit alone, every synced bit cleared alone, the base's pending
// bit: each makes a record that owes nothing answer true.
TYPED_TEST(FlowOutTest, AnyOneMarkMakesTheRecordDirty) {
    using T = TypeParam;
    Masks const m = masks.at(nameOf(T::_fwkType()));
    Record<T> r;
    auto fo = r.at(0x7fffffff);
    EXPECT_FALSE(fo->hasDirtyAttributes());
    for (unsigned bit = 0; bit < 32; ++bit) {
        std::uint32_t const mask = 1u << bit;
        // The xor sets a dirty bit but clears a synced one, so either kind becomes owed. For
        // BridgeConfig, bit 2 gives 0x14 ^ 0x4 = 0x10, an unsynced collection; bit 9 gives 0x214,
        // which belongs to neither mask and must be ignored.
        fo->kivDirtyBitSet0().word = m.synced ^ mask;
        bool const owes = (m.dirty | m.synced) & mask;
        EXPECT_EQ(fo->hasDirtyAttributes(), owes) << "bit " << bit;
        EXPECT_EQ(fo->hasUnsyncedCollections(), (m.synced & mask) != 0) << "bit " << bit;
    }
    fo->kivDirtyBitSet0().word = m.synced;
    fo->kivDataBitsIs(Kiv::NboAttrLog::FlowOut::pendingBit);
    EXPECT_TRUE(fo->hasDirtyAttributes());
    fo->kivDataBitsIs(0);
    EXPECT_FALSE(fo->hasDirtyAttributes());
}

TEST(FlowOutTest, EachNonEmptySetMakesTheRecordDirty) {
    Record<PcieSwitchConfig> r;
    auto fo = r.at(0x7fffffff);
    // Each call ends with the set empty again, so the next one starts from a record that owes
    // nothing. Dirty keys alone must not make a collection count as unsynced, since that is told
    // by the synced bits.
    auto check = [&](auto add, auto del) {
        add();
        EXPECT_TRUE(fo->hasDirtyAttributes());
        EXPECT_FALSE(fo->hasUnsyncedCollections());
        del();
        EXPECT_FALSE(fo->hasDirtyAttributes());
    };
    check([&] { fo->kivIsDirtyIs<0x104>(Hardware::Gpio::PinId(3), true); },
          [&] { EXPECT_TRUE(fo->kivIsDirtyDel<0x104>(Hardware::Gpio::PinId(3))); });
    check([&] { fo->kivIsDirtyIs<0x105>(Kiv::Name("br1"), true); },
          [&] { EXPECT_TRUE(fo->kivIsDirtyDel<0x105>(Kiv::Name("br1"))); });
    check([&] { fo->kivIsDirtyIs<0x10d>(Kiv::Name("nt"), true); },
          [&] { EXPECT_TRUE(fo->kivIsDirtyDel<0x10d>(Kiv::Name("nt"))); });
    check([&] { fo->kivIsDirtyIs<0x110>(7, true); }, [&] { EXPECT_TRUE(fo->kivIsDirtyDel<0x110>(7)); });

    Record<NonTransparentDevice> n;
    auto nfo = n.at(0x7fffffff);
    nfo->kivIsDirtyIs<0x105>(9u, true);
    EXPECT_TRUE(nfo->hasDirtyAttributes());
    EXPECT_TRUE(nfo->kivIsDirtyDel<0x105>(9u));
    EXPECT_FALSE(nfo->hasDirtyAttributes());

    // A bit set twice or cleared twice stays as it is.
    nfo->bitIs<0x106>(true);
    nfo->bitIs<0x106>(true);
    // 0x20 for 0x106 plus the synced bit 0x10 of 0x105. Toggling instead of setting would have
    // lost 0x20 on the second call.
    EXPECT_EQ(nfo->kivDirtyBitSet0().word, 0x30u);
    nfo->bitIs<0x105>(false);
    nfo->bitIs<0x105>(false);
    EXPECT_EQ(nfo->kivDirtyBitSet0().word, 0x20u);
}

template <class Walk>
std::vector<unsigned> keysOf(Walk it) {
    std::vector<unsigned> keys;
    for (; it; it.advance()) keys.push_back(it->hashMapKey());
    return keys;
}

TEST(FlowOutTest, DirtyKeySetsKeepOneMemberPerKeyInMapOrder) {
    Record<BridgeConfig> r;
    auto fo = r.at(0x7fffffff);
    for (unsigned char k : {5, 0, 7, 2, 1, 6, 3, 4}) fo->kivIsDirtyIs<0x103>(k, true);
    fo->kivIsDirtyIs<0x103>(3, true);
    EXPECT_EQ(fo->dirtyKeys<0x103>().count(), 8u);
    // The order is that of the bit-reversed keys: in three bits 4 is 100, reversed 001, so it
    // follows 0, and 1 becomes 100 and comes after 6.
    EXPECT_EQ(keysOf(fo->dirtyKeysWalk<0x103>()), (std::vector<unsigned>{0, 4, 2, 6, 1, 5, 3, 7}));

    std::uint32_t const version = fo->dirtyKeys<0x103>().version();
    EXPECT_FALSE(fo->kivIsDirtyDel<0x103>(9));
    // A delete that finds no key must leave the set's version unchanged.
    EXPECT_EQ(fo->dirtyKeys<0x103>().version(), version);
    EXPECT_TRUE(fo->kivIsDirtyDel<0x103>(2));
    EXPECT_TRUE(fo->kivIsDirtyDel<0x103>(5));
    fo->kivIsDirtyIs<0x103>(8, true);
    // Key 8 reverses to a smaller value than 4 does, so it lands between 0 and 4 although it was
    // added last.
    EXPECT_EQ(keysOf(fo->dirtyKeysWalk<0x103>()), (std::vector<unsigned>{0, 8, 4, 6, 1, 3, 7}));

    // Deleting at the iterator leaves it there; its advance finds the successor.
    auto it = fo->dirtyKeysWalk<0x103>();
    it.advance();
    // The iterator has moved from 0 to 8, so 8 is deleted and the next advance must reach 4.
    EXPECT_TRUE(fo->kivIsDirtyDel<0x103>(it));
    it.advance();
    EXPECT_EQ(it->hashMapKey(), 4);
    auto end = fo->dirtyKeysWalk<0x103>();
    while (end) end.advance();
    // An iterator that has run off the end names no key, so the delete answers false.
    EXPECT_FALSE(fo->kivIsDirtyDel<0x103>(end));

    // Names walk in the order of their bit-reversed hash.
    std::vector<std::string> const names = {"br3", "a", "", "br10", "x"};
    for (auto const& n : names) fo->kivIsDirtyIs<0x105>(Kiv::Name(n.c_str()), true);
    unsigned last = 0;
    std::size_t seen = 0;
    for (auto w = fo->dirtyKeysWalk<0x105>(); w; w.advance(), ++seen) {
        unsigned const rh = Kiv::bitReverse(w->hashMapKey().hash());
        // Equal values are allowed because different names may share a hash; the count after the
        // loop shows that no name was skipped.
        EXPECT_LE(last, rh);
        last = rh;
    }
    EXPECT_EQ(seen, names.size());
}

TEST(FlowOutTest, TheCommandSequenceSetWalksInAscendingIds) {
    Record<NonTransparentDevice> r;
    auto fo = r.at(0x7fffffff);
    // 0x80000000 tells the possible orders apart: bit-reversed it would come right after 0, and
    // compared as signed it would come first. It has to come last.
    for (unsigned k : {9u, 0x80000000u, 1u, 5u, 3u, 0u}) fo->kivIsDirtyIs<0x105>(k, true);
    fo->kivIsDirtyIs<0x105>(5u, true);
    EXPECT_TRUE(fo->kivIsDirtyDel<0x105>(3u));
    EXPECT_FALSE(fo->kivIsDirtyDel<0x105>(4u));
    std::vector<unsigned> keys;
    for (auto it = fo->dirtyKeysWalk<0x105>(); it.current(); it.advance()) keys.push_back(it.current()->fwkKey());
    EXPECT_EQ(keys, (std::vector<unsigned>{0, 1, 5, 9, 0x80000000u}));
}

TEST(FlowOutTest, ARecordFreesEveryKeyItHolds) {
    // Taken before any record exists and compared after the scopes close, so an object still alive
    // from a record, its keys or its entity shows up as a difference.
    long const live = Kiv::Testing::liveObjectCount();
    {
        Record<PcieSwitchConfig> r;
        auto fo = r.at(0);
        for (unsigned char k = 0; k < 40; ++k) {
            fo->kivIsDirtyIs<0x104>(Hardware::Gpio::PinId(k), true);
            fo->kivIsDirtyIs<0x110>(k, true);
            fo->kivIsDirtyIs<0x105>(Kiv::Name(("br" + std::to_string(k)).c_str()), true);
            fo->kivIsDirtyIs<0x10d>(Kiv::Name(("nt" + std::to_string(k)).c_str()), true);
        }
        Record<NonTransparentDevice> n;
        auto nfo = n.at(0);
        for (unsigned k = 0; k < 100; ++k) nfo->kivIsDirtyIs<0x105>(k * 7919u, true);
    }
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);

    // A record that goes while a send is parked frees its cells (the
    // sanitizer's leak check sees one left behind).
    {
        Record<PcieSwitchConfig> r;
        auto fo = r.at(0);
        // Parks a send at a collection step, 0x105, and another at a chunked string, 0x109, so the
        // record is destroyed while holding both kinds of saved position.
        Kiv::NboAttrLog::kivFlowOutBookmarkEnq(fo, 0x105, Kiv::Name("a bridge named at length"));
        Kiv::NboAttrLog::kivFlowOutValueEnq(fo, 0x109,
                                           Kiv::String8::IteratorConst(Kiv::String8("a card name"), 2));
    }

    // Many dirty names go without deep recursion.
    {
        Record<PcieSwitchConfigDir> r;
        auto fo = r.at(0x7fffffff);
        // The names are all different, so the count must be exact. Freeing them through nested
        // destructor calls would take stack for each key and could overflow it when the scope
        // ends.
        for (unsigned i = 0; i < 100000; ++i) fo->newKivIsDirty<0x102>(Kiv::Name(std::to_string(i).c_str()), true);
        EXPECT_EQ(fo->dirtyKeys<0x102>().count(), 100000u);
    }
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
}

}  // namespace
