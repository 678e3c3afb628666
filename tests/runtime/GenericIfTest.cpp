// The generic interface's stand-in: throwers, generic values of the runtime's
// own types, argument lists, the scripted deferral and the generic iterator.
#include "Kiv/GenericIf.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Kiv/GenericIfList.h"
#include "Kiv/GenericValue.h"
#include "Kiv/KivType.h"
#include "runtime/Testing.h"
#include "tests/support/GenericRecord.h"

namespace {

using Kiv::Exception;
using Kiv::GenericIf;
using GenericTesting::Record;
using Recording = GenericTesting::GenericRecord;


// An exception from these throwers carries two ids, its own and that of the common
// GenericIfException, so a handler can test for either. The list of ids seen so far checks that no
// exception carries an id belonging to an earlier case.
TEST(GenericIfTest, EachThrowerRaisesItsOwnExceptionWithTheText) {
    struct Case {
        std::function<void()> thrower;
        Exception::Id id;
        char const* message;
    };
    Case const cases[] = {
        {[] { GenericIf::throwConstException("attempting to modify a const instance"); },
         Kiv::GenericIfConstException::id, "attempting to modify a const instance"},
        {[] { GenericIf::throwBadIndexAttrException("ham"); }, Kiv::GenericIfBadIndexAttrException::id,
         "bad index for ham"},
        {[] { GenericIf::throwOpNotSupportedException("enabled", 129, false); },
         Kiv::GenericIfOpNotSupportedException::id, "operation 129 not supported on enabled"},
        {[] { GenericIf::throwTypeException("Kiv::GenericIf::List_"); }, Kiv::GenericIfTypeException::id,
         "wrong type: Kiv::GenericIf::List_"},
        {[] { GenericIf::throwUnknownArgException("ham"); }, Kiv::GenericIfUnknownArgException::id,
         "unknown argument: ham"},
        {[] { GenericIf::throwUnknownAttrException("PcieSwitchFamily"); }, Kiv::GenericIfUnknownAttrException::id,
         "unknown attribute: PcieSwitchFamily"},
    };
    std::vector<Exception::Id> seen;
    for (auto const& c : cases) {
        try {
            c.thrower();
            ADD_FAILURE() << c.message << ": nothing thrown";
        } catch (Kiv::GenericIfException const& e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_TRUE(e.ids().has(c.id)) << c.message;
            EXPECT_TRUE(e.ids().has(Kiv::GenericIfException::id)) << c.message;
            EXPECT_EQ(e.ids().count(), 2u) << c.message;
            for (Exception::Id other : seen) EXPECT_FALSE(e.ids().has(other)) << c.message;
            seen.push_back(c.id);
        }
    }
    try {
        // The message mentions only the name and the operation, so the flag can be read back only
        // through its accessor.
        GenericIf::throwOpNotSupportedException("enabled", 129, true);
    } catch (Kiv::GenericIfOpNotSupportedException const& e) {
        EXPECT_EQ(e.text(), "enabled");
        EXPECT_EQ(e.op(), 129);
        EXPECT_TRUE(e.flag());
    }
}

// A value of each runtime value type: a copy, its const flag, its own
// descriptor only, its text form; null gives the type's zero.
TEST(GenericIfTest, BuiltinDescriptorsMakeGenericCopies) {
    unsigned char byte = 7;
    // The value lies above the largest signed 32-bit number, 2147483647, so text made through a
    // signed type would come out wrong.
    unsigned int word = 4000000000u;
    bool flag = true;
    Kiv::String8 string("it's");
    Kiv::Name name("b1");
    struct Case {
        Kiv::KivType* type;
        void const* value;
        char const* text;
        char const* zeroText;
    };
    Case const cases[] = {
        {Kiv::Builtin<unsigned char>::_fwkType(), &byte, "7", "0"},
        {Kiv::Builtin<unsigned int>::_fwkType(), &word, "4000000000", "0"},
        {Kiv::Builtin<bool>::_fwkType(), &flag, "true", "false"},
        {Kiv::Builtin<Kiv::String8>::_fwkType(), &string, "'it\\'s'", "''"},
        {Kiv::Name::_fwkType(), &name, "'b1'", "''"},
    };
    for (auto const& c : cases) {
        std::string const what = c.type->qualifiedName().charPtr();
        Kiv::Ptr<GenericIf> v = c.type->genericIf(c.value, true);
        ASSERT_TRUE(v) << what;
        EXPECT_TRUE(v->isConst()) << what;
        EXPECT_EQ(v->type(), c.type) << what;
        EXPECT_EQ(v->strRep(), c.text) << what;
        // voidPtrIs hands out the address of the held value when asked with the matching
        // descriptor, and any other descriptor makes it throw.
        EXPECT_NE(v->voidPtrIs(c.type), c.value) << what << ": a copy, not the original";
        // The cast selects the overload taking a raw value, since genericIf can also be given a
        // counted object. A null value here means the type's zero, not a null result.
        EXPECT_EQ(c.type->genericIf(static_cast<void const*>(nullptr), false)->strRep(), c.zeroText) << what;
        EXPECT_FALSE(c.type->genericIf(static_cast<void const*>(nullptr), false)->isConst()) << what;
        EXPECT_THROW(v->voidPtrIs(Kiv::Entity::_fwkType()), Kiv::GenericIfTypeException) << what;
        Kiv::Ptr<GenericIf> copy = v->clone();
        EXPECT_EQ(copy->strRep(), c.text) << what;
        // The clone keeps the const flag along with the value.
        EXPECT_TRUE(copy->isConst()) << what;
    }
    byte = 9;
    Kiv::Ptr<GenericIf> v = Kiv::Builtin<unsigned char>::_fwkType()->genericIf(&byte, false);
    // The source changes after the generic value was made, and the 9 read back shows that the
    // value does not follow it.
    byte = 10;
    EXPECT_EQ(*static_cast<unsigned char const*>(v->voidPtrIs(Kiv::Builtin<unsigned char>::_fwkType())), 9);
}

TEST(GenericIfTest, ArgumentListGivesItsQueueAndIsKnownByItsClass) {
    unsigned char byte = 3;
    Kiv::Name name("b1");
    Kiv::Ptr<GenericIf> args = Kiv::Testing::genericListOf(
        {Kiv::Name::_fwkType()->genericIf(&name, false), nullptr, Kiv::Builtin<unsigned char>::_fwkType()->genericIf(&byte, false)});
    ASSERT_NE(dynamic_cast<GenericIf::List_ const*>(args.ptr()), nullptr);
    EXPECT_EQ(args->type(), GenericIf::List::_fwkType());
    EXPECT_EQ(GenericIf::List::_fwkType()->qualifiedName(), "Kiv::GenericIf::List");
    auto const* queue = static_cast<GenericIf::List::Queue const*>(args->voidPtrIs(GenericIf::List::_fwkType()));
    EXPECT_EQ(queue->count(), 3u);
    EXPECT_EQ(args->strRep(), "['b1', null, 3]");
    try {
        args->voidPtrIs(Kiv::Name::_fwkType());
        ADD_FAILURE() << "no type exception";
    } catch (Kiv::GenericIfTypeException const& e) {
        // The text names the implementing class, with its trailing underscore, whereas the
        // descriptor is called Kiv::GenericIf::List.
        EXPECT_EQ(e.text(), "Kiv::GenericIf::List_");
    }
}

TEST(GenericIfTest, RuntimeDescriptorsOfCountedObjectsAndTheListAreRegistered) {
    // Made on first use: ask for each before looking it up by name.
    Kiv::KivType* ptrInterface = Kiv::PtrInterface::_fwkType();
    Kiv::KivType* list = GenericIf::List::_fwkType();
    EXPECT_EQ(Kiv::KivType::typeNode("Kiv::PtrInterface"), ptrInterface);
    EXPECT_EQ(Kiv::KivType::typeNode("Kiv::GenericIf::List"), list);
    // A null object yields a null generic value, unlike a null raw value, which becomes the type's
    // zero.
    EXPECT_FALSE(Kiv::KivType::genericIf(static_cast<Kiv::PtrInterface*>(nullptr), false));
}

class Probe : public GenericIf {
public:
    using GenericIf::GenericIf;
    // Tests pass the address of this counter to kivOnAttribute. Being an unsigned char, it can
    // hold no more than 255.
    unsigned char count = 0;
};

// With deferral off, kivOnAttribute returns false and touches neither the counter nor the pending
// id. With it on, it returns true, counts the notification if a counter was given and remembers
// which attribute is waiting.
TEST(GenericIfTest, DeferralIsScriptedAndCountsStopAt255) {
    Recording recording;
    auto probe = Kiv::newPtr<Probe>();
    EXPECT_FALSE(probe->kivOnAttribute(0x105, &probe->count));
    EXPECT_EQ(probe->count, 0);
    EXPECT_EQ(probe->kivPendingAttributeId(), 0);

    Kiv::Testing::genericDeferralIs(true);
    EXPECT_TRUE(probe->kivOnAttribute(0x105, &probe->count));
    EXPECT_TRUE(probe->kivOnAttribute(0x105, &probe->count));
    EXPECT_EQ(probe->kivPendingAttributeId(), 0x105);
    EXPECT_TRUE(probe->kivOnAttribute(0x107, nullptr));
    // A second, different attribute no longer fits in one pending id, so the id becomes -1.
    // Repeating 0x105 had left it unchanged.
    EXPECT_EQ(probe->kivPendingAttributeId(), -1);
    // The 0x107 call passed no counter, so only the two calls for 0x105 were counted.
    EXPECT_EQ(probe->count, 2);
    probe->kivPendingAttributeIdIs(-2);
    probe->kivOnAttribute(0x107, nullptr);
    EXPECT_EQ(probe->kivPendingAttributeId(), -2) << "a whole walk stays one";
    // Two earlier calls and these 300 make 302, which would wrap to 46 in an unsigned char if the
    // counter did not stop at its maximum.
    for (int i = 0; i < 300; ++i) probe->kivOnAttribute(0x105, &probe->count);
    EXPECT_EQ(probe->count, 255);

    // The dispatcher says "now" while the handler runs, and restores deferral.
    recording.take();
    Kiv::Testing::genericDispatch(*probe);
    EXPECT_EQ(recording.take(), (Record{"handleNotification -0x2"}));
    // The handler was given the pending -2, and the dispatch then reset it to 0, ready to collect
    // new notifications.
    EXPECT_EQ(probe->kivPendingAttributeId(), 0);
    EXPECT_TRUE(probe->kivOnAttribute(0x105, nullptr));
}

// Notes what reaches the client, with ids in decimal, so 0x105 is heard as 261. The overload with
// a key also appends the key's text.
class Watch : public GenericIf::Client {
public:
    std::vector<std::string> heard;
    void onAttribute(GenericIf&, Kiv::AttributeId id) override { heard.push_back(std::to_string(id)); }
    void onAttribute(GenericIf&, Kiv::AttributeId id, Kiv::Ptr<GenericIf const> const& key) override {
        heard.push_back(std::to_string(id) + " " + key->strRep().charPtr());
    }
};

TEST(GenericIfTest, CallbacksAreRecordedReachTheClientAndCanBeMadeToThrow) {
    Recording recording;
    auto probe = Kiv::newPtr<Probe>();
    auto watch = Kiv::newPtr<Watch>();
    probe->clientIs(watch);
    Kiv::Name name("b1");
    Kiv::Ptr<GenericIf const> key = Kiv::Name::_fwkType()->genericIf(&name, true);
    probe->onAttribute(0x105);
    probe->onAttribute(0x105, key);
    // The record marks the key as const because it was made with that flag, while the client below
    // sees only the key's plain text.
    EXPECT_EQ(recording.take(), (Record{"onAttribute 0x105", "onAttribute 0x105 'b1' const"}));
    EXPECT_EQ(watch->heard, (std::vector<std::string>{"261", "261 'b1'"}));
    Kiv::Testing::genericClientThrowsIs(true);
    EXPECT_THROW(probe->onAttribute(0x105), Kiv::RangeException);
    EXPECT_THROW(probe->onAttribute(0x105, key), Kiv::RangeException);
    // Still the two entries from before: when made to throw, the callback does so before the
    // client hears anything.
    EXPECT_EQ(watch->heard.size(), 2u);
}

TEST(GenericIfTest, FallbacksRecordTheirArgumentsAndAnswerAsDocumented) {
    Recording recording;
    auto probe = Kiv::newPtr<Probe>();
    // The base class knows no attributes, so the tests below see its default answers: an unknown
    // id, an operation not carried out, a null type and no clone. Only the lookup and the
    // operation leave a line in the record.
    EXPECT_EQ(probe->attributeId("bogus"), GenericIf::unknownAttributeId);
    EXPECT_FALSE(probe->attributeOp(GenericIf::AttributeOp(0x105, GenericIf::AttributeOp::opWrite), nullptr, nullptr));
    EXPECT_EQ(probe->attributeString(0x105), "attribute 261");
    EXPECT_EQ(probe->strRep(), "Kiv::GenericIf");
    EXPECT_EQ(probe->type(), nullptr);
    EXPECT_FALSE(probe->clone());
    EXPECT_EQ(recording.take(), (Record{"attributeId 'bogus'", "attributeOp 0x105 op 128"}));
    // Operation numbers 128 and 255 count as modifying, but 256 no longer does.
    EXPECT_TRUE(GenericIf::AttributeOp(1, 128).modifies());
    EXPECT_TRUE(GenericIf::AttributeOp(1, 255).modifies());
    EXPECT_FALSE(GenericIf::AttributeOp(1, 256).modifies());
}

// A collection iterator of its own, counted in and out, so that copies and
// destruction are seen to go through the wrapper.
class Walker : public GenericIf {
public:
    // Counts the positions currently allocated. It is mutable because the iterator hooks that
    // change it are const.
    mutable int live = 0;
    void* attributeIterator_iterClone(AttributeIteratorConst const& it) const override {
        // An iterator that has run out has no position, so its copy gets null and the count stays
        // as it is.
        if (!it.iterator()) return nullptr;
        ++live;
        return new int(*static_cast<int*>(it.iterator()));
    }
    void* attributeIterator_iterDel(AttributeIteratorConst const& it) const override {
        // A finished iterator was already freed by the increment, so it must not be counted out or
        // deleted a second time.
        if (it.iterator()) {
            --live;
            delete static_cast<int*>(it.iterator());
        }
        return nullptr;
    }
    void* attributeIterator_iterInc(AttributeIteratorConst const& it) const override {
        int* i = static_cast<int*>(it.iterator());
        // Positions 0, 1 and 2 are visited. Reaching 3 frees the position and returns null to mark
        // the end. The iterator must not be at its end already, since its position is read without
        // a check.
        if (++*i < 3) return i;
        --live;
        delete i;
        return nullptr;
    }
    bool attributeIterator_nonNull(AttributeIteratorConst const& it) const override { return it.iterator(); }
    AttributeIteratorConst attributeIteratorConst(Kiv::AttributeId id) const override {
        ++live;
        // The new position belongs to the returned iterator and is released through the two hooks
        // above that delete.
        return AttributeIteratorConst(this, id, new int(0));
    }
};

TEST(GenericIfTest, GenericIteratorClonesOnCopyAndFreesOnDestructionThroughItsWrapper) {
    auto walker = Kiv::newPtr<Walker>();
    {
        GenericIf::AttributeIteratorConst it = walker->attributeIteratorConst(0x105);
        ++it;
        GenericIf::AttributeIteratorConst copy = it;
        EXPECT_EQ(walker->live, 2);
        // Copying cloned the position, so stepping the copy leaves the original where it is.
        EXPECT_NE(copy.iterator(), it.iterator());
        int steps = 0;
        for (; copy.nonNull(); ++copy) ++steps;
        // The copy starts at position 1 after the single increment, so it visits 1 and 2. Running
        // out frees its position, which leaves just the original's.
        EXPECT_EQ(steps, 2);
        EXPECT_EQ(walker->live, 1);
        // Assigning to the finished copy clones the original's position again, and both are freed
        // when the scope closes.
        copy = it;
        EXPECT_EQ(walker->live, 2);
    }
    EXPECT_EQ(walker->live, 0);

    Recording recording;
    auto probe = Kiv::newPtr<Probe>();
    {
        GenericIf::AttributeIteratorConst it = probe->attributeIteratorConst(0x104);
        EXPECT_FALSE(it.nonNull());
        EXPECT_FALSE(it.obj());
        EXPECT_FALSE(it.key());
    }
    // The record is taken after the scope has closed so that it includes iterDel, which is called
    // even though this iterator was never on an element.
    EXPECT_EQ(recording.take(), (Record{"attributeIteratorConst 0x104", "nonNull 0x104", "iterObj 0x104",
                                        "iterKey 0x104", "iterDel 0x104"}));
}

}  // namespace
