/*
 * Checks how a BridgeStatus stores its attributes and notifies its reactors. A mutator that gets a
 * new value stores it, takes one snapshot of the registered reactors and walks it, calling each
 * handler in a scope that reports exceptions. Most tests attach Recorders with registeredOn, make
 * a change and compare the shared log, which shows who was called and in what order. The actions
 * in `does` run in the middle of that walk, which lets the tests deregister, drop or add reactors,
 * or change the status again, while a notification is under way.
 */
#include "model/BridgeStatus.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "Kiv/Exception.h"
#include "Kiv/NboAttrLogOut.h"
#include "neighbours/PciDevice.h"
#include "runtime/Testing.h"
#include "tests/support/CountingNew.h"
#include "tests/support/RecordingReactor.h"

namespace {

using Hardware::PciDeviceConfig;
using Hardware::PcieSwitch::BridgeStatus;
using Korrin::Testing::Log;

// The reference word holds more than the count: a registered reactor with one owner reads
// 0x20000001 in these tests. The mask must be applied before counts are compared.
std::uint32_t count(Kiv::PtrInterface const& o) { return o.referenceWord() & Kiv::VFPtrInterface::countMask; }

// A program's reactor: logs "<label>:<handler>" for every call, then runs
// `does` (the test's action inside the walk); throws from its handlers
// (thrower) or from its exception report on request.
class Recorder : public Korrin::Testing::RecordingReactor<BridgeStatus::Notifiee> {
public:
    // The optional destroyed counter lets a test learn at which point of a walk the reactor was
    // destroyed.
    Recorder(std::string label, Log* log, int* destroyed = nullptr)
        : RecordingReactor(log, std::move(label), destroyed) {}

    void onIsNondestructing() override { heard("isNondestructing"); }
    void onGeneration() override { heard("generation"); }
    void onLink() override { heard("link"); }
    void onResetBridge() override { heard("resetBridge"); }
    void onDisabledAtInit() override { heard("disabledAtInit"); }
    void onPciDevice() override { heard("pciDevice"); }
    void onZeroReferences() override { heard("zeroReferences"); }
};

// Creates a reactor from the given arguments, marks it registered and only then attaches it to the
// status. The caller receives the Ptr and so decides how long the reactor stays referenced from
// outside, which several tests depend on.
template <class R, class... Args>
Kiv::Ptr<R> registeredOn(Kiv::Ptr<BridgeStatus> const& status, Args&&... args) {
    auto r = Kiv::newPtr<R>(std::forward<Args>(args)...);
    r->isRegisteredNotifieeIs(true);
    r->notifierIs(status);
    return r;
}

TEST(BridgeStatusTest, NewStatusHoldsTheDefaults) {
    auto status = Kiv::newPtr<BridgeStatus>("br0");
    EXPECT_EQ(status->referenceWord(), 1u);
    EXPECT_EQ(status->name(), "br0");
    EXPECT_EQ(status->generation(), 0);
    EXPECT_FALSE(status->link());
    EXPECT_EQ(status->resetBridge(), 0u);
    EXPECT_FALSE(status->disabledAtInit());
    EXPECT_FALSE(status->pciDevice());
    EXPECT_FALSE(status->fwkHmNext());
    EXPECT_EQ(status->notifiees().count(), 0u);
    EXPECT_TRUE(status->kivHasAttrLogInterface());
}

// Each row starts from a new status. For generation, setting the default 0 logs nothing, setting 3
// logs one entry, and setting 3 again leaves the log at one entry. This covers both a repeated
// default and a repeated new value.
TEST(BridgeStatusTest, MutatorNotifiesOnlyAChangeAndHandlerReadsTheNewValue) {
    auto device = Kiv::newPtr<PciDeviceConfig>("pci0");
    struct Case {
        char const* handler;
        std::function<void(BridgeStatus&)> setDefault;
        std::function<void(BridgeStatus&)> setOther;
        std::function<std::string(BridgeStatus const&)> read;
        char const* other;
    } const cases[] = {
        {"generation", [](BridgeStatus& s) { s.generationIs(0); }, [](BridgeStatus& s) { s.generationIs(3); },
         [](BridgeStatus const& s) { return std::to_string(s.generation()); }, "3"},
        {"link", [](BridgeStatus& s) { s.linkIs(false); }, [](BridgeStatus& s) { s.linkIs(true); },
         [](BridgeStatus const& s) { return std::to_string(s.link()); }, "1"},
        {"resetBridge", [](BridgeStatus& s) { s.resetBridgeIs(0); },
         [](BridgeStatus& s) { s.resetBridgeIs(0xFFFFFFFF); },
         [](BridgeStatus const& s) { return std::to_string(s.resetBridge()); }, "4294967295"},
        {"disabledAtInit", [](BridgeStatus& s) { s.disabledAtInitIs(false); },
         [](BridgeStatus& s) { s.disabledAtInitIs(true); },
         [](BridgeStatus const& s) { return std::to_string(s.disabledAtInit()); }, "1"},
        {"pciDevice", [](BridgeStatus& s) { s.pciDeviceIs(nullptr); }, [&](BridgeStatus& s) { s.pciDeviceIs(device); },
         [](BridgeStatus const& s) { return std::string(s.pciDevice() ? s.pciDevice()->name().charPtr() : "null"); },
         "pci0"},
    };
    for (auto const& c : cases) {
        auto status = Kiv::newPtr<BridgeStatus>("br0");
        Log log;
        auto r = registeredOn<Recorder>(status, "r", &log);
        std::string seen;
        // The action runs inside the handler, so seen holds what a reactor can read at that
        // moment. It matches the new value only if the mutator stores before it notifies.
        r->does = [&] { seen = c.read(*status); };

        c.setDefault(*status);
        EXPECT_TRUE(log.empty()) << c.handler;
        c.setOther(*status);
        EXPECT_EQ(log, Log{std::string("r:") + c.handler});
        EXPECT_EQ(seen, c.other) << c.handler;
        c.setOther(*status);
        EXPECT_EQ(log.size(), 1u) << c.handler;
    }
}

// Counts its calls without allocating.
class Counter : public BridgeStatus::Notifiee {
public:
    // A Recorder would build strings for its log, and those allocations would be counted along
    // with the snapshot.
    void onResetBridge() override { ++calls; }
    int calls = 0;
};

TEST(BridgeStatusTest, UnchangedValueAllocatesNothingAndAChangeOneSnapshot) {
    // With no reactors a change allocates nothing. With 1, 4 or 16 it allocates exactly once, so
    // the snapshot is one block whatever the number of reactors.
    for (int notifiees : {0, 1, 4, 16}) {
        auto status = Kiv::newPtr<BridgeStatus>("br0");
        std::vector<Kiv::Ptr<Counter>> counters;
        for (int i = 0; i < notifiees; ++i) counters.push_back(registeredOn<Counter>(status));

        // The baseline is read after the counters exist and the vector has grown, so that setup is
        // not measured.
        long before = Kiv::Testing::globalNewCount();
        status->resetBridgeIs(0);
        EXPECT_EQ(Kiv::Testing::globalNewCount(), before) << notifiees;

        before = Kiv::Testing::globalNewCount();
        status->resetBridgeIs(5);
        EXPECT_EQ(Kiv::Testing::globalNewCount() - before, notifiees ? 1 : 0) << notifiees;
        EXPECT_EQ(status->resetBridge(), 5u);
        for (auto const& c : counters) EXPECT_EQ(c->calls, 1);
        for (auto const& c : counters) EXPECT_EQ(c->referenceWord(), 0x20000001u);  // the snapshot let go
    }
}

// A recorder standing in for an adapter: kivReactor() answers with the
// object it serves, an attribute-log state machine or a generic wrapper.
class Adapter : public Recorder {
public:
    Adapter(std::string label, Log* log, Kiv::Ptr<Kiv::PtrInterface::NotifieeConst> served)
        : Recorder(std::move(label), log), served_(std::move(served)) {}
    // Both kinds of adapter in the order test are the same class, so only the type of the object
    // returned here can explain why one kind is called earlier.
    Kiv::Ptr<Kiv::PtrInterface::NotifieeConst> kivReactor() const override { return served_; }

private:
    Kiv::Ptr<Kiv::PtrInterface::NotifieeConst> served_;
};

class StateMachine : public Kiv::Entity::KivNboAttrLogSa {
public:
    // Built with an empty bit set and null pointers, because the test needs only its type.
    StateMachine() : KivNboAttrLogSa(Kiv_BitSet(), 1, nullptr, nullptr) {}
};
class Wrapper : public Kiv::PtrInterface::NotifieeConst {};

TEST(BridgeStatusTest, StateMachinesHearFirstNewestFirstThenEveryoneInRegistrationOrder) {
    auto status = Kiv::newPtr<BridgeStatus>("br0");
    Log log;
    // The kinds are registered interleaved: generic, P1, attrLog1, P2, attrLog2. The state
    // machines come out first in reverse order, then the remaining three as registered. The
    // generic wrapper gets no precedence, although it too answers through an adapter.
    auto generic = registeredOn<Adapter>(status, "generic", &log, Kiv::newPtr<Wrapper>());
    auto p1 = registeredOn<Recorder>(status, "P1", &log);
    auto log1 = registeredOn<Adapter>(status, "attrLog1", &log, Kiv::newPtr<StateMachine>());
    auto p2 = registeredOn<Recorder>(status, "P2", &log);
    auto log2 = registeredOn<Adapter>(status, "attrLog2", &log, Kiv::newPtr<StateMachine>());

    status->linkIs(true);
    EXPECT_EQ(log, (Log{"attrLog2:link", "attrLog1:link", "generic:link", "P1:link", "P2:link"}));
}

TEST(BridgeStatusTest, PciDeviceIsACountedReferenceComparedByIdentity) {
    auto a = Kiv::newPtr<PciDeviceConfig>("pci0");
    auto twin = Kiv::newPtr<PciDeviceConfig>("pci0");  // same name, another entity
    auto status = Kiv::newPtr<BridgeStatus>("br0");
    Log log;
    auto r = registeredOn<Recorder>(status, "r", &log);

    status->pciDeviceIs(a);
    // One reference is the local Ptr and the other belongs to the status. Replacing the device
    // must give the second one back, which brings the count to 1 again.
    EXPECT_EQ(count(*a), 2u);
    status->pciDeviceIs(a);
    EXPECT_EQ(log.size(), 1u);
    // The twin has the same name, so a comparison by name would miss this change. The three log
    // entries are null to a, a to twin, and twin to null.
    status->pciDeviceIs(twin);
    EXPECT_EQ(count(*a), 1u);
    EXPECT_EQ(count(*twin), 2u);
    status->pciDeviceIs(nullptr);
    EXPECT_EQ(count(*twin), 1u);
    EXPECT_EQ(log, (Log{"r:pciDevice", "r:pciDevice", "r:pciDevice"}));
}

TEST(BridgeStatusTest, ThrowingHandlerIsReportedWithTheIdAndTheWalkGoesOn) {
    // One thrower raises a plain int and the other a library exception, since the report must not
    // depend on the exception's type.
    std::function<void()> const throwers[] = {
        [] { throw 7; },
        [] { Kiv::throwRangeException("bad"); },
    };
    for (auto const& thrower : throwers) {
        auto status = Kiv::newPtr<BridgeStatus>("br0");
        Log log;
        auto r1 = registeredOn<Recorder>(status, "R1", &log);
        auto r2 = registeredOn<Recorder>(status, "R2", &log);
        auto r3 = registeredOn<Recorder>(status, "R3", &log);
        r2->thrower = thrower;
        // The innermost scope is taken before the change, compared inside R1's handler, where it
        // must differ, and compared again afterwards. The last check shows that the scope is
        // undone even though R2 threw.
        Kiv::Expect const* outer = Kiv::Expect::innermost();
        r1->does = [&] { EXPECT_NE(Kiv::Expect::innermost(), outer); };  // each call runs in a scope

        status->generationIs(9);
        // 258 is 0x102, the id of generation. The report comes straight after R2's own call and
        // before R3 is reached, so one failing reactor does not cost the others their
        // notification.
        EXPECT_EQ(log, (Log{"R1:generation", "R2:generation", "R2:exception 258", "R3:generation"}));
        EXPECT_EQ(status->generation(), 9);
        EXPECT_EQ(Kiv::Expect::innermost(), outer);
    }
}

TEST(BridgeStatusTest, ThrowingReportLeavesTheMutatorAndReleasesTheSnapshot) {
    auto status = Kiv::newPtr<BridgeStatus>("br0");
    Log log;
    auto r1 = registeredOn<Recorder>(status, "R1", &log);
    auto r2 = registeredOn<Recorder>(status, "R2", &log);
    auto r3 = registeredOn<Recorder>(status, "R3", &log);
    r2->thrower = [] { throw 7; };
    // Now the exception report throws as well, and nothing in the walk stops that exception. It
    // leaves the mutator, R3 is not called, and link is already true because the value was stored
    // before the walk.
    r2->reportThrows = true;

    EXPECT_THROW(status->linkIs(true), int);
    EXPECT_EQ(log, (Log{"R1:link", "R2:link", "R2:exception 259"}));
    EXPECT_TRUE(status->link());
    // Each reactor is back to the one reference held by this test, so the snapshot's references
    // were released while the exception unwound, including that of R3, which was not reached.
    EXPECT_EQ(r2->referenceWord(), 0x20000001u);
    EXPECT_EQ(r3->referenceWord(), 0x20000001u);
}

TEST(BridgeStatusTest, ReactorDeregisteredAndDroppedDuringTheWalkIsSkippedAndDestroyedThen) {
    auto status = Kiv::newPtr<BridgeStatus>("br0");
    Log log;
    int destroyed = 0;
    auto r1 = registeredOn<Recorder>(status, "R1", &log);
    auto r2 = registeredOn<Recorder>(status, "R2", &log);
    auto r3 = registeredOn<Recorder>(status, "R3", &log, &destroyed);
    r1->does = [&] {
        // Deregistering alone would not stop this call, as the next test shows. Dropping the last
        // outside reference as well leaves the snapshot as the only owner, and then the walk skips
        // the reactor.
        r3->isRegisteredNotifieeIs(false);
        r3 = nullptr;
    };
    // Starting at -1 tells a handler that did not run apart from one that saw a count of 0.
    int destroyedWhenR2Heard = -1;
    r2->does = [&] { destroyedWhenR2Heard = destroyed; };

    status->generationIs(1);
    EXPECT_EQ(log, (Log{"R1:generation", "R2:generation"}));
    EXPECT_EQ(destroyedWhenR2Heard, 0);  // alive, held by the snapshot, until the walk reaches it
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(status->notifiees().count(), 2u);
}

TEST(BridgeStatusTest, ReactorDeregisteredButHeldIsCalledThisTimeOnly) {
    auto status = Kiv::newPtr<BridgeStatus>("br0");
    Log log;
    auto r1 = registeredOn<Recorder>(status, "R1", &log);
    auto r2 = registeredOn<Recorder>(status, "R2", &log);
    // R2 is already in the snapshot and the test still holds it, so the first change reaches it.
    // The second change takes a new snapshot without it.
    r1->does = [&] { r2->isRegisteredNotifieeIs(false); };

    status->generationIs(1);
    status->generationIs(2);
    EXPECT_EQ(log, (Log{"R1:generation", "R2:generation", "R1:generation"}));
}

TEST(BridgeStatusTest, ReactorRegisteredDuringTheWalkIsCalledFromTheNextChange) {
    auto status = Kiv::newPtr<BridgeStatus>("br0");
    Log log;
    auto r1 = registeredOn<Recorder>(status, "R1", &log);
    Kiv::Ptr<Recorder> late;
    r1->does = [&] {
        // The action runs at both changes. Without this check the second one would replace the
        // late reactor with another.
        if (!late) late = registeredOn<Recorder>(status, "late", &log);
    };

    status->generationIs(1);
    status->generationIs(2);
    // The snapshot was taken before R1 ran, so the late reactor misses the first change and hears
    // the second, after R1.
    EXPECT_EQ(log, (Log{"R1:generation", "R1:generation", "late:generation"}));
}

TEST(BridgeStatusTest, ChangeInsideAHandlerRunsACompleteNestedNotification) {
    auto status = Kiv::newPtr<BridgeStatus>("br0");
    Log log;
    auto r1 = registeredOn<Recorder>(status, "R1", &log);
    auto r2 = registeredOn<Recorder>(status, "R2", &log);
    // The action runs again when R1 hears about link. By then link is true, so this second call
    // changes nothing and the recursion ends.
    r1->does = [&] { status->linkIs(true); };  // only the first call changes the value

    status->generationIs(1);
    // The walk for link completes inside R1's generation handler. R2 therefore hears link before
    // generation, although generation changed first; a handler cannot rely on hearing changes in
    // the order they were made.
    EXPECT_EQ(log, (Log{"R1:generation", "R1:link", "R2:link", "R2:generation"}));
}

// zeroReferencesIs notifies for true and for false alike, while isNondestructingIs compares first:
// false on a new status is silent, and a second true adds nothing.
TEST(BridgeStatusTest, ZeroReferencesAndNondestructingNotifyWithCodes5And6) {
    struct Case {
        std::function<void(BridgeStatus&)> call;
        Log heard;
        std::uint32_t topByte;
    } const cases[] = {
        {[](BridgeStatus& s) { s.zeroReferencesIs(true); }, {"r:zeroReferences", "r:exception 5"}, 0},
        {[](BridgeStatus& s) { s.zeroReferencesIs(false); }, {"r:zeroReferences", "r:exception 5"}, 0},
        {[](BridgeStatus& s) { s.isNondestructingIs(false); }, {}, 0},
        {[](BridgeStatus& s) { s.isNondestructingIs(true); }, {"r:isNondestructing", "r:exception 6"}, 0x1F},
        {[](BridgeStatus& s) {
             s.isNondestructingIs(true);
             s.isNondestructingIs(true);
         },
         {"r:isNondestructing", "r:exception 6"}, 0x1F},
        {[](BridgeStatus& s) {
             s.isNondestructingIs(true);
             s.isNondestructingIs(false);
         },
         {"r:isNondestructing", "r:exception 6", "r:isNondestructing", "r:exception 6"}, 0},
    };
    for (auto const& c : cases) {
        auto status = Kiv::newPtr<BridgeStatus>("br0");
        Log log;
        auto r = registeredOn<Recorder>(status, "r", &log);
        // The handler throws so that the report writes the id of the notification to the log.
        r->thrower = [] { throw 7; };
        c.call(*status);
        EXPECT_EQ(log, c.heard);
        // Shifting right by 24 leaves the top byte of the 32-bit word, which reads 0x1F while the
        // status is nondestructing and 0 otherwise.
        EXPECT_EQ(status->referenceWord() >> 24, c.topByte);
        status->isNondestructingIs(false);  // lets the status go at the end
    }
}

TEST(BridgeStatusTest, AttributeStringNamesOwnIdsAndLeavesOthersToTheBase) {
    auto status = Kiv::newPtr<BridgeStatus>("br0");
    struct Case {
        Kiv::AttributeId id;
        char const* text;
    } const cases[] = {
        {0x102, "generation"}, {0x103, "link"},        {0x104, "resetBridge"},   {0x105, "disabledAtInit"},
        {0x106, "pciDevice"},  {0x107, "attribute 263"}, {6, "isNondestructing"}, {0, "fwkKey"},
        {154, "kivHasAttrLogInterface"},
    };
    // 0x102 to 0x106 are the status's own ids. 0x107 is the first beyond them and gets the base's
    // numbered text, 0x107 being 263; ids 6, 0 and 154 are names from the base.
    for (auto const& c : cases) EXPECT_EQ(status->attributeString(c.id), c.text) << c.id;
}

// A null output pointer while the output class is only declared: it is never
// destroyed, so the release that would need the class is never compiled.
template <class T>
Kiv::Ptr<T> const& nullPtrOfDeclaredClass() {
    alignas(Kiv::Ptr<T>) static unsigned char storage[sizeof(Kiv::Ptr<T>)];
    // The static is a plain pointer, so no destructor is registered for program exit. Each call
    // for the same T returns the same object.
    static Kiv::Ptr<T> const* p = new (storage) Kiv::Ptr<T>();
    return *p;
}

TEST(BridgeStatusTest, AttributeLogHooksFindNoStateMachineYet) {
    auto status = Kiv::newPtr<BridgeStatus>("br0");
    // The hook has a const and a non-const form; this reference selects the const one.
    BridgeStatus const& constStatus = *status;
    auto const& noOutput = nullPtrOfDeclaredClass<Kiv::NboAttrLog::Out const>();
    EXPECT_FALSE(status->kivNboAttrLogSa(noOutput));
    EXPECT_FALSE(constStatus.kivNboAttrLogSa(noOutput));
    EXPECT_FALSE(status->kivNboAttrLogSaForMsgChannel(nullptr));
    EXPECT_FALSE(status->kivNboAttrLogSaDel(noOutput));
    // The exception is caught by hand because both its message and its set of ids are checked.
    try {
        status->kivNboAttrLogSaIs(Kiv::PtrInterface::NotifieeConst::Kiv_BitSet(0), 0,
                                  nullPtrOfDeclaredClass<Kiv::NboAttrLog::Out>(), nullptr);
        ADD_FAILURE() << "no exception";
    } catch (Kiv::Exception const& e) {
        EXPECT_EQ(e.message(), "null ValidPtr");
        EXPECT_TRUE(e.ids().has(Kiv::RangeException::id));
    }
}

// The attribute-log and generic adapters are weak: they do not keep the
// status alive, and the status may die before them.
TEST(BridgeStatusTest, DestroyingTheStatusCallsNoneOfItsReactorsAndEachForgetsIt) {
    // Taken before anything is created, so the comparison at the end covers every object of this
    // test.
    long live = Kiv::Testing::liveObjectCount();
    auto status = Kiv::newPtr<BridgeStatus>("br0");
    Log log;
    auto w1 = registeredOn<Recorder>(status, "W1", &log);
    auto w2 = registeredOn<Recorder>(status, "W2", &log);
    // A weak reactor does not count as an owner of the status. Otherwise clearing the Ptr below
    // would not destroy it, and the count of 1 asserted next would not hold.
    w1->isWeakReferenceIs(true);
    w2->isWeakReferenceIs(true);
    ASSERT_EQ(count(*status), 1u);

    status = nullptr;  // the zero-reference handling tells them, then the destructor runs
    EXPECT_EQ(log, (Log{"W1:zeroReferences", "W2:zeroReferences"}));
    // Each reactor has lost its link, its notifier and its name, but keeps its registered flag.
    // That flag is why setting a new notifier is enough to attach it again.
    for (auto const& w : {w1, w2}) {
        EXPECT_EQ(w->fwkNext(), nullptr);
        EXPECT_FALSE(w->notifier());
        EXPECT_TRUE(w->name().empty());
        EXPECT_TRUE(w->isRegisteredNotifiee());
    }

    // Still registered: a new notifier takes it in.
    auto next = Kiv::newPtr<BridgeStatus>("br1");
    w1->notifierIs(next);
    // Still weak after moving to another status: the only reference is the local Ptr.
    EXPECT_EQ(count(*next), 1u);
    next->linkIs(true);
    EXPECT_EQ(log.back(), "W1:link");
    // Destroying the reactor also takes it off the new status's list, which is why the count below
    // is 0.
    w1 = nullptr;
    w2 = nullptr;
    EXPECT_EQ(next->notifiees().count(), 0u);
    next = nullptr;
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
}

}  // namespace
