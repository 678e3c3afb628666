/*
 * Checks an attribute-log input that holds typed values in memory and returns them first in, first
 * out. Values are queued through ValueIn and read with the next calls; a read of the wrong type or
 * past the end throws RangeException and consumes nothing.
 */
#include "runtime/ValueIn.h"

#include <gtest/gtest.h>

namespace {

using Kiv::NboAttrLog::ValueIn;

class Thing : public Kiv::Entity {
public:
    explicit Thing(Kiv::Name n) : Entity(std::move(n)) {}
};

TEST(ValueInTest, ReadsTakeTheValuesInTheOrderQueued) {
    auto entity = Kiv::newPtr<Thing>("status");
    auto in = Kiv::newPtr<ValueIn>();
    in->stringEnq("sw1");
    in->u8Enq(7);
    in->u8Enq(255);
    in->boolEnq(true);
    // A null reference takes a place in the queue like any other value, so reading it succeeds and
    // yields null.
    in->entityEnq(nullptr);
    in->entityEnq(entity);
    Kiv::Ptr<Kiv::NboAttrLog::In> const reader = in;
    EXPECT_EQ(reader->nextString(), "sw1");
    EXPECT_EQ(reader->nextU8(), 7);
    EXPECT_EQ(reader->nextU8(), 255);
    EXPECT_TRUE(reader->nextbool());
    EXPECT_FALSE(reader->nextEntity());
    EXPECT_EQ(reader->nextEntity(), entity);
    EXPECT_EQ(in->remaining(), 0u);
}

TEST(ValueInTest, AMissingOrOtherValueIsRefusedAndLeftUnread) {
    auto in = Kiv::newPtr<ValueIn>();
    in->u8Enq(1);
    struct Case {
        void (*read)(ValueIn&);
        char const* message;
    } const cases[] = {
        {[](ValueIn& i) { i.nextbool(); }, "attribute-log input value 0 is not a bool"},
        {[](ValueIn& i) { i.nextString(); }, "attribute-log input value 0 is not a string"},
        {[](ValueIn& i) { i.nextEntity(); }, "attribute-log input value 0 is not an entity reference"},
    };
    for (auto const& c : cases) {
        try {
            c.read(*in);
            ADD_FAILURE() << c.message;
        } catch (Kiv::RangeException const& e) {
            EXPECT_EQ(e.message(), c.message);
        }
        // Each case therefore meets the same u8 at position 0.
        EXPECT_EQ(in->remaining(), 1u);
    }
    EXPECT_EQ(in->nextU8(), 1);
    try {
        in->nextU8();
        FAIL();
    } catch (Kiv::RangeException const& e) {
        // The position counts values already taken: one was read, so the failing read is at 1.
        EXPECT_EQ(e.message(), "attribute-log input exhausted reading a u8 at value 1");
    }
}

}  // namespace
