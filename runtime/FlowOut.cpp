#include "Kiv/FlowOut.h"

#include <atomic>
#include <sanitizer/asan_interface.h>  // poisoning; no-ops without the sanitizer

#include "Kiv/Demuxer.h"
#include "Kiv/StreamAdapter.h"
#include "runtime/LiveObjects.h"

namespace Kiv::NboAttrLog {

FlowOut::FlowOut(Ptr<Out> const& out, Ptr<StreamAdapter> const& sa, ConnectDesc const& desc, bool flag,
                 AttributeId start)
    : out_(out.ptr()), sa_(sa.ptr()), desc_(desc), flag_(flag), start_(start) {}

FlowOut::~FlowOut() = default;

namespace {
// A record that gained work is drained again.
void marked(FlowOut* fo, StreamAdapter* sa) {
    if (sa && sa->streamDemuxer()) sa->streamDemuxer()->flowOutMarked(fo);
}
}  // namespace

bool FlowOut::hasDirtyAttributes() const {
    return pendingAbort_.count() != 0 || bookmark_ || valueIter_ || (dataBits_ & pendingBit);
}

void FlowOut::attrIdIs(AttributeId id) {
    attrId_ = id;
    if (!draining_) {
        ++marks_;
        marked(this, sa_);
    }
}

void FlowOut::bookmarkIs(void* cell) {
    bookmark_ = cell;
    if (cell) {
        ++marks_;
        marked(this, sa_);
    }
}

void FlowOut::valueIterIs(void* cell) {
    valueIter_ = cell;
    if (cell) {
        ++marks_;
        marked(this, sa_);
    }
}

void FlowOut::outstandingKeysIs(unsigned n) { outstandingKeys_ = n; }
void FlowOut::outstandingKeysInc(unsigned n) { outstandingKeys_ += n; }

void FlowOut::kivDataBitsIs(unsigned char bits) {
    bool const pending = (bits & pendingBit) && !(dataBits_ & pendingBit);
    dataBits_ = bits;
    if (pending) {
        ++marks_;
        marked(this, sa_);
    }
}

void FlowOut::pendingAbortIs(AttributeId id, bool v) {
    unsigned const rh = PendingAbortMap::keyHash(id);
    if (KivPendingAbort* m = pendingAbort_.memberWithKey(id, rh)) {
        m->valueIs(v);
    } else {
        pendingAbort_.newMember(newPtr<KivPendingAbort>(id, v), rh);
    }
    ++marks_;
    marked(this, sa_);
}

void FlowOut::pendingAbortDel(AttributeId id) {
    unsigned const rh = PendingAbortMap::keyHash(id);
    if (KivPendingAbort* m = pendingAbort_.memberWithKey(id, rh)) pendingAbort_.deleteMember(m, rh);
}

void FlowOut::streamAdapterIs(Ptr<StreamAdapter> const& sa) { sa_ = sa.ptr(); }

FlowIn::~FlowIn() = default;

namespace {
// The block of the last flow-in freed, for the next; poisoned meanwhile
// under the address sanitizer, so that a use after the free is still seen.
// Taken and given back with locked instructions only under the thread-safe
// switch, as the reference counts and the live-object count are: the last
// reference to a flow-in goes in whichever thread held it only then. A
// process with one thread takes it with a plain load and store.
std::atomic<void*> spareFlowIn{nullptr};

void* spareTaken() noexcept {
    if (VFPtrInterface::enableThreadSafePointers) return spareFlowIn.exchange(nullptr, std::memory_order_acquire);
    void* const p = spareFlowIn.load(std::memory_order_relaxed);
    if (p) spareFlowIn.store(nullptr, std::memory_order_relaxed);
    return p;
}

bool spareKept(void* p) noexcept {
    if (VFPtrInterface::enableThreadSafePointers) {
        void* none = nullptr;
        return spareFlowIn.compare_exchange_strong(none, p, std::memory_order_release);
    }
    if (spareFlowIn.load(std::memory_order_relaxed)) return false;
    spareFlowIn.store(p, std::memory_order_relaxed);
    return true;
}
}  // namespace

void* FlowIn::operator new(std::size_t size) {
    if (size == sizeof(FlowIn)) {
        if (void* p = spareTaken()) {
            ASAN_UNPOISON_MEMORY_REGION(p, size);
            runtime_detail::liveObjectsAdd(1);
            return p;
        }
    }
    return VFPtrInterface::operator new(size);
}

void FlowIn::operator delete(void* p, std::size_t size) noexcept {
    if (p && size == sizeof(FlowIn)) {
        ASAN_POISON_MEMORY_REGION(p, size);
        if (spareKept(p)) {
            runtime_detail::liveObjectsAdd(-1);
            return;
        }
        ASAN_UNPOISON_MEMORY_REGION(p, size);
    }
    VFPtrInterface::operator delete(p, size);
}

}  // namespace Kiv::NboAttrLog
