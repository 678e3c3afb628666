// Counted objects and counted pointers.
//
// Every framework object (entity, reactor, type descriptor, collection member,
// generic wrapper) derives from Kiv::PtrInterface and is held through
// Kiv::Ptr<T>. The object carries its count in its reference word:
//
//   bits   mask        meaning
//   0..28  0x1FFFFFFF  reference count
//   29     0x20000000  notification active (reactors)
//   30     0x40000000  framework flag; counts as a reference in the zero test
//   31     0x80000000  marked for deletion
//
//   word & 0x5FFFFFFF == 0   no reference left: handleZeroRef() disposes of it
//   word & 0x1FFFFFFF == 1   held only by a notification snapshot
//   word & 0x1F000000 == 0x1F000000   nondestructing (whatever bits 29-31 hold)
//
// Counts change with locked instructions only while the process-wide switch
// VFPtrInterface::enableThreadSafePointers is non-zero; it is read at every
// change. A new entity starts with word 1, a new reactor with 0x20000001:
//
//   Kiv::Ptr<Foo> p = new Foo;   // word 2: the creator's and p's
//   p->referencesDec();          // word 1: p holds the only reference
//   Kiv::Ptr<Foo> q = p;         // word 2
//   q = nullptr;                 // word 1; dropping p disposes of the object
//
// Kiv::newPtr<Foo>(args...) does the first two steps.
//
// When no reference is left, handleZeroRef() sets bit 30, tells the object
// through zeroReferencesIs(true) (an entity notifies its reactors) and then
// destroys it, unless a reference was taken meanwhile: that one disposes of
// it when it goes. The reactor bases nested here live in Kiv/Notifiee.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <typeinfo>
#include <utility>

namespace Kiv {

class String8;
class KivType;

[[noreturn]] void throwRangeException(char const* message);

class VFPtrInterface {
public:
    // Process-wide thread-safe-pointer switch (non-zero: locked count changes).
    static unsigned char enableThreadSafePointers;

    static constexpr std::uint32_t countMask = 0x1FFFFFFF;
    static constexpr std::uint32_t notificationActiveBit = 0x20000000;
    static constexpr std::uint32_t frameworkFlagBit = 0x40000000;
    static constexpr std::uint32_t markedForDeletionBit = 0x80000000;
    static constexpr std::uint32_t nondestructingBits = 0x1F000000;
    static constexpr std::uint32_t zeroTestMask = 0x5FFFFFFF;

    // Counted objects are allocated through the framework's sized operators.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;

    // Inline at every count change: a call would cost more than the count.
    [[gnu::always_inline]] void referencesInc() const noexcept {
        if (enableThreadSafePointers) {
            std::atomic_ref<std::uint32_t>(referenceWord_).fetch_add(1, std::memory_order_relaxed);
        } else {
            ++referenceWord_;
        }
    }

    std::uint32_t referenceWord() const noexcept { return referenceWord_; }

protected:
    explicit VFPtrInterface(std::uint32_t startWord) noexcept : referenceWord_(startWord) {}

    mutable std::uint32_t referenceWord_;
};

class PtrInterface : public VFPtrInterface {
public:
    class NotifieeConst;
    class Notifiee;

    PtrInterface(PtrInterface const&) = delete;
    PtrInterface& operator=(PtrInterface const&) = delete;

    // Returns the remainder under the zero-test mask; at 0 the object is gone.
    [[gnu::always_inline]] std::uint32_t referencesDec() const noexcept {
        std::uint32_t word;
        if (enableThreadSafePointers) {
            word = std::atomic_ref<std::uint32_t>(referenceWord_).fetch_sub(1, std::memory_order_acq_rel) - 1;
        } else {
            word = --referenceWord_;
        }
        word &= zeroTestMask;
        if (word == 0) handleZeroRef();
        return word;
    }

    virtual void hasNotificationActiveIs(bool v) {
        if (v) {
            referenceWord_ |= notificationActiveBit;
        } else {
            referenceWord_ &= ~notificationActiveBit;
        }
    }
    bool hasNotificationActive() const noexcept { return referenceWord_ & notificationActiveBit; }

    virtual unsigned kivAuditErrors(unsigned) const { return 0; }
    unsigned auditErrors(unsigned n) const {
        if (static_cast<int>(n) < 0) return 0;
        return kivAuditErrors(n);
    }

    // Framework side (runtime).
    virtual void handleZeroRef() const;
    virtual void isNondestructingIs(bool v);
    virtual void zeroReferencesIs(bool);
    virtual KivType* fwkType() const;
    // The framework's descriptor of counted objects, "Kiv::PtrInterface".
    static KivType* _fwkType();
    // Bits 24 to 28 all set; the flag bits above them (notification active,
    // the framework flag, the deletion mark that a resync also uses as its
    // element mark) do not change the answer.
    bool isNondestructing() const noexcept { return (referenceWord_ & nondestructingBits) == nondestructingBits; }
    void kivMarkedForDeletionIs(bool v) const noexcept;
    bool kivMarkedForDeletion() const noexcept { return referenceWord_ & markedForDeletionBit; }

protected:
    PtrInterface() noexcept : VFPtrInterface(1) {}
    explicit PtrInterface(std::uint32_t startWord) noexcept : VFPtrInterface(startWord) {}
    virtual ~PtrInterface();
};

template <class T>
class Ptr {
public:
    using element_type = T;

    constexpr Ptr() noexcept : p_(nullptr) {}
    Ptr(std::nullptr_t) noexcept : p_(nullptr) {}
    // Every copy and drop is inline, wherever the inliner's budget stands.
    [[gnu::always_inline]] Ptr(T* p) noexcept : p_(p) { reference(p_); }
    [[gnu::always_inline]] Ptr(Ptr const& o) noexcept : p_(o.p_) { reference(p_); }
    Ptr(Ptr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    template <class U>
    [[gnu::always_inline]] Ptr(Ptr<U> const& o) noexcept : p_(o.ptr()) { reference(p_); }
    [[gnu::always_inline]] ~Ptr() { release(p_); }

    [[gnu::always_inline]] Ptr& operator=(Ptr const& o) noexcept { ptrAssign(o.p_); return *this; }
    [[gnu::always_inline]] Ptr& operator=(Ptr&& o) noexcept {
        if (this != &o) {
            T* old = p_;
            p_ = o.p_;
            o.p_ = nullptr;
            release(old);
        }
        return *this;
    }
    [[gnu::always_inline]] Ptr& operator=(T* p) noexcept { ptrAssign(p); return *this; }
    [[gnu::always_inline]] Ptr& operator=(std::nullptr_t) noexcept { ptrAssign(nullptr); return *this; }

    // The counted store: p is referenced before the old target is released,
    // so a target that held the only reference to p cannot take p with it.
    [[gnu::always_inline]] void ptrAssign(T* p) noexcept {
        if (p == p_) return;
        reference(p);
        T* old = p_;
        p_ = p;
        release(old);
    }

    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    T* ptr() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    template <class U>
    bool operator==(Ptr<U> const& o) const noexcept { return p_ == o.ptr(); }
    bool operator==(T const* p) const noexcept { return p_ == p; }
    bool operator==(std::nullptr_t) const noexcept { return p_ == nullptr; }

private:
    // The conversion reaches PtrInterface through a virtual base where there is one.
    [[gnu::always_inline]] static void reference(T* p) noexcept {
        if (p) static_cast<PtrInterface const*>(p)->referencesInc();
    }
    [[gnu::always_inline]] static void release(T* p) noexcept {
        if (p) static_cast<PtrInterface const*>(p)->referencesDec();
    }

    T* p_;
};

// A counted pointer that is never null.
template <class T>
class ValidPtr : public Ptr<T> {
public:
    ValidPtr(Ptr<T> const& p) : Ptr<T>(p) {
        if (!p) throwRangeException("null ValidPtr");
    }
    // Takes p's reference over, so `return child;` from an Is operation
    // costs no count change.
    ValidPtr(Ptr<T>&& p) : Ptr<T>(std::move(p)) {
        if (!this->ptr()) throwRangeException("null ValidPtr");
    }
    template <class U>
    ValidPtr(Ptr<U> const& p) : ValidPtr(Ptr<T>(p)) {}
    ValidPtr(T* p) : ValidPtr(Ptr<T>(p)) {}
};

// p as a T, null when it is none: an object exactly of class T is told by
// its type alone, one comparison, any other by dynamic_cast. For the casts
// made once per member of a large collection or per message applied, where
// the class search of dynamic_cast would count.
//
//   if (BridgeStatus const* s = Kiv::exactOrDynamicCast<BridgeStatus const>(p)) ...
template <class T, class U>
T* exactOrDynamicCast(U* p) noexcept {
    if (!p) return nullptr;
    if (typeid(*p) == typeid(T)) return static_cast<T*>(p);
    return dynamic_cast<T*>(p);
}

// Builds a counted object and hands its only reference to the returned pointer.
template <class T, class... Args>
Ptr<T> newPtr(Args&&... args) {
    Ptr<T> p(new T(std::forward<Args>(args)...));
    static_cast<PtrInterface const*>(p.ptr())->referencesDec();
    return p;
}

}  // namespace Kiv
