/*
 * Drives a NonTransparentDevice through its mutators and compares what it stores, what it returns
 * and what its reactors hear. Most tests follow one path: build a device, register a Recorder on
 * it, change the device, then compare the log with an exact list of handler calls. The action
 * placed in `does` runs inside the notification, so it shows whether the change was already in
 * place when the handler ran. Command tests also hand the map to treeFault, because a walk in the
 * right order does not prove the tree's links sound.
 */
#include "model/NonTransparentDevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/Testing.h"
#include "tests/support/CountingNew.h"
#include "tests/support/RecordingReactor.h"

namespace {

using Hardware::PcieSwitch::NonTransparentCommand;
using Hardware::PcieSwitch::NonTransparentDevice;
using Inventory::NonTransparentDeviceType;
using Korrin::Testing::Log;
using Map = NonTransparentDevice::CommandSequenceMap;

// A program's reactor: logs every call as "<handler>" or "commandSequence <id>",
// then runs `does` (the test's action inside the walk).
class Recorder : public Korrin::Testing::RecordingReactor<NonTransparentDevice::Notifiee, unsigned int> {
public:
    using RecordingReactor::RecordingReactor;

    // Handlers without an id pass only their text to `heard`, so tests of these attributes leave
    // the parameter of `does` unnamed and read the device instead.
    void onWindow() override { heard("window"); }
    void onDeviceHam() override { heard("deviceHam"); }
    void onBar() override { heard("bar"); }
    // The id goes in twice: as decimal text for the log, and as a number for `does`, which can
    // then look up the very command being told.
    void onCommandSequence(unsigned int id) override { heard("commandSequence " + std::to_string(id), id); }
    // This form and the one without an argument log names of their own. No expected list here
    // holds either, so a device that called them would fail the exact comparison.
    void onCommandSequencekivImmediate() override { heard("commandSequencekivImmediate"); }
    void onCommandSequence() override { heard("commandSequence"); }
    void onType() override { heard("type"); }
};

// The reactor keeps the log by pointer, so the log must outlive it; the tests declare the log
// first for that reason. Two reactors given the same log write into it in the order they are
// called.
Kiv::Ptr<Recorder> registeredOn(Kiv::Ptr<NonTransparentDevice> const& device, Log* log) {
    auto r = Kiv::newPtr<Recorder>(log);
    r->isRegisteredNotifieeIs(true);
    r->notifierIs(device);
    return r;
}

// Collects the ids in walk order, from the first node until current() is null; an empty map gives
// an empty vector.
std::vector<unsigned int> idsOf(NonTransparentDevice const& device) {
    std::vector<unsigned int> ids;
    for (Map::IteratorConst it(&device.commandSequenceMap()); it.current(); it.advance()) {
        // The map's key and the id inside the command must stay equal: an overwrite that changed
        // the id inside a node would leave the node in the wrong place in the tree.
        EXPECT_EQ(it.current()->fwkKey(), it.current()->command().id());
        ids.push_back(it.current()->command().id());
    }
    return ids;
}

// Gives the generic tree checker the two things it needs to know about this map's nodes: where the
// link fields sit, and how to read a node's key. Whatever text comes back is printed by the
// caller's EXPECT_EQ when the check fails.
std::string treeFault(NonTransparentDevice const& device) {
    // This node never enters a map; it exists only so that the distance between two of its parts
    // can be measured.
    NonTransparentDevice::KivCommandSequence probe{NonTransparentCommand()};
    // Measured from the PtrInterface part, not from the start of the node, because the checker
    // works with PtrInterface pointers and the two addresses can differ when a class has several
    // bases.
    auto const position = static_cast<unsigned int>(reinterpret_cast<char const*>(&probe.fwkRbLinks) -
                                                    reinterpret_cast<char const*>(static_cast<Kiv::PtrInterface*>(&probe)));
    // The downcast holds because this map's nodes are KivCommandSequence objects.
    return Kiv::Testing::rbTreeMapFault(device.commandSequenceMap(), position, [](Kiv::PtrInterface const* m) -> std::uint32_t {
        return static_cast<NonTransparentDevice::KivCommandSequence const*>(m)->command().id();
    });
}

// The second and third values follow from the id, so a command found under the wrong id shows in a
// comparison: command(4) is {4, 0x104, 0xA4, 0}. The delay varies on its own, to make a changed
// command with the same id.
NonTransparentCommand command(unsigned int id, unsigned int delay = 0) { return {id, 0x100 + id, 0xA0 + id, delay}; }

// Deletions return this value when nothing was removed. It cannot be confused with command(0),
// whose second and third values are 0x100 and 0xA0.
bool allZero(NonTransparentCommand const& c) { return c == NonTransparentCommand(0, 0, 0, 0); }

TEST(NonTransparentDeviceTest, NewDeviceHoldsTheDefaultsAndNamesItsAttributes) {
    auto device = Kiv::newPtr<NonTransparentDevice>("nt0");
    // The only reference is the one held by `device`; construction must not leave another behind,
    // or the device would never be freed.
    EXPECT_EQ(device->referenceWord(), 1u);
    EXPECT_EQ(device->name(), "nt0");
    EXPECT_EQ(device->window(), 0);
    EXPECT_EQ(device->bar(), 0);
    EXPECT_EQ(device->type(), NonTransparentDeviceType::ntUnknown);
    EXPECT_EQ(device->commandSequenceMap().count(), 0u);
    EXPECT_FALSE(device->deviceHam());
    EXPECT_FALSE(device->fwkHmNext());
    EXPECT_TRUE(device->kivHasAttrLogInterface());

    // 0x102 to 0x106 are the device's attributes. 0x107 lies just past them and falls back to
    // "attribute" with the decimal id, 263. The ids 6 and 0 check that names below the device's
    // own range are found as well.
    struct Case {
        Kiv::AttributeId id;
        char const* text;
    } const cases[] = {
        {0x102, "window"}, {0x103, "deviceHam"},     {0x104, "bar"},          {0x105, "commandSequence"},
        {0x106, "type"},   {0x107, "attribute 263"}, {6, "isNondestructing"}, {0, "fwkKey"},
    };
    for (auto const& c : cases) EXPECT_EQ(device->attributeString(c.id), c.text) << c.id;
}

// The three mutators take different types, so each case wraps its own in functions and the loop
// can run the same steps for all.
TEST(NonTransparentDeviceTest, SingularMutatorNotifiesOnlyAChangeAndReportsAThrowWithItsId) {
    struct Case {
        char const* handler;
        // Stores the value a new device already has, which must stay silent.
        std::function<void(NonTransparentDevice&)> setDefault;
        std::function<void(NonTransparentDevice&)> setOther;
        std::function<bool(NonTransparentDevice const&)> holdsOther;
        // The id expected in the "exception" entry; 258, 260 and 262 are 0x102, 0x104 and 0x106 in
        // decimal.
        Kiv::AttributeId id;
    } const cases[] = {
        {"window", [](NonTransparentDevice& d) { d.windowIs(0); }, [](NonTransparentDevice& d) { d.windowIs(1); },
         [](NonTransparentDevice const& d) { return d.window() == 1; }, 258},
        {"bar", [](NonTransparentDevice& d) { d.barIs(0); }, [](NonTransparentDevice& d) { d.barIs(0xFF); },
         [](NonTransparentDevice const& d) { return d.bar() == 0xFF; }, 260},
        // Any 32-bit number is stored, named or not.
        {"type", [](NonTransparentDevice& d) { d.typeIs(NonTransparentDeviceType::ntUnknown); },
         [](NonTransparentDevice& d) { d.typeIs(NonTransparentDeviceType(0x80000000u)); },
         [](NonTransparentDevice const& d) { return d.type() == NonTransparentDeviceType(0x80000000u); }, 262},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.handler);
        auto device = Kiv::newPtr<NonTransparentDevice>("nt0");
        Log log;
        auto r = registeredOn(device, &log);
        bool sawNewValue = false;
        // Reads the device from inside the handler, so it turns true only if the new value was
        // stored before the reactors were told.
        r->does = [&](unsigned int) { sawNewValue = c.holdsOther(*device); };

        c.setDefault(*device);
        EXPECT_TRUE(log.empty());
        // The handler still logs and runs `does` before it throws. The exception must not come out
        // of the mutator, as nothing here catches it; it shows up as a second log entry.
        r->throws = true;
        c.setOther(*device);
        EXPECT_EQ(log, (Log{c.handler, "exception " + std::to_string(c.id)}));
        EXPECT_TRUE(sawNewValue);
        // The throw did not undo the store, so this is no change and the log stays at two entries.
        c.setOther(*device);
        EXPECT_EQ(log.size(), 2u);
    }
}

TEST(NonTransparentDeviceTest, CommandsWalkInUnsignedIdOrderWhateverTheStoreOrder) {
    // Ids with the top bit set would expose a signed comparison, which puts 0x80000000 before 1.
    // The ten descending ids insert at the low end each time, so the tree has to rebalance.
    struct Case {
        std::vector<unsigned int> stored;
        std::vector<unsigned int> walk;
    } const cases[] = {
        {{5, 1, 3}, {1, 3, 5}},
        {{0x80000000u, 1}, {1, 0x80000000u}},
        {{0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0}, {0, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}},
        {{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (auto const& c : cases) {
        auto device = Kiv::newPtr<NonTransparentDevice>("nt0");
        for (unsigned int id : c.stored) device->commandSequenceIs(command(id));
        EXPECT_EQ(idsOf(*device), c.walk);
        EXPECT_EQ(device->commandSequenceMap().count(), c.walk.size());
        EXPECT_EQ(treeFault(*device), "");
        // A lookup descends from the root while the walk above follows links between nodes, so
        // both ways of reaching a command are checked.
        for (unsigned int id : c.stored) {
            auto node = device->commandSequence(id);
            ASSERT_TRUE(node) << id;
            EXPECT_EQ(node->command(), command(id));
        }
        // An id that no case stores must give a null pointer.
        EXPECT_FALSE(device->commandSequence(0x12345u));
    }
}

TEST(NonTransparentDeviceTest, StoringNotifiesANewOrChangedCommandOnlyWithTheValueAlreadyStored) {
    auto device = Kiv::newPtr<NonTransparentDevice>("nt0");
    Log log;
    auto r = registeredOn(device, &log);
    NonTransparentCommand seen;
    // `seen` keeps the command as the handler found it. If the id were missing, it would keep its
    // earlier value and the comparison after the store would fail.
    r->does = [&](unsigned int id) {
        if (auto node = device->commandSequence(id)) seen = node->command();
    };

    device->commandSequenceIs(command(4));
    // An equal command is no change, so the log still holds one entry afterwards.
    device->commandSequenceIs(command(4));
    EXPECT_EQ(log, (Log{"commandSequence 4"}));
    EXPECT_EQ(seen, command(4));

    // Only the delay differs, 250 against 0, and that is enough to notify. The count stays at 1
    // because the id was already stored.
    device->commandSequenceIs(command(4, 250));
    EXPECT_EQ(log, (Log{"commandSequence 4", "commandSequence 4"}));
    EXPECT_EQ(seen, command(4, 250));
    EXPECT_EQ(device->commandSequenceMap().count(), 1u);

    // Every field counts in the comparison.
    for (NonTransparentCommand const c : {NonTransparentCommand(4, 0, 0xA4, 250), NonTransparentCommand(4, 0, 0, 250),
                                          NonTransparentCommand(4, 0, 0, 0)}) {
        // Each round changes one field of the command before it: 0x104 becomes 0, then 0xA4
        // becomes 0, then 250 becomes 0. Three rounds on top of the two entries above make five.
        device->commandSequenceIs(c);
        EXPECT_EQ(seen, c);
    }
    EXPECT_EQ(log.size(), 5u);
}

// Counts its calls without allocating.
class Counter : public NonTransparentDevice::Notifiee {
public:
    // A Recorder builds strings for its log, and those allocations would blur the count that the
    // next test takes.
    void onCommandSequence(unsigned int) override { ++calls; }
    int calls = 0;
};

TEST(NonTransparentDeviceTest, OverwriteKeepsTheNodeAndAllocatesNothing) {
    // Runs both ways because notifying costs an allocation of its own, which must not be charged
    // to the store.
    for (bool withReactor : {false, true}) {
        SCOPED_TRACE(withReactor);
        auto device = Kiv::newPtr<NonTransparentDevice>("nt0");
        for (unsigned int id : {5u, 1u, 3u}) device->commandSequenceIs(command(id));
        auto counter = Kiv::newPtr<Counter>();
        if (withReactor) {
            counter->isRegisteredNotifieeIs(true);
            counter->notifierIs(device);
        }
        // A bare address, kept to show later that the overwrite did not swap the node.
        NonTransparentDevice::KivCommandSequence* const node = device->commandSequence(3).ptr();
        Map::IteratorConst walking(&device->commandSequenceMap());  // stands on 1

        long before = Kiv::Testing::globalNewCount();
        // These four calls change nothing, so none of them may allocate or notify, even with a
        // reactor registered.
        device->commandSequenceIs(command(3));  // equal
        device->commandSequence(3);
        device->commandSequence(4);
        EXPECT_TRUE(allZero(device->commandSequenceDel(4)));
        EXPECT_EQ(Kiv::Testing::globalNewCount(), before);

        // Taken again so that the comparison covers the changing store alone.
        before = Kiv::Testing::globalNewCount();
        device->commandSequenceIs(command(3, 99));
        EXPECT_EQ(Kiv::Testing::globalNewCount() - before, withReactor ? 1 : 0);  // the snapshot only
        EXPECT_EQ(device->commandSequence(3).ptr(), node);
        EXPECT_EQ(node->command(), command(3, 99));
        EXPECT_EQ(treeFault(*device), "");

        // The tree did not move: a walk under way takes the links, not a new descent.
        walking.advance();
        // From 1 the walk goes to 3, which is the overwritten node at its old address.
        EXPECT_EQ(walking.current(), node);
        // The one call comes from the changed delay.
        EXPECT_EQ(counter->calls, withReactor ? 1 : 0);
    }
}

// commandSequenceIs rewrites a stored node in place; newCommandSequence puts a different node
// under the id instead, and tells nobody.
TEST(NonTransparentDeviceTest, NewCommandSequenceReplacesTheNodeOfAStoredIdWithoutNotifying) {
    auto device = Kiv::newPtr<NonTransparentDevice>("nt0");
    Log log;
    auto r = registeredOn(device, &log);
    for (unsigned int id : {5u, 1u, 3u}) device->commandSequenceIs(command(id));
    // Drops the three entries of the setup, so anything logged from here comes from
    // newCommandSequence.
    log.clear();
    // This reference keeps the old node alive once the map lets go of it, so its command can still
    // be read.
    Kiv::Ptr<NonTransparentDevice::KivCommandSequence> const old = device->commandSequence(3);

    auto fresh = device->newCommandSequence(command(3, 7));
    EXPECT_NE(fresh, old);
    EXPECT_EQ(device->commandSequence(3), fresh);
    EXPECT_EQ(old->command(), command(3));  // the old node left, as it was
    EXPECT_EQ(device->commandSequenceMap().count(), 3u);
    EXPECT_EQ(idsOf(*device), (std::vector<unsigned int>{1, 3, 5}));
    EXPECT_EQ(treeFault(*device), "");
    EXPECT_TRUE(log.empty());
}

TEST(NonTransparentDeviceTest, DelByIdReturnsTheCommandOrAllZeroAndNotifiesWithTheIdGone) {
    auto device = Kiv::newPtr<NonTransparentDevice>("nt0");
    Log log;
    auto r = registeredOn(device, &log);
    device->commandSequenceIs(command(7, 3));
    device->commandSequenceIs(command(8));
    log.clear();
    // Starts true, so the later check also fails if the handler never runs.
    bool foundDuring = true;
    r->does = [&](unsigned int id) { foundDuring = bool(device->commandSequence(id)); };

    // No command has id 6: nothing is removed, so nothing is told.
    EXPECT_TRUE(allZero(device->commandSequenceDel(6)));
    EXPECT_TRUE(log.empty());

    EXPECT_EQ(device->commandSequenceDel(7), command(7, 3));
    EXPECT_EQ(log, (Log{"commandSequence 7"}));
    EXPECT_FALSE(foundDuring);
    EXPECT_EQ(device->commandSequenceMap().count(), 1u);

    // The second deletion of 7 behaves like that of an id never stored, and the log stays at one
    // entry.
    EXPECT_TRUE(allZero(device->commandSequenceDel(7)));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(treeFault(*device), "");
}

TEST(NonTransparentDeviceTest, DelByIteratorRemovesOnlyWhatTheMapStillHolds) {
    auto device = Kiv::newPtr<NonTransparentDevice>("nt0");
    Log log;
    auto r = registeredOn(device, &log);
    for (unsigned int id : {1u, 3u, 5u}) device->commandSequenceIs(command(id));
    log.clear();

    Map::Iterator it(&device->commandSequenceMap());
    it.advance();  // on 3
    EXPECT_EQ(device->commandSequenceDel(it), command(3));
    EXPECT_EQ(log, (Log{"commandSequence 3"}));
    ASSERT_TRUE(it.current());  // not moved: still holds the removed node
    EXPECT_EQ(it.current()->command(), command(3));

    // The node is out of the map already: nothing is removed or told again,
    // even with a new node under the same id.
    device->commandSequenceIs(command(3, 1));
    log.clear();
    // Deletion by iterator goes by the node, not by its id; going by id would remove the new
    // command here.
    EXPECT_TRUE(allZero(device->commandSequenceDel(it)));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(device->commandSequence(3)->command(), command(3, 1));

    // A removed node still leads onward: the iterator finds the next higher id, 5, and does not
    // stop at the new 3.
    it.advance();
    EXPECT_EQ(it.current()->command().id(), 5u);
    it.advance();
    ASSERT_EQ(it.current(), nullptr);
    // An iterator past the end is accepted and treated like a missing id.
    EXPECT_TRUE(allZero(device->commandSequenceDel(it)));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(device->commandSequenceMap().count(), 3u);
}

TEST(NonTransparentDeviceTest, DelAllNotifiesEachInAscendingIdWithItAlreadyGone) {
    auto device = Kiv::newPtr<NonTransparentDevice>("nt0");
    // Stored before the reactor is registered, so the log starts empty. The id 0x80000000 must
    // come last, as 2147483648.
    for (unsigned int id : {5u, 1u, 3u, 0x80000000u}) device->commandSequenceIs(command(id));
    Log log;
    auto r = registeredOn(device, &log);
    std::vector<unsigned int> countDuring;
    r->does = [&](unsigned int id) {
        EXPECT_FALSE(device->commandSequence(id)) << id;
        countDuring.push_back(device->commandSequenceMap().count());
    };

    device->commandSequenceDelAll();
    EXPECT_EQ(log, (Log{"commandSequence 1", "commandSequence 3", "commandSequence 5", "commandSequence 2147483648"}));
    // Each command leaves just before its own notification. Emptying the map first and telling
    // afterwards would give four zeros.
    EXPECT_EQ(countDuring, (std::vector<unsigned int>{3, 2, 1, 0}));
    EXPECT_EQ(device->commandSequenceMap().count(), 0u);

    device->commandSequenceDelAll();
    EXPECT_EQ(log.size(), 4u);
}

TEST(NonTransparentDeviceTest, DelAllGoesOnAboveWhereItStoodWhateverReactorsChange) {
    auto device = Kiv::newPtr<NonTransparentDevice>("nt0");
    for (unsigned int id : {1u, 3u, 5u}) device->commandSequenceIs(command(id));
    Log log;
    auto r = registeredOn(device, &log);
    r->does = [&](unsigned int id) {
        // The three changes below notify too and come back into this function with 5, 4 and 0;
        // without this test they would be made again.
        if (id != 1) return;
        device->commandSequenceDel(5);       // ahead: not visited
        device->commandSequenceIs(command(4));  // ahead: visited
        device->commandSequenceIs(command(0));  // behind: stays
    };

    device->commandSequenceDelAll();
    // 1 is removed and told, and its handler causes the entries for 5, 4 and 0. The sweep then
    // looks for the next id above 1: it finds 3, then the new 4. 5 is gone by then, and 0 lies
    // below.
    EXPECT_EQ(log, (Log{"commandSequence 1", "commandSequence 5", "commandSequence 4", "commandSequence 0",
                        "commandSequence 3", "commandSequence 4"}));
    EXPECT_EQ(idsOf(*device), (std::vector<unsigned int>{0}));
    EXPECT_EQ(treeFault(*device), "");
}

TEST(NonTransparentDeviceTest, ThrowingCommandHandlerIsReportedWith261AndTheChangeStays) {
    auto device = Kiv::newPtr<NonTransparentDevice>("nt0");
    Log log;
    auto r1 = registeredOn(device, &log);
    auto r2 = registeredOn(device, &log);
    // Only the first reactor throws; the second shows whether the others are still told.
    r1->throws = true;

    device->commandSequenceIs(command(2));
    device->commandSequenceDel(2);
    // Each change gives three entries: the first reactor's call, its exception under 261 (0x105),
    // then the second reactor's call.
    EXPECT_EQ(log, (Log{"commandSequence 2", "exception 261", "commandSequence 2", "commandSequence 2",
                        "exception 261", "commandSequence 2"}));
    EXPECT_EQ(device->commandSequenceMap().count(), 0u);

    log.clear();
    // No command 9 exists, yet both reactors hear the id.
    device->commandSequenceNotify(9);  // tells, changes nothing
    EXPECT_EQ(log, (Log{"commandSequence 9", "exception 261", "commandSequence 9"}));
}

// The nine hardware-access arguments of a deviceHam request.
struct HamRequest {
    Kiv::Name name = "ham0";
    unsigned int offset = 0x1000;
    unsigned int size = 0x100;
    Kiv::String8 filename = "/dev/mem";
    Kiv::Name deviceName = "nt0dev";
    Kiv::String8 pciDeviceStatusDirName = "pciStatus";
    Inventory::PciAddress address{0, 3, 0, 1};
    Inventory::PciId pciId{0x10b5, 0x8724};
    bool terminateOnHardwareRemoval = false;

    // Passes all nine fields, so a test can change one by name and store again to get a request
    // that differs in just that.
    Kiv::ValidPtr<Fru::PciHam> storeIn(NonTransparentDevice& d) const {
        return d.deviceHamIs(name, offset, size, filename, deviceName, pciDeviceStatusDirName, address, pciId,
                             terminateOnHardwareRemoval);
    }
};

TEST(NonTransparentDeviceTest, DeviceHamIsKeepsAnEqualChildAndReplacesItOnAnyDifference) {
    struct Case {
        char const* changed;
        std::function<void(HamRequest&)> change;
    } const cases[] = {
        {"name", [](HamRequest& q) { q.name = "ham1"; }},
        {"offset", [](HamRequest& q) { q.offset = 0x2000; }},
        {"size", [](HamRequest& q) { q.size = 0x200; }},
        {"filename", [](HamRequest& q) { q.filename = "/dev/mem2"; }},
        {"deviceName", [](HamRequest& q) { q.deviceName = "nt1dev"; }},
        {"pciDeviceStatusDirName", [](HamRequest& q) { q.pciDeviceStatusDirName = "other"; }},
        {"address", [](HamRequest& q) { q.address = Inventory::PciAddress(0, 3, 0, 2); }},
        {"pciId", [](HamRequest& q) { q.pciId = Inventory::PciId(0x10b5, 0x8725); }},
        {"terminateOnHardwareRemoval", [](HamRequest& q) { q.terminateOnHardwareRemoval = true; }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.changed);
        auto device = Kiv::newPtr<NonTransparentDevice>("nt0");
        Log log;
        auto r = registeredOn(device, &log);
        Fru::PciHam* seen = nullptr;
        r->does = [&](unsigned int) { seen = device->deviceHam().ptr(); };
        HamRequest request;

        // Holding the first child keeps its cleared parent link readable later, and keeps its
        // address from being reused, which could make the second child look like the same one.
        Kiv::Ptr<Fru::PciHam> const first = request.storeIn(*device);
        EXPECT_EQ(seen, first.ptr());
        // An equal request returns the stored child and adds no entry to the log.
        EXPECT_EQ(request.storeIn(*device), first);
        EXPECT_EQ(log, Log{"deviceHam"});
        EXPECT_EQ(first->parent().ptr(), device.ptr());
        EXPECT_EQ(first->parentAttrId(), 0x103u);

        // One field now differs, which must be enough to replace the child.
        c.change(request);
        Kiv::Ptr<Fru::PciHam> const second = request.storeIn(*device);
        EXPECT_NE(second, first);
        EXPECT_EQ(device->deviceHam(), second);
        EXPECT_EQ(seen, second.ptr());
        // The replaced child lives on through `first`, so it must no longer point to the device.
        EXPECT_FALSE(first->parent());
        EXPECT_EQ(second->parent().ptr(), device.ptr());
        EXPECT_EQ(second->parentAttrId(), 0x103u);
        EXPECT_EQ(log, (Log{"deviceHam", "deviceHam"}));
    }
}

TEST(NonTransparentDeviceTest, NewDeviceHamIsParentedButNotStored) {
    auto device = Kiv::newPtr<NonTransparentDevice>("nt0");
    Log log;
    auto r = registeredOn(device, &log);
    HamRequest const q;
    // Called directly, since storeIn would also put the child into the device's slot.
    auto child = device->newDeviceHam(q.name, q.offset, q.size, q.filename, q.deviceName, q.pciDeviceStatusDirName,
                                      q.address, q.pciId, q.terminateOnHardwareRemoval);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->name(), "ham0");
    EXPECT_EQ(child->pciId().deviceId(), 0x8724);
    EXPECT_EQ(child->parent().ptr(), device.ptr());
    EXPECT_EQ(child->parentAttrId(), 0x103u);
    EXPECT_FALSE(device->deviceHam());
    EXPECT_TRUE(log.empty());
    // The child is not in the slot, so deviceHamDel would not reach it; the test cuts the parent
    // link itself.
    child->parentIs(nullptr);
}

TEST(NonTransparentDeviceTest, DeviceHamDelNotifiesOnlyARemovalWithTheChildAlreadyGone) {
    auto device = Kiv::newPtr<NonTransparentDevice>("nt0");
    Log log;
    auto r = registeredOn(device, &log);
    // With an empty slot the deletion returns null and tells nobody.
    EXPECT_FALSE(device->deviceHamDel());
    EXPECT_TRUE(log.empty());

    auto const child = HamRequest().storeIn(*device);
    log.clear();
    bool goneDuring = false;
    // Both directions must be cut before the handler runs: the device's slot and the child's
    // parent link.
    r->does = [&](unsigned int) { goneDuring = !device->deviceHam() && !child->parent(); };
    r->throws = true;
    EXPECT_EQ(device->deviceHamDel(), child);
    // 259 is 0x103, the id of deviceHam. The throw does not bring the child back, as the next
    // deletion finds nothing.
    EXPECT_EQ(log, (Log{"deviceHam", "exception 259"}));
    EXPECT_TRUE(goneDuring);
    EXPECT_FALSE(device->deviceHamDel());
    EXPECT_EQ(log.size(), 2u);
}

TEST(NonTransparentDeviceTest, DestroyingTheDeviceNotifiesTheDeviceHamOnceAndNoCommand) {
    // Taken before the first object is made, so the difference at the end covers everything this
    // test creates.
    long const live = Kiv::Testing::liveObjectCount();
    auto device = Kiv::newPtr<NonTransparentDevice>("nt0");
    for (unsigned int id : {5u, 1u, 3u}) device->commandSequenceIs(command(id));
    Kiv::Ptr<Fru::PciHam> const child = HamRequest().storeIn(*device);
    Log log;
    auto r = registeredOn(device, &log);
    // A reactor holding a full reference would keep the device alive, and clearing `device` below
    // would not destroy it.
    r->isWeakReferenceIs(true);  // as the adapters: the device may die first

    device = nullptr;
    // The zero-reference handler is not overridden; the removal of the child
    // is the only thing told.
    EXPECT_EQ(log, Log{"deviceHam"});
    EXPECT_FALSE(child->parent());
    // The reactor outlives the device, so its pointer must have been cleared.
    EXPECT_FALSE(r->notifier());
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live + 2);  // the reactor and the child: every node is freed
}

TEST(NonTransparentDeviceTest, DeviceHamStoredDuringTheDestructorsNotificationOutlivesItParentless) {
    auto device = Kiv::newPtr<NonTransparentDevice>("nt0");
    HamRequest().storeIn(*device);
    Log log;
    auto r = registeredOn(device, &log);
    r->isWeakReferenceIs(true);
    Kiv::Ptr<Fru::PciHam> ham;
    // The handler uses this plain pointer because `device` is being cleared while it runs.
    NonTransparentDevice* dying = device.ptr();
    r->does = [&](unsigned int) {
        // Stops a further store once `ham` is set. A notification sent from inside storeIn comes
        // before that assignment and passes this test, but its equal request keeps the child and
        // tells nothing, so the nesting ends.
        if (ham) return;
        HamRequest other;
        other.size = 1;
        ham = other.storeIn(*dying);  // into the slot just emptied
    };
    device = nullptr;
    ASSERT_TRUE(ham);
    // The destructor has to let go of this child as well, although it arrived after the first one
    // was removed.
    EXPECT_FALSE(ham->parent());
}

}  // namespace
