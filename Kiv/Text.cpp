/*
 * Builds and throws the range error for text left after a parsed value.
 */
#include "Kiv/Text.h"

namespace Kiv {

void throwJunkException(String8 const& text, long long column) {
    // %s ends at a NUL, so the message quotes text only up to its first one.
    throw RangeException(format("junk at column %lld deserializing %s", column, text.charPtr()),
                         Exception::IdBitArray());
}

}  // namespace Kiv
