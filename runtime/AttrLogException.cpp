/*
 * Wraps a message, with a default-constructed IdBitArray, in an InternalException and throws it.
 */
#include "Kiv/AttrLogException.h"

namespace Kiv {

void throwInternalException(char const* message) { throw InternalException(String8(message), Exception::IdBitArray()); }
void throwInternalException(String8 const& message) { throw InternalException(message, Exception::IdBitArray()); }

}  // namespace Kiv
