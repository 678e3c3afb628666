// Lifecycle sequences of the attribute-log objects: a bridge configuration
// (the entity) with one port, mirrored on end A of a loopback pair, driven
// through any order of its state machines' making (counted or weak),
// notification off and on, zombie marking, remount, changes, drains, room,
// failed constructions, unfiling, entity death and release, with end B as
// a peer that applies what reaches it (and A what B sends back). A sequence is a
// string of bytes, one step each, so a test can walk every order of a few
// steps and a fuzz program can take its input as one:
//
//   lifecycle::Options options;                    // no allocation failure
//   std::string const fault = lifecycle::run(bytes, size, options);
//   if (!fault.empty()) report(fault);
//
// Every frame is applied: the drains leave theirs on B's input for the
// peerApply steps and for the end. run() ends every sequence alike: with
// room, A is drained and each end applies what the other sent until nothing
// moves; the root's state machine is remounted on none (the framework's way
// off a connection), found by its entity or, once the sequence let that go,
// by the ids it was mounted under, the peer's under the same ids, and
// everything is let go. The children's state machines are not remounted:
// they go with their roots (only after an unfiling, which leaves them filed
// by design, are they let go by their ids). The fault is the first of: a
// frame either end refused (at a peerApply step or at the end); B's
// configuration, members and all, unlike A's after the settling, when no step
// let the peer fall behind for good (A's configuration is held and mirrored,
// and no notification off, zombie, remount, unfiling or failed step came
// between); a state machine, record or flow-in either demultiplexer still
// holds; a counted object left alive (Kiv::Testing::liveObjectCount). Under
// AddressSanitizer any use of a freed object ends the program there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "Kiv/Demuxer.h"
#include "Kiv/Entity.h"
#include "Kiv/Ptr.h"
#include "attrlog/StateMachines.h"
#include "model/Model.h"
#include "runtime/AttrLogDrain.h"
#include "runtime/AttrLogMount.h"
#include "runtime/Loopback.h"
#include "runtime/Testing.h"
#include "tests/support/PeerLink.h"
#include "tests/support/TreeComparison.h"

namespace lifecycle {

using Sa = Kiv::Entity::KivNboAttrLogSa;
using Bits = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;
namespace Flag = Kiv::StreamAdapterFlag;
using Hardware::PcieSwitch::BridgeConfig;
using Hardware::PcieSwitch::BridgePort;

struct Options {
    // Makes the allocation after the next n throw std::bad_alloc (a negative
    // n: none); null where the program cannot fail allocations, and the
    // failed constructions then fail by their notifiee alone.
    void (*failAllocationAfter)(long n) = nullptr;
};

// Puts back every port the configuration loses while armed: with no room on
// the output, the resync end of a constructor then never settles and throws.
struct PortReadder : BridgeConfig::Notifiee {
    bool armed = false;
    explicit PortReadder(Kiv::Ptr<BridgeConfig> const& c) {
        isRegisteredNotifieeIs(true);
        notifierIs(Kiv::Ptr<Kiv::PtrInterface const>(c.ptr()));
    }
    void onUpstreamPort(unsigned char id) override {
        if (!armed) return;
        auto const c = Kiv::Ptr<BridgeConfig const>(static_cast<BridgeConfig const*>(notifier().ptr()));
        if (c && !c->upstreamPort(id)) const_cast<BridgeConfig&>(*c).upstreamPortIs(id, 1, 4, 0, 0, 0);
    }
};

class World {
public:
    explicit World(Options const& options) : options_(options) {
        demuxA_->connectionIs(pair_.a());
        demuxB_->connectionIs(pair_.b());
        config_->upstreamPortIs(3, 1, 4, 0, 0, 0);
        port_ = config_->upstreamPort(3);
    }
    ~World() {
        failAllocations(-1);
        if (readder_) readder_->isRegisteredNotifieeIs(false);
        demuxA_->connectionIs(nullptr);
        demuxB_->connectionIs(nullptr);
    }
    World(World const&) = delete;
    World& operator=(World const&) = delete;

    // The steps, by number (a byte's value modulo stepCount).
    enum Step : unsigned char {
        mount,              // the hook and the framework's steps, counted
        mountWeak,          // the same with weakReactor
        failedMount,        // the hook with entityReactorActive and a failure
        configOff,          // notification off on the configuration's state machine
        configOn,
        configZombie,       // zombie marking
        configUnzombie,
        configRemount,      // from the demultiplexer's pointer alone
        configChange,       // a value change, heard by its adapter
        configRelease,      // the sequence's reference to its state machine
        configUnfile,       // kivNboAttrLogSaDel
        configDrop,         // the sequence's reference to the entity
        addPort,            // the port back, announced when mirrored
        failedAddPort,      // the same, failing at one allocation
        portHold,           // a reference to the port's state machine
        portOff,
        portOn,
        portZombie,
        portUnzombie,
        portRemount,
        portChange,
        portRelease,
        portDrop,           // the sequence's reference to the port
        drain,              // the demultiplexer's records, the frames left for the peer
        roomToggle,         // the output's room: none, or plenty again
        peerApply,          // B applies what it received, then A what B sent
        stepCount
    };
    static char const* name(unsigned step) {
        static char const* const names[] = {
            "mount",       "mountWeak",    "failedMount",   "configOff",  "configOn",    "configZombie",
            "configUnzombie", "configRemount", "configChange", "configRelease", "configUnfile", "configDrop",
            "addPort",     "failedAddPort", "portHold",     "portOff",    "portOn",      "portZombie",
            "portUnzombie", "portRemount", "portChange",    "portRelease", "portDrop",   "drain",
            "roomToggle",  "peerApply"};
        static_assert(sizeof names / sizeof *names == stepCount);
        return step < stepCount ? names[step] : "?";
    }

    // Applies one step; a framework exception or an allocation failure it
    // raises is the step's outcome, not the sequence's fault.
    void apply(unsigned step) {
        ++applied_;
        try {
            one(static_cast<Step>(step % stepCount));
        } catch (Kiv::Exception const&) {
        } catch (std::bad_alloc const&) {
        }
        failAllocations(-1);
        if (readder_) readder_->armed = false;
        // Every state machine met, for the end.
        if (config_) {
            remember(stateMachineOf(*config_));
            if (Kiv::Ptr<BridgePort> const p = config_->upstreamPort(3)) remember(stateMachineOf(*p));
        }
        if (port_) remember(stateMachineOf(*port_));
    }

    // The common end (above); the fault, or empty.
    std::string finish() {
        failAllocations(-1);
        pair_.outA()->freeSpaceUnset();
        settle();
        std::string fault = refused_;
        if (fault.empty()) fault = treeDifference();
        // The roots alone: each takes its children's state machines with it,
        // and one off its entity's list is found through it all the same.
        if (config_) remountOnNone(*config_);
        // A root whose entity the sequence let go is found by its id; the
        // peer's are filed under the same ids.
        peerlink::remountFiledUnder({demuxA_.ptr(), demuxB_.ptr()}, rootIds_);
        // A root unfiled (kivNboAttrLogSaDel) and then let go leaves its
        // children's filed until the connection goes, by design: those are
        // let go here.
        if (unfiled_) peerlink::remountFiledUnder({demuxA_.ptr(), demuxB_.ptr()}, ids_);
        configSa_ = nullptr;
        portSa_ = nullptr;
        port_ = nullptr;
        config_ = nullptr;
        if (readder_) readder_->isRegisteredNotifieeIs(false);
        readder_ = nullptr;
        if (!fault.empty()) return fault;
        for (auto const& [end, d] : {std::pair{"", demuxA_.ptr()}, std::pair{"peer's ", demuxB_.ptr()}}) {
            if (d->reactorCount() || d->flowOutCount() || d->flowInCount()) {
                return std::string("the ") + end + "demultiplexer still holds " + std::to_string(d->reactorCount()) +
                       " state machines, " + std::to_string(d->flowOutCount()) + " records and " +
                       std::to_string(d->flowInCount()) + " flow-ins";
            }
        }
        return "";
    }

private:
    using Key = Kiv::Ptr<Kiv::NboAttrLog::Out const>;
    Key key() const { return Key(pair_.outA().ptr()); }

    // The steps each of the two entities takes alike, in the order of both
    // runs of the step list: configOff .. configRelease and portOff ..
    // portRelease.
    enum EntityStep : unsigned char { off, on, zombie, unzombie, remountStep, change, release };
    static constexpr bool sameOrder(unsigned config, unsigned port, EntityStep s) {
        return config - configOff == s && port - portOff == s;
    }

    void failAllocations(long n) const {
        if (options_.failAllocationAfter) options_.failAllocationAfter(n);
    }
    // The allocation a failing step fails at: each of the first ones in turn.
    long nextFailure() { return static_cast<long>(failures_++ % 12); }

    template <class E>
    Sa* stateMachineOf(E const& e) const {
        return e.kivNboAttrLogSa(key()).ptr();  // the reference goes with the expression
    }
    template <class E>
    void remountOnNone(E const& e) {
        if (Kiv::Ptr<Sa> const s = e.kivNboAttrLogSa(key())) s->doRemountSelf(nullptr);
    }
    void remember(Sa const* s) {
        if (!s || s->entityId().isNull()) return;
        for (Kiv::EntityId const& id : ids_) {
            if (id == s->entityId()) return;
        }
        ids_.push_back(s->entityId());
    }
    // The framework remounts through the pointer it files: nothing else holds
    // it. One no longer filed is the sequence's own, which it keeps.
    void remount(Sa* s, Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa>& held) {
        if (!s) return;
        bool const filed = !s->entityId().isNull() && demuxA_->reactor(s->entityId()).ptr() == s;
        if (filed && held.ptr() == s) held = nullptr;
        s->doRemountSelf(nullptr);
    }

    static void changeOf(BridgeConfig& c) { c.enabledIs(!c.enabled()); }
    static void changeOf(BridgePort& p) { p.serDesDriveLevelIs(static_cast<unsigned char>(p.serDesDriveLevel() + 1)); }

    // One of the steps the configuration and the port take alike, on the
    // entity the sequence holds and its reference to that one's state machine.
    template <class E>
    void entityStep(EntityStep step, Kiv::Ptr<E> const& e, Kiv::Ptr<Sa>& held) {
        static_assert(sameOrder(configOff, portOff, off) && sameOrder(configOn, portOn, on) &&
                      sameOrder(configZombie, portZombie, zombie) &&
                      sameOrder(configUnzombie, portUnzombie, unzombie) &&
                      sameOrder(configRemount, portRemount, remountStep) &&
                      sameOrder(configChange, portChange, change) && sameOrder(configRelease, portRelease, release));
        if (step == release) {
            held = nullptr;
            return;
        }
        if (!e) return;
        // Off, zombie and remount each leave the peer with what it had: from
        // then on it need not mirror the tree.
        if (step == off || step == zombie || step == remountStep) mirrored_ = false;
        Sa* const s = stateMachineOf(*e);
        switch (step) {
        case off:
        case on:
            if (s) s->hasNotificationActiveIs(step == on);
            break;
        case zombie:
        case unzombie:
            if (s) s->kivDoZombieReactors(step == zombie);
            break;
        case remountStep:
            remount(s, held);
            break;
        case change:
            changeOf(*e);
            break;
        case release:
            break;
        }
    }

    // Each peer applies what the other sent, B first; the first frame either
    // refuses is the sequence's fault.
    void peersApply() {
        exchange_.applyEach();
        noteRefusal("at step " + std::to_string(applied_));
    }
    // Drains with room and applies until nothing moves.
    void settle() {
        exchange_.settle({.rounds = 64, .drainSteps = 200});
        noteRefusal("at the end");
    }
    void noteRefusal(std::string const& when) {
        if (exchange_.refusal().empty() || !refused_.empty()) return;
        refused_ = std::string(exchange_.refusedByPeer() ? "the peer" : "this end") + " refused a frame " + when + ": " +
                   exchange_.refusal();
    }

    // Settled, the peer's configuration equals this one, members and all,
    // while every step kept it mirrored (a configuration let go is no longer
    // mirrored; off, zombie, remount, unfiling and the failed steps end it).
    std::string treeDifference() const {
        if (!mirrored_ || !config_) return "";
        Sa const* const s = stateMachineOf(*config_);
        if (!s || s->entityId().isNull() || demuxA_->reactor(s->entityId()).ptr() != s) return "";
        Kiv::Ptr<Kiv::Entity> const peers = demuxB_->entity(s->entityId());
        auto const* const b = dynamic_cast<BridgeConfig const*>(peers.ptr());
        if (!b) return "the peer has no configuration under the id of this one's state machine";
        Mirroring::TreeComparison cmp;
        cmp.add(*config_, *b);
        std::string const difference = cmp.firstDifference();
        return difference.empty() ? "" : "the peer's tree differs: " + difference;
    }

    // Every step has its case and there is no default: a step added and not
    // handled here does not compile (-Wswitch).
    void one(Step step) {
        switch (step) {
        case configOff:
        case configOn:
        case configZombie:
        case configUnzombie:
        case configRemount:
        case configChange:
        case configRelease:
            entityStep(static_cast<EntityStep>(step - configOff), config_, configSa_);
            break;
        case portOff:
        case portOn:
        case portZombie:
        case portUnzombie:
        case portRemount:
        case portChange:
        case portRelease:
            entityStep(static_cast<EntityStep>(step - portOff), port_, portSa_);
            break;
        case mount:
        case mountWeak:
            if (config_) {
                std::uint32_t const bits = Flag::sendEnabled | (step == mountWeak ? Flag::weakReactor : 0);
                configSa_ = Kiv::NboAttrLog::mountOn(config_, pair_.outA(), Bits(bits));
                remember(configSa_.ptr());
                if (!configSa_->entityId().isNull()) rootIds_.push_back(configSa_->entityId());
                if (Sa* const p = port_ ? stateMachineOf(*port_) : nullptr) remember(p);
            }
            break;
        case failedMount:
            if (config_) {
                mirrored_ = false;
                if (!readder_) readder_ = Kiv::newPtr<PortReadder>(config_);
                // Alternately the readder on an output with no room, or an
                // allocation failure at one step of the making.
                bool const byNotifiee = !options_.failAllocationAfter || (failures_ & 1);
                if (byNotifiee) {
                    readder_->armed = true;
                    pair_.outA()->freeSpaceIs(0);
                } else {
                    failAllocations(nextFailure());
                }
                if (byNotifiee) ++failures_;
                try {
                    config_->kivNboAttrLogSaIs(Bits(Flag::sendEnabled | Flag::entityReactorActive), 1, pair_.outA(),
                                               nullptr);
                } catch (...) {
                    pair_.outA()->freeSpaceUnset();
                    throw;
                }
                pair_.outA()->freeSpaceUnset();
            }
            break;
        case configUnfile:
            if (config_) config_->kivNboAttrLogSaDel(key());
            unfiled_ = true;
            mirrored_ = false;
            break;
        case configDrop:
            if (readder_) readder_->isRegisteredNotifieeIs(false);
            readder_ = nullptr;
            config_ = nullptr;
            break;
        case addPort:
        case failedAddPort:
            if (config_ && !config_->upstreamPort(3)) {
                if (step == failedAddPort) {
                    mirrored_ = false;
                    failAllocations(nextFailure());
                }
                port_ = config_->upstreamPortIs(3, 1, 4, 0, 0, 0);
                failAllocations(-1);
                if (Sa* const p = stateMachineOf(*port_)) remember(p);
            }
            break;
        case portHold:
            if (port_) {
                portSa_ = port_->kivNboAttrLogSa(key());
                remember(portSa_.ptr());
            }
            break;
        case portDrop:
            port_ = nullptr;
            break;
        case drain:
            Kiv::NboAttrLog::drainAll(*demuxA_, 200);
            break;
        case roomToggle:
            if (room_) {
                pair_.outA()->freeSpaceIs(0);
            } else {
                pair_.outA()->freeSpaceUnset();
            }
            room_ = !room_;
            break;
        case peerApply:
            peersApply();
            break;
        case stepCount:  // not a step: apply() takes the step modulo stepCount
            break;
        }
    }

    Options options_;
    Kiv::NboAttrLog::LoopbackPair pair_{0x10000};  // twice the largest frame: each sequence makes two
    Kiv::Ptr<Kiv::NboAttrLog::Demuxer> demuxA_ = Kiv::newPtr<Kiv::NboAttrLog::Demuxer>("lifecycleA", 0);
    Kiv::Ptr<Kiv::NboAttrLog::Demuxer> demuxB_ = Kiv::newPtr<Kiv::NboAttrLog::Demuxer>("lifecycleB", 1);
    peerlink::Exchange exchange_{*demuxA_, *demuxB_};  // every frame applied, the first refusal kept
    Kiv::Ptr<BridgeConfig> config_ = Kiv::newPtr<BridgeConfig>("b", false);
    Kiv::Ptr<BridgePort> port_;
    Kiv::Ptr<Sa> configSa_;
    Kiv::Ptr<Sa> portSa_;
    Kiv::Ptr<PortReadder> readder_;
    std::vector<Kiv::EntityId> ids_;
    std::vector<Kiv::EntityId> rootIds_;  // the root's, at each mount
    bool unfiled_ = false;
    bool mirrored_ = true;  // no step since the start let the peer fall behind for good
    std::string refused_;   // the first frame a peer refused, with its step
    unsigned failures_ = 0;
    unsigned applied_ = 0;
    bool room_ = true;
};

// One sequence from its bytes (each a step, modulo the step count) in a
// world of its own; the fault, or empty.
inline std::string run(unsigned char const* bytes, std::size_t size, Options const& options = {}) {
    long const live = Kiv::Testing::liveObjectCount();
    std::string fault;
    {
        World world(options);
        for (std::size_t i = 0; i < size; ++i) world.apply(bytes[i]);
        fault = world.finish();
    }
    long const left = Kiv::Testing::liveObjectCount() - live;
    if (fault.empty() && left != 0) fault = std::to_string(left) + " counted objects left alive";
    return fault;
}

// The sequence's steps by name, for a failure message.
inline std::string describe(unsigned char const* bytes, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        if (i) text += ", ";
        text += World::name(bytes[i] % World::stepCount);
    }
    return text;
}

}  // namespace lifecycle
