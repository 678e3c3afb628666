// The registration trio and the teardown rules, on the reactor interface of
// every one of the ten entity types.
#include <gtest/gtest.h>

#include <string>

#include "Kiv/NboAttrLogOut.h"
#include "model/BridgeConfig.h"
#include "model/BridgePort.h"
#include "model/BridgeStatus.h"
#include "model/NonTransparentDevice.h"
#include "model/PcieSwitchConfig.h"
#include "model/PcieSwitchConfigDir.h"
#include "model/PcieSwitchStatus.h"
#include "model/PcieSwitchStatusDir.h"
#include "model/StandalonePciBridgeConfigDir.h"
#include "model/StandalonePciBridgeStatusDir.h"
#include "neighbours/PciDevice.h"
#include "runtime/Testing.h"

namespace {

using namespace Hardware::PcieSwitch;
using ReactorBase = Kiv::PtrInterface::NotifieeConst;

// The reference word carries further bits beside the count, so they are masked off before a test
// compares how many pointers hold an object.
std::uint32_t count(Kiv::PtrInterface const& o) { return o.referenceWord() & Kiv::VFPtrInterface::countMask; }

// Any entity type, whatever its constructor's parameters.
template <class T>
class Made : public T {
public:
    // A constructor from the name alone lets the fixture build all entity types with one
    // expression. This general form serves types whose constructor takes just a name; the
    // specializations below fill in the other arguments.
    explicit Made(Kiv::Name name) : T(std::move(name)) {}
};
template <>
class Made<BridgePort> : public BridgePort {
public:
    explicit Made(Kiv::Name name) : BridgePort(std::move(name), 0, 0, 0, 0, 0, 0) {}
};
template <>
class Made<BridgeConfig> : public BridgeConfig {
public:
    explicit Made(Kiv::Name name) : BridgeConfig(std::move(name), false) {}
};
template <>
class Made<PcieSwitchConfig> : public PcieSwitchConfig {
public:
    explicit Made(Kiv::Name name) : PcieSwitchConfig(std::move(name), nullptr, false) {}
};

// What an attribute-log adapter answers from kivReactor(), and what a generic
// adapter answers (its wrapper, not a state machine).
class StateMachine : public Kiv::Entity::KivNboAttrLogSa {
public:
    StateMachine() : KivNboAttrLogSa(Kiv_BitSet(), 1, nullptr, nullptr) {}
};
class Wrapper : public ReactorBase {};

// A reactor with a label for reading the list order and a chosen answer from kivReactor(). That
// answer decides where registration links it: a StateMachine sends it to the head, a Wrapper or
// the base's own answer to the tail.
template <class T>
class Probe : public T::Notifiee {
public:
    Probe(std::string label, Kiv::Ptr<ReactorBase> reactor) : label(std::move(label)), reactor_(std::move(reactor)) {}
    // Without a reactor given at construction the base class answers. The result is a counted
    // pointer, so a caller briefly holds one more reference.
    Kiv::Ptr<ReactorBase> kivReactor() const override { return reactor_ ? reactor_ : T::Notifiee::kivReactor(); }
    std::string label;

private:
    Kiv::Ptr<ReactorBase> reactor_;
};

enum class Kind { program, attributeLog, generic };

template <class T>
class NotifieeRegistrationTest : public ::testing::Test {
protected:
    using Reactor = typename T::NotifieeConst;

    Kiv::Ptr<T> e1 = Kiv::newPtr<Made<T>>("e1");
    Kiv::Ptr<T> e2 = Kiv::newPtr<Made<T>>("e2");

    static Kiv::Ptr<Probe<T>> probe(std::string label, Kind kind = Kind::program) {
        Kiv::Ptr<ReactorBase> reactor;
        if (kind == Kind::attributeLog) reactor = Kiv::newPtr<StateMachine>();
        if (kind == Kind::generic) reactor = Kiv::newPtr<Wrapper>();
        return Kiv::newPtr<Probe<T>>(std::move(label), std::move(reactor));
    }
    // Flags first and sets the notifier second, so the link is made inside notifierIs(). The
    // returned pointer owns the reactor: the list does not keep it alive, and a test that drops
    // the pointer destroys it.
    static Kiv::Ptr<Probe<T>> registered(std::string label, Kiv::Ptr<T> const& on, Kind kind = Kind::program) {
        auto p = probe(std::move(label), kind);
        p->isRegisteredNotifieeIs(true);
        p->notifierIs(on);
        return p;
    }
    // The list from the head, as "label label ...".
    static std::string order(T const& e) {
        std::string s;
        for (typename T::NotifieeList::LrIteratorConst it(&e.notifiees()); !it.atEnd(); ++it) {
            if (!s.empty()) s += ' ';
            // Each reactor on the list must be a Probe<T>, as the cast's result is used at once.
            s += dynamic_cast<Probe<T>*>(it.ptr())->label;
        }
        return s;
    }
};

using EntityTypes = ::testing::Types<BridgePort, BridgeConfig, BridgeStatus, PcieSwitchStatus, NonTransparentDevice,
                                     PcieSwitchConfig, PcieSwitchConfigDir, PcieSwitchStatusDir,
                                     StandalonePciBridgeConfigDir, StandalonePciBridgeStatusDir>;
TYPED_TEST_SUITE(NotifieeRegistrationTest, EntityTypes);

TYPED_TEST(NotifieeRegistrationTest, StateMachineAdaptersStandFirstNewestFirstAndOthersFollowInOrder) {
    // G meets an empty list, A1 goes in front of it, P1 joins the tail, A2 goes in front of A1 and
    // P2 joins the tail, which gives A2 A1 G P1 P2.
    auto g = this->registered("G", this->e1, Kind::generic);
    auto a1 = this->registered("A1", this->e1, Kind::attributeLog);
    EXPECT_EQ(this->order(*this->e1), "A1 G");
    auto p1 = this->registered("P1", this->e1);
    auto a2 = this->registered("A2", this->e1, Kind::attributeLog);
    auto p2 = this->registered("P2", this->e1);
    EXPECT_EQ(this->order(*this->e1), "A2 A1 G P1 P2");
    EXPECT_EQ(this->e1->notifiees().count(), 5u);
    // The version starts at 0 and each link adds one, so five registrations read 5.
    EXPECT_EQ(this->e1->notifiees().version(), 5u);
    EXPECT_EQ(this->e1->notifiees().tail(), p2.ptr());
    EXPECT_EQ(a1->referenceWord(), 0x20000001u);  // kivReactor's reference is gone again
}

TYPED_TEST(NotifieeRegistrationTest, FlagAndNotifierInEitherOrderLinkTheReactorOnce) {
    // Both rounds share e1, so each has to leave its list empty for the next.
    for (bool flagFirst : {true, false}) {
        auto p = this->probe("P");
        if (flagFirst) {
            p->isRegisteredNotifieeIs(true);
            EXPECT_EQ(this->e1->notifiees().count(), 0u);
            p->notifierIs(this->e1);
        } else {
            p->notifierIs(this->e1);
            EXPECT_EQ(this->e1->notifiees().count(), 0u);
            p->isRegisteredNotifieeIs(true);
        }
        EXPECT_EQ(this->order(*this->e1), "P");
        EXPECT_EQ(count(*this->e1), 2u);  // a strong reactor counts its notifier

        // Repeating a value that already holds must neither relink nor take another reference; the
        // unchanged version and the count of 2 show this.
        std::uint32_t version = this->e1->notifiees().version();
        p->notifierIs(this->e1);
        p->isRegisteredNotifieeIs(true);
        EXPECT_EQ(this->e1->notifiees().version(), version);
        EXPECT_EQ(count(*this->e1), 2u);
        p = nullptr;
        EXPECT_EQ(this->e1->notifiees().count(), 0u);
    }
}

TYPED_TEST(NotifieeRegistrationTest, NotifierOfAnotherClassCountsAsNull) {
    auto other = Kiv::newPtr<Hardware::PciDeviceConfig>("pci0");
    auto p = this->registered("P", this->e1);
    // A PciDeviceConfig is not the entity type this reactor serves, so the call acts like
    // notifierIs(nullptr): e1 loses link and reference, the other entity gains none, and the
    // registered flag stays for a later notifier.
    p->notifierIs(other);
    EXPECT_FALSE(p->notifier());
    EXPECT_EQ(this->e1->notifiees().count(), 0u);
    EXPECT_EQ(count(*this->e1), 1u);
    EXPECT_EQ(count(*other), 1u);
    EXPECT_TRUE(p->isRegisteredNotifiee());
}

TYPED_TEST(NotifieeRegistrationTest, DeregisteringUnlinksOnceAndNotificationOffAndOnRelinks) {
    auto p1 = this->registered("P1", this->e1);
    auto p2 = this->registered("P2", this->e1);
    std::uint32_t version = this->e1->notifiees().version();
    p1->isRegisteredNotifieeIs(false);
    EXPECT_EQ(this->order(*this->e1), "P2");
    EXPECT_EQ(this->e1->notifiees().version(), version + 1);
    // The reactor is already unlinked, so a second call leaves the version alone. The notifier
    // stays set, which is why the flag alone links the reactor again further down.
    p1->isRegisteredNotifieeIs(false);
    EXPECT_EQ(this->e1->notifiees().version(), version + 1);
    EXPECT_EQ(p1->notifier(), this->e1.ptr());

    p2->hasNotificationActiveIs(false);
    EXPECT_EQ(this->e1->notifiees().count(), 0u);
    // Relinking puts a reactor at the tail like a first registration, so the order of these two
    // calls gives P1 P2.
    p1->isRegisteredNotifieeIs(true);
    p2->hasNotificationActiveIs(true);
    EXPECT_EQ(this->order(*this->e1), "P1 P2");
}

TYPED_TEST(NotifieeRegistrationTest, MovingARegisteredReactorChangesBothListsAndCounts) {
    auto p = this->registered("P", this->e1);
    auto stay = this->registered("S", this->e2);
    std::uint32_t v1 = this->e1->notifiees().version();
    std::uint32_t v2 = this->e2->notifiees().version();
    p->notifierIs(this->e2);
    EXPECT_EQ(this->order(*this->e1), "");
    EXPECT_EQ(this->order(*this->e2), "S P");
    EXPECT_EQ(this->e1->notifiees().version(), v1 + 1);
    EXPECT_EQ(this->e2->notifiees().version(), v2 + 1);
    EXPECT_EQ(count(*this->e1), 1u);
    // e2 is held by the fixture, by S and now by P, which makes 3; e1 is back to the fixture's
    // pointer.
    EXPECT_EQ(count(*this->e2), 3u);
}

TYPED_TEST(NotifieeRegistrationTest, WeakReactorLeavesItsNotifiersCountAsItIs) {
    auto p = this->registered("P", this->e1);
    // Turning weak after attaching gives back the reference already taken, so the count drops from
    // 2 to 1. From then on neither moving nor destroying the reactor may change a count, though it
    // is linked like a strong one.
    p->isWeakReferenceIs(true);
    EXPECT_EQ(count(*this->e1), 1u);
    p->notifierIs(this->e2);
    EXPECT_EQ(count(*this->e1), 1u);
    EXPECT_EQ(count(*this->e2), 1u);
    EXPECT_EQ(this->order(*this->e2), "P");
    p = nullptr;
    EXPECT_EQ(count(*this->e2), 1u);
    EXPECT_EQ(this->e2->notifiees().count(), 0u);
}

TYPED_TEST(NotifieeRegistrationTest, NameIsTheNotifiersName) {
    auto p = this->probe("P");
    EXPECT_TRUE(p->name().empty());
    p->notifierIs(this->e1);
    EXPECT_EQ(p->name(), "e1");
}

TYPED_TEST(NotifieeRegistrationTest, DestroyedReactorLeavesTheListEvenWhenMarkedForDeletion) {
    for (bool marked : {false, true}) {
        auto p1 = this->registered("P1", this->e1);
        auto p2 = this->registered("P2", this->e1, Kind::attributeLog);
        auto p3 = this->registered("P3", this->e1);
        p2->kivMarkedForDeletionIs(marked);
        // Before this the list reads P2 P1 P3, as P2 stands with the state machines at the head.
        // Afterwards e1 is held by the fixture, P1 and P3, hence the count of 3.
        p2 = nullptr;
        EXPECT_EQ(this->order(*this->e1), "P1 P3") << marked;
        EXPECT_EQ(this->e1->notifiees().count(), 2u);
        EXPECT_EQ(count(*this->e1), 3u);
    }
}

// A weak reactor may outlive its entity; it must not reach the dead one.
TYPED_TEST(NotifieeRegistrationTest, DyingEntityUnlinksItsReactorsAndEachForgetsIt) {
    long live = Kiv::Testing::liveObjectCount();
    auto p1 = this->registered("P1", this->e1, Kind::attributeLog);
    auto p2 = this->registered("P2", this->e1);
    // Both must be weak: a strong reactor holds e1, and resetting the fixture's pointer would then
    // not destroy it.
    p1->isWeakReferenceIs(true);
    p2->isWeakReferenceIs(true);
    this->e1 = nullptr;
    // The braces hold copies of the pointers, which are gone when the loop ends, so the resets
    // below do destroy the reactors.
    for (auto const& p : {p1, p2}) {
        EXPECT_FALSE(p->notifier());
        EXPECT_EQ(p->fwkNext(), nullptr);
        EXPECT_TRUE(p->name().empty());
        EXPECT_TRUE(p->isRegisteredNotifiee());
    }
    // The registered flag outlived e1, so the new notifier alone links the reactor.
    p1->notifierIs(this->e2);
    EXPECT_EQ(this->order(*this->e2), "P1");
    p1 = nullptr;
    p2 = nullptr;
    EXPECT_EQ(this->e2->notifiees().count(), 0u);
    EXPECT_EQ(count(*this->e2), 1u);
    this->e2 = nullptr;
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live - 2);  // e1 and e2 were made before
}

}  // namespace
