/*
 * Checks that a range exception adds its own id to the set it is given, and that both throwing
 * helpers, for plain text and for String8, deliver the message unchanged.
 */
#include "Kiv/Exception.h"

#include <gtest/gtest.h>

namespace {

TEST(ExceptionTest, RangeExceptionCarriesItsIdOnce) {
    Kiv::Exception::IdBitArray already;
    // 12 is the range exception's own id, so adding it again must leave the count at two.
    already.add(12);
    already.add(3);
    Kiv::RangeException e("m", already);
    EXPECT_TRUE(e.ids().has(12));
    EXPECT_TRUE(e.ids().has(3));
    EXPECT_EQ(e.ids().count(), 2u);
    EXPECT_TRUE(e.isFramework());
}

TEST(ExceptionTest, ThrowersThrowTheRangeExceptionWithTheMessage) {
    EXPECT_THROW(
        {
            try {
                Kiv::throwRangeException("a text");
            } catch (Kiv::RangeException const& e) {
                EXPECT_EQ(e.message(), "a text");
                // Rethrown so that the enclosing EXPECT_THROW can check the type after the text
                // has been compared.
                throw;
            }
        },
        Kiv::RangeException);
    EXPECT_THROW(
        {
            try {
                Kiv::throwRangeException(Kiv::String8("from a string"));
            } catch (Kiv::Exception const& e) {
                EXPECT_STREQ(e.what(), "from a string");
                throw;
            }
        },
        Kiv::RangeException);
}

}  // namespace
