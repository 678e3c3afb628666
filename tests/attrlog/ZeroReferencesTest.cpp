// The weak holders of an entity, its state machine and its generic wrapper,
// hear the entity's zero-reference notification through their adapters.
// Only the entity's end (the framework disposing of it) lets them go; a
// notification at any other time leaves each holding and serving it.
#include <gtest/gtest.h>

#include <functional>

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
        Kiv::NboAttrLog::LoopbackPair pair;
        long const live = Kiv::Testing::liveObjectCount();
        {
            // Told while the entity is not going: the holder keeps it,
            // counted from then on, and the entity goes with the holder.
            auto entity = Kiv::newPtr<BridgeStatus>("st");
            Kiv::Ptr<Kiv::PtrInterface> holder = h.make(entity, pair);
            entity->zeroReferencesIs(true);
            EXPECT_TRUE(h.holds(*holder)) << h.what;
            long const withEntity = Kiv::Testing::liveObjectCount();
            entity = nullptr;
            EXPECT_EQ(Kiv::Testing::liveObjectCount(), withEntity) << h.what;
            EXPECT_TRUE(h.holds(*holder)) << h.what;
            holder = nullptr;
            EXPECT_EQ(Kiv::Testing::liveObjectCount(), live) << h.what;
        }
        {
            // At the entity's end: the holder lets go.
            auto entity = Kiv::newPtr<BridgeStatus>("st");
            Kiv::Ptr<Kiv::PtrInterface> holder = h.make(entity, pair);
            long const withEntity = Kiv::Testing::liveObjectCount();
            entity = nullptr;
            EXPECT_LT(Kiv::Testing::liveObjectCount(), withEntity) << h.what;
            EXPECT_FALSE(h.holds(*holder)) << h.what;
            holder = nullptr;
            EXPECT_EQ(Kiv::Testing::liveObjectCount(), live) << h.what;
        }
    }
}

}  // namespace
