/*
 * Exercises PcieSwitchStatus as the owner of pins and bridges that tells registered reactors about
 * its changes. The fixture tests share a status and a log: a change to the status calls a handler
 * of the Recorder, the handler appends to the log, and the test compares the log with the expected
 * sequence. Creation and removal of an entry reach the same handler, so a reactor has to look the
 * entry up to tell them apart. The closing tests work on KivPin, the map node that holds a pin,
 * first alone and then linked into a map.
 */
#include "model/PcieSwitchStatus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "runtime/Testing.h"
#include "tests/support/CountingNew.h"
#include "tests/support/RecordingReactor.h"

namespace {

using Hardware::Gpio::PinId;
using Hardware::Gpio::PinStatus;
using Hardware::PcieSwitch::BridgeStatus;
using Hardware::PcieSwitch::PcieSwitchStatus;
using Korrin::Testing::Log;

// Logs "<handler>[:<key>]" for every call, then runs `does`; throws on request.
class Recorder : public Korrin::Testing::RecordingReactor<PcieSwitchStatus::Notifiee> {
public:
    using RecordingReactor::RecordingReactor;

    // The text carries the key but not the kind of change: creating and removing pin 5 both log
    // "pin:5".
    void onPin(PinId id) override { heard("pin:" + std::to_string(id.value())); }
    void onBridge(Kiv::Name name) override { heard(std::string("bridge:") + name.charPtr()); }
    void onInService() override { heard("inService"); }
    void onRegisterAccessErrorCounter() override { heard("registerAccessErrorCounter"); }
};

class PcieSwitchStatusTest : public ::testing::Test {
protected:
    // Binds to the object that status holds at the time of the call, so a test that replaces
    // status must call this again to hear the new one.
    Kiv::Ptr<Recorder> registered() {
        auto r = Kiv::newPtr<Recorder>(&log);
        r->isRegisteredNotifieeIs(true);
        r->notifierIs(status);
        return r;
    }

    // The pin identifiers in walk order.
    std::vector<int> pinWalk() const {
        std::vector<int> ids;
        for (PcieSwitchStatus::PinMap::IteratorConst it(&status->pinMap()); it; it.advance()) {
            ids.push_back(it->pin()->id().value());
        }
        return ids;
    }

    Kiv::Ptr<PcieSwitchStatus> status = Kiv::newPtr<PcieSwitchStatus>("sw0");
    Log log;
};

TEST_F(PcieSwitchStatusTest, NewStatusHoldsTheDefaults) {
    EXPECT_EQ(status->name(), "sw0");
    EXPECT_EQ(status->pinMap().count(), 0u);
    EXPECT_EQ(status->pinMap().bucketCount(), 1u);
    EXPECT_EQ(status->bridgeMap().count(), 0u);
    EXPECT_EQ(status->bridgeMap().bucketCount(), 1u);
    EXPECT_FALSE(status->inService());
    EXPECT_EQ(status->registerAccessErrorCounter(), 0u);
    EXPECT_FALSE(status->fwkHmNext());
    EXPECT_FALSE(status->pin(PinId(0)));
    EXPECT_TRUE(status->kivHasAttrLogInterface());
}

TEST_F(PcieSwitchStatusTest, PinIsCreatesANamedParentedPinOnceAndIgnoresLaterArguments) {
    auto r = registered();
    Kiv::Ptr<PinStatus> seen;
    // The lookup runs inside the notification. If the pin entered the map only afterwards, seen
    // would stay null.
    r->does = [&] { seen = status->pin(PinId(5)); };
    auto pin = status->pinIs("A", PinId(5), 1);
    // The entity name is the id in decimal, while pinName is the caller's text.
    EXPECT_EQ(pin->name(), "5");
    EXPECT_EQ(pin->pinName(), "A");
    EXPECT_EQ(pin->id(), PinId(5));
    EXPECT_EQ(pin->count(), 1);
    EXPECT_EQ(pin->parent().ptr(), status.ptr());
    EXPECT_EQ(pin->parentAttrId(), 0x102);
    EXPECT_EQ(seen.ptr(), pin.ptr());  // in the collection when the reactor hears it
    EXPECT_EQ(log, Log{"pin:5"});

    // With id 5 present, the other arguments have no effect: pin name A and count 1 stay, and no
    // second notification goes out.
    auto again = status->pinIs("B", PinId(5), 2);
    EXPECT_EQ(again.ptr(), pin.ptr());
    EXPECT_EQ(pin->pinName(), "A");
    EXPECT_EQ(pin->count(), 1);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(PcieSwitchStatusTest, PinDelRemovesOnceAndTheReactorFindsItGoneAndParentless) {
    auto pin = status->pinIs("A", PinId(5), 1);
    auto r = registered();
    // Both variables start as the opposite of what is expected, so the checks also fail if the
    // reactor is never called.
    bool found = true;
    Kiv::Ptr<Kiv::Entity> parent = status;
    r->does = [&] {
        found = status->pin(PinId(5)) != nullptr;
        parent = pin->parent();
    };
    auto removed = status->pinDel(PinId(5));
    EXPECT_EQ(removed.ptr(), pin.ptr());
    EXPECT_FALSE(found);
    EXPECT_FALSE(parent);
    EXPECT_EQ(pin->parentAttrId(), 0x102);  // left as it was
    // An absent id and an iterator without an entry both give null and stay silent, so three
    // pinDel calls leave one log entry.
    EXPECT_FALSE(status->pinDel(PinId(5)));
    // The map is empty by now, so a new iterator is already at its end.
    PcieSwitchStatus::PinMap::Iterator end(&status->pinMap());
    EXPECT_FALSE(status->pinDel(end));
    EXPECT_EQ(log, Log{"pin:5"});

    // A removed pin is never put back: the same id makes a new one.
    EXPECT_NE(status->pinIs("A", PinId(5), 1).ptr(), pin.ptr());
}

// Reversing the bits of the ids gives the order: in two bits, 1 (01) becomes 2, 2 (10) becomes 1
// and 3 stays 3, so the walk is 2, 1, 3. pinDelAll notifies in that same order.
TEST_F(PcieSwitchStatusTest, PinsWalkAndGoInBitReversedOrderWhateverTheCreationOrder) {
    std::vector<std::vector<int>> const creationOrders = {{1, 2, 3}, {3, 2, 1}, {2, 3, 1}};
    for (auto const& order : creationOrders) {
        status = Kiv::newPtr<PcieSwitchStatus>("sw0");
        log.clear();
        std::vector<Kiv::Ptr<PinStatus>> pins;
        for (int id : order) pins.push_back(status->pinIs("p", PinId(id), 1));
        EXPECT_EQ(pinWalk(), (std::vector<int>{2, 1, 3}));
        // Registered after the pins are made, so the log holds the removals alone.
        auto r = registered();
        status->pinDelAll();
        EXPECT_EQ(log, (Log{"pin:2", "pin:1", "pin:3"}));
        EXPECT_EQ(status->pinMap().count(), 0u);
        for (auto const& pin : pins) EXPECT_FALSE(pin->parent());
    }
}

TEST_F(PcieSwitchStatusTest, ReactorDeletingTheNewPinLeavesPinIsReturningItParentless) {
    auto r = registered();
    // The removal calls this handler again before the first call has returned. The lookup ends the
    // recursion: the nested call finds no pin 5 and does nothing.
    r->does = [&] {
        if (status->pin(PinId(5))) status->pinDel(PinId(5));
    };
    // pinIs returns the pin it made even though the map no longer holds it, so a non-null result
    // does not prove that the pin is still in the collection.
    auto pin = status->pinIs("A", PinId(5), 1);
    EXPECT_EQ(pin->name(), "5");
    EXPECT_FALSE(pin->parent());
    EXPECT_FALSE(status->pin(PinId(5)));
    EXPECT_EQ(log, (Log{"pin:5", "pin:5"}));  // the creation, then the nested removal
}

TEST_F(PcieSwitchStatusTest, PinAddedDuringDelAllGoesOnlyWhenAheadOfTheWalk) {
    for (int id = 1; id <= 7; ++id) status->pinIs("p", PinId(id), 1);
    // Reading the order from the map keeps the test independent of the actual sequence. Of seven
    // pins, order[3] is the middle one, so the front lies behind it and the back ahead of it.
    std::vector<int> const order = pinWalk();
    // Keep the first and last identifiers out; a reactor adds them while the
    // walk stands on the middle pin.
    status->pinDel(PinId(order.front()));
    status->pinDel(PinId(order.back()));
    auto r = registered();
    std::string const middle = "pin:" + std::to_string(order[order.size() / 2]);
    r->does = [&] {
        // Adding a pin notifies too, but the last log entry is then the added pin and not the
        // middle one, so the nested calls add nothing.
        if (log.back() == middle) {
            status->pinIs("p", PinId(order.front()), 1);
            status->pinIs("p", PinId(order.back()), 1);
        }
    };
    status->pinDelAll();
    // The walk had already passed the first position, so that pin survives with its parent, while
    // the last one was still ahead and went in the final step. The map can thus be non-empty after
    // pinDelAll when a reactor adds pins.
    EXPECT_EQ(pinWalk(), std::vector<int>{order.front()});
    EXPECT_EQ(log.back(), "pin:" + std::to_string(order.back()));
    EXPECT_EQ(status->pin(PinId(order.front()))->parent().ptr(), status.ptr());
}

// The report carries the attribute id in decimal: 258 is 0x102, the id of pin, and 259 to 261 are
// 0x103 to 0x105.
TEST_F(PcieSwitchStatusTest, ThrowingReactorsAreReportedWithTheAttributeId) {
    struct Case {
        std::function<void(PcieSwitchStatus&)> change;
        char const* heard;
        char const* report;
    } const cases[] = {
        {[](PcieSwitchStatus& s) { s.pinIs("A", PinId(5), 1); }, "pin:5", "exception 258"},
        {[](PcieSwitchStatus& s) { s.bridgeIs("br0"); }, "bridge:br0", "exception 259"},
        {[](PcieSwitchStatus& s) { s.inServiceIs(true); }, "inService", "exception 260"},
        {[](PcieSwitchStatus& s) { s.registerAccessErrorCounterIs(7); }, "registerAccessErrorCounter",
         "exception 261"},
    };
    for (auto const& c : cases) {
        status = Kiv::newPtr<PcieSwitchStatus>("sw0");
        log.clear();
        auto r1 = registered();
        auto r2 = registered();
        // r1 logs before it throws, the exception is reported, and r2 is still told, which gives
        // the three entries in this order. A notification that stopped at the first failure would
        // lack the third.
        r1->throws = true;
        c.change(*status);
        EXPECT_EQ(log, (Log{c.heard, c.report, c.heard}));
    }
    status = Kiv::newPtr<PcieSwitchStatus>("sw0");
    auto thrower = registered();
    thrower->throws = true;
    auto pin = status->pinIs("A", PinId(6), 1);  // a throwing reactor does not keep pinIs from its result
    EXPECT_EQ(pin.ptr(), status->pin(PinId(6)).ptr());
}

// A write equal to the held value is silent: false is the default, so the first call logs nothing,
// and of the two writes of 7 one is heard.
TEST_F(PcieSwitchStatusTest, SingularValuesNotifyOnlyAChange) {
    auto r = registered();
    status->inServiceIs(false);
    EXPECT_TRUE(log.empty());
    status->registerAccessErrorCounterIs(7);
    status->registerAccessErrorCounterIs(7);
    EXPECT_EQ(log, Log{"registerAccessErrorCounter"});
    EXPECT_EQ(status->registerAccessErrorCounter(), 7u);
    status->inServiceIs(true);
    EXPECT_TRUE(status->inService());
    EXPECT_EQ(log.size(), 2u);
}

// The second bridgeIs finds the bridge and stays silent, so the two log entries are the creation
// and the removal.
TEST_F(PcieSwitchStatusTest, BridgeIsCreatesOnceWithParentAttribute259) {
    auto r = registered();
    auto bridge = status->bridgeIs("br0");
    EXPECT_EQ(status->bridgeIs("br0").ptr(), bridge.ptr());
    EXPECT_EQ(bridge->parent().ptr(), status.ptr());
    EXPECT_EQ(bridge->parentAttrId(), 0x103);
    EXPECT_EQ(status->bridge("br0").ptr(), bridge.ptr());
    EXPECT_EQ(status->bridgeDel("br0").ptr(), bridge.ptr());
    EXPECT_FALSE(bridge->parent());
    EXPECT_EQ(log, (Log{"bridge:br0", "bridge:br0"}));
}

TEST_F(PcieSwitchStatusTest, DestructionNotifiesPinsInMapOrderThenBridgesThenUnlinks) {
    // Read before the inner scope and compared after it, when the scope's own pointers are gone.
    // The fixture's status is in both readings and cancels out.
    long const live = Kiv::Testing::liveObjectCount();
    {
        auto doomed = Kiv::newPtr<PcieSwitchStatus>("sw1");
        doomed->pinIs("a", PinId(1), 1);
        doomed->pinIs("b", PinId(2), 1);
        doomed->bridgeIs("br0");
        auto r = Kiv::newPtr<Recorder>(&log);
        r->isRegisteredNotifieeIs(true);
        r->notifierIs(doomed);
        // A strong reference from the recorder would keep the status alive past the next line, so
        // it must turn weak before the last owner lets go.
        r->isWeakReferenceIs(true);
        doomed = nullptr;
        // Pin 2 goes before pin 1 although it was created later. Afterwards the recorder has lost
        // its notifier but keeps its registration flag.
        EXPECT_EQ(log, (Log{"pin:2", "pin:1", "bridge:br0"}));
        EXPECT_FALSE(r->notifier());
        EXPECT_TRUE(r->isRegisteredNotifiee());
    }
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
}

TEST_F(PcieSwitchStatusTest, AttributeStringNamesTheOwnIds) {
    std::pair<Kiv::AttributeId, char const*> const names[] = {
        {0x102, "pin"}, {0x103, "bridge"}, {0x104, "inService"}, {0x105, "registerAccessErrorCounter"}};
    for (auto const& [id, name] : names) EXPECT_EQ(status->attributeString(id), name);
    // The qualified call bypasses the override, so equal results show that an id past the own
    // range gets the base class's answer.
    EXPECT_EQ(status->attributeString(0x106), status->Kiv::Entity::attributeString(0x106));
    EXPECT_EQ(status->attributeString(0), "fwkKey");
}

TEST_F(PcieSwitchStatusTest, LookupAndPresentPinAllocateNothing) {
    status->pinIs("A", PinId(5), 1);
    auto r = registered();
    // Built before the first reading, so that making this argument cannot add to the count.
    Kiv::String8 const other("B");
    long before = Kiv::Testing::globalNewCount();
    EXPECT_TRUE(status->pin(PinId(5)));
    EXPECT_TRUE(status->pinIs(other, PinId(5), 2));
    EXPECT_FALSE(status->pinDel(PinId(6)));
    EXPECT_EQ(Kiv::Testing::globalNewCount(), before);
}

// The node on its own, outside any collection.
TEST(PcieSwitchStatusKivPinTest, PinIsKeepsTheHeldPinOnlyWhenAllFourArgumentsMatch) {
    // Each row after the first changes one argument against the held pin, so a comparison that
    // leaves one out fails in its own row.
    struct Case {
        char const* what;
        char const* name;
        char const* pinName;
        int id;
        int count;
        bool kept;
    } const cases[] = {
        {"all equal", "5", "A", 5, 1, true},  {"name", "6", "A", 5, 1, false},
        {"pinName", "5", "B", 5, 1, false},   {"id", "5", "A", 6, 1, false},
        {"count", "5", "A", 5, 2, false},
    };
    auto owner = Kiv::newPtr<PcieSwitchStatus>("owner");
    for (auto const& c : cases) {
        auto node = Kiv::newPtr<PcieSwitchStatus::KivPin>();
        Kiv::Ptr<PinStatus> first = node->pinIs("5", "A", PinId(5), 1);
        // The parent makes the fate of the first pin visible: a kept pin retains it, a replaced
        // pin loses it.
        first->parentIs(owner);
        // The status ignores differing arguments for a present id, whereas the node replaces its
        // pin when one of the four differs.
        auto second = node->pinIs(c.name, c.pinName, PinId(c.id), c.count);
        EXPECT_EQ(second.ptr() == first.ptr(), c.kept) << c.what;
        EXPECT_EQ(node->pin().ptr(), second.ptr()) << c.what;
        EXPECT_EQ(first->parent().ptr(), c.kept ? owner.ptr() : nullptr) << c.what;
        EXPECT_EQ(second->name(), c.name) << c.what;
        EXPECT_EQ(second->pinName(), c.pinName) << c.what;
        EXPECT_EQ(second->id(), PinId(c.id)) << c.what;
        EXPECT_EQ(second->count(), c.count) << c.what;
        if (c.kept) first->parentIs(nullptr);
    }
}

TEST(PcieSwitchStatusKivPinTest, PinDelEmptiesTheNodeOnceAndTheNodeGoesQuietly) {
    long const live = Kiv::Testing::liveObjectCount();
    auto owner = Kiv::newPtr<PcieSwitchStatus>("owner");
    auto node = Kiv::newPtr<PcieSwitchStatus::KivPin>();
    Kiv::Ptr<PinStatus> pin = node->pinIs("5", "A", PinId(5), 1);
    pin->parentIs(owner);
    EXPECT_EQ(node->pinDel().ptr(), pin.ptr());
    EXPECT_FALSE(pin->parent());
    EXPECT_FALSE(node->pin());
    EXPECT_FALSE(node->pinDel());
    node = nullptr;  // an empty node's destructor has nothing to let go

    // A node that still holds its pin clears the pin's parent as it goes.
    node = Kiv::newPtr<PcieSwitchStatus::KivPin>();
    pin = node->pinIs("7", "B", PinId(7), 1);
    pin->parentIs(owner);
    node = nullptr;
    EXPECT_FALSE(pin->parent());
    // A count of 1 means that pin is the last holder, so the node's own reference went with the
    // node.
    EXPECT_EQ(pin->referenceWord(), 1u);
    pin = nullptr;
    owner = nullptr;
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
}

// A linked node emptied through its own pinDel is out of the map's reach:
// never found, no bookmark, skipped by the deletions; nothing dereferences
// the missing pin, and the owner still tears down cleanly.
TEST(PcieSwitchStatusKivPinTest, LinkedNodeWithoutAPinIsNeverAKeyNorABookmark) {
    long const live = Kiv::Testing::liveObjectCount();
    {
        auto status = Kiv::newPtr<PcieSwitchStatus>("sw0");
        for (int id : {1, 2, 3}) status->pinIs("p", PinId(id), 1);
        PcieSwitchStatus::PinMap::Iterator it(&status->pinMap());  // on 2, the first in map order
        // Going through the node bypasses the status: the pin leaves, but the node stays linked
        // and is still counted by the map.
        Kiv::Ptr<PinStatus> taken = it->pinDel();
        ASSERT_TRUE(taken);
        EXPECT_FALSE(it.hasBookmark());
        EXPECT_FALSE(status->pin(PinId(2)));
        EXPECT_FALSE(status->pinDel(PinId(2)));
        EXPECT_FALSE(status->pinDel(it));
        // Starting from key 2 must not land on the emptied node, which has no pin to supply a key.
        PcieSwitchStatus::PinMap::IteratorConst from(&status->pinMap(), PinId(2));
        EXPECT_NE(from.ptr(), it.ptr());

        // The id is free again: a new node, a new pin.
        auto fresh = status->pinIs("p", PinId(2), 1);
        EXPECT_NE(fresh.ptr(), taken.ptr());
        EXPECT_EQ(status->pin(PinId(2)).ptr(), fresh.ptr());
        for (int id : {4, 5, 6, 7, 8, 9}) status->pinIs("p", PinId(id), 1);  // growth rehashes the empty node

        Log log;
        auto r = Kiv::newPtr<Recorder>(&log);
        r->isRegisteredNotifieeIs(true);
        r->notifierIs(status);
        // The map has ten nodes here: nine holding pins 1 to 9, and the emptied one, which the
        // deletion passes over without a notification.
        status->pinDelAll();
        EXPECT_EQ(log.size(), 9u);  // every pin but the taken one
        EXPECT_EQ(status->pinMap().count(), 1u);  // the empty node stays until the map goes
    }
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
}

}  // namespace
