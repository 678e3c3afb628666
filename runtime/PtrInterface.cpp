#include "Kiv/Ptr.h"

#include <new>

#include "runtime/LiveObjects.h"
#include "runtime/Testing.h"

namespace Kiv {

unsigned char VFPtrInterface::enableThreadSafePointers = 0;

namespace {
std::atomic<long> liveObjects{0};
}  // namespace

// Locked only under the thread-safe switch, as the counts are: a process
// with one thread counts with a plain load and store.
void runtime_detail::liveObjectsAdd(long n) noexcept {
    if (VFPtrInterface::enableThreadSafePointers) {
        liveObjects.fetch_add(n, std::memory_order_relaxed);
    } else {
        liveObjects.store(liveObjects.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
    }
}

using runtime_detail::liveObjectsAdd;

void* VFPtrInterface::operator new(std::size_t size) {
    void* p = ::operator new(size);
    liveObjectsAdd(1);
    return p;
}

void VFPtrInterface::operator delete(void* p, std::size_t size) noexcept {
    if (!p) return;
    liveObjectsAdd(-1);
    ::operator delete(p, size);
}

PtrInterface::~PtrInterface() = default;

// Bit 30 counts as a reference in the zero test, so setting it first keeps a
// counted pointer that the zero-reference reactors or the teardown take to the
// dying object (a reactor copying its notifier, say) from disposing of it
// again. A reactor that kept such a pointer owns the object from then on.
void PtrInterface::handleZeroRef() const {
    auto* self = const_cast<PtrInterface*>(this);
    referenceWord_ |= frameworkFlagBit;
    self->zeroReferencesIs(true);
    if (referenceWord_ & countMask) {
        std::uint32_t word;
        if (enableThreadSafePointers) {
            word = std::atomic_ref<std::uint32_t>(referenceWord_).fetch_and(~frameworkFlagBit, std::memory_order_acq_rel) &
                   ~frameworkFlagBit;
        } else {
            word = referenceWord_ &= ~frameworkFlagBit;
        }
        if (word & zeroTestMask) return;
        // The kept reference went again before the flag came down.
        handleZeroRef();
        return;
    }
    delete self;
}

void PtrInterface::zeroReferencesIs(bool) {}

KivType* PtrInterface::fwkType() const { return nullptr; }

void PtrInterface::isNondestructingIs(bool v) {
    if (v) {
        referenceWord_ |= nondestructingBits;
    } else if (isNondestructing()) {
        referenceWord_ &= ~nondestructingBits;
    }
}

void PtrInterface::kivMarkedForDeletionIs(bool v) const noexcept {
    if (v) {
        referenceWord_ |= markedForDeletionBit;
    } else {
        referenceWord_ &= ~markedForDeletionBit;
    }
}

namespace Testing {
long liveObjectCount() noexcept { return liveObjects.load(std::memory_order_relaxed); }
}  // namespace Testing

}  // namespace Kiv
