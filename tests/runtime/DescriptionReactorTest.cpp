/*
 * Drives the introspection reactor and the type descriptors by hand and checks the textual record
 * they leave behind. The fixture turns recording on for a test and restores the shared switches
 * afterwards, because the record, the readiness setting and the reactor are global to the process.
 * Tests open scopes with handleNameSpace or handleType, describe types inside them and close the
 * scopes again. The record is then compared line by line, so the order of calls matters as much as
 * their arguments.
 */
#include "Kiv/DescriptionReactor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kiv/KivType.h"
#include "runtime/Testing.h"

namespace {

using Kiv::IntrospectionReactor;
using Kiv::KivAttr;
using Kiv::KivType;
using Kiv::Ptr;

using Lines = std::vector<std::string>;

// The teardown runs its scope check with recording already off, so its own global() call leaves no
// line. A test that forgets a handleScopeExit fails there, before its open scope can affect the
// names in the next test.
struct IntrospectionTest : ::testing::Test {
    void SetUp() override {
        // Clearing comes before switching on, so the record starts empty even if something was
        // left over from earlier.
        Kiv::Testing::introspectionRecordClear();
        Kiv::Testing::introspectionRecordingIs(true);
    }
    void TearDown() override {
        Kiv::Testing::introspectionRecordingIs(false);
        Kiv::Testing::introspectionRecordClear();
        // Readiness is process-wide too, so a test that switched it off must not leave the reactor
        // unready for the next one.
        Kiv::Testing::introspectionReadyIs(true);
        EXPECT_TRUE(IntrospectionReactor::global()->scopes().empty());
    }
};

// A description in the model's manner, cut down to one enum and one entity
// type with a keyed collection: every kind of call once.
TEST_F(IntrospectionTest, RecordHasOneLinePerDescriptionCallInCallOrder) {
    Kiv::Entity::_fwkType();  // the runtime's own descriptors add nothing, made now or later
    // The descriptors are made before global() is called, and the expected record starts with
    // "global": construction itself leaves no line.
    auto root = Kiv::newPtr<KivType>("Root", nullptr, nullptr, KivType::KivTypeFlags());
    auto family = Kiv::newPtr<KivType>("Family", nullptr, nullptr, KivType::KivTypeFlags());
    auto port = Kiv::newPtr<KivType>("Port", nullptr, Kiv::Entity::_fwkType(), KivType::KivTypeFlags());
    KivType* entity = Kiv::Entity::_fwkType();
    KivType* u8 = Kiv::Builtin<unsigned char>::_fwkType();

    Ptr<IntrospectionReactor> r = IntrospectionReactor::global();
    // Asking for readiness is not recorded, and neither are lookups such as attr(), so none of
    // them appear in the expected lines below.
    ASSERT_TRUE(r->isReady());
    void (*const function)() = nullptr;
    Kiv::forcePointerAccessH(&function);
    r->handleNameSpace("RecordTest");

    r->handleType(family, nullptr);
    family->sizeIs(4);
    // The typeFlags lines show both flag words as they stand after the change. Here the first word
    // becomes 0x00000001, and isEnumTypeIs then adds 0x10 to give 0x00000011.
    family->isValueIs(true);
    family->isEnumTypeIs(true);
    Kiv::defNoninstantiatingAttr(family, "low", family, nullptr, KivAttr::AttrFlags(0x00020001, 0x40200400),
                                 KivAttr::KivAttrIntrospectionFlags(0), 0);
    // Only "low" has been defined on the family, so looking up "value" finds nothing and the
    // record reads "valAttrIs RecordTest::Family null".
    family->valAttrIs(family->typeAttr()->attr("value").ptr());
    r->handleScopeExit();

    r->handleType(port, entity);
    port->sizeIs(40);
    port->isEntityIs(true);
    port->constructorArgNameQEnq("name");
    port->constructorArgTypeQEnq("Kiv::Name");
    // Inherited attributes are taken over by cloning them in the order of the base's queue. That
    // order gives name (id 0x1) and then parent (id 0x2). Each clone is queued on the port before
    // the reactor hears of it, and its context is closed before the next one starts.
    for (KivType::AttributeQueue::IteratorConst it(&entity->attributeQ()); it.ptr(); it.advance()) {
        Ptr<KivAttr> y = it.ptr()->cloneForType(port);
        port->attributeQEnq(y);
        r->handleAttr(y);
        r->handleAttrContextExit();
    }
    // No "lane" exists on the port yet, but the deletion is still recorded.
    port->typeAttr()->attrDel("lane");
    // This finds the clone made in the loop above and not the base's attribute, which is why the
    // record shows the key as RecordTest::Port.name.
    Ptr<KivAttr> key = port->typeAttr()->attr("name");
    Ptr<KivAttr> lane = port->typeAttr()->attrIs("lane", port, key.ptr(), nullptr,
                                                 KivAttr::AttrFlags(0x09a20143, 0x11000400), 0x102);
    lane->keyTypeIs(u8);
    lane->instantiatingArgNameQEnq("id");
    lane->instantiatingArgTypeQEnq("U8");
    lane->keyAttrNameIs("name");
    lane->memberInNodeIs(false);
    lane->introspectionFlagsIs(KivAttr::KivAttrIntrospectionFlags(0x22));
    port->attributeQEnq(lane);
    r->handleAttr(lane);
    r->handleAttrContextExit();
    port->defaultCollectionIs(port->typeAttr()->attr("lane"));
    // The first exit closes the port and the second closes the namespace opened at the start. The
    // family had its own exit earlier, so the three scopes opened are matched by three exits.
    r->handleScopeExit();
    r->handleScopeExit();
    // Registering the node under its full name adds no line to the record. It is what lets the
    // typeNode lookup at the end of the test find the port.
    KivType::typeNodeIs(port.ptr(), "RecordTest::Port");
    // The root was not passed to handleType, so it belongs to no namespace and is recorded as
    // plain "Root".
    root->derivedTypeQEnq(port);

    Lines const expected = {
        "global",
        "forcePointerAccessH",
        "handleNameSpace RecordTest",
        "handleType RecordTest::Family base null",
        "sizeIs RecordTest::Family 4",
        "typeFlags RecordTest::Family 0x00000001 0x00000000",
        "typeFlags RecordTest::Family 0x00000011 0x00000000",
        "defNoninstantiatingAttr RecordTest::Family.low value RecordTest::Family key null "
        "flags 0x00020001 0x40200400 introspection 0x0 id 0x0",
        "valAttrIs RecordTest::Family null",
        "handleScopeExit",
        "handleType RecordTest::Port base Kiv::Entity",
        "sizeIs RecordTest::Port 40",
        "typeFlags RecordTest::Port 0x00000000 0x08000000",
        "constructorArgNameQEnq RecordTest::Port name",
        "constructorArgTypeQEnq RecordTest::Port Kiv::Name",
        "cloneForType Kiv::Entity.name RecordTest::Port",
        "attributeQEnq RecordTest::Port RecordTest::Port.name",
        "handleAttr RecordTest::Port.name id 0x1",
        "handleAttrContextExit",
        "cloneForType Kiv::Entity.parent RecordTest::Port",
        "attributeQEnq RecordTest::Port RecordTest::Port.parent",
        "handleAttr RecordTest::Port.parent id 0x2",
        "handleAttrContextExit",
        "attrDel RecordTest::Port lane",
        "attrIs RecordTest::Port lane element RecordTest::Port keyAttr RecordTest::Port.name other null "
        "flags 0x09a20143 0x11000400 id 0x102",
        "keyTypeIs RecordTest::Port.lane U8",
        "instantiatingArgNameQEnq RecordTest::Port.lane id",
        "instantiatingArgTypeQEnq RecordTest::Port.lane U8",
        "keyAttrNameIs RecordTest::Port.lane name",
        "memberInNodeIs RecordTest::Port.lane 0",
        "introspectionFlagsIs RecordTest::Port.lane 0x22",
        "attributeQEnq RecordTest::Port RecordTest::Port.lane",
        "handleAttr RecordTest::Port.lane id 0x102",
        "handleAttrContextExit",
        "defaultCollectionIs RecordTest::Port RecordTest::Port.lane",
        "handleScopeExit",
        "handleScopeExit",
        "derivedTypeQEnq Root RecordTest::Port",
    };
    EXPECT_EQ(Kiv::Testing::introspectionRecord(), expected);

    // What the calls left: the type placed in its namespace, its queue in
    // call order, the scopes all closed.
    EXPECT_EQ(port->qualifiedName(), "RecordTest::Port");
    EXPECT_EQ(port->scope(), KivType::typeNode("RecordTest"));
    std::vector<std::string> queued;
    for (KivType::AttributeQueue::IteratorConst it(&port->attributeQ()); it.ptr(); it.advance()) {
        queued.emplace_back(it.ptr()->name().charPtr());
    }
    EXPECT_EQ(queued, (std::vector<std::string>{"name", "parent", "lane"}));
    EXPECT_EQ(r->attrContext(), nullptr);
    EXPECT_EQ(KivType::typeNode("RecordTest::Port"), port.ptr());
}

// Six setter calls leave three lines. Clearing a clear bit and setting a set one are silent, while
// the changes take the second word from 0x08000000 to 0x28000000 and then to 0x20000000.
TEST_F(IntrospectionTest, FlagSettersRecordOnlyTheCallsThatChangeABit) {
    auto type = Kiv::newPtr<KivType>("Flagged", nullptr, nullptr, KivType::KivTypeFlags());
    type->isEntityIs(false);
    type->isEntityIs(true);
    type->isEntityIs(true);
    type->hasGenericIfSupportIs(true);
    type->isEntityIs(false);
    type->hasGenericIfSupportIs(true);
    EXPECT_EQ(Kiv::Testing::introspectionRecord(), (Lines{
                                                       "typeFlags Flagged 0x00000000 0x08000000",
                                                       "typeFlags Flagged 0x00000000 0x28000000",
                                                       "typeFlags Flagged 0x00000000 0x20000000",
                                                   }));
}

TEST_F(IntrospectionTest, ReadinessFollowsTheSwitch) {
    EXPECT_TRUE(IntrospectionReactor::global()->isReady());
    Kiv::Testing::introspectionReadyIs(false);
    EXPECT_FALSE(IntrospectionReactor::global()->isReady());
    Kiv::Testing::introspectionReadyIs(true);
    EXPECT_TRUE(IntrospectionReactor::global()->isReady());

    // The count is used up by isReady calls: the next two answer false and those after them true.
    // Setting it to 0 makes the reactor ready at once.
    Kiv::Testing::introspectionReadyAfter(2);
    std::vector<bool> seen;
    for (int i = 0; i < 4; ++i) seen.push_back(IntrospectionReactor::global()->isReady());
    EXPECT_EQ(seen, (std::vector<bool>{false, false, true, true}));
    Kiv::Testing::introspectionReadyAfter(0);
    EXPECT_TRUE(IntrospectionReactor::global()->isReady());
    // Three calls before the loop, four in it and one after it make eight. The comparison on the
    // next line adds more, so it has to come after this check.
    EXPECT_EQ(Kiv::Testing::introspectionRecord().size(), 8u);  // one "global" per call
    EXPECT_EQ(IntrospectionReactor::global(), IntrospectionReactor::global());
}

// The scopes form a stack with the innermost at the back, and a type's qualified name is built
// from the scopes open when handleType is called. Reopening ScopeTest after it was closed yields
// the node registered the first time.
TEST_F(IntrospectionTest, ScopesNestAndANamespaceNamedAgainIsTheSameOne) {
    Ptr<IntrospectionReactor> r = IntrospectionReactor::global();
    auto type = Kiv::newPtr<KivType>("Leaf", nullptr, nullptr, KivType::KivTypeFlags());
    r->handleNameSpace("ScopeTest");
    r->handleNameSpace("Inner");
    r->handleType(type, nullptr);
    ASSERT_EQ(r->scopes().size(), 3u);
    EXPECT_EQ(r->scopes()[0], KivType::typeNode("ScopeTest"));
    EXPECT_EQ(r->scopes()[1], KivType::typeNode("ScopeTest::Inner"));
    EXPECT_EQ(r->scopes()[2], type.ptr());
    EXPECT_EQ(type->qualifiedName(), "ScopeTest::Inner::Leaf");
    r->handleScopeExit();
    r->handleScopeExit();
    r->handleScopeExit();
    r->handleScopeExit();  // none open: nothing happens
    EXPECT_TRUE(r->scopes().empty());

    r->handleNameSpace("ScopeTest");
    EXPECT_EQ(r->scopes().back(), KivType::typeNode("ScopeTest"));
    r->handleScopeExit();
}

}  // namespace
