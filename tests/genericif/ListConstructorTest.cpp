// Building values and entities from generic argument lists: the one reader
// of the lists, the command's list constructor and the eight entity types'.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Kiv/GenericIfList.h"
#include "genericif/ArgumentList.h"
#include "genericif/BridgeConfig.h"
#include "genericif/BridgePort.h"
#include "genericif/BridgeStatus.h"
#include "genericif/ListConstructors.h"
#include "genericif/NonTransparentCommand.h"
#include "genericif/NonTransparentDevice.h"
#include "genericif/PcieSwitchConfig.h"
#include "genericif/PcieSwitchConfigDir.h"
#include "genericif/PcieSwitchStatus.h"
#include "genericif/PcieSwitchStatusDir.h"
#include "genericif/StandalonePciBridgeConfigDir.h"
#include "genericif/StandalonePciBridgeStatusDir.h"
#include "runtime/Testing.h"
#include "tests/support/GenericRecord.h"
#include "tests/genericif/GenericRefusal.h"

namespace Hardware::PcieSwitch {
namespace {

using Kiv::GenericIf;
using Testing::refusalOf;
using Values = std::vector<Kiv::Ptr<GenericIf>>;

// The wrapper is made from the address of a local that dies on return, so the tests rely on the
// descriptor taking its own copy of the name.
Kiv::Ptr<GenericIf> nameValue(char const* n) {
    Kiv::Name const v(n);
    return Kiv::Name::_fwkType()->genericIf(&v, false);
}
Kiv::Ptr<GenericIf> boolValue(bool b) { return Kiv::Builtin<bool>::_fwkType()->genericIf(&b, false); }
Kiv::Ptr<GenericIf> u32Value(unsigned v) { return Kiv::Builtin<unsigned int>::_fwkType()->genericIf(&v, false); }
// Empty pointers stay in the list as elements, which is how the cases below pass an argument that
// is present but empty.
Kiv::Ptr<GenericIf> listOf(Values const& values) { return Kiv::Testing::genericListOf(values); }

// The reference points into the list object, so the list must outlive it. The address is
// dereferenced unchecked: pass only a wrapper that really yields a list, not a ListWithoutList.
Kiv::GenericIf::List::Queue const& queueOf(Kiv::Ptr<GenericIf> const& list) {
    return *static_cast<Kiv::GenericIf::List::Queue const*>(list->voidPtrIs(Kiv::GenericIf::List::_fwkType()));
}

// Collects the elements from head to tail. Comparing the result with the original vector compares
// pointers, so it shows that the same wrappers stand in the same order, not merely equal values.
Values valuesOf(Kiv::Ptr<GenericIf> const& list) {
    Values out;
    for (auto const* n = queueOf(list).head(); n; n = n->next()) out.push_back(n->value());
    return out;
}

// A list that yields no list.
class ListWithoutList final : public Kiv::GenericIf::List_ {
public:
    // Being a List_, it passes for a list by its class, yet it answers null for the list itself.
    // As the whole argument it is refused with "type: List"; as one element it counts as empty.
    void const* voidPtrIs(Kiv::Ptr<Kiv::KivType const> const&) const override { return nullptr; }

protected:
    // The protected destructor keeps the object off the stack: it can only live behind the counted
    // pointer that newPtr returns.
    ~ListWithoutList() override = default;
};

// The cast to GenericIf const* selects the descriptor's from-a-list operation rather than the one
// from a value address. The flag defaults to true on purpose: the results are still expected to be
// non-const, so the tests show that the flag has no effect here.
Kiv::Ptr<GenericIf> fromList(Kiv::KivType* type, Kiv::Ptr<GenericIf> const& args, bool isConst = true) {
    return type->genericIf(static_cast<GenericIf const*>(args.ptr()), isConst);
}

// Returns a copy, so the result outlives the wrapper. The wrapper must be non-null and hold a
// command.
NonTransparentCommand commandOf(Kiv::Ptr<GenericIf> const& w) {
    return *static_cast<NonTransparentCommand const*>(w->voidPtrIs(NonTransparentCommand::_fwkType()));
}

TEST(CommandListTest, FourU32OrNoneMakeACommandThatIsNeverConst) {
    // No arguments at all is a valid form for the command and gives the default value; one to
    // three arguments are refused in the next test.
    Kiv::Ptr<GenericIf> const zero = fromList(NonTransparentCommand::_fwkType(), listOf({}));
    EXPECT_EQ(commandOf(zero), NonTransparentCommand());
    EXPECT_FALSE(zero->isConst());
    // The same constructor called directly, without the descriptor and so without a const flag to
    // pass.
    Kiv::Ptr<GenericIf> const c = NonTransparentCommand::GenericIf_::genericIfListConstructor(
        listOf({u32Value(1), u32Value(2), u32Value(3), u32Value(4)}));
    EXPECT_EQ(commandOf(c), NonTransparentCommand(1, 2, 3, 4));
    EXPECT_FALSE(c->isConst());
    EXPECT_TRUE(c->hasNotificationActive());
}

TEST(CommandListTest, RefusalsNameTheFirstFieldAmiss) {
    struct Case {
        // A function rather than a ready list, so each case builds its arguments only when its
        // turn comes.
        std::function<Kiv::Ptr<GenericIf>()> args;
        char const* refusal;
    };
    // Fields are read in the order id, address, regValue, delay. A missing or empty element is
    // refused by the field's name, a value of the wrong type by that value's type: with {1} the id
    // is read and the address is missing, giving "type: address", while a bool in second place
    // gives "type: bool". A list holding one empty element is not an empty list, so it is refused
    // at id instead of giving the default command.
    Case const cases[] = {
        {[] { return listOf({u32Value(1)}); }, "type: address"},
        {[] { return listOf({u32Value(1), u32Value(2)}); }, "type: regValue"},
        {[] { return listOf({u32Value(1), u32Value(2), u32Value(3)}); }, "type: delay"},
        {[] { return listOf({u32Value(1), nullptr, u32Value(3), u32Value(4)}); }, "type: address"},
        {[] { return listOf({u32Value(1), boolValue(true), u32Value(3), u32Value(4)}); }, "type: bool"},
        {[] { return listOf({nullptr}); }, "type: id"},
        // An element that gives no address for its value counts as empty.
        {[] { return listOf({u32Value(1), Kiv::newPtr<ListWithoutList>(), u32Value(3), u32Value(4)}); },
         "type: address"},
        {[] { return listOf({u32Value(1), u32Value(2), u32Value(3), u32Value(4), u32Value(5)}); },
         "unknown argument: NonTransparentCommand"},
        // The excess check comes last: a bad field is named first.
        {[] { return listOf({u32Value(1), u32Value(2), nullptr, u32Value(4), u32Value(5)}); }, "type: regValue"},
        {[] { return u32Value(1); }, "type: Kiv::GenericIf::List_"},
        {[] { return nullptr; }, "type: Kiv::GenericIf::List_"},
        {[] { return Kiv::newPtr<ListWithoutList>(); }, "type: List"},
    };
    for (Case const& k : cases) {
        Kiv::Ptr<GenericIf> const args = k.args();
        // The arguments are built outside the lambda, so a refusal can only come from reading
        // them.
        EXPECT_EQ(refusalOf([&] { fromList(NonTransparentCommand::_fwkType(), args); }), k.refusal);
    }
}

TEST(CommandListTest, TheCallersListIsLeftAsItWas) {
    // Five values let all four fields be read before the fifth is refused, so a reader that took
    // elements out of the list would show here.
    Values const values = {u32Value(1), u32Value(2), u32Value(3), u32Value(4), u32Value(5)};
    Kiv::Ptr<GenericIf> const args = listOf(values);
    std::uint32_t const version = queueOf(args).version();
    EXPECT_EQ(refusalOf([&] { NonTransparentCommand::GenericIf_::genericIfListConstructor(args); }),
              "unknown argument: NonTransparentCommand");
    EXPECT_EQ(valuesOf(args), values);
    // Equal contents alone would not tell an untouched list from one that was changed and then
    // restored, hence the version as well.
    EXPECT_EQ(queueOf(args).version(), version);
    EXPECT_EQ(queueOf(args).count(), 5u);
}

// The eight entity types with a list constructor.
struct EntityType {
    char const* name;
    // The function is stored, not its result: the table below is a namespace-scope object set up
    // before main, and calling _fwkType there would create the descriptors that early.
    Kiv::KivType* (*type)();
    std::function<Kiv::Ptr<GenericIf>(Kiv::Ptr<GenericIf const> const&)> listConstructor;
};

// Turns a class into a table row. The lambda captures nothing; the class is fixed by the template
// argument.
template <class T>
EntityType entityType(char const* name) {
    return {name, &T::_fwkType, [](Kiv::Ptr<GenericIf const> const& args) {
                return T::GenericIf_::genericIfListConstructor(args);
            }};
}

// BridgePort and NonTransparentDevice are absent because they have no factory from a list; a test
// of their own covers them.
EntityType const entityTypes[] = {
    entityType<PcieSwitchConfig>("PcieSwitchConfig"),
    entityType<BridgeConfig>("BridgeConfig"),
    entityType<BridgeStatus>("BridgeStatus"),
    entityType<PcieSwitchStatus>("PcieSwitchStatus"),
    entityType<PcieSwitchConfigDir>("PcieSwitchConfigDir"),
    entityType<PcieSwitchStatusDir>("PcieSwitchStatusDir"),
    entityType<StandalonePciBridgeConfigDir>("StandalonePciBridgeConfigDir"),
    entityType<StandalonePciBridgeStatusDir>("StandalonePciBridgeStatusDir"),
};

TEST(EntityListTest, EveryTypeRefusesAnEmptyListAndMakesANonConstWrapperOfANewEntity) {
    for (EntityType const& t : entityTypes) {
        // Unlike the command, an entity has no form without arguments: the name is required first.
        EXPECT_EQ(refusalOf([&] { fromList(t.type(), listOf({})); }), "type: name") << t.name;
        // One name is enough for six of the types. The two exceptions below need their further
        // constructor arguments, and an empty status is accepted where a missing one is not.
        Values args = {nameValue("e1")};
        if (std::string(t.name) == "PcieSwitchConfig") args = {nameValue("e1"), nullptr, boolValue(false)};
        if (std::string(t.name) == "BridgeConfig") args = {nameValue("e1"), boolValue(true)};
        // Both routes run with a list of their own, so each wrapper holds a different entity and
        // the reference count below stays at one.
        for (Kiv::Ptr<GenericIf> const& w : {fromList(t.type(), listOf(args)), t.listConstructor(listOf(args))}) {
            ASSERT_TRUE(w) << t.name;
            EXPECT_FALSE(w->isConst()) << t.name;
            EXPECT_EQ(w->type(), t.type()) << t.name;
            // Asking with the Entity descriptor gives the address of the Entity base, so the cast
            // must be to Entity and not to the concrete type.
            auto const* e = static_cast<Kiv::Entity const*>(w->voidPtrIs(Kiv::Entity::_fwkType()));
            ASSERT_TRUE(e) << t.name;
            EXPECT_EQ(e->name(), "e1");
            EXPECT_FALSE(e->parent()) << t.name;
            // Only the wrapper holds the new entity.
            EXPECT_EQ(e->referenceWord() & Kiv::VFPtrInterface::countMask, 1u) << t.name;
        }
    }
}

TEST(EntityListTest, RefusalsNameTheFirstArgumentAmissAndMakeNothing) {
    Kiv::Ptr<PcieSwitchStatus> const status = Kiv::newPtr<PcieSwitchStatus>("st");
    Kiv::Ptr<GenericIf> const statusValue = GenericTesting::wrap(status);
    // An entity, but of the wrong type for status: it must be refused by its own type name, not
    // taken as some entity.
    Kiv::Ptr<GenericIf> const otherEntity = GenericTesting::wrap(Kiv::newPtr<BridgeStatus>("b"));
    struct Case {
        Kiv::KivType* type;
        Values args;
        char const* refusal;
    };
    // The position is what counts. A status that is present but empty passes and the reader goes
    // on to biosConfig, whereas a list ending after the name is refused at status. A surplus
    // element is refused even when it is empty, as BridgeStatus with {name, null} shows.
    Case const cases[] = {
        {PcieSwitchConfig::_fwkType(), {nameValue("s")}, "type: status"},
        {PcieSwitchConfig::_fwkType(), {nameValue("s"), statusValue}, "type: biosConfig"},
        {PcieSwitchConfig::_fwkType(), {nameValue("s"), nullptr, nullptr}, "type: biosConfig"},
        {PcieSwitchConfig::_fwkType(), {nameValue("s"), statusValue, boolValue(true), boolValue(true)},
         "unknown argument: PcieSwitchConfig"},
        {PcieSwitchConfig::_fwkType(), {nameValue("s"), otherEntity, boolValue(true)}, "type: BridgeStatus"},
        {PcieSwitchConfig::_fwkType(), {nameValue("s"), boolValue(true), boolValue(true)}, "type: bool"},
        {PcieSwitchConfig::_fwkType(), {nullptr, nullptr, boolValue(true)}, "type: name"},
        {BridgeConfig::_fwkType(), {nameValue("b"), nullptr}, "type: hotplug"},
        {BridgeConfig::_fwkType(), {nameValue("b")}, "type: hotplug"},
        {BridgeConfig::_fwkType(), {nameValue("b"), u32Value(1)}, "type: U32"},
        {BridgeConfig::_fwkType(), {boolValue(true), boolValue(true)}, "type: bool"},
        {BridgeStatus::_fwkType(), {nameValue("b"), nullptr}, "unknown argument: BridgeStatus"},
        {PcieSwitchStatus::_fwkType(), {nameValue("s"), nameValue("t")}, "unknown argument: PcieSwitchStatus"},
        {PcieSwitchConfigDir::_fwkType(), {nameValue("d"), boolValue(true)}, "unknown argument: PcieSwitchConfigDir"},
        {PcieSwitchStatusDir::_fwkType(), {nameValue("d"), nameValue("x")}, "unknown argument: PcieSwitchStatusDir"},
        {StandalonePciBridgeConfigDir::_fwkType(), {nameValue("d"), u32Value(0)},
         "unknown argument: StandalonePciBridgeConfigDir"},
        {StandalonePciBridgeStatusDir::_fwkType(), {nameValue("d"), nullptr},
         "unknown argument: StandalonePciBridgeStatusDir"},
        {StandalonePciBridgeStatusDir::_fwkType(), {boolValue(false)}, "type: bool"},
    };
    for (Case const& k : cases) {
        Kiv::Ptr<GenericIf> const args = listOf(k.args);
        EXPECT_EQ(refusalOf([&] { fromList(k.type, args); }), k.refusal) << k.type->name().string().charPtr();
        // A second refusal, once the descriptors that the first one used are
        // made (on first use, for good): nothing is left behind.
        long const live = Kiv::Testing::liveObjectCount();
        // The answer was checked above; this run is only there for the object count.
        refusalOf([&] { fromList(k.type, args); });
        EXPECT_EQ(Kiv::Testing::liveObjectCount(), live) << k.refusal;
        EXPECT_EQ(valuesOf(args), k.args);
    }
    // One reference is the local pointer, the other is held by statusValue. The copies in the
    // table share that wrapper and add none, so a third would have leaked from a refused
    // construction.
    EXPECT_EQ(status->referenceWord() & Kiv::VFPtrInterface::countMask, 2u);
}

TEST(EntityListTest, StatusMayBeEmptyOrAWrapperOfNoEntity) {
    Kiv::Ptr<PcieSwitchStatus> const status = Kiv::newPtr<PcieSwitchStatus>("st");
    struct Case {
        Kiv::Ptr<GenericIf> status;
        PcieSwitchStatus* expected;
        bool biosConfig;
    };
    // Both an empty element and a wrapper around no entity give a null status. biosConfig varies
    // between the rows to show that the argument after status still arrives.
    Case const cases[] = {
        {nullptr, nullptr, true},
        {GenericTesting::wrap(Kiv::Ptr<PcieSwitchStatus>()), nullptr, false},
        {GenericTesting::wrap(status), status.ptr(), true},
    };
    for (Case const& k : cases) {
        // entityFromList returns the typed entity itself, so its accessors can be read without
        // unwrapping.
        Kiv::Ptr<PcieSwitchConfig> const s =
            entityFromList<PcieSwitchConfig>(listOf({nameValue("sw"), k.status, boolValue(k.biosConfig)}));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->status().ptr(), k.expected);
        EXPECT_EQ(s->biosConfig(), k.biosConfig);
    }
}

// Without a factory the answer is a null pointer, not a refusal, and nothing may be left alive.
TEST(EntityListTest, TypesWithoutAFactoryGetTheFrameworksAnswer) {
    Kiv::Ptr<GenericIf> const args = listOf({nameValue("x")});
    // Started after the argument list is made, so the list's own objects are not counted.
    GenericTesting::GenericRecord record;
    EXPECT_FALSE(fromList(BridgePort::_fwkType(), args));
    EXPECT_FALSE(fromList(NonTransparentDevice::_fwkType(), args));
    EXPECT_EQ(record.liveSinceStart(), 0);
}

TEST(EntityListTest, ParameterNamesAreTheRegisteredConstructorArguments) {
    // The registered names come from the descriptor at run time, the others from the list reader's
    // own table. Comparing whole vectors checks number, order and spelling, so a constructor
    // argument added on one side only fails here.
    auto const check = [](Kiv::KivType* type, auto const& names) {
        std::vector<std::string> registered;
        // Built from pointer and length, so the comparison does not depend on a terminating zero.
        for (Kiv::Name const& n : type->constructorArgNames()) registered.emplace_back(n.charPtr(), n.length());
        EXPECT_EQ(std::vector<std::string>(std::begin(names), std::end(names)), registered)
            << type->name().string().charPtr();
    };
    check(PcieSwitchConfig::_fwkType(), constructorArgumentNames<PcieSwitchConfig>());
    check(BridgeConfig::_fwkType(), constructorArgumentNames<BridgeConfig>());
    check(BridgeStatus::_fwkType(), constructorArgumentNames<BridgeStatus>());
    check(PcieSwitchStatus::_fwkType(), constructorArgumentNames<PcieSwitchStatus>());
    check(PcieSwitchConfigDir::_fwkType(), constructorArgumentNames<PcieSwitchConfigDir>());
    check(PcieSwitchStatusDir::_fwkType(), constructorArgumentNames<PcieSwitchStatusDir>());
    check(StandalonePciBridgeConfigDir::_fwkType(), constructorArgumentNames<StandalonePciBridgeConfigDir>());
    check(StandalonePciBridgeStatusDir::_fwkType(), constructorArgumentNames<StandalonePciBridgeStatusDir>());
}

}  // namespace
}  // namespace Hardware::PcieSwitch
