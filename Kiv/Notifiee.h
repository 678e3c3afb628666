// Reactor bases: Kiv::PtrInterface::NotifieeConst and Kiv::PtrInterface::Notifiee.
//
// A reactor (notifiee) is a counted object that listens to one notifier. The
// base holds, besides the reference word (a new reactor starts at 0x20000001:
// one reference, notification active):
//   - the flag set (Kiv_BitSet, 32 bits, 0x04000000 in a new reactor); its
//     notification bits are those of notificationBitMask() (0xFA8FFFFF), and
//     bit 19 remembers the registration while notification is off;
//   - the notifier, a counted Ptr<PtrInterface const>, null in a new reactor;
//   - the weak flag: a weak reactor holds its notifier without a reference;
//   - the registered flag, written by isRegisteredNotifieeIs;
//   - the pending attribute id, 0 in a new reactor: what the framework
//     stores when it defers a notification of the reactor (an attribute id,
//     or -1 and -2 for several), read back when it dispatches it.
// The per-type reactors (T::NotifieeConst) override isRegisteredNotifieeIs
// and notifierIs to link themselves into their notifier's list; the base only
// stores. Every handler of the base is empty.
//
//   r->hasNotificationActiveIs(false);   // deregisters, remembers it was registered
//   r->hasNotificationActiveIs(true);    // registers again only if it was
//
// The destructor releases the notifier, weak or not: a weak reactor's class
// gives the notifier back the reference first.
#pragma once

#include <cstdint>

#include "Kiv/Ptr.h"
#include "Kiv/String.h"

namespace Kiv {

// Signed attribute number; an entity type's own attributes start at 0x102.
using AttributeId = std::int32_t;

class Activity;
class ActivityConfig;
class ActivitySm;

class PtrInterface::NotifieeConst : public PtrInterface {
public:
    class Kiv_BitSet {
    public:
        constexpr Kiv_BitSet() noexcept = default;
        constexpr explicit Kiv_BitSet(std::uint32_t word) noexcept : word_(word) {}

        static constexpr Kiv_BitSet notificationBitMask() noexcept { return Kiv_BitSet(0xFA8FFFFFu); }

        // The bits inside the notification mask take v's; the others (20, 21,
        // 22, 24, 26) keep theirs.
        void notificationFlagsIs(Kiv_BitSet v) noexcept {
            std::uint32_t const mask = notificationBitMask().word_;
            word_ = (word_ & ~mask) | (v.word_ & mask);
        }

        constexpr std::uint32_t value() const noexcept { return word_; }
        constexpr bool operator==(Kiv_BitSet const&) const noexcept = default;

    private:
        std::uint32_t word_ = 0;
    };

    // Remembers, while notification is off, whether the reactor was registered.
    static constexpr std::uint32_t registeredWhileInactiveBit = 0x80000;
    static constexpr std::uint32_t initialFlags = 0x04000000;

    // Off: deregisters and remembers whether it was registered. On: registers
    // again only if it was.
    void hasNotificationActiveIs(bool v) override {
        if (v == hasNotificationActive()) return;
        if (v) {
            referenceWord_ |= notificationActiveBit;
            if (flags_.value() & registeredWhileInactiveBit) isRegisteredNotifieeIs(true);
        } else {
            referenceWord_ &= ~notificationActiveBit;
            std::uint32_t word = flags_.value() & ~registeredWhileInactiveBit;
            if (registered_) word |= registeredWhileInactiveBit;
            flags_ = Kiv_BitSet(word);
            isRegisteredNotifieeIs(false);
        }
    }

    ~NotifieeConst() override;

    // The object that reacts through this reactor: the reactor itself here;
    // adapters answer with the object they serve.
    virtual Ptr<NotifieeConst> kivReactor() const { return const_cast<NotifieeConst*>(this); }
    virtual NotifieeConst* kivRawReactor() const { return const_cast<NotifieeConst*>(this); }
    virtual bool isStreamAdapter() const { return false; }
    virtual void isRegisteredNotifieeIs(bool v) const { registered_ = v; }
    virtual void kiv_bitSetIs(Kiv_BitSet v);
    virtual Name name() const;
    // Counted store: the new notifier is referenced before the old one goes.
    virtual void notifierIs(Ptr<PtrInterface const> const& n) { notifier_.ptrAssign(n.ptr()); }
    virtual void handleNotification(ActivityConfig*);
    virtual void handleDefault(ActivityConfig*, AttributeId, bool);
    virtual void onAttribute(AttributeId);
    virtual void onNotification();
    virtual void onCollectionNotification(String8);
    virtual void onNotificationException();
    virtual void onNotificationException(AttributeId);
    virtual void handleNotificationException(AttributeId);
    virtual void handleNotificationException();
    virtual void onZeroReferences();
    // The activity machinery is not part of this runtime: no reactor has one.
    virtual Activity* activityPtr() const;
    virtual Activity* kivFwkActivity();
    virtual Activity const* kivFwkActivity() const;
    virtual ActivitySm* actsm();

    // A weak reactor holds its notifier without a reference: switching the
    // flag drops or takes back the notifier's reference (someone else must
    // hold the notifier, or it goes with that drop).
    void isWeakReferenceIs(bool v);
    bool isWeakReference() const noexcept { return weak_; }
    bool isRegisteredNotifiee() const noexcept { return registered_; }
    Ptr<PtrInterface const> const& notifier() const noexcept { return notifier_; }
    Kiv_BitSet kiv_bitSet() const noexcept { return flags_; }
    AttributeId kivPendingAttributeId() const noexcept { return pendingAttributeId_; }
    void kivPendingAttributeIdIs(AttributeId id) noexcept { pendingAttributeId_ = id; }

protected:
    NotifieeConst() noexcept : PtrInterface(notificationActiveBit | 1) {}

private:
    Kiv_BitSet flags_{initialFlags};
    AttributeId pendingAttributeId_ = 0;
    Ptr<PtrInterface const> notifier_;
    bool weak_ = false;
    mutable bool registered_ = false;
};

class PtrInterface::Notifiee : public PtrInterface::NotifieeConst {
public:
    ~Notifiee() override;

protected:
    Notifiee() noexcept = default;
};

}  // namespace Kiv
