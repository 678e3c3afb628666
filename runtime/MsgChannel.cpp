/*
 * Holds the process's one Constrainer reference, null until constrainerIs() sets it.
 */
#include "Kiv/MsgChannel.h"

namespace Kiv::MsgChannel {

namespace {
Ptr<Constrainer>& installed() {
    // Built on first use and not destroyed at exit, so late callers still find it.
    static Ptr<Constrainer>* c = new Ptr<Constrainer>();  // lives until the process ends
    return *c;
}
}  // namespace

Constrainer::~Constrainer() = default;
Constrainer::KivEntry::~KivEntry() = default;

Ptr<Constrainer> constrainer() { return installed(); }
void constrainerIs(Ptr<Constrainer> const& c) { installed() = c; }

}  // namespace Kiv::MsgChannel
