// The generic wrappers of NonTransparentCommand and the switch enums, and
// their descriptors' wrappers from a value and from text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kiv/GenericIf.h"
#include "Kiv/KivType.h"
#include "genericif/NonTransparentCommand.h"
#include "genericif/PcieSwitchEnums.h"
#include "runtime/Testing.h"
#include "tests/support/GenericRecord.h"
#include "tests/genericif/GenericRefusal.h"

namespace Hardware::PcieSwitch {
namespace {

using Kiv::GenericIf;
using Op = GenericIf::AttributeOp;
using Testing::refusalOf;

constexpr bool isConst = true;
constexpr bool notConst = false;
// The null address of a descriptor's from-a-value operation.
void const* const noValue = nullptr;

// Passes the address of the caller's command; the wrapper holds a copy, as
// FromAValueCopiesItAndNullIsZero checks.
Kiv::Ptr<GenericIf> commandWrapper(NonTransparentCommand const& c, bool constFlag) {
    return NonTransparentCommand::_fwkType()->genericIf(&c, constFlag);
}

Kiv::Ptr<GenericIf> u32Value(unsigned int v) { return Kiv::Builtin<unsigned int>::_fwkType()->genericIf(&v, false); }

// T and the descriptor must name the same type. A descriptor foreign to the wrapper is refused by
// voidPtrIs, but nothing checks that T fits the descriptor. The value is copied out, so the
// wrapper may be a temporary.
template <class T>
T held(Kiv::Ptr<GenericIf> const& w, Kiv::KivType* type) {
    return *static_cast<T const*>(w->voidPtrIs(type));
}

bool boolOf(Kiv::Ptr<GenericIf> const& w) { return held<bool>(w, Kiv::Builtin<bool>::_fwkType()); }

NonTransparentCommand commandOf(Kiv::Ptr<GenericIf> const& w) {
    return held<NonTransparentCommand>(w, NonTransparentCommand::_fwkType());
}

// The checks run in a fixed order: const flag, then index, then operation, and for comparisons the
// operand last. Each case breaks one or more rules and expects the earliest one to be named.
TEST(CommandWrapperTest, RefusalsComeInTheirOrder) {
    NonTransparentCommand const c(1, 2, 3, 4);
    struct Case {
        bool constFlag;
        Kiv::AttributeId id;
        // A plain number, so that values without a name, such as 200 and 255, can be tried too.
        std::int32_t op;
        bool withIndex;
        char const* refusal;
    };
    // On a const wrapper 128 (opWrite), 200 and 255 are all refused as modifying, even on ids that
    // are no field, such as -3. opEqual is 256 and passes that check: on delay it is refused as
    // unsupported, on the whole command for its missing operand.
    Case const cases[] = {
        // A const wrapper refuses every modifying operation first, on any attribute.
        {isConst, 2, Op::opWrite, false, "const: attempting to modify a const instance"},
        {isConst, 2, Op::opDelete, true, "const: attempting to modify a const instance"},
        {isConst, 1, 255, false, "const: attempting to modify a const instance"},
        {isConst, -3, Op::opWrite, false, "const: attempting to modify a const instance"},
        {isConst, 0, 200, true, "const: attempting to modify a const instance"},
        {notConst, 2, Op::opWrite, false, "operation 128 not supported on id"},
        {isConst, 5, Op::opEqual, false, "operation 256 not supported on delay"},
        {notConst, 4, Op::opCount, false, "operation 1 not supported on regValue"},
        // The index is looked at before the operation.
        {notConst, 3, Op::opRead, true, "bad index: address"},
        {notConst, 3, Op::opWrite, true, "bad index: address"},
        {isConst, 0, Op::opEqual, false, "type: kivOpArg"},
        {notConst, 0, Op::opNotEqual, false, "type: kivOpArg"},
        // An index that holds no command refuses in its own voidPtrIs.
        {notConst, 0, Op::opEqual, true, "type: U32"},
    };
    for (Case const& k : cases) {
        Kiv::Ptr<GenericIf> const w = commandWrapper(c, k.constFlag);
        // A U32 serves as the index because it is not a command: a field refuses it for being
        // there at all, a comparison only when it asks the index for its command.
        Kiv::Ptr<GenericIf const> const index = k.withIndex ? u32Value(7) : nullptr;
        EXPECT_EQ(refusalOf([&] { w->attributeOp(Op(k.id, k.op), index, nullptr); }), k.refusal)
            << "attribute " << k.id << " op " << k.op << (k.constFlag ? " const" : "");
    }
}

// A generic value that gives no address for any descriptor.
class NoAddress final : public GenericIf {
public:
    // Answers null where other wrappers refuse, the one way to reach the comparison's own check
    // for a missing operand.
    void const* voidPtrIs(Kiv::Ptr<Kiv::KivType const> const&) const override { return nullptr; }

protected:
    ~NoAddress() override = default;
};

// An operand that yields no command gets the same refusal as no operand at all, so the null
// address is never compared through.
TEST(CommandWrapperTest, AnIndexWithoutACommandIsNoArgument) {
    Kiv::Ptr<GenericIf> const w = commandWrapper({}, notConst);
    EXPECT_EQ(refusalOf([&] { w->attributeOp(Op(0, Op::opEqual), Kiv::newPtr<NoAddress>(), nullptr); }),
              "type: kivOpArg");
}

// Reading a field answers a separate U32 wrapper that takes over the const flag of the command's
// wrapper.
TEST(CommandWrapperTest, FieldsReadAsU32WithTheWrappersConstFlag) {
    NonTransparentCommand const c(11, 22, 33, 44);
    for (bool constFlag : {notConst, isConst}) {
        Kiv::Ptr<GenericIf> const w = commandWrapper(c, constFlag);
        unsigned int const expected[] = {11, 22, 33, 44};
        // Field ids start at 2, so id - 2 is the position in the table: id 2 reads 11 and id 5
        // reads 44.
        for (Kiv::AttributeId id = 2; id <= 5; ++id) {
            Kiv::Ptr<GenericIf> const v = w->attributeOp(Op(id, Op::opRead), nullptr, nullptr);
            ASSERT_TRUE(v);
            EXPECT_EQ(v->type(), Kiv::Builtin<unsigned int>::_fwkType());
            EXPECT_EQ(held<unsigned int>(v, Kiv::Builtin<unsigned int>::_fwkType()), expected[id - 2]);
            EXPECT_EQ(v->isConst(), constFlag);
        }
    }
}

TEST(CommandWrapperTest, ComparisonsAnswerGenericBools) {
    struct Case {
        NonTransparentCommand held;
        std::int32_t op;
        NonTransparentCommand other;
        bool answer;
    };
    // The unequal pairs differ in delay alone, the last field, so a comparison that stopped early
    // would be noticed. The default is all zeros, and a delay of 1 is enough to leave it.
    Case const cases[] = {
        {{0, 0, 0, 0}, Op::opIsDefault, {9, 9, 9, 9}, true},  // the index is not looked at
        {{0, 0, 0, 1}, Op::opIsDefault, {0, 0, 0, 0}, false},
        {{1, 2, 3, 4}, Op::opEqual, {1, 2, 3, 4}, true},
        {{1, 2, 3, 4}, Op::opEqual, {1, 2, 3, 5}, false},
        {{1, 2, 3, 4}, Op::opNotEqual, {1, 2, 3, 5}, true},
        {{1, 2, 3, 4}, Op::opNotEqual, {1, 2, 3, 4}, false},
    };
    for (Case const& k : cases) {
        Kiv::Ptr<GenericIf> const w = commandWrapper(k.held, isConst);
        // For comparisons the index parameter carries the other command. The wrapper is const and
        // still answers, since comparing modifies nothing.
        Kiv::Ptr<GenericIf> const r = w->attributeOp(Op(0, k.op), commandWrapper(k.other, notConst), nullptr);
        ASSERT_TRUE(r);
        EXPECT_EQ(boolOf(r), k.answer) << "op " << k.op;
        EXPECT_TRUE(r->isConst());
    }
    // opIsDefault needs no index at all.
    EXPECT_TRUE(boolOf(commandWrapper({}, notConst)->attributeOp(Op(0, Op::opIsDefault), nullptr, nullptr)));
}

TEST(CommandWrapperTest, OtherAttributesAndOperationsGoToTheFramework) {
    Kiv::Ptr<GenericIf> const w = commandWrapper({1, 2, 3, 4}, notConst);
    // The framework's attributeOp records its call; the command's own cases do not.
    GenericTesting::GenericRecord calls;
    // Ids 1, -2 and 6 lie outside the fields 2 to 5, and id 0, the whole command, handles only
    // comparisons and the default check. The wrapper is non-const, as a const one would refuse the
    // two writes before they got this far.
    for (Op const op : {Op(1, Op::opRead), Op(-2, Op::opRead), Op(6, Op::opRead), Op(0, Op::opRead),
                        Op(0, Op::opWrite), Op(1, Op::opWrite)}) {
        // The U32 index draws no refusal here, because the command passes these calls on without
        // looking at it.
        EXPECT_FALSE(w->attributeOp(op, u32Value(1), nullptr));
    }
    // The record writes the attribute id in signed hexadecimal and the operation in decimal, so -2
    // appears as -0x2 and opWrite as 128.
    GenericTesting::Record const expected = {"attributeOp 0x1 op 0",   "attributeOp -0x2 op 0",
                                               "attributeOp 0x6 op 0",   "attributeOp 0x0 op 0",
                                               "attributeOp 0x0 op 128", "attributeOp 0x1 op 128"};
    EXPECT_EQ(calls.take(), expected);
}

// The ids match those in the registered model description, 0x2 to 0x5. Names are case-sensitive,
// and "value", the attribute name of the enum wrappers, is unknown here.
TEST(CommandWrapperTest, AttributeIdsAreTheRegisteredFields) {
    Kiv::Ptr<GenericIf> const w = commandWrapper({}, notConst);
    EXPECT_EQ(w->attributeId("id"), 2);
    EXPECT_EQ(w->attributeId("address"), 3);
    EXPECT_EQ(w->attributeId("regValue"), 4);
    EXPECT_EQ(w->attributeId("delay"), 5);
    EXPECT_EQ(w->attributeId("Id"), GenericIf::unknownAttributeId);
    EXPECT_EQ(w->attributeId("value"), GenericIf::unknownAttributeId);
}

// Enumerator names are values, not attributes, so they have no id. Where the command hands foreign
// ids to the framework, an enum wrapper refuses every id tried here besides 1, naming its type.
TEST(EnumWrapperTest, ValueIsTheOnlyAttribute) {
    Kiv::Ptr<GenericIf> const w = _fwkType_PcieSwitchLocation()->genericIf(noValue, isConst);
    EXPECT_EQ(w->attributeId("value"), 1);
    EXPECT_EQ(w->attributeId("plxOnUnknown"), GenericIf::unknownAttributeId);
    EXPECT_EQ(w->attributeId(""), GenericIf::unknownAttributeId);
    EXPECT_EQ(_fwkType_PcieSwitchFamily()->genericIf(noValue, false)->attributeId("plx8600"),
              GenericIf::unknownAttributeId);
    for (Kiv::AttributeId id : {0, 2, -1}) {
        EXPECT_EQ(refusalOf([&] { w->attributeOp(Op(id, Op::opRead), nullptr, nullptr); }),
                  "unknown attribute: PcieSwitchLocation");
    }
}

// For the attribute value the operation, both arguments and the const flag are ignored: even write
// and delete on a const wrapper just answer a fresh non-const copy.
TEST(EnumWrapperTest, ValueAnswersANonConstCopyForAnyOperation) {
    PcieSwitchModel const m = plx8608;
    Kiv::Ptr<GenericIf> const w = _fwkType_PcieSwitchModel()->genericIf(&m, isConst);
    for (std::int32_t op : {Op::opRead, Op::opWrite, Op::opDelete, Op::opEqual}) {
        Kiv::Ptr<GenericIf> const copy = w->attributeOp(Op(1, op), u32Value(0), u32Value(0));
        ASSERT_TRUE(copy);
        EXPECT_NE(copy, w);
        EXPECT_FALSE(copy->isConst());
        EXPECT_EQ(copy->type(), _fwkType_PcieSwitchModel());
        EXPECT_EQ(held<PcieSwitchModel>(copy, _fwkType_PcieSwitchModel()), plx8608);
    }
    // The write of 0 and the delete above left the wrapped value as it was.
    EXPECT_EQ(held<PcieSwitchModel>(w, _fwkType_PcieSwitchModel()), plx8608);
}

// A wrapper gives its address only for its own descriptor. The refusal names the type that is
// held, not the one asked for, so a null descriptor gets the same text.
TEST(ValueWrapperTest, TypeAddressAndRefusalOfOtherDescriptors) {
    NonTransparentCommand const c(5, 6, 7, 8);
    PcieSwitchFamily const f = plx8700;
    struct Case {
        Kiv::Ptr<GenericIf> wrapper;
        Kiv::KivType* own;
        Kiv::KivType* other;
        char const* refusal;
    };
    Case const cases[] = {
        {commandWrapper(c, notConst), NonTransparentCommand::_fwkType(), _fwkType_PcieSwitchFamily(),
         "type: NonTransparentCommand"},
        {_fwkType_PcieSwitchFamily()->genericIf(&f, false), _fwkType_PcieSwitchFamily(), _fwkType_PcieSwitchModel(),
         "type: PcieSwitchFamily"},
        {_fwkType_PcieSwitchModel()->genericIf(noValue, false), _fwkType_PcieSwitchModel(),
         Kiv::Builtin<unsigned int>::_fwkType(), "type: PcieSwitchModel"},
        {_fwkType_PcieSwitchLocation()->genericIf(noValue, false), _fwkType_PcieSwitchLocation(),
         Kiv::Entity::_fwkType(), "type: PcieSwitchLocation"},
    };
    for (Case const& k : cases) {
        EXPECT_EQ(k.wrapper->type(), k.own);
        EXPECT_NE(k.wrapper->voidPtrIs(k.own), nullptr);
        EXPECT_EQ(refusalOf([&] { k.wrapper->voidPtrIs(k.other); }), k.refusal);
        EXPECT_EQ(refusalOf([&] { k.wrapper->voidPtrIs(nullptr); }), k.refusal);
    }
    // The loop only shows that the address is not null; this shows that it leads to the stored
    // command.
    EXPECT_EQ(commandOf(cases[0].wrapper), c);
}

TEST(ValueWrapperTest, TextForms) {
    PcieSwitchFamily const f = plx8700;
    // No enumerator has the value 7, so the text falls back to the type name with the number.
    PcieSwitchModel const undefinedModel = PcieSwitchModel(7);
    PcieSwitchLocation const l = plxOnFabriccard;
    EXPECT_EQ(_fwkType_PcieSwitchFamily()->genericIf(&f, false)->strRep(), "'plx8700'");
    EXPECT_EQ(_fwkType_PcieSwitchModel()->genericIf(&undefinedModel, false)->strRep(), "'PcieSwitchModel(7)'");
    EXPECT_EQ(_fwkType_PcieSwitchLocation()->genericIf(&l, false)->strRep(), "'plxOnFabriccard'");
    NonTransparentCommand const c(1, 2, 3, 4);
    // The wrapper adds nothing to the command's own text form, so valueToStrep can stand in for it
    // in the parsing test.
    EXPECT_EQ(commandWrapper(c, false)->strRep(), valueToStrep(c));
}

TEST(ValueWrapperTest, CloneKeepsValueAndConstFlagAndIsIndependent) {
    for (bool constFlag : {notConst, isConst}) {
        Kiv::Ptr<GenericIf> const w = commandWrapper({1, 2, 3, 4}, constFlag);
        Kiv::Ptr<GenericIf> const copy = w->clone();
        ASSERT_TRUE(copy);
        EXPECT_NE(copy, w);
        EXPECT_EQ(copy->isConst(), constFlag);
        EXPECT_EQ(commandOf(copy), NonTransparentCommand(1, 2, 3, 4));
        // valIs checks no const flag and reaches only its own wrapper.
        static_cast<NonTransparentCommand::GenericIf_&>(*copy).valIs({9, 9, 9, 9});
        // The change shows in the clone, also when it is const, and not in the wrapper it came
        // from: the two share no storage.
        EXPECT_EQ(commandOf(copy), NonTransparentCommand(9, 9, 9, 9));
        EXPECT_EQ(commandOf(w), NonTransparentCommand(1, 2, 3, 4));

        PcieSwitchFamily const f = plx8700;
        Kiv::Ptr<GenericIf> const e = _fwkType_PcieSwitchFamily()->genericIf(&f, constFlag);
        // The cast to a const reference picks the const overload of clone, which answers a pointer
        // to a const wrapper.
        Kiv::Ptr<GenericIf const> const ec = static_cast<PcieSwitchFamily_GenericIf_ const&>(*e).clone();
        EXPECT_EQ(ec->isConst(), constFlag);
        EXPECT_EQ(*static_cast<PcieSwitchFamily const*>(ec->voidPtrIs(_fwkType_PcieSwitchFamily())), plx8700);
    }
}

TEST(ValueWrapperTest, NewWrapperIsRegisteredWithNotificationOnAndOneReference) {
    NonTransparentCommand const c;
    // Three ways to a new wrapper: from a value, from a null value and through the wrapper class
    // itself.
    Kiv::Ptr<GenericIf> const wrappers[] = {commandWrapper(c, false),
                                            _fwkType_PcieSwitchFamily()->genericIf(noValue, true),
                                            NonTransparentCommand::GenericIf_::GenericIf_Is(c, true)};
    // Taken by reference: a copied pointer would add a reference and the word checked next would
    // count 2.
    for (Kiv::Ptr<GenericIf> const& w : wrappers) {
        // The whole word is compared, so besides the notification bit and the count of one no
        // other flag may be set.
        EXPECT_EQ(w->referenceWord(), Kiv::VFPtrInterface::notificationActiveBit | 1);
        EXPECT_TRUE(w->isRegisteredNotifiee());
        EXPECT_FALSE(w->notifier());
        // Off remembers the registration, on restores it; a repeat changes nothing.
        w->hasNotificationActiveIs(false);
        // The second call finds notification already off and must not lose the remembered
        // registration, which is needed to restore it below.
        w->hasNotificationActiveIs(false);
        EXPECT_FALSE(w->hasNotificationActive());
        EXPECT_FALSE(w->isRegisteredNotifiee());
        w->hasNotificationActiveIs(true);
        EXPECT_TRUE(w->hasNotificationActive());
        EXPECT_TRUE(w->isRegisteredNotifiee());
        // Zombie marking only marks.
        w->kivDoZombieReactors(true);
        // Marking twice must still be undone by a single false, so the mark is a flag and not a
        // counter.
        w->kivDoZombieReactors(true);
        EXPECT_TRUE(w->kivMarkedForDeletion());
        w->kivDoZombieReactors(false);
        EXPECT_FALSE(w->kivMarkedForDeletion());
    }
}

// A null address means the zero value: the enumerator plxOnUnknown, or a command of four zeros.
TEST(ValueDescriptorTest, FromAValueCopiesItAndNullIsZero) {
    EXPECT_EQ(*static_cast<PcieSwitchLocation const*>(
                  _fwkType_PcieSwitchLocation()->genericIf(noValue, false)->voidPtrIs(_fwkType_PcieSwitchLocation())),
              plxOnUnknown);
    EXPECT_EQ(commandOf(NonTransparentCommand::_fwkType()->genericIf(noValue, false)), NonTransparentCommand());
    NonTransparentCommand c(1, 2, 3, 4);
    Kiv::Ptr<GenericIf> const w = commandWrapper(c, isConst);
    // Changed after wrapping, so a wrapper that kept the address instead of a copy would now show
    // 5, 5, 5, 5.
    c = NonTransparentCommand(5, 5, 5, 5);
    EXPECT_EQ(commandOf(w), NonTransparentCommand(1, 2, 3, 4));
    EXPECT_TRUE(w->isConst());
}

TEST(ValueDescriptorTest, FromTextParsesTheWholeTextOrMakesNothing) {
    // A String8 argument selects the from-text operation; the quotes belong to the text form.
    Kiv::Ptr<GenericIf> const f = _fwkType_PcieSwitchFamily()->genericIf(Kiv::String8("'plx8700'"), isConst);
    EXPECT_EQ(*static_cast<PcieSwitchFamily const*>(f->voidPtrIs(_fwkType_PcieSwitchFamily())), plx8700);
    EXPECT_TRUE(f->isConst());
    EXPECT_TRUE(f->hasNotificationActive());
    NonTransparentCommand const c(1, 0, 3, 0);
    Kiv::Ptr<GenericIf> const w = NonTransparentCommand::_fwkType()->genericIf(valueToStrep(c), notConst);
    EXPECT_EQ(commandOf(w), c);

    // Counted while the two wrappers above are alive, and they live to the end of the test, so an
    // equal count later means that the refusals left no object.
    long const live = Kiv::Testing::liveObjectCount();
    // The quoted name takes nine characters, columns 0 to 8, so the stray x stands at column 9.
    EXPECT_EQ(refusalOf([] { _fwkType_PcieSwitchFamily()->genericIf(Kiv::String8("'plx8700'x"), false); }),
              "range: junk at column 9 deserializing 'plx8700'x");
    // A well-formed name that belongs to another enum is out of range; it is not looked up across
    // types.
    EXPECT_EQ(refusalOf([] { _fwkType_PcieSwitchModel()->genericIf(Kiv::String8("'plx8700'"), false); }),
              "range: PcieSwitchModel");
    // rfind with position 0 matches only at the start, so this tests the prefix. The column is
    // left out because it depends on the length of the command's text.
    EXPECT_EQ(refusalOf([&] { NonTransparentCommand::_fwkType()->genericIf(valueToStrep(c) + " x", false); })
                  .rfind("range: junk at column ", 0),
              0u);
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
}

}  // namespace
}  // namespace Hardware::PcieSwitch
