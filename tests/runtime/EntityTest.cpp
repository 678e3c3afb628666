/*
 * Exercises the base entity: its name, parent link, paths, attribute names and what happens when
 * its last reference goes. Parent changes reach the entity through handleParent, and full names
 * are built by following the parent links up to the root. The later tests use an entity that
 * reports zeroReferencesIs and its own destruction, so they can tell an entity that was disposed
 * of from one that was picked up again. Live object counts are compared with a baseline taken at
 * the start of the test.
 */
#include "Kiv/Entity.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/Testing.h"

namespace {

using Kiv::Entity;
using Kiv::Ptr;

class Thing : public Entity {
public:
    // The vector is borrowed and optional: it must outlive the entity's last parent change, and
    // null means that changes go unheard.
    explicit Thing(Kiv::Name n, std::vector<Entity*>* parents = nullptr) : Entity(std::move(n)), parents_(parents) {}
    Kiv::String8 attributeString(Kiv::AttributeId id) const override {
        // Derived types answer for their own ids first and leave the others to the base.
        return id == 0x102 ? Kiv::String8("speed") : Entity::attributeString(id);
    }
    void handleParent(Ptr<Entity> const& p) override {
        if (parents_) parents_->push_back(p.ptr());
    }
    std::uint32_t count() const { return referenceWord() & countMask; }

private:
    std::vector<Entity*>* parents_;
};

TEST(EntityTest, NewEntityHasItsNameAndNoParent) {
    auto e = Kiv::newPtr<Thing>("br1");
    // The whole word is compared and not just the count, so a new entity has one reference and no
    // flag set.
    EXPECT_EQ(e->referenceWord(), 1u);
    EXPECT_EQ(e->name(), "br1");
    EXPECT_FALSE(e->parent());
    EXPECT_EQ(e->parentAttrId(), 0);
    EXPECT_FALSE(e->parentAttr());
    EXPECT_FALSE(e->kivHasAttrLogInterface());
}

TEST(EntityTest, ParentLinkIsUncountedAndChangesAreHeardOnce) {
    std::vector<Entity*> heard;
    auto dir = Kiv::newPtr<Thing>("dir");
    auto child = Kiv::newPtr<Thing>("sw1", &heard);
    child->parentAttrIdIs(0x102);
    child->parentIs(dir);
    child->parentIs(dir);
    EXPECT_EQ(child->parent(), dir);
    EXPECT_EQ(static_cast<Thing const&>(*child).parent(), dir);
    EXPECT_EQ(child->parentAttrId(), 0x102);
    EXPECT_EQ(dir->count(), 1u);  // no reference held by the link
    child->parentIs(nullptr);
    EXPECT_FALSE(child->parent());
    // Three parentIs calls are heard twice, because setting the same parent again is no change.
    EXPECT_EQ(heard, (std::vector<Entity*>{dir.ptr(), nullptr}));
}

TEST(EntityTest, PathsRunFromTheRoot) {
    auto root = Kiv::newPtr<Thing>("config");
    auto sw = Kiv::newPtr<Thing>("sw1");
    auto br = Kiv::newPtr<Thing>("br2");
    sw->parentIs(root);
    br->parentIs(sw);
    EXPECT_EQ(br->fullName(), "config/sw1/br2");
    EXPECT_EQ(br->uriPath(), "/config/sw1/br2");
    EXPECT_EQ(root->fullName(), "config");
    EXPECT_EQ(root->uriPath(), "/config");
}

TEST(EntityTest, AttributeStringOfTheBaseAnswersForUnknownIds) {
    auto e = Kiv::newPtr<Thing>("x");
    struct Case {
        Kiv::AttributeId id;
        char const* text;
    } const cases[] = {
        {0x102, "speed"},  {0, "fwkKey"},          {1, "name"},  {2, "parent"},  {6, "isNondestructing"},
        {154, "kivHasAttrLogInterface"}, {0x107, "attribute 263"}, {-0x102, "attribute -258"},
    };
    for (auto const& c : cases) EXPECT_EQ(e->attributeString(c.id), c.text) << c.id;
}

TEST(EntityTest, EntityReferenceTextIsTheQuotedNameOrNull) {
    auto e = Kiv::newPtr<Thing>("status1");
    EXPECT_EQ(Kiv::valueToStrepOfRawPtr(e.ptr(), typeid(Thing)), "'status1'");
    EXPECT_EQ(Kiv::valueToStrepOfRawPtr(nullptr, typeid(Thing)), "null");
}

// The zero-reference handling tells the entity before disposing of it.
class Announcing : public Entity {
public:
    Announcing(int* told, int* destroyed, Ptr<Announcing>* keeper = nullptr)
        : Entity("a"), told_(told), destroyed_(destroyed), keeper_(keeper) {}
    ~Announcing() override { ++*destroyed_; }
    void zeroReferencesIs(bool) override {
        ++*told_;
        // Taking and dropping this reference brings the count from zero up and back down again,
        // which must not start a second announcement.
        Ptr<Announcing> self = this;  // a reactor looking at its notifier
        if (keeper_) *keeper_ = self;
        // The keeper is used once only, so the next time the count reaches zero nothing holds the
        // entity back.
        keeper_ = nullptr;
    }

private:
    int* told_;
    int* destroyed_;
    Ptr<Announcing>* keeper_;
};

TEST(EntityTest, LastReleaseAnnouncesZeroReferencesThenDisposesOnce) {
    long live = Kiv::Testing::liveObjectCount();
    int told = 0;
    int destroyed = 0;
    {
        auto e = Kiv::newPtr<Announcing>(&told, &destroyed);
    }
    EXPECT_EQ(told, 1);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
}

TEST(EntityTest, ReferenceTakenWhileAnnouncingKeepsTheEntity) {
    long live = Kiv::Testing::liveObjectCount();
    int told = 0;
    int destroyed = 0;
    Ptr<Announcing> kept;
    {
        auto e = Kiv::newPtr<Announcing>(&told, &destroyed, &kept);
    }
    // Told but not destroyed: the reference stored in kept during the announcement stopped the
    // disposal.
    EXPECT_EQ(told, 1);
    EXPECT_EQ(destroyed, 0);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->referenceWord(), 1u);  // the framework flag is down again
    kept = nullptr;
    // Releasing the kept reference announces zero a second time, and this time the entity is
    // disposed of.
    EXPECT_EQ(told, 2);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
}

}  // namespace
