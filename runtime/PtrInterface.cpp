#include "Kiv/Ptr.h"

#include <new>

#include "runtime/Testing.h"

namespace Kiv {

unsigned char VFPtrInterface::enableThreadSafePointers = 0;

namespace {
std::atomic<long> liveObjects{0};
}

void* VFPtrInterface::operator new(std::size_t size) {
    void* p = ::operator new(size);
    liveObjects.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void VFPtrInterface::operator delete(void* p, std::size_t size) noexcept {
    if (!p) return;
    liveObjects.fetch_sub(1, std::memory_order_relaxed);
    ::operator delete(p, size);
}

PtrInterface::~PtrInterface() = default;

// Bit 30 counts as a reference in the zero test, so setting it before the
// destructor runs keeps a counted pointer that the teardown takes to the dying
// object (a reactor copying its notifier, say) from disposing of it again.
void PtrInterface::handleZeroRef() const {
    referenceWord_ |= frameworkFlagBit;
    delete const_cast<PtrInterface*>(this);
}

void PtrInterface::isNondestructingIs(bool v) {
    if (v) {
        referenceWord_ |= 0x1F000000u;
    } else if (isNondestructing()) {
        referenceWord_ &= ~0x1F000000u;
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
