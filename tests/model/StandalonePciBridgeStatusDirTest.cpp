/*
 * Exercises a directory of named children through creation, lookup, single and bulk deletion, and
 * its own destruction. A recording reactor on the fixture's directory writes what it hears to a
 * shared log, and its `does` hook calls back into the directory in the middle of a notification,
 * which shows the state of the map at that moment. Expected walk orders are computed apart from
 * the directory, by sorting the names on their bit-reversed hashes. Where a test fills the
 * directory before it registers the reactor, the log holds only what came later.
 */
#include "model/StandalonePciBridgeStatusDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Kiv/BitReverse.h"
#include "model/BridgeStatus.h"
#include "runtime/Testing.h"
#include "tests/support/CountingNew.h"
#include "tests/support/RecordingReactor.h"

namespace {

using Hardware::PcieSwitch::BridgeStatus;
using Hardware::PcieSwitch::StandalonePciBridgeStatusDir;
using Korrin::Testing::Log;

// Logs "<label>:<name>" for every onBridgeStatus(name), then runs `does`.
class Recorder : public Korrin::Testing::RecordingReactor<StandalonePciBridgeStatusDir::Notifiee, Kiv::Name> {
public:
    Recorder(std::string label, Log* log) : RecordingReactor(log, std::move(label)) {}

    void onBridgeStatus(Kiv::Name name) override { heard(name.charPtr(), name); }
};

class StandalonePciBridgeStatusDirTest : public ::testing::Test {
protected:
    // The reactor hears only what happens after this call, so a test that creates its children
    // first starts with an empty log.
    Kiv::Ptr<Recorder> registered(std::string label) {
        auto r = Kiv::newPtr<Recorder>(std::move(label), &log);
        r->isRegisteredNotifieeIs(true);
        r->notifierIs(dir);
        return r;
    }

    // The names of the children in walk order.
    std::vector<std::string> walk() {
        std::vector<std::string> names;
        for (StandalonePciBridgeStatusDir::BridgeStatusMap::IteratorConst it(&dir->bridgeStatusMap()); it;
             it.advance()) {
            names.push_back(it->name().charPtr());
        }
        return names;
    }

    Kiv::Ptr<StandalonePciBridgeStatusDir> dir = Kiv::newPtr<StandalonePciBridgeStatusDir>("standalone");
    Log log;
};

// The map order of name keys: ascending bit-reversed hash, then name.
std::vector<std::string> inMapOrder(std::vector<std::string> names) {
    // Reversal makes the lowest bit of the hash the most significant one for the sort. In 32 bits,
    // hashes 1 and 2 become 0x80000000 and 0x40000000, so the name with hash 2 comes first. Equal
    // hashes fall back to plain string order.
    std::sort(names.begin(), names.end(), [](std::string const& a, std::string const& b) {
        unsigned ra = Kiv::bitReverse(Kiv::Name(a.c_str()).hash());
        unsigned rb = Kiv::bitReverse(Kiv::Name(b.c_str()).hash());
        return ra != rb ? ra < rb : a < b;
    });
    return names;
}

std::vector<std::string> const someNames = {"br0", "br1", "br2", "br3", "pex", "a", "zz", "bridge-17"};

TEST_F(StandalonePciBridgeStatusDirTest, IsCreatesOnceAndNotifiesOnlyTheCreation) {
    auto r = registered("r");
    auto first = dir->bridgeStatusIs("br0");
    // The second request passes a Name instead of a C string and must still reach the same child,
    // without a second log entry.
    auto second = dir->bridgeStatusIs(Kiv::Name("br0"));
    EXPECT_EQ(first.ptr(), second.ptr());
    EXPECT_EQ(log, Log{"r:br0"});
    EXPECT_EQ(first->parent().ptr(), dir.ptr());
    // 0x102 is the attribute id that the directory's attributeString answers with "bridgeStatus",
    // so the child records which collection it belongs to.
    EXPECT_EQ(first->parentAttrId(), 0x102);
    EXPECT_EQ(dir->bridgeStatus("br0").ptr(), first.ptr());
    EXPECT_FALSE(dir->bridgeStatus("br1"));
    EXPECT_EQ(dir->bridgeStatusMap().count(), 1u);
}

TEST_F(StandalonePciBridgeStatusDirTest, ReactorSeesTheChildLinkedOnCreationAndGoneOnRemoval) {
    auto r = registered("r");
    Kiv::Ptr<BridgeStatus> found;
    Kiv::Ptr<Kiv::Entity> parent;
    // The hook runs inside bridgeStatusIs, before the caller has the child, so it has to look the
    // child up by name.
    r->does = [&](Kiv::Name const& name) {
        found = dir->bridgeStatus(name);
        parent = found ? found->parent() : nullptr;
    };
    auto child = dir->bridgeStatusIs("br0");
    EXPECT_EQ(found.ptr(), child.ptr());
    EXPECT_EQ(parent.ptr(), dir.ptr());

    // During the removal's notification the child is out and parentless.
    Kiv::Ptr<Kiv::Entity> parentOfRemoved = dir;
    // parentOfRemoved starts as the directory and found still holds the child from the creation,
    // so both can end null only if this hook ran and saw the child out of the map and without a
    // parent.
    r->does = [&](Kiv::Name const& name) {
        found = dir->bridgeStatus(name);
        parentOfRemoved = child->parent();
    };
    auto removed = dir->bridgeStatusDel("br0");
    EXPECT_EQ(removed.ptr(), child.ptr());
    EXPECT_FALSE(found);
    EXPECT_FALSE(parentOfRemoved);
    EXPECT_EQ(removed->parentAttrId(), 0x102);  // left as it was
    EXPECT_EQ(log, (Log{"r:br0", "r:br0"}));
}

TEST_F(StandalonePciBridgeStatusDirTest, ReactorDeletingTheNewChildLeavesIsReturningItParentless) {
    auto r = registered("r");
    // The removal notifies this same reactor again. By then the lookup finds nothing, so the
    // nesting stops after one level.
    r->does = [&](Kiv::Name const& name) {
        if (dir->bridgeStatus(name)) dir->bridgeStatusDel(name);
    };
    auto child = dir->bridgeStatusIs("br0");
    EXPECT_EQ(child->name(), "br0");
    EXPECT_FALSE(child->parent());
    EXPECT_FALSE(dir->bridgeStatus("br0"));
    EXPECT_EQ(log, (Log{"r:br0", "r:br0"}));  // the creation, then the nested removal
}

TEST_F(StandalonePciBridgeStatusDirTest, ThrowingReactorIsReportedWith258AndLaterReactorsStillHear) {
    auto r1 = registered("r1");
    auto r2 = registered("r2");
    r1->throws = true;
    // The exception does not reach this caller. It is reported to r1 with 258, which is 0x102, the
    // attribute id of the collection, and the child stays in the map.
    auto child = dir->bridgeStatusIs("br0");
    EXPECT_EQ(log, (Log{"r1:br0", "r1:exception 258", "r2:br0"}));
    EXPECT_EQ(dir->bridgeStatus("br0").ptr(), child.ptr());
}

TEST_F(StandalonePciBridgeStatusDirTest, AbsentKeyOrEndIteratorRemovesNothingAndNotifiesNothing) {
    auto r = registered("r");
    EXPECT_FALSE(dir->bridgeStatusDel("br0"));
    // On an empty map a fresh iterator is already at its end.
    StandalonePciBridgeStatusDir::BridgeStatusMap::Iterator end(&dir->bridgeStatusMap());
    EXPECT_FALSE(dir->bridgeStatusDel(end));
    dir->bridgeStatusDelAll();
    EXPECT_TRUE(log.empty());
}

TEST_F(StandalonePciBridgeStatusDirTest, NewChildIsLinkedAndParentedWithoutNotification) {
    auto r = registered("r");
    auto child = dir->newBridgeStatus("br0");
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(dir->bridgeStatus("br0").ptr(), child.ptr());
    EXPECT_EQ(child->parent().ptr(), dir.ptr());
    EXPECT_EQ(child->parentAttrId(), 0x102);
    // The notification passes on whatever name it is given; no child called "anything" exists.
    dir->bridgeStatusNotify("anything");
    EXPECT_EQ(log, Log{"r:anything"});
}

TEST_F(StandalonePciBridgeStatusDirTest, WalkAndDelAllFollowTheMapOrderNotTheCreationOrder) {
    for (auto const& name : someNames) dir->bridgeStatusIs(name.c_str());
    auto r = registered("r");
    auto expected = inMapOrder(someNames);
    EXPECT_EQ(walk(), expected);

    std::vector<Kiv::Ptr<BridgeStatus>> children;
    // Holding the children here keeps them alive after their removal, so that their parents can
    // still be read.
    for (auto const& name : someNames) children.push_back(dir->bridgeStatus(name.c_str()));
    dir->bridgeStatusDelAll();
    Log heard;
    for (auto const& name : expected) heard.push_back("r:" + name);
    EXPECT_EQ(log, heard);
    EXPECT_EQ(dir->bridgeStatusMap().count(), 0u);
    for (auto const& child : children) EXPECT_FALSE(child->parent()) << child->name();
}

TEST_F(StandalonePciBridgeStatusDirTest, DeleteByIteratorLeavesItOnTheChildAndAdvancingGoesOn) {
    for (auto const& name : someNames) dir->bridgeStatusIs(name.c_str());
    auto order = inMapOrder(someNames);
    StandalonePciBridgeStatusDir::BridgeStatusMap::Iterator it(&dir->bridgeStatusMap());
    // The iterator starts on order[0], so one step puts it on order[1]. Once that child is
    // deleted, the next step must land on order[2], neither repeating nor skipping an entry.
    it.advance();
    auto removed = dir->bridgeStatusDel(it);
    EXPECT_EQ(removed->name(), order[1].c_str());
    EXPECT_EQ(it.ptr(), removed.ptr());
    it.advance();
    EXPECT_EQ(it->name(), order[2].c_str());
}

TEST_F(StandalonePciBridgeStatusDirTest, ChildAddedDuringDelAllGoesOnlyWhenAheadOfTheWalk) {
    auto order = inMapOrder(someNames);
    // Keep the first and last names out; a reactor adds them while the walk
    // stands on the middle child.
    for (std::size_t i = 1; i + 1 < order.size(); ++i) dir->bridgeStatusIs(order[i].c_str());
    auto r = registered("r");
    // With eight names the map holds order[1] to order[6], and the middle is order[4]. While that
    // one is being removed, order[0] is added behind the walk and survives, and order[7] is added
    // ahead, so the walk reaches it last.
    std::string const middle = order[order.size() / 2];
    // Both creations call this hook again, but neither name is the middle one, so nothing nests
    // further.
    r->does = [&](Kiv::Name const& name) {
        if (name == middle.c_str()) {
            dir->bridgeStatusIs(order.front().c_str());
            dir->bridgeStatusIs(order.back().c_str());
        }
    };
    dir->bridgeStatusDelAll();
    EXPECT_EQ(walk(), std::vector<std::string>{order.front()});
    EXPECT_EQ(log.back(), "r:" + order.back());
}

// The walk's next child is the one that followed the child it removed, unless
// the map changed otherwise: here a reactor removes (and drops) that one.
TEST_F(StandalonePciBridgeStatusDirTest, ChildRemovedDuringDelAllIsHeardOnceAndNotVisitedAgain) {
    auto order = inMapOrder(someNames);
    for (auto const& name : order) dir->bridgeStatusIs(name.c_str());
    auto r = registered("r");
    std::size_t const middle = order.size() / 2;
    // When order[4] is removed, this takes away order[5], which the walk would visit next. Its
    // notification comes nested, straight after that of order[4], so the log still follows the map
    // order; a second visit would show as a repeated entry.
    r->does = [&](Kiv::Name const& name) {
        if (name == order[middle].c_str()) dir->bridgeStatusDel(order[middle + 1].c_str());
    };
    dir->bridgeStatusDelAll();
    Log heard;
    for (auto const& name : order) heard.push_back("r:" + name);
    EXPECT_EQ(log, heard);
    EXPECT_EQ(dir->bridgeStatusMap().count(), 0u);
}

TEST_F(StandalonePciBridgeStatusDirTest, DestructorNotifiesOncePerChildThenUnlinksItsReactors) {
    for (auto const& name : someNames) dir->bridgeStatusIs(name.c_str());
    auto r = registered("r");
    r->isWeakReferenceIs(true);  // as the library's adapters: the directory's life is its holders'
    auto kept = dir->bridgeStatus("br0");
    bool reachable = false;
    // The flag is overwritten at each notification, so it ends up telling whether the reactor
    // still gave the directory's name when the last child went.
    r->does = [&](Kiv::Name const&) { reachable = r->name() == "standalone"; };
    // Counted with the directory and its eight children alive. Those are nine objects, and all but
    // the kept br0 go, which makes a drop of eight, the size of someNames.
    long live = Kiv::Testing::liveObjectCount();
    dir = nullptr;
    Log heard;
    for (auto const& name : inMapOrder(someNames)) heard.push_back("r:" + name);
    EXPECT_EQ(log, heard);
    EXPECT_TRUE(reachable);  // still registered while the children go
    EXPECT_FALSE(kept->parent());
    EXPECT_FALSE(r->notifier());
    // The directory and every child but the kept one are gone.
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live - static_cast<long>(someNames.size()));
}

TEST_F(StandalonePciBridgeStatusDirTest, ChildAddedBehindTheDestructorsWalkOutlivesItParentless) {
    auto order = inMapOrder(someNames);
    // Only the last name in map order is present, so the first name, added while this child is
    // being removed, falls behind the destructor's walk.
    dir->bridgeStatusIs(order.back().c_str());
    auto r = registered("r");
    r->isWeakReferenceIs(true);
    Kiv::Ptr<BridgeStatus> added;
    // A raw pointer, because dir itself is being reset when the hook runs and another counted
    // reference would keep the directory from being destroyed.
    StandalonePciBridgeStatusDir* dying = dir.ptr();
    r->does = [&](Kiv::Name const&) {
        // The creation's own notification gets here again while added is still empty. The nested
        // call finds the name already in the map, so it notifies nobody and the nesting ends.
        if (!added) added = dying->bridgeStatusIs(order.front().c_str());
    };
    dir = nullptr;
    ASSERT_TRUE(added);
    EXPECT_FALSE(added->parent());
    // The child must not keep a link into the map either, since the map is gone.
    EXPECT_FALSE(added->fwkHmNext());
}

TEST_F(StandalonePciBridgeStatusDirTest, LookupAndExistingChildAllocateNothing) {
    dir->bridgeStatusIs("br0");
    auto r = registered("r");
    // The key is built before the counter is read, so that building it is not charged to the calls
    // under test.
    Kiv::Name const name("br0");
    long before = Kiv::Testing::globalNewCount();
    EXPECT_TRUE(dir->bridgeStatus(name));
    EXPECT_TRUE(dir->bridgeStatusIs(name));
    EXPECT_FALSE(dir->bridgeStatusDel(Kiv::Name()));
    EXPECT_EQ(Kiv::Testing::globalNewCount(), before);
}

TEST_F(StandalonePciBridgeStatusDirTest, LookupAmongManyChildrenAllocatesNothing) {
    std::vector<Kiv::Name> present, absent;
    for (int i = 0; i < 1000; ++i) {
        present.push_back(Kiv::Name(("br" + std::to_string(i)).c_str()));
        // The "sw" names match none of the "br" children, so looking one up has to run to a miss.
        absent.push_back(Kiv::Name(("sw" + std::to_string(i)).c_str()));
        dir->bridgeStatusIs(present.back());
    }
    long before = Kiv::Testing::globalNewCount();
    for (auto const& name : present) EXPECT_TRUE(dir->bridgeStatus(name));
    for (auto const& name : absent) EXPECT_FALSE(dir->bridgeStatus(name));
    EXPECT_EQ(Kiv::Testing::globalNewCount(), before);
}

TEST_F(StandalonePciBridgeStatusDirTest, AttributeStringNamesTheCollection) {
    EXPECT_EQ(dir->attributeString(0x102), "bridgeStatus");
    // The qualified call bypasses the directory's override. An id that the directory does not name
    // itself must get the base's answer, as must the inherited attribute 6 below.
    EXPECT_EQ(dir->attributeString(0x103), dir->Kiv::Entity::attributeString(0x103));
    EXPECT_EQ(dir->attributeString(6), "isNondestructing");
}

}  // namespace
