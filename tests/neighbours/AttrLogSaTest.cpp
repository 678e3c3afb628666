/*
 * Tests the state machines through which neighbour entities send their attributes over an
 * attribute-log output. An entity keeps one machine per output: asking again for the same output
 * returns the same machine, and another output gets its own. Loopback pairs serve as connections.
 * Where ids and pending values matter, Link attaches a demuxer to side A, and kivOnInit is called
 * once the machine is bound, because that is the step that settles whether it owes its values.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Kiv/Demuxer.h"
#include "neighbours/Gpio.h"
#include "neighbours/OhamDesc.h"
#include "neighbours/PciHam.h"
#include "neighbours/Smbus.h"
#include "runtime/AttrLogDrain.h"
#include "runtime/Loopback.h"

namespace {

using namespace Hardware;
using Kiv::PtrInterface;
using Bits = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;
namespace Flag = Kiv::StreamAdapterFlag;

// Keeps the demuxer attached to side A for as long as the link lives. The destructor detaches it
// while both members still exist; afterwards they go in reverse order, the demuxer before the
// pair.
struct Link {
    Kiv::NboAttrLog::LoopbackPair pair;
    Kiv::Ptr<Kiv::NboAttrLog::Demuxer> demuxA = Kiv::newPtr<Kiv::NboAttrLog::Demuxer>("a", 0);
    Link() { demuxA->connectionIs(pair.a()); }
    ~Link() { demuxA->connectionIs(nullptr); }
};

// One entity of each neighbour class with a state machine.
std::vector<Kiv::Ptr<Kiv::Entity>> entities() {
    return {
        Kiv::newPtr<Fru::PciHam>("h", 0, 0, "", "", "", Inventory::PciAddress(), Inventory::PciId(), false),
        Kiv::newPtr<Gpio::PinStatus>("p", "reset", Gpio::PinId(3), 1),
        Kiv::newPtr<Gpio::PinConfig>("c", "reset", Gpio::PinId(3), 1, Gpio::PinConfig::ActiveType::activeLow,
                                     Gpio::PinConfig::Direction::input, 0),
        Kiv::newPtr<SmbusOham::OhamDesc>("o", nullptr, OvixAccelId(), SmbusId(), SmbusDeviceId(),
                                         SmbusAddrSize::addrSize8, false, SmbusDelay::delayNone, SmbusDelay::delayNone,
                                         false, SmbusTimeout::timeoutNone, OvixAgentId()),
        Kiv::newPtr<SmbusDevice>("d"),
    };
}

TEST(NeighbourStateMachineTest, TheHooksGiveTheSameStateMachineForAnOutputAndANewOneForAnother) {
    Kiv::NboAttrLog::LoopbackPair pair;
    for (auto const& e : entities()) {
        Kiv::Ptr<Kiv::NboAttrLog::Out> const a = pair.outA();
        Kiv::Ptr<Kiv::NboAttrLog::Out> const b = pair.outB();
        // Before the first binding the lookup gives null; it does not create a machine.
        EXPECT_FALSE(e->kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const>(a))) << e->name();
        auto onA = e->kivNboAttrLogSaIs(Bits(Flag::sendEnabled), 1, a, nullptr);
        EXPECT_EQ(e->kivNboAttrLogSaIs(Bits(Flag::sendEnabled), 1, a, nullptr), onA) << e->name();
        auto onB = e->kivNboAttrLogSaIs(Bits(Flag::sendEnabled), 1, b, nullptr);
        EXPECT_NE(onB, onA);
        // Binding the second output must not have displaced the machine of the first.
        EXPECT_EQ(e->kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const>(a)), onA);
        EXPECT_EQ(e->kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const>(b)), onB);
        EXPECT_EQ(onA->kivNotifierEntity(), e.ptr());
        EXPECT_TRUE(onA->hasNotificationActive());
        // Without an output there is nothing to bind to, so the request throws instead of
        // returning null.
        EXPECT_THROW(e->kivNboAttrLogSaIs(Bits(), 1, nullptr, nullptr), Kiv::RangeException);
    }
}

TEST(NeighbourStateMachineTest, ASecondBindingReplacesOnlyTheNotificationFlags) {
    Kiv::NboAttrLog::LoopbackPair pair;
    auto pin = Kiv::newPtr<Gpio::PinStatus>("p", "reset", Gpio::PinId(3), 1);
    auto sa = pin->kivNboAttrLogSaIs(Bits(Flag::sendEnabled | Flag::flowControlled | Flag::resyncMark), 1,
                                     pair.outA(), nullptr);
    // This call brings suppressWrites and leaves out resyncMark. Both lie inside the notification
    // mask, so one is set and the other cleared, while the two flags outside it stay although they
    // are not named here.
    pin->kivNboAttrLogSaIs(Bits(Flag::suppressWrites), 1, pair.outA(), nullptr);
    // sendEnabled and flowControlled lie outside the notification mask.
    EXPECT_EQ(sa->flags(), Flag::sendEnabled | Flag::flowControlled | Flag::suppressWrites);
}

TEST(NeighbourStateMachineTest, AChildStateMachineGetsAnIdAndOwesItsValuesAfterKivOnInit) {
    Link link;
    auto ham = Kiv::newPtr<Fru::PciHam>("h", 0, 0, "", "", "", Inventory::PciAddress(), Inventory::PciId(), false);
    // The machine is made directly and not through the entity's hook, so the test has to switch
    // notification on itself before it calls kivOnInit.
    auto sa = Kiv::newPtr<Fru::PciHam::KivNboAttrLogSa>(Bits(Flag::sendEnabled), ham, 1, link.pair.outA(), nullptr);
    sa->hasNotificationActiveIs(true);
    sa->kivOnInit();
    EXPECT_EQ(sa->entityId(), Kiv::EntityIds::connectionId(0, 1));
    EXPECT_EQ(link.demuxA->reactor(sa->entityId()), sa);
    ASSERT_TRUE(sa->flowOut());
    // The pending record starts at attribute 0, so it covers the entity from its beginning.
    EXPECT_EQ(sa->flowOut()->startAttr(), 0);
    // Remounted on no output it leaves the connection, record and all.
    sa->doRemountSelf(nullptr);
    EXPECT_EQ(link.demuxA->reactorCount(), 0u);
    EXPECT_EQ(link.demuxA->flowOutCount(), 0u);
    EXPECT_EQ(sa->nboAttrLogOut(), nullptr);
    EXPECT_TRUE(sa->entityId().isNull());
}

TEST(NeighbourStateMachineTest, OneBoundToAPeersIdSendsNothingOfItsOwn) {
    Link link;
    auto device = Kiv::newPtr<SmbusDevice>("d");
    auto sa = device->kivNboAttrLogSaIs(Bits(Flag::sendEnabled), 1, link.pair.outA(), nullptr);
    // The id must be bound before kivOnInit runs. With an id already in place kivOnInit keeps it
    // and queues no record, even though sendEnabled is set.
    sa->doEntityIdIs(Kiv::EntityIds::connectionId(1, 9), link.demuxA, true);
    sa->kivOnInit();
    EXPECT_EQ(sa->entityId(), Kiv::EntityIds::connectionId(1, 9));
    EXPECT_FALSE(sa->flowOut());
    // Asked about this output, the device answers with the id of its machine there.
    EXPECT_EQ(device->entityId(Kiv::Ptr<Kiv::NboAttrLog::Out const>(link.pair.outA()), false, true, true),
              sa->entityId());
}

TEST(NeighbourStateMachineTest, AWeakStateMachineOutlivesItsEntitySafely) {
    Kiv::NboAttrLog::LoopbackPair pair;
    auto pin = Kiv::newPtr<Gpio::PinStatus>("p", "reset", Gpio::PinId(3), 1);
    Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> sa =
        pin->kivNboAttrLogSaIs(Bits(Flag::sendEnabled | Flag::weakReactor), 1, pair.outA(), nullptr);
    // The mask is needed because the reference word is compared here for its count alone. A
    // machine that held a counted reference would make it 2, and clearing pin below would not
    // destroy the entity.
    EXPECT_EQ(pin->referenceWord() & Kiv::VFPtrInterface::countMask, 1u);  // the test's reference only
    pin = nullptr;
    // The machine, still held by sa, must see its link to the entity cleared, not left pointing at
    // a destroyed object.
    EXPECT_EQ(sa->kivNotifierEntity(), nullptr);
}

}  // namespace
