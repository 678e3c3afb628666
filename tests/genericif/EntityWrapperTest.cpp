// The ten entity wrappers as a whole: identity, lifetime, clones, and their
// creation by the type descriptors.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "genericif/BridgeConfig.h"
#include "genericif/BridgePort.h"
#include "genericif/BridgeStatus.h"
#include "genericif/NonTransparentDevice.h"
#include "genericif/PcieSwitchConfig.h"
#include "genericif/PcieSwitchConfigDir.h"
#include "genericif/PcieSwitchStatus.h"
#include "genericif/PcieSwitchStatusDir.h"
#include "genericif/StandalonePciBridgeConfigDir.h"
#include "genericif/StandalonePciBridgeStatusDir.h"
#include "tests/support/GenericRecord.h"
#include "tests/support/CountingNew.h"

namespace {

using namespace Hardware::PcieSwitch;
using GenericTesting::GenericRecord;
using GenericTesting::Record;
using GenericTesting::wrap;

// Takes the generic wrappers of the switch entities through their life as objects: made from a
// pointer or a text, asked for their entity, cloned, re-pointed and dropped. A wrapper holds a
// counted reference to its entity, while a separate adapter sits weakly in the entity's notifiee
// list and has the wrapper as its reactor. The checks therefore read the entity's reference word,
// its notifiee count and the callbacks gathered by GenericRecord. Where a test ends on
// liveSinceStart, the record is started first and the wrappers and entities are gone before the
// count is read.
struct TypeCase {
    char const* name;
    Kiv::KivType* (*type)();
    std::function<Kiv::Ptr<Kiv::Entity>()> make;
};

// The name must equal the text of the type exception that the row's wrapper throws. Neighbouring
// rows must be of different types, since each wrapper is asked for the descriptor of the row after
// it and must refuse; row 9 goes round to row 0, BridgePort.
TypeCase const types[] = {
    {"BridgePort", &BridgePort::_fwkType, [] { return Kiv::newPtr<BridgePort>("7", 7, 3, 4, 10, 2, 5); }},
    {"BridgeConfig", &BridgeConfig::_fwkType, [] { return Kiv::newPtr<BridgeConfig>("b1", false); }},
    {"BridgeStatus", &BridgeStatus::_fwkType, [] { return Kiv::newPtr<BridgeStatus>("b1"); }},
    {"PcieSwitchStatus", &PcieSwitchStatus::_fwkType, [] { return Kiv::newPtr<PcieSwitchStatus>("sw"); }},
    {"NonTransparentDevice", &NonTransparentDevice::_fwkType, [] { return Kiv::newPtr<NonTransparentDevice>("nt"); }},
    {"PcieSwitchConfig", &PcieSwitchConfig::_fwkType,
     [] { return Kiv::newPtr<PcieSwitchConfig>("sw", nullptr, false); }},
    {"PcieSwitchConfigDir", &PcieSwitchConfigDir::_fwkType, [] { return Kiv::newPtr<PcieSwitchConfigDir>("d"); }},
    {"PcieSwitchStatusDir", &PcieSwitchStatusDir::_fwkType, [] { return Kiv::newPtr<PcieSwitchStatusDir>("d"); }},
    {"StandalonePciBridgeConfigDir", &StandalonePciBridgeConfigDir::_fwkType,
     [] { return Kiv::newPtr<StandalonePciBridgeConfigDir>("d"); }},
    {"StandalonePciBridgeStatusDir", &StandalonePciBridgeStatusDir::_fwkType,
     [] { return Kiv::newPtr<StandalonePciBridgeStatusDir>("d"); }},
};

// The cast gives null when w is empty or wraps something other than an entity. Callers use the
// result without a check, so w must be an entity wrapper; one that has no entity is fine.
Kiv::GenericIfEntity* entityWrapper(Kiv::Ptr<Kiv::GenericIf> const& w) {
    return dynamic_cast<Kiv::GenericIfEntity*>(w.ptr());
}

TEST(EntityWrapperTest, AttributeIdFindsTheTypesRegisteredNamesElseTheFallback) {
    GenericRecord record;
    auto config = wrap(Kiv::newPtr<PcieSwitchConfig>("sw", nullptr, false));
    EXPECT_EQ(config->attributeId("bridge"), 0x105);
    EXPECT_EQ(config->attributeId("status"), 0x103);
    EXPECT_EQ(config->attributeId("isNondestructing"), 6);
    EXPECT_EQ(wrap(Kiv::newPtr<PcieSwitchConfigDir>("d"))->attributeId("pcieSwitchConfig"), 0x102);
    // Empties the record, so that the next take shows the fallback's call for the misspelt name
    // alone. The lookup minds case: "bridge" is registered, "Bridge" is not.
    record.take();
    EXPECT_EQ(config->attributeId("Bridge"), Kiv::GenericIf::unknownAttributeId);
    EXPECT_EQ(record.take(), (Record{"attributeId 'Bridge'"}));
}

// Each of the ten: its own, the entity's and the counted object's descriptor
// give the entity; another type's is refused with the type's short name.
TEST(EntityWrapperTest, VoidPtrIsAnswersForTheTypeAndItsTwoBasesOnly) {
    for (std::size_t i = 0; i < std::size(types); ++i) {
        TypeCase const& c = types[i];
        Kiv::KivType* const type = c.type();
        Kiv::Ptr<Kiv::Entity> const entity = c.make();
        Kiv::Ptr<Kiv::GenericIf> const w = type->genericIf_(entity.ptr(), false);
        ASSERT_TRUE(w) << c.name;
        EXPECT_EQ(w->type(), type) << c.name;
        EXPECT_EQ(entityWrapper(w)->obj(), entity.ptr()) << c.name;
        // The same address has to come back for the type itself and for both bases, so a caller
        // may ask by whichever of the three descriptors it knows.
        for (Kiv::KivType* t : {type, Kiv::Entity::_fwkType(), Kiv::PtrInterface::_fwkType()}) {
            EXPECT_EQ(w->voidPtrIs(t), entity.ptr()) << c.name;
        }
        try {
            w->voidPtrIs(types[(i + 1) % std::size(types)].type());
            ADD_FAILURE() << c.name << ": no type exception";
        } catch (Kiv::GenericIfTypeException const& e) {
            // The text names the type the wrapper is for, not the one asked for: row 0, asked for
            // BridgeConfig, answers "BridgePort".
            EXPECT_EQ(e.text(), c.name);
        }
        // A null object still gives a wrapper. Asked for its own type it answers null instead of
        // throwing.
        Kiv::Ptr<Kiv::GenericIf> const empty = type->genericIf_(nullptr, false);
        EXPECT_EQ(entityWrapper(empty)->obj(), nullptr) << c.name;
        EXPECT_EQ(empty->voidPtrIs(type), nullptr) << c.name;
        EXPECT_EQ(empty->strRep(), "null") << c.name;
    }
}

TEST(EntityWrapperTest, AWrapperHoldsOneReferenceAndItsAdapterIsRegisteredOnTheEntity) {
    GenericRecord record;
    {
        auto config = Kiv::newPtr<PcieSwitchConfig>("sw", nullptr, false);
        // The reference word carries more than the count, so it is masked before the comparison
        // with the count one higher.
        std::uint32_t const count = config->referenceWord() & Kiv::VFPtrInterface::countMask;
        auto w = wrap(config, true);
        EXPECT_EQ(config->referenceWord() & Kiv::VFPtrInterface::countMask, count + 1);
        EXPECT_EQ(w->referenceWord(), 0x20000001u);
        EXPECT_EQ(w->kiv_bitSet().value(), 0x04000000u);
        // The wrapper itself is in no notifiee list. The one entry on the entity is the adapter,
        // and being weak it adds nothing to the entity's count, which rose by the wrapper's
        // reference alone.
        EXPECT_FALSE(w->isRegisteredNotifiee());
        EXPECT_TRUE(w->isConst());
        ASSERT_EQ(config->notifiees().count(), 1u);
        auto* adapter = w->adapter();
        EXPECT_EQ(static_cast<void*>(config->notifiees().head()), static_cast<void*>(adapter));
        EXPECT_TRUE(adapter->isWeakReference());
        EXPECT_TRUE(adapter->isRegisteredNotifiee());
        EXPECT_EQ(adapter->kivRawReactor(), w.ptr());
        EXPECT_EQ(adapter->referenceWord(), 0x20000001u);
        EXPECT_EQ(adapter->kiv_bitSet().value(), 0x04000000u);
        EXPECT_EQ(w->strRep(), "'sw'");
        EXPECT_EQ(w->attributeString(0x105), "bridge");
    }
    EXPECT_EQ(record.liveSinceStart(), 0);
}

// An entity that only its wrapper holds goes with the wrapper, after its
// adapter has left the entity's list.
TEST(EntityWrapperTest, DroppingTheLastReferenceUnlinksTheAdapterBeforeTheEntityGoes) {
    GenericRecord record;
    auto status = Kiv::newPtr<BridgeStatus>("b1");
    auto w = wrap(status);
    status->linkIs(true);
    // Kept because the counted pointer is cleared on the next line. It may be used only while w
    // still holds the entity, that is, until w is cleared.
    BridgeStatus* const raw = status.ptr();
    status = nullptr;
    raw->generationIs(2);  // still alive through the wrapper
    // The first callback comes from linkIs, made while the test still held the entity, the second
    // from generationIs, made when only the wrapper did.
    EXPECT_EQ(record.callbacks(), (Record{"onAttribute 0x103", "onAttribute 0x102"}));
    w = nullptr;
    EXPECT_EQ(record.liveSinceStart(), 0);
}

TEST(EntityWrapperTest, CloneKeepsConstHasItsOwnAdapterAndEitherDiesAlone) {
    GenericRecord record;
    auto config = Kiv::newPtr<PcieSwitchConfig>("sw", nullptr, false);
    // One pass drops the original and the other the clone, both on the same entity. The survivor
    // ends with its pass, so the next pass starts with no notifiees.
    for (bool dropOriginal : {true, false}) {
        auto w = wrap(config, true);
        // Going through as_const shows that a clone can be taken from a wrapper that is itself
        // const.
        Kiv::Ptr<Kiv::GenericIf> copy = std::as_const(*w).clone();
        ASSERT_TRUE(copy);
        EXPECT_TRUE(copy->isConst());
        EXPECT_NE(copy.ptr(), w.ptr());
        EXPECT_EQ(entityWrapper(copy)->obj(), config.ptr());
        EXPECT_EQ(config->notifiees().count(), 2u);
        if (dropOriginal) {
            w = nullptr;
        } else {
            copy = nullptr;
        }
        EXPECT_EQ(config->notifiees().count(), 1u);
        record.take();
        // Negating the present value makes a real change in both passes; a fixed value would be
        // set a second time in the later pass. One callback is expected because one adapter is
        // left, where two would record it twice.
        config->diagsModeIs(!config->diagsMode());
        EXPECT_EQ(record.callbacks(), (Record{"onAttribute 0x10f"}));
    }
    EXPECT_EQ(config->notifiees().count(), 0u);
}

TEST(EntityWrapperTest, DescriptorsWrapAnObjectOfTheirTypeOrNone) {
    GenericRecord record;
    Kiv::KivType* const type = BridgeConfig::_fwkType();
    {
        Kiv::Ptr<Kiv::GenericIf> w = type->genericIf_(nullptr, true);
        EXPECT_TRUE(w->isConst());
        EXPECT_TRUE(w->hasNotificationActive());
        EXPECT_EQ(entityWrapper(w)->obj(), nullptr);

        auto status = Kiv::newPtr<BridgeStatus>("b1");
        // A BridgeStatus handed to the descriptor of BridgeConfig is not an error here: the
        // wrapper comes back without an entity, and no adapter is put on the status object.
        Kiv::Ptr<Kiv::GenericIf> other = type->genericIf_(status.ptr(), false);
        EXPECT_EQ(entityWrapper(other)->obj(), nullptr);
        EXPECT_EQ(status->notifiees().count(), 0u);

        auto config = Kiv::newPtr<BridgeConfig>("b1", false);
        std::uint32_t const before = config->referenceWord();
        Kiv::Ptr<Kiv::GenericIf> own = type->genericIf_(config.ptr(), false);
        EXPECT_EQ(config->referenceWord(), before + 1);
        EXPECT_EQ(Kiv::KivType::genericIf(config.ptr(), true)->type(), type) << "by the object's own descriptor";
    }
    EXPECT_EQ(record.liveSinceStart(), 0);
}

TEST(EntityWrapperTest, DescriptorsWrapTheEntityATextNamesAndRefuseBadText) {
    GenericRecord record;
    {
        auto dir = Kiv::newPtr<StandalonePciBridgeConfigDir>("config");
        auto bridge = dir->bridgeConfigIs("b1", false);
        // The text is looked up among the registered references, so the bridge must be entered
        // under its full name, config/b1, before the descriptor can find it. The entry is taken
        // out again below, before the live objects are counted.
        Kiv::EntityReferences::entryIs(bridge);
        Kiv::Ptr<Kiv::GenericIf> w = BridgeConfig::_fwkType()->genericIf(Kiv::String8("'config/b1'"), true);
        EXPECT_EQ(entityWrapper(w)->obj(), bridge.ptr());
        EXPECT_TRUE(w->isConst());
        EXPECT_EQ(entityWrapper(BridgeConfig::_fwkType()->genericIf(Kiv::String8("null"), false))->obj(), nullptr);
        long const live = Kiv::Testing::liveObjectCount();
        // Three ways to be refused: a blank after the closing quote, a quoted name that nobody
        // registered, and a name without quotes. The unquoted word null, by contrast, is accepted
        // and means no entity.
        for (char const* text : {"'config/b1' ", "'nobody'", "b1"}) {
            EXPECT_THROW(BridgeConfig::_fwkType()->genericIf(Kiv::String8(text), false), Kiv::RangeException) << text;
            EXPECT_EQ(Kiv::Testing::liveObjectCount(), live) << text;
        }
        Kiv::EntityReferences::entryDel("config/b1");
    }
    EXPECT_EQ(record.liveSinceStart(), 0);
}

// Whichever allocation fails, nothing is left: no wrapper, no adapter on the
// entity, the entity's count as it was.
TEST(EntityWrapperTest, AFailingConstructionLeavesNothingHalfMade) {
    GenericRecord record;
    auto config = Kiv::newPtr<PcieSwitchConfig>("sw", nullptr, false);
    std::uint32_t const word = config->referenceWord();
    long const live = Kiv::Testing::liveObjectCount();
    bool made = false;
    int failures = 0;
    // Each pass lets one more allocation succeed before the failure, so n = 0 fails the first and
    // n = 1 the second. The loop ends with the first construction that goes through; the bound of
    // 10 stops it if none does.
    for (long n = 0; !made && n < 10; ++n) {
        Kiv::Testing::globalNewFailsAfter(n);
        try {
            // The wrapper ends with the try block, so after a success too the entity's count and
            // list must be back where they began, as the last two checks require.
            Kiv::Ptr<Kiv::GenericIf> w = PcieSwitchConfig::_fwkType()->genericIf_(config.ptr(), false);
            made = true;
        } catch (std::bad_alloc const&) {
            ++failures;
            EXPECT_EQ(config->notifiees().count(), 0u) << n;
            EXPECT_EQ(config->referenceWord(), word) << n;
            EXPECT_EQ(Kiv::Testing::liveObjectCount(), live) << n;
        }
    }
    // Turns the forced failure off, so that later allocations in this and other tests are not hit.
    Kiv::Testing::globalNewFailsAfter(-1);
    EXPECT_TRUE(made);
    EXPECT_GE(failures, 2) << "the wrapper's and the adapter's allocations";
    EXPECT_EQ(config->notifiees().count(), 0u);
    EXPECT_EQ(config->referenceWord(), word);
}

// Re-pointing to an object of another type: the adapter gets no entity and
// leaves every list; the wrapper keeps the object but has no entity either.
TEST(EntityWrapperTest, RepointingToAnotherTypeLeavesTheAdapterOffAndObjNull) {
    GenericRecord record;
    {
        auto config = Kiv::newPtr<PcieSwitchConfig>("sw", nullptr, false);
        auto status = Kiv::newPtr<PcieSwitchStatus>("st");
        auto w = wrap(config);
        w->notifierIs(status);
        EXPECT_EQ(config->notifiees().count(), 0u);
        EXPECT_EQ(status->notifiees().count(), 0u);
        // Adapter and wrapper part ways here: the adapter's notifier is null, while the wrapper's
        // notifier is the status object and only its typed obj() is null.
        EXPECT_EQ(w->adapter()->notifier(), nullptr);
        EXPECT_EQ(w->notifier().ptr(), status.ptr());
        EXPECT_EQ(w->obj(), nullptr);
        EXPECT_FALSE(w->isRegisteredNotifiee());
        // The switch config is still alive but has lost its adapter, so this change must record
        // nothing.
        config->diagsModeIs(true);
        EXPECT_EQ(record.callbacks(), Record{});
        auto other = Kiv::newPtr<PcieSwitchConfig>("sw2", nullptr, false);
        // The mismatch is not lasting. Pointing the same wrapper at an object of the right type
        // puts the adapter on that object's list, and its changes are reported again.
        w->notifierIs(other);
        EXPECT_EQ(other->notifiees().count(), 1u);
        EXPECT_EQ(w->obj(), other.ptr());
        other->diagsModeIs(true);
        EXPECT_EQ(record.callbacks(), (Record{"onAttribute 0x10f"}));
    }
    EXPECT_EQ(record.liveSinceStart(), 0);
}

}  // namespace
