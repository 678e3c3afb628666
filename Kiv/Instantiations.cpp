// Out-of-line copies of the inline framework templates that callers outside
// the library reach by address.
#include "Kiv/BaseCollection.h"
#include "Kiv/Exception.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"

namespace Kiv {
template class Ptr<PtrInterface>;
template class Ptr<PtrInterface const>;
}  // namespace Kiv
