/*
 * Checks the base class of reactors: its flags, its registration state and its reference to a
 * notifier. A reactor's state sits in two words, the reference word, whose bit 29 says that
 * notification is active, and a separate bit set, whose bit 19 remembers a registration while
 * notification is off. Tests set state through the reactor and read back both words, the recorded
 * registration calls and the notifier's reference count.
 */
#include "Kiv/Notifiee.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/Testing.h"

namespace {

using Kiv::PtrInterface;
using Kiv_BitSet = PtrInterface::NotifieeConst::Kiv_BitSet;

// Serves as a notifier whose count, without the flag bits, the tests can read.
class Target : public PtrInterface {
public:
    std::uint32_t count() const { return referenceWord() & countMask; }
};

// Records every registration call; the base stores the flag.
class Reactor : public PtrInterface::NotifieeConst {
public:
    void isRegisteredNotifieeIs(bool v) const override {
        calls.push_back(v);
        // Without this call the flag would never be stored, and isRegisteredNotifiee could not
        // follow the switches tested below.
        NotifieeConst::isRegisteredNotifieeIs(v);
    }
    // Mutable because the overridden setter is const.
    mutable std::vector<bool> calls;
};

TEST(NotifieeTest, NewReactorStartsActiveUnregisteredWithoutNotifier) {
    auto r = Kiv::newPtr<Reactor>();
    // Bit 29 for active notification plus the one reference held by r.
    EXPECT_EQ(r->referenceWord(), 0x20000001u);
    EXPECT_EQ(r->kiv_bitSet().value(), 0x04000000u);
    EXPECT_FALSE(r->isStreamAdapter());
    EXPECT_EQ(r->kivRawReactor(), r.ptr());
    EXPECT_EQ(r->kivReactor(), r.ptr());
    EXPECT_EQ(r->referenceWord(), 0x20000001u);  // kivReactor's reference is gone again
    EXPECT_FALSE(r->notifier());
    EXPECT_FALSE(r->isWeakReference());
    EXPECT_FALSE(r->isRegisteredNotifiee());
    EXPECT_TRUE(r->name().empty());
}

// Switching off always deregisters; switching on registers again only if the reactor was
// registered before. So an unregistered reactor sees one call with false and then none.
TEST(NotifieeTest, NotificationOffAndOnRestoresTheRegistration) {
    struct Case {
        bool registered;
        std::vector<bool> callsOff;
        std::vector<bool> callsOn;
    } const cases[] = {
        {true, {false}, {true}},
        {false, {false}, {}},
    };
    for (auto const& c : cases) {
        auto r = Kiv::newPtr<Reactor>();
        r->isRegisteredNotifieeIs(c.registered);
        // Forgets the call made by the setup line above, so that only calls caused by the switch
        // are compared.
        r->calls.clear();

        r->hasNotificationActiveIs(false);
        // Bit 29 is gone and only the count of one is left.
        EXPECT_EQ(r->referenceWord(), 1u);
        EXPECT_FALSE(r->isRegisteredNotifiee());
        // Bit 19 is the only trace of the earlier registration, since the flag itself now reads
        // false.
        EXPECT_EQ((r->kiv_bitSet().value() & 0x80000) != 0, c.registered);
        EXPECT_EQ(r->calls, c.callsOff);
        r->hasNotificationActiveIs(false);  // no change: nothing happens
        EXPECT_EQ(r->calls, c.callsOff);

        r->calls.clear();
        r->hasNotificationActiveIs(true);
        EXPECT_EQ(r->referenceWord(), 0x20000001u);
        EXPECT_EQ(r->isRegisteredNotifiee(), c.registered);
        EXPECT_EQ(r->calls, c.callsOn);
        r->hasNotificationActiveIs(true);
        EXPECT_EQ(r->calls, c.callsOn);
    }
}

TEST(NotifieeTest, SwitchingOffAgainForgetsAnEarlierRegistration) {
    auto r = Kiv::newPtr<Reactor>();
    // The first off sets bit 19 and the on registers again. If the second off left that bit alone,
    // the last on would wrongly bring the registration back.
    r->isRegisteredNotifieeIs(true);
    r->hasNotificationActiveIs(false);
    r->hasNotificationActiveIs(true);
    r->isRegisteredNotifieeIs(false);
    r->hasNotificationActiveIs(false);  // not registered now: bit 19 is cleared
    EXPECT_EQ(r->kiv_bitSet().value() & 0x80000, 0u);
    r->hasNotificationActiveIs(true);
    EXPECT_FALSE(r->isRegisteredNotifiee());
}

// The result is the old word outside the mask joined with the new value inside it. In the last row
// bit 20 of the new value is dropped, but the old word has that bit set, so 0x00100080 comes out.
TEST(NotifieeTest, NotificationFlagsIsKeepsTheBitsOutsideTheMask) {
    EXPECT_EQ(Kiv_BitSet::notificationBitMask().value(), 0xFA8FFFFFu);
    struct Case {
        std::uint32_t word;
        std::uint32_t v;
        std::uint32_t result;
    } const cases[] = {
        {0x00000000, 0xFFFFFFFF, 0xFA8FFFFF},
        {0xFFFFFFFF, 0x00000000, 0x05700000},  // bits 20, 21, 22, 24, 26
        {0x04000000, 0x00000040, 0x04000040},
        {0x00100000, 0x00100080, 0x00100080},
    };
    for (auto const& c : cases) {
        Kiv_BitSet flags(c.word);
        flags.notificationFlagsIs(Kiv_BitSet(c.v));
        EXPECT_EQ(flags.value(), c.result) << std::hex << c.word << " " << c.v;
    }
    auto r = Kiv::newPtr<Reactor>();
    // This setter replaces the whole word, so the 0x04000000 of a new reactor is gone, unlike with
    // notificationFlagsIs.
    r->kiv_bitSetIs(Kiv_BitSet(0x40));
    EXPECT_EQ(r->kiv_bitSet().value(), 0x40u);
}

TEST(NotifieeTest, NotifierIsACountedStore) {
    auto a = Kiv::newPtr<Target>();
    auto b = Kiv::newPtr<Target>();
    auto r = Kiv::newPtr<Reactor>();
    r->notifierIs(a);
    EXPECT_EQ(r->notifier(), a.ptr());
    // One reference from a, one from the reactor.
    EXPECT_EQ(a->count(), 2u);
    // Setting the same notifier again must leave the count at 2.
    r->notifierIs(a);
    EXPECT_EQ(a->count(), 2u);
    r->notifierIs(b);
    EXPECT_EQ(a->count(), 1u);
    EXPECT_EQ(b->count(), 2u);
    r->notifierIs(nullptr);
    EXPECT_EQ(b->count(), 1u);
    r->notifierIs(b);
    r = nullptr;  // the destructor releases the notifier
    EXPECT_EQ(b->count(), 1u);
}

// The counted store references the new notifier before releasing the old one.
class Holder : public PtrInterface {
public:
    Kiv::Ptr<Target> held;
};

TEST(NotifieeTest, NotifierIsKeepsTheNewNotifierWhenTheOldOneHeldIt) {
    auto holder = Kiv::newPtr<Holder>();
    // The holder has the only reference to this target, so inner lives just as long as the holder
    // unless someone else references it.
    holder->held = Kiv::newPtr<Target>();
    Target* inner = holder->held.ptr();
    auto r = Kiv::newPtr<Reactor>();
    r->notifierIs(holder);
    // The reactor is now the holder's only owner, so replacing the notifier destroys the holder.
    holder = nullptr;
    r->notifierIs(Kiv::Ptr<PtrInterface const>(inner));  // releases the holder, and its reference to inner
    EXPECT_EQ(r->notifier(), inner);
    // The holder's reference and the temporary's are both gone; the one left is the reactor's.
    EXPECT_EQ(inner->count(), 1u);
}

TEST(NotifieeTest, WeakReactorHoldsItsNotifierWithoutAReference) {
    auto a = Kiv::newPtr<Target>();
    auto r = Kiv::newPtr<Reactor>();
    r->notifierIs(a);
    // Gives back the reference already taken for the notifier. From here the reactor does not keep
    // a alive, so a has to outlive this state.
    r->isWeakReferenceIs(true);
    EXPECT_TRUE(r->isWeakReference());
    EXPECT_EQ(a->count(), 1u);
    // Repeating the setting must not release a second time, which would take the count to 0.
    r->isWeakReferenceIs(true);
    EXPECT_EQ(a->count(), 1u);
    // Takes the reference again, so that a later release is matched.
    r->isWeakReferenceIs(false);
    EXPECT_EQ(a->count(), 2u);
    r->notifierIs(nullptr);
    r->isWeakReferenceIs(true);  // no notifier: no count to change
    EXPECT_EQ(a->count(), 1u);
}

TEST(NotifieeTest, NotifieeIsDestroyedThroughTheReactorBase) {
    long live = Kiv::Testing::liveObjectCount();
    auto a = Kiv::newPtr<Target>();
    {
        struct Plain : PtrInterface::Notifiee {};
        // The pointer's type is the base, so releasing it runs Plain's destructor only through a
        // virtual one, and the notifier is released on the way.
        Kiv::Ptr<PtrInterface::NotifieeConst> n = Kiv::newPtr<Plain>();
        n->notifierIs(a);
    }
    EXPECT_EQ(a->count(), 1u);
    // The target is part of the live count too, so it has to go before the comparison.
    a = nullptr;
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
}

}  // namespace
