// The entity wrappers' attribute operations by number: the frame (const
// refusal, own ids, the framework's fallback), the singular cases and the
// collections' six operations.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Kiv/GenericIfList.h"
#include "Kiv/GenericValue.h"
#include "genericif/BridgeConfig.h"
#include "genericif/BridgePort.h"
#include "genericif/BridgeStatus.h"
#include "genericif/NonTransparentCommand.h"
#include "genericif/NonTransparentDevice.h"
#include "genericif/PcieSwitchConfig.h"
#include "genericif/PcieSwitchConfigDir.h"
#include "genericif/PcieSwitchEnums.h"
#include "genericif/PcieSwitchStatus.h"
#include "genericif/PcieSwitchStatusDir.h"
#include "neighbours/PciDevice.h"
#include "runtime/Testing.h"
#include "tests/genericif/GenericRefusal.h"
#include "tests/support/CountingNew.h"
#include "tests/support/GenericRecord.h"

namespace Hardware::PcieSwitch {
namespace {

using GenericTesting::GenericRecord;
using GenericTesting::Record;
using GenericTesting::wrap;
using Hardware::Gpio::PinConfig;
using Hardware::Gpio::PinId;
using Kiv::GenericIf;
using Op = Kiv::GenericIf::AttributeOp;
using Testing::refusalOf;
using G = Kiv::Ptr<GenericIf>;
using Values = std::vector<G>;

// Wraps a value by its run-time type. The void pointer drops the C++ type, so type must describe V
// exactly. The helpers below pass parameters and temporaries that end before the wrapper does, so
// this suits value types, not types whose wrapper keeps the pointer.
template <class V>
G valueOf(V const& v, Kiv::KivType* type) {
    return type->genericIf(static_cast<void const*>(&v), false);
}
G u8(unsigned char v) { return valueOf(v, Kiv::Builtin<unsigned char>::_fwkType()); }
G u32(unsigned v) { return valueOf(v, Kiv::Builtin<unsigned int>::_fwkType()); }
G boolean(bool v) { return valueOf(v, Kiv::Builtin<bool>::_fwkType()); }
G name(char const* v) { return valueOf(Kiv::Name(v), Kiv::Name::_fwkType()); }
G string8(char const* v) { return valueOf(Kiv::String8(v), Kiv::Builtin<Kiv::String8>::_fwkType()); }
G pinId(unsigned char v) { return valueOf(PinId(v), PinId::_fwkType()); }
G command(NonTransparentCommand const& c) { return valueOf(c, NonTransparentCommand::_fwkType()); }
G listOf(Values const& values) { return Kiv::Testing::genericListOf(values); }

// An argument left out reaches the operation as null, which is how the tests express a missing key
// or value.
G call(G const& w, Kiv::AttributeId id, std::int32_t op, Kiv::Ptr<GenericIf const> const& index = nullptr,
       G const& value = nullptr) {
    return w->attributeOp(Op(id, op), index, value);
}

// Reads the value back as a copy, so g may go afterwards. The pointer is dereferenced unchecked:
// type has to be the one that g holds and has to match V.
template <class V>
V held(G const& g, Kiv::KivType* type) {
    return *static_cast<V const*>(g->voidPtrIs(type));
}
unsigned count(G const& w, Kiv::AttributeId id) { return held<unsigned>(call(w, id, Op::opCount), Kiv::Builtin<unsigned>::_fwkType()); }
unsigned version(G const& w, Kiv::AttributeId id) {
    return held<unsigned>(call(w, id, Op::opVersion), Kiv::Builtin<unsigned>::_fwkType());
}
// A null key is passed on as it is and ends in a refusal that names the key, not in false.
bool contains(G const& w, Kiv::AttributeId id, G const& key) {
    return held<bool>(call(w, id, Op::opContains, key), Kiv::Builtin<bool>::_fwkType());
}

// The nine arguments of a PCI hardware access, the last one given.
Values pciHamArguments(bool terminate = false) {
    Inventory::PciAddress const address(0, 1, 2, 3);
    Inventory::PciId const id(0x10b5, 0x8608);
    // The list is matched by position, and refusals name the first parameter that fails: the first
    // is name, the second offset and the ninth terminateOnHardwareRemoval. Fresh wrappers are
    // built per call, so two lists are equal in value but share no objects.
    return {name("ham0"), u32(1), u32(2), string8("f"), name("dev"), string8("dir"),
            valueOf(address, Inventory::PciAddress::_fwkType()), valueOf(id, Inventory::PciId::_fwkType()),
            boolean(terminate)};
}

// Works on its own copy of the vector, so the caller's list stays whole. It must not be empty, as
// pop_back on an empty vector is undefined.
Values withoutLast(Values v) {
    v.pop_back();
    return v;
}

// A small model with one entity of the kinds most tests need. The members are built in order and
// later ones use earlier ones, so status must come before config, and config before bridge and
// device. Tests rely on these arguments: port id 3, bridge b1 without hotplug, and biosConfig
// true.
struct Tree {
    Kiv::Ptr<PcieSwitchStatus> status = Kiv::newPtr<PcieSwitchStatus>("st");
    Kiv::Ptr<PcieSwitchConfig> config = Kiv::newPtr<PcieSwitchConfig>("sw", status, true);
    Kiv::Ptr<BridgeConfig> bridge = config->bridgeIs("b1", false);
    Kiv::Ptr<BridgePort> port = bridge->upstreamPortIs(3, 2, 4, 0, 0, 0);
    Kiv::Ptr<BridgeStatus> bridgeStatus = status->bridgeIs("b1");
    Kiv::Ptr<NonTransparentDevice> device = config->nonTransparentDeviceIs("nt");
};

// Frame.

TEST(AttributeOpFrameTest, ConstRefusesEveryModifyingOperationBeforeTheIdIsLookedAt) {
    Tree t;
    G const w = wrap(t.bridge, true);
    // A writable attribute, a read-only one, one of the framework's, and numbers that name nothing
    // here: all must get the same answer, which shows that the id plays no part yet.
    for (Kiv::AttributeId id : {0x106, 0x107, 6, 0, -3, 0x200}) {
        // Write is 128 and delete 129. The unnamed 200 and 255 are refused in the same words, so
        // the check goes by the number's range and not by a list of known operations.
        for (std::int32_t op : {Op::opWrite, Op::opDelete, 200, 255}) {
            EXPECT_EQ(refusalOf([&] { call(w, id, op); }), "const: attempting to modify a const instance") << id;
            EXPECT_EQ(refusalOf([&] { call(w, id, op, boolean(true), boolean(true)); }),
                      "const: attempting to modify a const instance");
        }
    }
    // enabled starts true, and none of the refused writes may have touched it.
    EXPECT_TRUE(t.bridge->enabled());
}

TEST(AttributeOpFrameTest, SingularRefusalsInTheirOrder) {
    Tree t;
    G const bridge = wrap(t.bridge);
    G const port = wrap(t.port);
    G const config = wrap(t.config);
    struct Case {
        G w;
        Kiv::AttributeId id;
        std::int32_t op;
        // Passes an index, which a singular attribute never accepts. No row passes a value.
        bool indexed;
        std::string refusal;
    };
    // The rows fix the order of the checks. opEqual without an index is "not supported", yet with
    // one it is "bad index", so the index is looked at before the operation. A write with an index
    // and no value is also "bad index", so the value comes last, and a write that passes both
    // earlier checks ends in "type: resetBridge".
    std::vector<Case> const cases = {
        {bridge, 0x106, Op::opWrite, true, "bad index: enabled"},
        {bridge, 0x106, Op::opRead, true, "bad index: enabled"},
        {bridge, 0x106, Op::opCount, false, "operation 1 not supported on enabled"},
        {bridge, 0x106, Op::opContains, false, "operation 3 not supported on enabled"},
        {bridge, 0x106, Op::opEqual, false, "operation 256 not supported on enabled"},
        {bridge, 0x106, Op::opDelete, false, "operation 129 not supported on enabled"},
        {bridge, 0x106, Op::opEqual, true, "bad index: enabled"},
        {port, 0x102, Op::opWrite, false, "operation 128 not supported on id"},
        {port, 0x103, Op::opWrite, false, "operation 128 not supported on generation"},
        {port, 0x104, Op::opWrite, false, "operation 128 not supported on numLanes"},
        {bridge, 0x107, Op::opWrite, false, "operation 128 not supported on hotplug"},
        {config, 0x10c, Op::opWrite, false, "operation 128 not supported on biosConfig"},
        {config, 0x103, Op::opWrite, false, "operation 128 not supported on status"},
        {config, 0x103, Op::opDelete, false, "operation 129 not supported on status"},
        {bridge, 0x108, Op::opWrite, false, "type: resetBridge"},
        {bridge, 0x104, Op::opWrite, true, "bad index: ham"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(refusalOf([&] { call(c.w, c.id, c.op, c.indexed ? u8(1) : nullptr); }), c.refusal) << c.refusal;
    }
    // The text alone is not enough for callers that react to the kind of refusal, so the
    // exception's own operation number and flag are read too.
    try {
        call(bridge, 0x106, Op::opCount);
        FAIL();
    } catch (Kiv::GenericIfOpNotSupportedException const& e) {
        EXPECT_EQ(e.op(), Op::opCount);
        EXPECT_FALSE(e.flag());
    }
}

TEST(AttributeOpFrameTest, IdsNotTheTypesOwnGoToTheFrameworkUnchanged) {
    Tree t;
    Kiv::Ptr<PcieSwitchStatusDir> const dir = Kiv::newPtr<PcieSwitchStatusDir>("d");
    GenericRecord record;
    struct Case {
        G w;
        Kiv::AttributeId id;
        std::string line;
    };
    // The number must arrive unchanged, sign included: -0x105 may not be taken for the attribute
    // 0x105, which is the bridge collection here.
    std::vector<Case> const cases = {{wrap(t.bridgeStatus), 0x10b, "attributeOp 0x10b op 0"},
                                     {wrap(dir), 0x103, "attributeOp 0x103 op 0"},
                                     {wrap(t.config), 6, "attributeOp 0x6 op 0"},
                                     {wrap(t.config), 0, "attributeOp 0x0 op 0"},
                                     {wrap(t.config), -0x105, "attributeOp -0x105 op 0"}};
    for (Case const& c : cases) {
        // Throws away what was recorded before this call, so that the comparison sees a single
        // line.
        record.take();
        // The index would be a bad one for a singular attribute; for ids that are not the type's
        // own it is passed over and the answer is null.
        EXPECT_EQ(call(c.w, c.id, Op::opRead, u8(1)), nullptr);
        EXPECT_EQ(record.take(), Record{c.line});
    }
}

TEST(AttributeOpFrameTest, AWrapperOfNoEntityRefusesAfterTheArgumentChecks) {
    // With no entity behind the wrapper, "type: BridgeConfig" marks the point where the entity is
    // first needed, which makes the order of the earlier checks visible.
    G const w = BridgeConfig::GenericIf_::newWrapper(nullptr, false);
    EXPECT_EQ(refusalOf([&] { call(w, 0x106, Op::opRead); }), "type: BridgeConfig");
    EXPECT_EQ(refusalOf([&] { call(w, 0x106, Op::opRead, u8(0)); }), "bad index: enabled");
    EXPECT_EQ(refusalOf([&] { call(w, 0x106, Op::opWrite); }), "type: enabled");
    EXPECT_EQ(refusalOf([&] { call(w, 0x106, Op::opWrite, nullptr, boolean(false)); }), "type: BridgeConfig");
    // The argument list is unpacked before the entity is asked for: an empty list fails on its
    // first parameter, and a full one gets as far as the absent entity.
    EXPECT_EQ(refusalOf([&] { call(w, 0x104, Op::opWrite, nullptr, listOf({})); }), "type: name");
    EXPECT_EQ(refusalOf([&] { call(w, 0x104, Op::opWrite, nullptr, listOf(pciHamArguments())); }),
              "type: BridgeConfig");
    // Counting needs no argument, so it goes straight to the entity check, whereas a read without
    // a key stops at the key.
    EXPECT_EQ(refusalOf([&] { call(w, 0x103, Op::opCount); }), "type: BridgeConfig");
    EXPECT_EQ(refusalOf([&] { call(w, 0x103, Op::opRead); }), "type: id");
    // A framework id does not need the entity at this point and gives null instead of a refusal.
    EXPECT_EQ(call(w, 6, Op::opRead), nullptr);
}

// A client that drops the last reference to the wrapper from inside a change
// callback: the operation still runs to its end on a live wrapper and entity.
class DropsWrapper final : public GenericIf::Client {
public:
    // Keeps the address of the caller's variable, not a reference to the wrapper, so the variable
    // must outlive the client.
    explicit DropsWrapper(G* holder) : holder_(holder) {}
    void onAttribute(GenericIf&, Kiv::AttributeId) override { *holder_ = nullptr; }
    void onAttribute(GenericIf&, Kiv::AttributeId, Kiv::Ptr<GenericIf const> const&) override { *holder_ = nullptr; }

private:
    G* holder_;
};

TEST(AttributeOpFrameTest, TheWrapperStaysForTheCallWhenAClientDropsItInACallback) {
    auto const dropped = [] {
        // The entity is a temporary, so after this line it lives through the wrapper alone;
        // dropping holder puts both at stake during the call.
        G holder = wrap(Kiv::newPtr<BridgeConfig>("b", false));
        holder->clientIs(Kiv::newPtr<DropsWrapper>(&holder));
        // Taken beforehand because holder is null by the time the call returns. It must not be
        // used after the call, when the wrapper may be gone.
        GenericIf* raw = holder.ptr();
        EXPECT_EQ(raw->attributeOp(Op(0x108, Op::opWrite), nullptr, u32(7)), nullptr);
        EXPECT_EQ(holder, nullptr);
        // An insert's result is made after the notification, with the
        // wrapper's const flag.
        holder = wrap(Kiv::newPtr<PcieSwitchConfig>("sw", nullptr, false));
        holder->clientIs(Kiv::newPtr<DropsWrapper>(&holder));
        raw = holder.ptr();
        // The client empties holder during the insert, yet the result still has to be a usable,
        // non-const wrapper of the new bridge.
        G const bridge = raw->attributeOp(Op(0x105, Op::opWrite), nullptr, listOf({name("b1"), boolean(true)}));
        EXPECT_EQ(holder, nullptr);
        // ASSERT_NE returns from the enclosing function, which has to return void; the lambda
        // does.
        ASSERT_NE(bridge, nullptr);
        EXPECT_FALSE(bridge->isConst());
        EXPECT_NE(bridge->voidPtrIs(BridgeConfig::_fwkType()), nullptr);
    };
    dropped();  // what is made once per process
    long const live = Kiv::Testing::liveObjectCount();
    dropped();
    // An equal count shows that keeping the wrapper alive for the call leaves no reference behind
    // afterwards.
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
}

// Singular attributes.

TEST(AttributeOpSingularTest, AReadIsAnIndependentCopyWithTheAskersConstFlag) {
    Tree t;
    t.config->cardNameIs("card");
    t.config->switchFamilyIs(plx8700);
    // Both rounds expect the same values; what changes is the const flag, which the results take
    // from the wrapper asked.
    for (bool isConst : {false, true}) {
        G const w = wrap(t.config, isConst);
        G const card = call(w, 0x109, Op::opRead);
        EXPECT_EQ(card->isConst(), isConst);
        G const family = call(w, 0x107, Op::opRead);
        auto* const enumWrapper = dynamic_cast<PcieSwitchFamily_GenericIf_*>(family.ptr());
        ASSERT_NE(enumWrapper, nullptr);
        EXPECT_EQ(enumWrapper->val(), plx8700);
        // Changes the wrapper's value only. The switch must still report plx8700 below, or the
        // read would have handed out the entity's own field.
        enumWrapper->valIs(plx8600);
        t.config->cardNameIs("other");
        // The entity's card name is "other" by now, so a read that referred to the entity instead
        // of copying would fail here.
        EXPECT_EQ(held<Kiv::String8>(card, Kiv::Builtin<Kiv::String8>::_fwkType()), "card");
        EXPECT_EQ(t.config->switchFamily(), plx8700);
        G const status = call(w, 0x103, Op::opRead);
        // An entity-valued attribute differs from a plain value: the result wraps the very same
        // status object, not a copy.
        EXPECT_EQ(status->voidPtrIs(PcieSwitchStatus::_fwkType()), t.status.ptr());
        EXPECT_EQ(status->isConst(), isConst);
        EXPECT_TRUE(held<bool>(call(w, 0x10c, Op::opRead), Kiv::Builtin<bool>::_fwkType()));
        // Puts the name back for the second round, which expects "card" again.
        t.config->cardNameIs("card");
    }
    EXPECT_EQ(held<unsigned char>(call(wrap(t.port), 0x102, Op::opRead), Kiv::Builtin<unsigned char>::_fwkType()), 3);
}

TEST(AttributeOpSingularTest, WritesNotifyOnlyAChange) {
    Tree t;
    G const w = wrap(t.bridge);
    GenericRecord record;
    EXPECT_EQ(call(w, 0x108, Op::opWrite, nullptr, u32(9)), nullptr);
    // The same value a second time: accepted without complaint, but it must add no callback.
    EXPECT_EQ(call(w, 0x108, Op::opWrite, nullptr, u32(9)), nullptr);
    EXPECT_EQ(t.bridge->resetBridge(), 9u);
    G const port = wrap(t.port);
    call(port, 0x105, Op::opWrite, nullptr, u8(5));
    call(port, 0x105, Op::opWrite, nullptr, u8(5));
    EXPECT_EQ(t.port->serDesDriveLevel(), 5);
    // Four writes give two callbacks, one for each attribute that really changed.
    EXPECT_EQ(record.callbacks(), (Record{"onAttribute 0x108", "onAttribute 0x105"}));
    // There is no widening from an 8-bit to a 32-bit number. The refusal names the type that was
    // given, U8, whereas a missing value is reported under the attribute's name.
    EXPECT_EQ(refusalOf([&] { call(w, 0x108, Op::opWrite, nullptr, u8(1)); }), "type: U8");
    EXPECT_EQ(t.bridge->resetBridge(), 9u);
}

TEST(AttributeOpSingularTest, UpstreamBridgeTakesANameOnAPortAndAStringOnASwitch) {
    Tree t;
    G const port = wrap(t.port);
    G const config = wrap(t.config);
    call(port, 0x108, Op::opWrite, nullptr, name("up"));
    EXPECT_EQ(t.port->upstreamBridge(), Kiv::Name("up"));
    // The two attributes share a name but not a type, and neither converts: a string is refused on
    // the port and a name on the switch, each under the type that was supplied.
    EXPECT_EQ(refusalOf([&] { call(port, 0x108, Op::opWrite, nullptr, string8("x")); }), "type: String");
    call(config, 0x106, Op::opWrite, nullptr, string8("up"));
    EXPECT_EQ(t.config->upstreamBridge(), "up");
    EXPECT_EQ(refusalOf([&] { call(config, 0x106, Op::opWrite, nullptr, name("x")); }), "type: Name");
    call(config, 0x10a, Op::opWrite, nullptr, PcieSwitchModel_GenericIf_::GenericIf_Is(plx8608, true));
    EXPECT_EQ(t.config->switchModel(), plx8608);
}

TEST(AttributeOpSingularTest, NullPciDeviceClearsTheReferenceNotifiedOnce) {
    Tree t;
    auto const pci = Kiv::newPtr<Hardware::PciDeviceConfig>("pci");
    G const w = wrap(t.bridgeStatus);
    call(w, 0x106, Op::opWrite, nullptr, Kiv::KivType::genericIf(pci.ptr(), true));
    EXPECT_EQ(t.bridgeStatus->pciDevice(), pci);
    EXPECT_EQ(call(w, 0x106, Op::opRead)->voidPtrIs(Hardware::PciDeviceConfig::_fwkType()), pci.ptr());
    GenericRecord record;
    // For an entity reference a missing value is a valid null and clears it, unlike enabled, where
    // the same call is refused. The second call finds it clear already and must not notify.
    call(w, 0x106, Op::opWrite);
    call(w, 0x106, Op::opWrite);
    EXPECT_EQ(t.bridgeStatus->pciDevice(), nullptr);
    EXPECT_EQ(record.callbacks(), Record{"onAttribute 0x106"});
    // Null here means an empty reference, not a failed read.
    EXPECT_EQ(call(w, 0x106, Op::opRead), nullptr);
}

TEST(AttributeOpSingularTest, HamFromAnArgumentList) {
    Tree t;
    G const w = wrap(t.bridge);
    Values more = pciHamArguments();
    more.push_back(u8(1));
    struct Case {
        G value;
        std::string refusal;
    };
    // Something that is not a list is refused as a whole. A list is then checked parameter by
    // parameter, and one argument too many is reported under the attribute's name, ham. A null in
    // second place fails like a missing one, because offset needs a value.
    std::vector<Case> const cases = {{nullptr, "type: Kiv::GenericIf::List_"},
                                     {u32(1), "type: Kiv::GenericIf::List_"},
                                     {listOf({}), "type: name"},
                                     {listOf(withoutLast(pciHamArguments())), "type: terminateOnHardwareRemoval"},
                                     {listOf(more), "unknown argument: ham"},
                                     {listOf({name("h"), nullptr}), "type: offset"}};
    for (Case const& c : cases) EXPECT_EQ(refusalOf([&] { call(w, 0x104, Op::opWrite, nullptr, c.value); }), c.refusal);
    // None of the six refused lists may leave a half-made child behind.
    EXPECT_EQ(t.bridge->ham(), nullptr);

    G const args = listOf(pciHamArguments());
    G const first = call(w, 0x104, Op::opWrite, nullptr, args);
    ASSERT_NE(t.bridge->ham(), nullptr);
    EXPECT_EQ(first->voidPtrIs(Fru::PciHam::_fwkType()), t.bridge->ham().ptr());
    // The write must leave the caller's list as it was, so it prints the same as one freshly
    // built.
    EXPECT_EQ(Kiv::String8(args->strRep()), listOf(pciHamArguments())->strRep());
    GenericRecord record;
    // Equal arguments in a new list give back the child already there, and no callback is made.
    G const same = call(w, 0x104, Op::opWrite, nullptr, listOf(pciHamArguments()));
    EXPECT_EQ(same->voidPtrIs(Fru::PciHam::_fwkType()), first->voidPtrIs(Fru::PciHam::_fwkType()));
    EXPECT_EQ(record.callbacks(), Record{});
    // Only the last argument differs, and that is enough for a new child and one notification.
    G const other = call(w, 0x104, Op::opWrite, nullptr, listOf(pciHamArguments(true)));
    EXPECT_NE(other->voidPtrIs(Fru::PciHam::_fwkType()), first->voidPtrIs(Fru::PciHam::_fwkType()));
    EXPECT_EQ(record.callbacks(), Record{"onAttribute 0x104"});
}

TEST(AttributeOpSingularTest, OhamDescWithAnEmptyDeviceAndKeptWithTheSameNameAndDevice) {
    Tree t;
    G const w = wrap(t.config);
    // Builds all twelve arguments, with the device and the bus open, because those are what the
    // test varies.
    auto const args = [](G device, unsigned char bus) {
        return listOf({name("o"), device, valueOf(Hardware::OvixAccelId(1), Hardware::OvixAccelId::_fwkType()),
                       valueOf(Hardware::SmbusId(bus), Hardware::SmbusId::_fwkType()),
                       valueOf(Hardware::SmbusDeviceId(3), Hardware::SmbusDeviceId::_fwkType()),
                       valueOf(Hardware::SmbusAddrSize::addrSize16, Hardware::_fwkType_SmbusAddrSize()), boolean(true),
                       valueOf(Hardware::SmbusDelay::delay1ms, Hardware::_fwkType_SmbusDelay()),
                       valueOf(Hardware::SmbusDelay::delay10ms, Hardware::_fwkType_SmbusDelay()), boolean(false),
                       valueOf(Hardware::SmbusTimeout::timeout1s, Hardware::_fwkType_SmbusTimeout()),
                       valueOf(Hardware::OvixAgentId(4), Hardware::OvixAgentId::_fwkType())});
    };
    // The device is given as null, which is allowed and leaves the child without one.
    call(w, 0x102, Op::opWrite, nullptr, args(nullptr, 2));
    Kiv::Ptr<SmbusOham::OhamDesc> const child = t.config->ohamDesc();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->device(), nullptr);
    EXPECT_EQ(child->addrSize(), Hardware::SmbusAddrSize::addrSize16);
    GenericRecord record;
    // Name and device are the same as before, so the existing child is kept. The bus goes from 2
    // to 5 inside it, and as the reference on the switch does not change, nothing is notified.
    call(w, 0x102, Op::opWrite, nullptr, args(nullptr, 5));
    EXPECT_EQ(t.config->ohamDesc(), child);
    EXPECT_EQ(child->busId().value(), 5);
    EXPECT_EQ(record.callbacks(), Record{});
    // A list that ends before the device is refused: an empty device has to be stated, not left
    // out.
    EXPECT_EQ(refusalOf([&] { call(w, 0x102, Op::opWrite, nullptr, listOf({name("o")})); }), "type: device");
}

TEST(AttributeOpSingularTest, DeleteOfDeviceHamReturnsTheRemovedChildOnce) {
    Tree t;
    G const w = wrap(t.device, false);
    G const child = call(w, 0x103, Op::opWrite, nullptr, listOf(pciHamArguments()));
    GenericRecord record;
    // The result keeps hold of the removed child, so it can be compared with the one first made
    // after the device has let go of it.
    G const removed = call(w, 0x103, Op::opDelete);
    EXPECT_EQ(removed->voidPtrIs(Fru::PciHam::_fwkType()), child->voidPtrIs(Fru::PciHam::_fwkType()));
    EXPECT_EQ(t.device->deviceHam(), nullptr);
    // Deleting from an empty place is no error: it gives null and adds no callback to the one
    // recorded.
    EXPECT_EQ(call(w, 0x103, Op::opDelete), nullptr);
    EXPECT_EQ(record.callbacks(), Record{"onAttribute 0x103"});
}

TEST(AttributeOpSingularTest, AValueReadAllocatesOnlyItsResult) {
    Tree t;
    G const w = wrap(t.bridge);
    // A first read outside the count, so that anything set up once is not charged to the measured
    // one.
    call(w, 0x108, Op::opRead);
    long const before = Kiv::Testing::globalNewCount();
    G const r = call(w, 0x108, Op::opRead);
    EXPECT_EQ(Kiv::Testing::globalNewCount() - before, 1);
    long const beforeWrite = Kiv::Testing::globalNewCount();
    // Wraps the value that resetBridge already has, so the write below changes nothing and causes
    // no notification whose cost would be counted.
    G const v = u32(t.bridge->resetBridge());
    long const afterValue = Kiv::Testing::globalNewCount();
    call(w, 0x108, Op::opWrite, nullptr, v);
    // The value's wrapper was paid for before afterValue was taken, so the write itself has to
    // cost nothing.
    EXPECT_EQ(Kiv::Testing::globalNewCount() - afterValue, 0);
    EXPECT_EQ(afterValue - beforeWrite, 1);
}

// Collections.

TEST(AttributeOpCollectionTest, AMissingKeyNamesTheKey) {
    Tree t;
    G const config = wrap(t.config);
    G const bridge = wrap(t.bridge);
    G const device = wrap(t.device);
    for (std::int32_t op : {Op::opRead, Op::opContains, Op::opDelete}) {
        // The message names the key parameter of the collection concerned, so the same mistake
        // reads differently: id for ports, name for bridges, pin_Id for pins, kiv_index for unused
        // ports.
        EXPECT_EQ(refusalOf([&] { call(bridge, 0x103, op); }), "type: id");
        EXPECT_EQ(refusalOf([&] { call(bridge, 0x105, op); }), "type: name");
        EXPECT_EQ(refusalOf([&] { call(config, 0x104, op); }), "type: pin_Id");
        EXPECT_EQ(refusalOf([&] { call(config, 0x110, op); }), "type: kiv_index");
        EXPECT_EQ(refusalOf([&] { call(device, 0x105, op); }), "type: id");
        // A key of the wrong type is reported by the type it has, not by the parameter's name.
        EXPECT_EQ(refusalOf([&] { call(config, 0x105, op, u8(1)); }), "type: U8");
    }
    // unusedPort is written by key and value. The key is checked first, and with a good key the
    // missing value is reported under the attribute's name.
    EXPECT_EQ(refusalOf([&] { call(config, 0x110, Op::opWrite); }), "type: kiv_index");
    EXPECT_EQ(refusalOf([&] { call(config, 0x110, Op::opWrite, u8(1)); }), "type: unusedPort");
    EXPECT_EQ(refusalOf([&] { call(device, 0x105, Op::opWrite); }), "type: commandSequence");
    // A command carries its key in its own first number, so a separate index is refused even when
    // key and value would fit; inserting a bridge by argument list follows the same rule.
    EXPECT_EQ(refusalOf([&] { call(device, 0x105, Op::opWrite, u32(1), command({})); }), "bad index: commandSequence");
    EXPECT_EQ(refusalOf([&] { call(config, 0x105, Op::opWrite, name("b"), listOf({name("b"), boolean(false)})); }),
              "bad index: bridge");
    // The index would be a bad key, yet the operation is what gets refused: collections check the
    // operation first, the reverse of singular attributes.
    for (std::int32_t op : {Op::opEqual, 4, 130, -1}) {
        EXPECT_EQ(refusalOf([&] { call(config, 0x105, op, u8(1), u8(1)); }),
                  "operation " + std::to_string(op) + " not supported on bridge");
    }
}

TEST(AttributeOpCollectionTest, UnusedPortTellsAbsentFromAStoredZero) {
    Tree t;
    G const w = wrap(t.config);
    // An absent port reads as 0, the same as a stored 0, so contains is needed to tell them apart.
    EXPECT_EQ(held<unsigned char>(call(w, 0x110, Op::opRead, u8(3)), Kiv::Builtin<unsigned char>::_fwkType()), 0);
    EXPECT_FALSE(contains(w, 0x110, u8(3)));
    call(w, 0x110, Op::opWrite, u8(3), u8(0));
    EXPECT_TRUE(contains(w, 0x110, u8(3)));
    // Taken after port 3 is stored, because overwriting it must leave both numbers alone: clients
    // watching the version learn of keys coming and going, not of new values.
    unsigned const n = count(w, 0x110);
    unsigned const v = version(w, 0x110);
    GenericRecord record;
    EXPECT_EQ(call(w, 0x110, Op::opWrite, u8(3), u8(7)), nullptr);
    call(w, 0x110, Op::opWrite, u8(3), u8(7));
    EXPECT_EQ(t.config->unusedPort(3), 7);
    EXPECT_EQ(count(w, 0x110), n);
    EXPECT_EQ(version(w, 0x110), v);
    // Two equal writes give one callback, and it carries the key, 3.
    EXPECT_EQ(record.callbacks(), Record{"onAttribute 0x110 3"});
    // Delete returns the value removed. The repeat finds nothing, returns 0 and must not notify,
    // so the one callback below belongs to this first delete.
    EXPECT_EQ(held<unsigned char>(call(w, 0x110, Op::opDelete, u8(3)), Kiv::Builtin<unsigned char>::_fwkType()), 7);
    EXPECT_EQ(held<unsigned char>(call(w, 0x110, Op::opDelete, u8(3)), Kiv::Builtin<unsigned char>::_fwkType()), 0);
    EXPECT_EQ(record.callbacks(), Record{"onAttribute 0x110 3"});
}

TEST(AttributeOpCollectionTest, ACommandReplacedInPlaceKeepsCountAndVersion) {
    Tree t;
    G const w = wrap(t.device);
    // The first number, 4, is the key, so the later {4, 2, 2, 2} replaces this entry instead of
    // adding one.
    call(w, 0x105, Op::opWrite, nullptr, command({4, 1, 1, 1}));
    unsigned const v = version(w, 0x105);
    GenericRecord record;
    call(w, 0x105, Op::opWrite, nullptr, command({4, 2, 2, 2}));
    EXPECT_EQ(count(w, 0x105), 1u);
    EXPECT_EQ(version(w, 0x105), v);
    EXPECT_EQ(record.callbacks(), Record{"onAttribute 0x105 4"});
    auto const commandIn = [](G const& g) { return held<NonTransparentCommand>(g, NonTransparentCommand::_fwkType()); };
    EXPECT_EQ(commandIn(call(w, 0x105, Op::opRead, u32(4))), NonTransparentCommand(4, 2, 2, 2));
    // No command has the key 5: reading or deleting it yields a default-made command, not null and
    // not a refusal.
    EXPECT_EQ(commandIn(call(w, 0x105, Op::opRead, u32(5))), NonTransparentCommand());
    EXPECT_EQ(commandIn(call(w, 0x105, Op::opDelete, u32(5))), NonTransparentCommand());
    // Covers the two reads and the failed delete above, none of which changed the collection.
    EXPECT_EQ(record.callbacks(), Record{});
    EXPECT_EQ(commandIn(call(w, 0x105, Op::opDelete, u32(4))), NonTransparentCommand(4, 2, 2, 2));
    EXPECT_EQ(count(w, 0x105), 0u);
}

TEST(AttributeOpCollectionTest, VersionMovesWithEveryInsertAndRemovalByAnyPath) {
    Tree t;
    G const w = wrap(t.config);
    unsigned v = version(w, 0x105);
    // Compares with the version last seen and then remembers the new one, so each call judges just
    // the step since the call before. It therefore has to run after every step, the unchanged one
    // included.
    auto const moved = [&] {
        unsigned const now = version(w, 0x105);
        bool const m = now != v;
        v = now;
        return m;
    };
    call(w, 0x105, Op::opWrite, nullptr, listOf({name("b2"), boolean(true)}));
    EXPECT_TRUE(moved());
    t.config->bridgeIs("b3", false);
    EXPECT_TRUE(moved());
    // b2 exists with the same arguments, so this is a lookup and not an insert, and the version
    // must stand still.
    call(w, 0x105, Op::opWrite, nullptr, listOf({name("b2"), boolean(true)}));
    EXPECT_FALSE(moved());
    call(w, 0x105, Op::opDelete, name("b3"));
    EXPECT_TRUE(moved());
    // Removed directly on the entity, past the wrapper: the version belongs to the collection, so
    // the wrapper sees the move as well.
    t.config->bridgeDel("b2");
    EXPECT_TRUE(moved());
    EXPECT_EQ(count(w, 0x105), 1u);
    // Counting ignores a key and a value passed to it, even ones that make no sense.
    EXPECT_EQ(held<unsigned>(call(w, 0x105, Op::opCount, name("x"), u8(1)), Kiv::Builtin<unsigned>::_fwkType()), 1u);
}

TEST(AttributeOpCollectionTest, InsertsFromArgumentLists) {
    Tree t;
    G const config = wrap(t.config);
    G const bridge = wrap(t.bridge);
    EXPECT_EQ(refusalOf([&] { call(config, 0x105, Op::opWrite, nullptr, listOf({})); }), "type: name");
    EXPECT_EQ(refusalOf([&] { call(config, 0x105, Op::opWrite, nullptr, listOf({name("x"), boolean(false), u8(1)})); }),
              "unknown argument: bridge");
    EXPECT_EQ(refusalOf([&] { call(config, 0x104, Op::opWrite, nullptr, listOf({string8("p"), pinId(1)})); }),
              "type: count");
    EXPECT_EQ(refusalOf([&] { call(bridge, 0x103, Op::opWrite, nullptr, listOf({})); }), "type: id");

    GenericRecord record;
    // The tree made b1 with false as well, so the insert finds it, returns the same entity and
    // notifies nobody.
    G const same = call(config, 0x105, Op::opWrite, nullptr, listOf({name("b1"), boolean(false)}));
    EXPECT_EQ(same->voidPtrIs(BridgeConfig::_fwkType()), t.bridge.ptr());
    EXPECT_EQ(record.callbacks(), Record{});
    // The same name with a different flag cannot be met by the existing bridge. The refusal is the
    // entity's own exception passed through, and b1 must survive it.
    std::string const clash =
        refusalOf([&] { call(config, 0x105, Op::opWrite, nullptr, listOf({name("b1"), boolean(true)})); });
    // rfind with position 0 matches at the very start or not at all, so this is a prefix test; the
    // rest of the text is left open.
    EXPECT_EQ(clash.rfind("exception: Reinstantiating the entity with name", 0), 0u) << clash;
    EXPECT_EQ(t.config->bridge("b1"), t.bridge);
    EXPECT_EQ(record.callbacks(), Record{});

    t.config->pinIs("p", PinId(7), 1, PinConfig::ActiveType::activeLow, PinConfig::Direction::input, 0);
    Kiv::Ptr<PinConfig> const pin = t.config->pin(PinId(7));
    // Drops what adding the pin directly recorded, so that the last check covers just the two
    // inserts below.
    record.take();
    auto const pinArgs = listOf({string8("q"), pinId(7), u8(2),
                                 valueOf(PinConfig::ActiveType::activeHigh, PinConfig::_fwkType_ActiveType()),
                                 valueOf(PinConfig::Direction::output, PinConfig::_fwkType_Direction()), u32(9)});
    EXPECT_EQ(call(config, 0x104, Op::opWrite, nullptr, pinArgs)->voidPtrIs(PinConfig::_fwkType()), pin.ptr());
    // The pin with id 7 is returned as it was: its count stays 1 although the list said 2, so the
    // new arguments are not applied.
    EXPECT_EQ(pin->count(), 1);
    EXPECT_TRUE(contains(config, 0x104, pinId(7)));

    // Here the existing port does take new values. Its first three arguments, 3, 2 and 4, match
    // the tree's port, and the last one, 9, becomes its rxEqualization, again without a callback
    // on the bridge.
    G const port = call(bridge, 0x103, Op::opWrite, nullptr, listOf({u8(3), u8(2), u8(4), u8(7), u8(8), u8(9)}));
    EXPECT_EQ(port->voidPtrIs(BridgePort::_fwkType()), t.port.ptr());
    EXPECT_EQ(t.port->rxEqualization(), 9);
    EXPECT_EQ(record.callbacks(), Record{});
}

TEST(AttributeOpCollectionTest, ADirectorysStatusMayBeEmptyButMustBeThere) {
    auto const dir = Kiv::newPtr<PcieSwitchConfigDir>("d");
    G const w = wrap(dir);
    // The second argument is the status, given as null: the entry is made without one, and the
    // third argument still lands in biosConfig.
    G const made = call(w, 0x102, Op::opWrite, nullptr, listOf({name("s"), nullptr, boolean(true)}));
    Kiv::Ptr<PcieSwitchConfig> const s = dir->pcieSwitchConfig("s");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->status(), nullptr);
    EXPECT_TRUE(s->biosConfig());
    EXPECT_EQ(made->voidPtrIs(PcieSwitchConfig::_fwkType()), s.ptr());
    // Leaving the status out is refused, since a short list is not read as one with nulls at its
    // end.
    EXPECT_EQ(refusalOf([&] { call(w, 0x102, Op::opWrite, nullptr, listOf({name("t")})); }), "type: status");
    G const removed = call(w, 0x102, Op::opDelete, name("s"));
    // s still holds the entity, so the pointer can be compared after the directory has let it go.
    EXPECT_EQ(removed->voidPtrIs(PcieSwitchConfig::_fwkType()), s.ptr());
    // For a collection of entities an absent key reads as null, where the collections of plain
    // values give a default value.
    EXPECT_EQ(call(w, 0x102, Op::opRead, name("s")), nullptr);
}

TEST(AttributeOpCollectionTest, AConstWrappersResultsAreConst) {
    Tree t;
    for (bool isConst : {false, true}) {
        G const w = wrap(t.config, isConst);
        EXPECT_EQ(call(w, 0x105, Op::opRead, name("b1"))->isConst(), isConst);
        // Even a number made for this one answer takes the wrapper's flag, although changing it
        // could not reach the entity.
        EXPECT_EQ(call(w, 0x105, Op::opCount)->isConst(), isConst);
        EXPECT_EQ(call(w, 0x105, Op::opContains, name("b1"))->isConst(), isConst);
        EXPECT_EQ(call(w, 0x10d, Op::opRead, name("nt"))->voidPtrIs(NonTransparentDevice::_fwkType()),
                  t.device.ptr());
    }
}

}  // namespace
}  // namespace Hardware::PcieSwitch
