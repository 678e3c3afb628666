// The weak holders of an entity, its state machine and its generic wrapper,
// hear the entity's zero-reference notification through their adapters.
// Only the entity's end (the framework disposing of it) lets them go; a
// notification at any other time leaves each holding and serving it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Kiv/Ptr.h"
#include "attrlog/StateMachines.h"
#include "genericif/BridgeStatus.h"
#include "model/Model.h"
#include "runtime/Loopback.h"
#include "runtime/Testing.h"
#include "tests/support/GenericRecord.h"

namespace {

using namespace Hardware::PcieSwitch;
using Bits = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;
namespace Flag = Kiv::StreamAdapterFlag;

struct Holder {
    char const* what;
    // A weak holder of entity.
    std::function<Kiv::Ptr<Kiv::PtrInterface>(Kiv::Ptr<BridgeStatus> const& entity,
                                              Kiv::NboAttrLog::LoopbackPair& pair)>
        make;
    // It still holds its entity, and serves it.
    std::function<bool(Kiv::PtrInterface& holder)> holds;
};

Holder const holders[] = {
    {"state machine",
     [](Kiv::Ptr<BridgeStatus> const& entity, Kiv::NboAttrLog::LoopbackPair& pair) {
         return Kiv::Ptr<Kiv::PtrInterface>(
             entity->kivNboAttrLogSaIs(Bits(Flag::sendEnabled | Flag::weakReactor), 1, pair.outA(), nullptr).ptr());
     },
     [](Kiv::PtrInterface& holder) {
         auto& sa = static_cast<Kiv::Entity::KivNboAttrLogSa&>(holder);
         return sa.kivNotifierEntity() && sa.nboAttrLogOut();
     }},
    {"generic wrapper",
     [](Kiv::Ptr<BridgeStatus> const& entity, Kiv::NboAttrLog::LoopbackPair&) {
         auto w = GenericTesting::wrap(entity);
         w->isWeakReferenceIs(true);
         return Kiv::Ptr<Kiv::PtrInterface>(w.ptr());
     },
     [](Kiv::PtrInterface& holder) { return static_cast<BridgeStatus::GenericIf_&>(holder).obj() != nullptr; }},
};

TEST(ZeroReferences, OnlyTheEntitysEndLetsAWeakHolderGo) {
    for (Holder const& h : holders) {
        for (bool const told : {true, false}) {
            SCOPED_TRACE(std::string(h.what) + (told ? ", told while the entity is not going" : ""));
            Kiv::NboAttrLog::LoopbackPair pair;
            long const live = Kiv::Testing::liveObjectCount();
            auto entity = Kiv::newPtr<BridgeStatus>("st");
            Kiv::Ptr<Kiv::PtrInterface> holder = h.make(entity, pair);
            long const withEntity = Kiv::Testing::liveObjectCount();
            // Told early, the holder keeps the entity, counted from then on.
            if (told) entity->zeroReferencesIs(true);
            entity = nullptr;
            EXPECT_EQ(Kiv::Testing::liveObjectCount() == withEntity, told);
            EXPECT_EQ(h.holds(*holder), told);
            holder = nullptr;
            EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
        }
    }
}

// A weak reactor on the entity that looks its state machine up on out when
// the entity goes, then lets go of the entity as a weak holder does.
struct LookupAtTheEnd : BridgeStatus::Notifiee {
    LookupAtTheEnd(Kiv::Ptr<BridgeStatus> const& e, Kiv::Ptr<Kiv::NboAttrLog::Out> const& out) : out(out) {
        isRegisteredNotifieeIs(true);
        notifierIs(Kiv::Ptr<Kiv::PtrInterface const>(e.ptr()));
        isWeakReferenceIs(true);
    }
    void onZeroReferences() override {
        auto const* const e = static_cast<BridgeStatus const*>(notifier().ptr());
        found = e->kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const>(out.ptr())).ptr();
        ++heard;
        isWeakReferenceIs(false);
        notifierIs(nullptr);
    }
    Kiv::Ptr<Kiv::NboAttrLog::Out> out;
    Kiv::Entity::KivNboAttrLogSa* found = nullptr;
    int heard = 0;
};

// A state machine whose adapter is off the list is found through its entry
// by its entity; its last reference takes the entry out before it lets go
// of the entity, so a lookup at the entity's end finds nothing.
TEST(ZeroReferences, AStateMachineGoneOffItsListIsNotFoundAtItsEntitysEnd) {
    for (std::uint32_t const weak : {0u, Flag::weakReactor}) {
        SCOPED_TRACE(weak ? "weak" : "counted");
        Kiv::NboAttrLog::LoopbackPair pair;
        long const live = Kiv::Testing::liveObjectCount();
        auto entity = Kiv::newPtr<BridgeStatus>("st");
        Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> sa =
            entity->kivNboAttrLogSaIs(Bits(Flag::sendEnabled | weak), 1, pair.outA(), nullptr).ptr();
        auto lookup = Kiv::newPtr<LookupAtTheEnd>(entity, pair.outA());
        sa->hasNotificationActiveIs(false);
        Kiv::Ptr<Kiv::NboAttrLog::Out const> const key(pair.outA().ptr());
        EXPECT_EQ(entity->kivNboAttrLogSa(key), sa);
        entity = nullptr;  // held by the state machine while unheard
        EXPECT_EQ(lookup->heard, 0);
        sa = nullptr;
        EXPECT_EQ(lookup->heard, 1);
        EXPECT_EQ(lookup->found, nullptr);
        lookup = nullptr;
        EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
    }
}

}  // namespace
