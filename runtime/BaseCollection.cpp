/*
 * Defines BaseCollection's destructor out of line, with the defaulted body.
 */
#include "Kiv/BaseCollection.h"

namespace Kiv {

BaseCollection::~BaseCollection() = default;

}  // namespace Kiv
