// One lifetime of a generic wrapper pair (a switch configuration's wrapper
// and its adapter) with its clones and collection iterators, driven one step
// at a time, for the lifecycle test (tests/genericif/LifecycleTest.cpp) and
// the lifecycle fuzz program (fuzz/LifecycleFuzz.cpp). No GoogleTest here.
//
//   lifecycle::WrapperRun run;
//   run.step(lifecycle::WrapperStep::weak);
//   run.step(lifecycle::WrapperStep::dropEntity);
//   std::string broken = run.finish();   // empty when nothing is left
//
// The steps are the rows of wrapperSteps: creation, the weak flag, notification
// off and on (on the wrapper or on its adapter), zombie marking and revival,
// re-pointing, changes heard at once or deferred and dispatched (with a
// client that throws, or not), clones, iterators made, stepped, copied, freed
// by the client (iterDel) and dropped, the client's entity reference dropped
// (the entity's end when nothing else holds it) and the wrapper released.
// Every creation (wrap, clone, iterate) first fails at each of its
// allocations in turn, each failure leaving the live-object count as it
// was, and then succeeds. After every step the run reads what the wrapper
// still names (its entity, the iterators' members), which the sanitizers
// check; finish() drops everything and names what is left over.
#pragma once

#include <cstddef>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "Kiv/Exception.h"
#include "Kiv/GenericIf.h"
#include "Kiv/Ptr.h"
#include "genericif/BridgeStatus.h"
#include "genericif/PcieSwitchConfig.h"
#include "runtime/Testing.h"
#include "tests/support/CountingNew.h"

namespace lifecycle {

enum class WrapperStep : unsigned char {
    wrap,
    weak,
    strong,
    off,
    on,
    adapterOff,
    adapterOn,
    zombie,
    revive,
    repoint,
    change,
    deferralSwitch,
    dispatch,
    clientThrowSwitch,
    clone,
    iterate,
    iterStep,
    iterCopy,
    iterDel,
    iterDrop,
    dropEntity,
    release,
};

struct WrapperStepRow {
    WrapperStep step;
    char const* name;
};

inline constexpr WrapperStepRow wrapperSteps[] = {
    {WrapperStep::wrap, "wrap"},
    {WrapperStep::weak, "weak"},
    {WrapperStep::strong, "strong"},
    {WrapperStep::off, "off"},
    {WrapperStep::on, "on"},
    {WrapperStep::adapterOff, "adapterOff"},
    {WrapperStep::adapterOn, "adapterOn"},
    {WrapperStep::zombie, "zombie"},
    {WrapperStep::revive, "revive"},
    {WrapperStep::repoint, "repoint"},
    {WrapperStep::change, "change"},
    {WrapperStep::deferralSwitch, "deferralSwitch"},
    {WrapperStep::dispatch, "dispatch"},
    {WrapperStep::clientThrowSwitch, "clientThrowSwitch"},
    {WrapperStep::clone, "clone"},
    {WrapperStep::iterate, "iterate"},
    {WrapperStep::iterStep, "iterStep"},
    {WrapperStep::iterCopy, "iterCopy"},
    {WrapperStep::iterDel, "iterDel"},
    {WrapperStep::iterDrop, "iterDrop"},
    {WrapperStep::dropEntity, "dropEntity"},
    {WrapperStep::release, "release"},
};

inline constexpr std::size_t wrapperStepCount = sizeof wrapperSteps / sizeof wrapperSteps[0];

class WrapperRun {
public:
    using Config = Hardware::PcieSwitch::PcieSwitchConfig;
    using Wrapper = Config::GenericIf_;
    using It = Kiv::GenericIf::AttributeIteratorConst;

    static constexpr Kiv::AttributeId bridgeId = Config::Attr::bridge.id;
    static constexpr long allocationsTried = 32;

    WrapperRun() : liveAtStart_(Kiv::Testing::liveObjectCount()) {
        entity_ = Kiv::newPtr<Config>("sw", nullptr, false);
        for (char const* b : {"b1", "b2", "b3"}) entity_->bridgeIs(b, false);
        other_ = Kiv::newPtr<Config>("other", nullptr, false);
        other_->bridgeIs("o1", false);
        stranger_ = Kiv::newPtr<Hardware::PcieSwitch::BridgeStatus>("stranger");
        client_ = Kiv::newPtr<Client>();
    }
    ~WrapperRun() { resetSwitches(); }
    WrapperRun(WrapperRun const&) = delete;
    WrapperRun& operator=(WrapperRun const&) = delete;

    // Applies one step; what it cannot apply (no wrapper, no iterator) it
    // skips. Only a failure of the run's own checks is reported, in broken().
    void step(WrapperStep s) {
        switch (s) {
        case WrapperStep::wrap: wrap(); break;
        case WrapperStep::weak: if (w_) w_->isWeakReferenceIs(true); break;
        case WrapperStep::strong: if (w_) w_->isWeakReferenceIs(false); break;
        case WrapperStep::off: if (w_) w_->hasNotificationActiveIs(false); hearing_ = false; break;
        case WrapperStep::on: if (w_) w_->hasNotificationActiveIs(true); break;
        case WrapperStep::adapterOff:
            if (w_ && w_->adapter()) w_->adapter()->hasNotificationActiveIs(false);
            hearing_ = false;
            break;
        case WrapperStep::adapterOn: if (w_ && w_->adapter()) w_->adapter()->hasNotificationActiveIs(true); break;
        case WrapperStep::zombie: if (w_) w_->kivDoZombieReactors(true); hearing_ = false; break;
        case WrapperStep::revive: if (w_) w_->kivDoZombieReactors(false); break;
        case WrapperStep::repoint: repoint(); break;
        case WrapperStep::change: change(); break;
        case WrapperStep::deferralSwitch:
            deferring_ = !deferring_;
            Kiv::Testing::genericDeferralIs(deferring_);
            break;
        case WrapperStep::dispatch: dispatch(); break;
        case WrapperStep::clientThrowSwitch:
            clientThrows_ = !clientThrows_;
            Kiv::Testing::genericClientThrowsIs(clientThrows_);
            break;
        case WrapperStep::clone: clone(); break;
        case WrapperStep::iterate: iterate(); break;
        case WrapperStep::iterStep:
            if (it_ && it_->nonNull()) ++*it_;
            break;
        case WrapperStep::iterCopy:
            if (it_) copy_.emplace(*it_);
            break;
        case WrapperStep::iterDel:
            if (it_ && it_->wrapper()) it_->wrapper()->attributeIterator_iterDel(*it_);
            break;
        case WrapperStep::iterDrop:
            it_.reset();
            break;
        case WrapperStep::dropEntity: entity_ = nullptr; break;
        case WrapperStep::release: w_ = nullptr; hearing_ = false; break;
        }
        readWhatIsNamed();
    }

    // The first failure of the run's checks, empty while there is none.
    std::string const& broken() const noexcept { return broken_; }

    // Drops everything; empty when no check failed and no counted object
    // outlived the run.
    std::string finish() {
        resetSwitches();
        copy_.reset();
        it_.reset();
        clone_ = nullptr;
        w_ = nullptr;
        entity_ = nullptr;
        other_ = nullptr;
        stranger_ = nullptr;
        client_ = nullptr;
        long const left = Kiv::Testing::liveObjectCount() - liveAtStart_;
        if (broken_.empty() && left != 0) broken_ = std::to_string(left) + " counted objects outlived the run";
        return broken_;
    }

private:
    // Hears every callback; throws while the runtime's switch says so.
    class Client : public Kiv::GenericIf::Client {
    public:
        void onAttribute(Kiv::GenericIf&, Kiv::AttributeId) override { ++heard; }
        void onAttribute(Kiv::GenericIf&, Kiv::AttributeId, Kiv::Ptr<Kiv::GenericIf const> const& key) override {
            ++heard;
            if (key) key->strRep();
        }
        long heard = 0;
    };

    void fail(std::string what) {
        if (broken_.empty()) broken_ = std::move(what);
    }

    void resetSwitches() noexcept {
        Kiv::Testing::globalNewFailsAfter(-1);
        Kiv::Testing::genericDeferralIs(false);
        Kiv::Testing::genericClientThrowsIs(false);
        deferring_ = clientThrows_ = false;
    }

    // Runs make() with the allocation after the first n failing, for n from
    // 0 until it succeeds, and gives what it made; every failure must leave
    // the live objects as they were. The caller stores the result once the
    // failure is disarmed: what the store releases may run notifications,
    // whose allocations are not the creation's.
    template <class Make>
    auto failingAtEachAllocation(char const* what, Make&& make) -> std::optional<decltype(make())> {
        for (long n = 0; n < allocationsTried; ++n) {
            long const live = Kiv::Testing::liveObjectCount();
            Kiv::Testing::globalNewFailsAfter(n);
            try {
                std::optional<decltype(make())> made(make());
                Kiv::Testing::globalNewFailsAfter(-1);
                return made;
            } catch (std::bad_alloc const&) {
                Kiv::Testing::globalNewFailsAfter(-1);
            }
            if (Kiv::Testing::liveObjectCount() != live) {
                fail(std::string(what) + " failing at allocation " + std::to_string(n) + " left counted objects");
            }
        }
        fail(std::string(what) + " never succeeded");
        return std::nullopt;
    }

    // What a new wrapper wraps: the client's entity, else what the wrapper
    // still names.
    Config* target() const {
        if (entity_) return entity_.ptr();
        return w_ ? w_->obj() : nullptr;
    }

    void wrap() {
        Kiv::Ptr<Config> const e(target());
        auto made = failingAtEachAllocation("wrap", [&] {
            Kiv::Ptr<Kiv::GenericIf> const g = Config::_fwkType()->genericIf_(e.ptr(), false);
            return Kiv::Ptr<Wrapper>(static_cast<Wrapper*>(g.ptr()));
        });
        if (!made) return;
        (*made)->clientIs(client_);
        w_ = *made;
        hearing_ = e != nullptr;
    }

    void clone() {
        if (!w_) return;
        if (auto made = failingAtEachAllocation("clone", [&] { return w_->clone(); })) clone_ = *made;
    }

    void iterate() {
        if (!w_) return;
        if (auto made = failingAtEachAllocation("iterate", [&] { return w_->attributeIteratorConst(bridgeId); })) {
            it_.reset();
            it_.emplace(std::move(*made));
        }
    }

    // In turn: another switch configuration, an entity of another type,
    // nothing, and back to the client's entity (when it still holds one).
    void repoint() {
        if (!w_) return;
        hearing_ = false;
        switch (repoints_++ % 4) {
        case 0: w_->notifierIs(Kiv::Ptr<Kiv::PtrInterface const>(other_)); break;
        case 1: w_->notifierIs(Kiv::Ptr<Kiv::PtrInterface const>(stranger_)); break;
        case 2: w_->notifierIs(nullptr); break;
        default:
            if (entity_) w_->notifierIs(Kiv::Ptr<Kiv::PtrInterface const>(entity_));
            break;
        }
    }

    // A singular change and a member added or taken away, heard by every
    // wrapper of the entity, through the client's reference or the wrapper's.
    void change() {
        Kiv::Ptr<Config> const e(target());
        if (!e) return;
        long const before = client_->heard;
        e->diagsModeIs(!e->diagsMode());
        if (e->bridge("b4")) {
            e->bridgeDel("b4");
        } else {
            e->bridgeIs("b4", false);
        }
        // Deferred, the client hears nothing until the dispatch; at once, a
        // wrapper that has heard its entity since it was made hears both.
        long const heard = client_->heard - before;
        if (deferring_ && heard != 0) fail("a deferred change reached the client before its dispatch");
        if (!deferring_ && !clientThrows_ && hearing_ && w_->obj() == e.ptr() && heard < 2) {
            fail("the client heard " + std::to_string(heard) + " of the two changes its wrapper hears at once");
        }
    }

    void dispatch() {
        if (!w_) return;
        try {
            Kiv::Testing::genericDispatch(*w_);
        } catch (Kiv::Exception const&) {
            // the throwing client: the framework's dispatcher hears it
        }
    }

    // Reads the wrapper's entity and the iterators' members: a freed one is
    // the sanitizers' finding.
    void readWhatIsNamed() {
        if (w_) {
            if (Config const* e = w_->obj()) {
                if (e->bridgeMap().count() > 1000) fail("a wrapped entity with an impossible member count");
            }
            w_->strRep();
        }
        for (std::optional<It> const* it : {&it_, &copy_}) {
            if (*it && (*it)->nonNull() && !(*it)->key()) fail("an iterator on a member gives no key");
        }
    }

    long const liveAtStart_;
    Kiv::Ptr<Config> entity_;  // the client's reference
    Kiv::Ptr<Config> other_;
    Kiv::Ptr<Hardware::PcieSwitch::BridgeStatus> stranger_;
    Kiv::Ptr<Client> client_;
    Kiv::Ptr<Wrapper> w_;
    Kiv::Ptr<Kiv::GenericIf> clone_;
    std::optional<It> it_;
    std::optional<It> copy_;
    unsigned repoints_ = 0;
    bool deferring_ = false;
    bool clientThrows_ = false;
    bool hearing_ = false;  // w_ wraps an entity and has not been turned off, marked or re-pointed since
    std::string broken_;
};

}  // namespace lifecycle
