// Walking an entity's collections through the generic iterator.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Kiv/GenericIf.h"
#include "genericif/BridgeConfig.h"
#include "genericif/BridgePort.h"
#include "genericif/BridgeStatus.h"
#include "genericif/NonTransparentCommand.h"
#include "genericif/NonTransparentDevice.h"
#include "genericif/PcieSwitchConfig.h"
#include "genericif/PcieSwitchConfigDir.h"
#include "genericif/PcieSwitchStatus.h"
#include "genericif/PcieSwitchStatusDir.h"
#include "genericif/StandalonePciBridgeConfigDir.h"
#include "genericif/StandalonePciBridgeStatusDir.h"
#include "runtime/Testing.h"
#include "tests/support/CountingNew.h"
#include "tests/support/GenericRecord.h"
#include "tests/genericif/GenericRefusal.h"

namespace Hardware::PcieSwitch {
namespace {

using GenericTesting::GenericRecord;
using GenericTesting::wrap;
using It = Kiv::GenericIf::AttributeIteratorConst;
using Testing::refusalOf;

// Walks the collections of wrapped entities with AttributeIteratorConst: in order, from a given
// key, through copies, past removals, and with no entity or no cursor at all. The wrapper makes an
// iterator for an attribute id; the iterator owns a cursor, and key() and obj() hand out wrappers
// of the current member's key and value. The helpers unpack those into plain values, so a whole
// walk can be compared as a vector. Order belongs to the collection and not to insertion, so
// several tests first take a full walk as their reference.
constexpr Kiv::AttributeId bridgeId = 0x105;
constexpr Kiv::AttributeId pinId = 0x104;
constexpr Kiv::AttributeId unusedPortId = 0x110;
// The same number as bridgeId: an attribute id has meaning only together with the type of the
// wrapper it is given to.
constexpr Kiv::AttributeId commandSequenceId = 0x105;

// Returns a copy, so the result stays good after the wrapper is gone. V must be the C++ type that
// the descriptor stands for, as the cast from a void pointer checks nothing.
template <class V>
V valueOf(Kiv::Ptr<Kiv::GenericIf const> const& w, Kiv::KivType* type) {
    return *static_cast<V const*>(w->voidPtrIs(type));
}

std::string nameOf(Kiv::Ptr<Kiv::GenericIf const> const& key) {
    Kiv::Name const n = valueOf<Kiv::Name>(key, Kiv::Name::_fwkType());
    return std::string(n.charPtr(), n.length());
}

// Reads the value as the unsigned char it is and widens it, so that results compare and print as
// numbers rather than characters.
unsigned byteOf(Kiv::Ptr<Kiv::GenericIf const> const& w) {
    return valueOf<unsigned char>(w, Kiv::Builtin<unsigned char>::_fwkType());
}

Kiv::Ptr<Kiv::GenericIf> nameKey(char const* n) {
    Kiv::Name const v(n);
    return Kiv::Name::_fwkType()->genericIf(&v, false);
}

// The names of the bridges a walk visits from it on.
std::vector<std::string> bridgeWalk(It it) {
    std::vector<std::string> names;
    for (; it.nonNull(); ++it) names.push_back(nameOf(it.key()));
    return names;
}

// The returned pointer holds the switch for the caller. Passed straight into wrap, it leaves the
// wrapper as the only holder, which the test of a released entity relies on.
Kiv::Ptr<PcieSwitchConfig> switchWithBridges(std::vector<char const*> const& names) {
    Kiv::Ptr<PcieSwitchConfig> s = Kiv::newPtr<PcieSwitchConfig>("sw", nullptr, false);
    for (char const* n : names) s->bridgeIs(n, false);
    return s;
}

TEST(IteratorTest, AnEmptyCollectionIsAtTheEnd) {
    auto const w = wrap(Kiv::newPtr<PcieSwitchConfig>("sw", nullptr, false));
    for (Kiv::AttributeId id : {pinId, bridgeId, 0x10d, unusedPortId}) {
        It it = w->attributeIteratorConst(id);
        EXPECT_FALSE(it.nonNull()) << id;
        EXPECT_FALSE(it.obj()) << id;
        EXPECT_FALSE(it.key()) << id;
        // Even an empty collection gets a cursor, so being at the end is not the same as having
        // none. A copy gets a cursor of its own.
        EXPECT_NE(it.iterator(), nullptr) << id;
        ++it;  // a step at the end does nothing
        EXPECT_FALSE(it.nonNull()) << id;
        It const copy = it;
        EXPECT_FALSE(copy.nonNull()) << id;
        EXPECT_NE(copy.iterator(), it.iterator()) << id;
    }
}

TEST(IteratorTest, UnusedPortWalksByBitReversedKeyWhateverTheBucketCount) {
    for (bool growth : {true, false}) {
        // This setting is global, so it is put back to true after the loop for the tests that
        // follow.
        Kiv::Testing::hashMapGrowthIs(growth);
        auto const s = Kiv::newPtr<PcieSwitchConfig>("sw", nullptr, false);
        for (unsigned char port = 1; port <= 8; ++port) s->unusedPortIs(port, port * 10);
        auto const w = wrap(s);
        std::vector<unsigned> keys, values;
        for (It it = w->attributeIteratorConst(unusedPortId); it.nonNull(); ++it) {
            keys.push_back(byteOf(it.key()));
            values.push_back(byteOf(it.obj()));
        }
        // The order is that of the key's eight bits read backwards: 8 becomes 16, 4 becomes 32, 2
        // becomes 64, 6 becomes 96, 1 becomes 128, 5 becomes 160, 3 becomes 192 and 7 becomes 224.
        // It must be the same with and without growth of the table.
        EXPECT_EQ(keys, (std::vector<unsigned>{8, 4, 2, 6, 1, 5, 3, 7})) << "growth " << growth;
        EXPECT_EQ(values, (std::vector<unsigned>{80, 40, 20, 60, 10, 50, 30, 70}));
    }
    Kiv::Testing::hashMapGrowthIs(true);
}

TEST(IteratorTest, CommandSequenceWalksByIdAndHandsOutCopies) {
    auto const d = Kiv::newPtr<NonTransparentDevice>("nt");
    // Entered out of order on purpose, so that the ascending walk below cannot come from the order
    // of insertion.
    for (unsigned id : {30u, 10u, 20u}) d->commandSequenceIs(NonTransparentCommand(id, id + 1, id + 2, id + 3));
    auto const w = wrap(d);
    std::vector<unsigned> ids;
    Kiv::Ptr<Kiv::GenericIf const> first;
    for (It it = w->attributeIteratorConst(commandSequenceId); it.nonNull(); ++it) {
        ids.push_back(valueOf<unsigned>(it.key(), Kiv::Builtin<unsigned int>::_fwkType()));
        if (!first) first = it.obj();
    }
    EXPECT_EQ(ids, (std::vector<unsigned>{10, 20, 30}));
    // Replaces the command under id 10 with zeros. The wrapper kept from the walk must still show
    // 10, 11, 12, 13, which proves that it holds a copy and not a view of the member.
    d->commandSequenceIs(NonTransparentCommand(10, 0, 0, 0));
    EXPECT_EQ(valueOf<NonTransparentCommand>(first, NonTransparentCommand::_fwkType()),
              NonTransparentCommand(10, 11, 12, 13));

    It at = w->attributeIteratorKeyConst(commandSequenceId, [] {
        unsigned const k = 20;
        return Kiv::Builtin<unsigned int>::_fwkType()->genericIf(&k, false);
    }());
    ASSERT_TRUE(at.nonNull());
    // The command for id 20 was built with id + 1 as its second value, hence 21.
    EXPECT_EQ(valueOf<NonTransparentCommand>(at.obj(), NonTransparentCommand::_fwkType()).address(), 21u);
    // 15 lies between the members 10 and 20. The iterator has to be at the end rather than on the
    // next larger key.
    unsigned const absent = 15;
    EXPECT_FALSE(
        w->attributeIteratorKeyConst(commandSequenceId, Kiv::Builtin<unsigned int>::_fwkType()->genericIf(&absent, false))
            .nonNull());
}

TEST(IteratorTest, AKeyPositionsOnItselfOnly) {
    auto const s = switchWithBridges({"b1", "b2", "b3", "b4"});
    auto const w = wrap(s);
    std::vector<std::string> const all = bridgeWalk(w->attributeIteratorConst(bridgeId));
    ASSERT_EQ(all.size(), 4u);
    EXPECT_TRUE(bridgeWalk(w->attributeIteratorKeyConst(bridgeId, nameKey("b0"))).empty());
    EXPECT_TRUE(bridgeWalk(w->attributeIteratorKeyConst(bridgeId, nameKey("b9"))).empty());
    // From the key at place i the walk must give the rest of the full walk: with i = 2, the third
    // and fourth names.
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(bridgeWalk(w->attributeIteratorKeyConst(bridgeId, nameKey(all[i].c_str()))),
                  std::vector<std::string>(all.begin() + static_cast<long>(i), all.end()));
    }
}

TEST(IteratorTest, KeysAreCheckedFirst) {
    auto const s = Kiv::newPtr<PcieSwitchConfig>("sw", nullptr, false);
    struct Case {
        Kiv::Ptr<Kiv::GenericIf> wrapper;
        Kiv::AttributeId id;
        // With a null key the refusal names the key type that the collection expects, so the rows
        // also pin down which key belongs to which collection.
        char const* refusal;
    };
    Case const cases[] = {
        {wrap(s), bridgeId, "type: name"},
        {wrap(s), pinId, "type: pin_Id"},
        {wrap(s), unusedPortId, "type: kiv_index"},
        {wrap(s), 0x10d, "type: name"},
        {wrap(Kiv::newPtr<BridgeConfig>("b", false)), 0x103, "type: id"},
        {wrap(Kiv::newPtr<BridgeConfig>("b", false)), 0x105, "type: name"},
        {wrap(Kiv::newPtr<PcieSwitchStatus>("st")), 0x102, "type: pin_Id"},
        {wrap(Kiv::newPtr<NonTransparentDevice>("nt")), commandSequenceId, "type: id"},
        {wrap(Kiv::newPtr<PcieSwitchConfigDir>("d")), 0x102, "type: name"},
        {wrap(Kiv::Ptr<PcieSwitchConfig>()), bridgeId, "type: name"},  // no entity: the key first all the same
    };
    for (Case const& k : cases) {
        EXPECT_EQ(refusalOf([&] { k.wrapper->attributeIteratorKeyConst(k.id, nullptr); }), k.refusal) << k.id;
    }
    // With a key of the wrong type the text changes sides: it names the type that was handed in,
    // not the one expected.
    EXPECT_EQ(refusalOf([&] { wrap(s)->attributeIteratorKeyConst(bridgeId, wrap(s)); }), "type: PcieSwitchConfig");
    // An unsigned int is not taken as a port key although 1 would fit in a byte. The type of the
    // key is compared, not its value.
    unsigned const word = 1;
    EXPECT_EQ(refusalOf([&] {
                  wrap(s)->attributeIteratorKeyConst(unusedPortId,
                                                     Kiv::Builtin<unsigned int>::_fwkType()->genericIf(&word, false));
              }),
              "type: U32");
}

TEST(IteratorTest, ElementsTakeTheWrappersConstFlagAndKeysAreAlwaysConst) {
    auto const s = switchWithBridges({"b1"});
    // Each of the three collections needs one member, or the iterators below would be at the end
    // and have no element to ask.
    s->pinIs("p", 5, 1, Hardware::Gpio::PinConfig::ActiveType::activeHigh, Hardware::Gpio::PinConfig::Direction::output,
             0);
    s->unusedPortIs(3, 4);
    for (bool isConst : {false, true}) {
        auto const w = wrap(s, isConst);
        for (Kiv::AttributeId id : {pinId, bridgeId, unusedPortId}) {
            It const it = w->attributeIteratorConst(id);
            ASSERT_TRUE(it.nonNull()) << id;
            EXPECT_EQ(it.obj()->isConst(), isConst) << id;
            EXPECT_TRUE(it.key()->isConst()) << id;
        }
        It const pin = w->attributeIteratorConst(pinId);
        EXPECT_EQ(pin.obj()->type(), Hardware::Gpio::PinConfig::_fwkType());
        EXPECT_EQ(valueOf<Hardware::Gpio::PinId>(pin.key(), Hardware::Gpio::PinId::_fwkType()).value(), 5);
        It const bridge = w->attributeIteratorConst(bridgeId);
        // The element gives the address of the switch's own bridge, so a walk over entities
        // reaches the live object, unlike the copies that the command sequence hands out.
        EXPECT_EQ(bridge.obj()->voidPtrIs(BridgeConfig::_fwkType()), s->bridge("b1").ptr());
    }
}

TEST(IteratorTest, UpstreamPortsAreKeyedByTheirId) {
    auto const b = Kiv::newPtr<BridgeConfig>("b", false);
    b->upstreamPortIs(9, 1, 2, 0, 0, 0);
    b->upstreamPortIs(2, 1, 2, 0, 0, 0);
    std::vector<unsigned> ids;
    // The temporary wrapper pointer ends once the loop is set up, so the iterator itself has to
    // keep alive what it needs for the walk.
    for (It it = wrap(b)->attributeIteratorConst(0x103); it.nonNull(); ++it) {
        ids.push_back(byteOf(it.key()));
        EXPECT_EQ(it.obj()->type(), BridgePort::_fwkType());
    }
    EXPECT_EQ(ids, (std::vector<unsigned>{2, 9}));  // 0x40 and 0x90 reversed
}

TEST(IteratorTest, RemovingTheCurrentMemberGoesOnWithItsSuccessor) {
    std::vector<char const*> const names = {"b1", "b2", "b3", "b4", "b5", "b6"};
    for (std::size_t removed = 0; removed < names.size(); ++removed) {
        auto const s = switchWithBridges(names);
        std::vector<std::string> const all = bridgeWalk(wrap(s)->attributeIteratorConst(bridgeId));
        std::vector<std::string> seen;
        for (It it = wrap(s)->attributeIteratorConst(bridgeId); it.nonNull(); ++it) {
            seen.push_back(nameOf(it.key()));
            // The member is deleted while the iterator stands on it, after its name was noted.
            // With removed = 2 the third bridge goes, and the next step must still reach the
            // fourth. All six names are therefore seen, though five bridges remain.
            if (seen.size() == removed + 1) s->bridgeDel(Kiv::Name(seen.back().c_str()));
        }
        EXPECT_EQ(seen, all) << "removed at step " << removed;
        EXPECT_EQ(s->bridgeMap().count(), names.size() - 1);
    }
}

TEST(IteratorTest, StepsMoveTheCursorInPlaceAndAllocateNothing) {
    auto const s = switchWithBridges({"b1", "b2", "b3", "b4", "b5"});
    It it = wrap(s)->attributeIteratorConst(bridgeId);
    // Cursor address and both counts are taken after the iterator is made, since making it may
    // allocate and only the steps are measured. The loop merely counts for the same reason:
    // collecting names would allocate.
    void* const cursor = it.iterator();
    long const news = Kiv::Testing::globalNewCount();
    long const live = Kiv::Testing::liveObjectCount();
    int steps = 0;
    for (; it.nonNull(); ++it) ++steps;
    EXPECT_EQ(steps, 5);
    EXPECT_EQ(it.iterator(), cursor);
    EXPECT_EQ(Kiv::Testing::globalNewCount(), news);
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
}

TEST(IteratorTest, ClonesMoveAndDieIndependently) {
    auto const s = switchWithBridges({"b1", "b2", "b3"});
    auto const w = wrap(s);
    std::vector<std::string> const all = bridgeWalk(w->attributeIteratorConst(bridgeId));
    It original = w->attributeIteratorConst(bridgeId);
    {
        It clone = original;
        // Moves the clone alone; the original must still stand on the first name. The clone then
        // ends with the block, and the original has to go on from its own place.
        ++clone;
        EXPECT_EQ(nameOf(clone.key()), all[1]);
        EXPECT_EQ(nameOf(original.key()), all[0]);
    }
    ++original;
    ++original;
    EXPECT_EQ(nameOf(original.key()), all[2]);
    // The copy is stepped past the last member and handed out of the lambda, so it must stay valid
    // without the local it came from, while the original stays on the last member.
    It const atEnd = [&] {
        It end = original;
        ++end;
        return end;
    }();
    EXPECT_FALSE(atEnd.nonNull());
    EXPECT_TRUE(original.nonNull());
}

TEST(IteratorTest, TheWalkKeepsItsEntityWhenTheWrapperLetsItGo) {
    GenericRecord record;
    {
        auto const w = wrap(switchWithBridges({"b1", "b2"}));
        It it = w->attributeIteratorConst(bridgeId);
        w->notifierIs(nullptr);  // the wrapper drops the only reference to the switch
        EXPECT_EQ(w->obj(), nullptr);
        // The walk runs on a copy of the iterator, made after the wrapper has let go. The
        // iterators alone now keep the switch, and the count after the block shows that they
        // release it.
        EXPECT_EQ(bridgeWalk(it).size(), 2u);
    }
    EXPECT_EQ(record.liveSinceStart(), 0);
}

TEST(IteratorTest, AWrapperOfNoEntityGivesIteratorsAtTheEnd) {
    auto const w = wrap(Kiv::Ptr<PcieSwitchConfig>());
    EXPECT_FALSE(w->attributeIteratorConst(bridgeId).nonNull());
    // The key is of the right type here, so the missing entity gives an iterator at the end. A
    // wrong or null key would be refused before the entity matters.
    EXPECT_FALSE(w->attributeIteratorKeyConst(bridgeId, nameKey("b1")).nonNull());
}

TEST(IteratorTest, OthersGoToTheFramework) {
    auto const s = switchWithBridges({"b1"});
    auto const configDir = wrap(Kiv::newPtr<PcieSwitchConfigDir>("d"));
    configDir->obj()->pcieSwitchConfigIs("sw", nullptr, false);
    auto const statusDir = wrap(Kiv::newPtr<PcieSwitchStatusDir>("sd"));
    // Made before the record starts, so that its creation does not show up in the list of calls
    // compared below.
    It const ofConfigDir = configDir->attributeIteratorConst(0x102);
    ASSERT_TRUE(ofConfigDir.nonNull());

    GenericRecord record;
    // A collection id the type does not have, and types without collections.
    EXPECT_EQ(wrap(s)->attributeIteratorConst(0x106).iterator(), nullptr);
    EXPECT_EQ(wrap(Kiv::newPtr<BridgePort>("p", 1, 1, 1, 0, 0, 0))->attributeIteratorConst(0x102).iterator(), nullptr);
    // The null key is not refused here, because BridgeStatus has no collection to check it
    // against; the call goes on to the framework.
    EXPECT_EQ(wrap(Kiv::newPtr<BridgeStatus>("b"))->attributeIteratorKeyConst(0x102, nullptr).iterator(), nullptr);
    // An iterator that another class's wrapper made over its own 0x102 is not read.
    EXPECT_FALSE(statusDir->attributeIterator_nonNull(ofConfigDir));
    EXPECT_FALSE(statusDir->attributeIterator_iterKey(ofConfigDir));
    EXPECT_EQ(statusDir->attributeIterator_iterClone(ofConfigDir), nullptr);
    // Each of the three temporary iterators ends with its own statement, which is why an iterDel
    // follows each creation. The last three entries are the questions about the foreign iterator,
    // passed on with its id. That iterator is still alive, so it adds no iterDel.
    EXPECT_EQ(record.take(),
              (GenericTesting::Record{"attributeIteratorConst 0x106", "iterDel 0x106", "attributeIteratorConst 0x102",
                                      "iterDel 0x102", "attributeIteratorKeyConst 0x102 null", "iterDel 0x102",
                                      "nonNull 0x102", "iterKey 0x102", "iterClone 0x102"}));
}

TEST(IteratorTest, AnIteratorWithoutCursorIsLeftAlone) {
    auto const w = wrap(switchWithBridges({"b1"}));
    // Built by hand with a null cursor. Asking, stepping, copying and deleting must all cope with
    // that, although the wrapper and its bridge are there.
    It it(w, bridgeId, nullptr);
    EXPECT_FALSE(it.nonNull());
    EXPECT_FALSE(it.obj());
    ++it;
    It const copy = it;
    EXPECT_EQ(copy.iterator(), nullptr);
    EXPECT_EQ(w->attributeIterator_iterDel(it), nullptr);
}

// A client that frees the cursor itself leaves the iterator without one: its
// copy, its steps and its own end free nothing again.
TEST(IteratorTest, DeletingTheCursorLeavesTheIteratorWithoutOne) {
    GenericRecord record;
    {
        auto const w = wrap(switchWithBridges({"b1", "b2"}));
        // Three endings after the cursor is freed: use 0 just lets the iterator end, use 1 steps
        // it first, and use 2 copies it first.
        for (int use = 0; use < 3; ++use) {
            It it = w->attributeIteratorConst(bridgeId);
            ASSERT_NE(it.iterator(), nullptr);
            EXPECT_EQ(w->attributeIterator_iterDel(it), nullptr);
            // The call also clears the cursor inside the iterator it was given. Without that, the
            // iterator's own end would free the same cursor a second time.
            EXPECT_EQ(it.iterator(), nullptr);
            EXPECT_FALSE(it.nonNull());
            if (use == 1) ++it;
            if (use == 2) {
                EXPECT_EQ(It(it).iterator(), nullptr);
            }
        }
    }
    EXPECT_EQ(record.liveSinceStart(), 0);
}

}  // namespace
}  // namespace Hardware::PcieSwitch
