// Kiv::KivAttributeQ: a member of a type descriptor's attribute queue,
// Kiv::LinkQueue<KivAttributeQ, unsigned int, KivAttr> (Kiv/LinkQueue.h): one
// counted attribute descriptor under its sequence key fwkQkey(). Walking the
// queue needs only the declaration of Kiv::KivAttr; code that builds or drops
// members needs its definition (Kiv/KivType.h).
#pragma once

#include "Kiv/LinkQueue.h"

namespace Kiv {

class KivAttr;

using KivAttributeQ = LinkQueueMember<KivAttr>;

}  // namespace Kiv
