// The generic attribute operations of an entity wrapper, beside the direct
// accessor and mutator of the same attribute in the same run: opRead and
// opWrite (changed, unchanged) of BridgeConfig's resetBridge (U32) and
// PcieSwitchConfig's cardName (string) and switchFamily (enum), and a bridge
// of PcieSwitchConfig by key (read; write of a present bridge; insert and
// delete). The generic values written are made before the loop, two of each
// that the changed runs alternate between. Beside the time: allocations per
// call (allocs_per_call): a read allocates its result, a value write nothing
// of its own.
#include <benchmark/benchmark.h>

#include "Kiv/GenericIfList.h"
#include "Kiv/GenericValue.h"
#include "bench/support/PerCall.h"
#include "genericif/BridgeConfig.h"
#include "genericif/PcieSwitchConfig.h"
#include "genericif/PcieSwitchEnums.h"
#include "model/PcieSwitchConfig.h"

namespace {

using namespace Hardware::PcieSwitch;
using G = Kiv::Ptr<Kiv::GenericIf>;
using Op = Kiv::GenericIf::AttributeOp;

// The value travels as a void pointer, so the compiler cannot check that V is the type described
// by the second argument: 1u must go with Builtin<unsigned>, a Name with Name's own type.
template <class V>
G valueOf(V const& v, Kiv::KivType* type) {
    return type->genericIf(static_cast<void const*>(&v), false);
}

G wrapperOf(Kiv::PtrInterface* entity) { return Kiv::KivType::genericIf(entity, false); }

using Bench::perCall;

// Built at the head of each benchmark, before perCall, so every run starts from one switch holding
// the bridge b1. Members initialise in declaration order, and bridge and both wrappers use members
// above them, so the order must stay.
struct Switch {
    Kiv::Ptr<PcieSwitchConfig> config = Kiv::newPtr<PcieSwitchConfig>("sw", nullptr, false);
    Kiv::Ptr<BridgeConfig> bridge = config->bridgeIs("b1", false);
    G configWrapper = wrapperOf(config.ptr());
    G bridgeWrapper = wrapperOf(bridge.ptr());
};

constexpr Kiv::AttributeId resetBridge = BridgeConfig::Attr::resetBridge.id;
constexpr Kiv::AttributeId cardName = PcieSwitchConfig::Attr::cardName.id;
constexpr Kiv::AttributeId switchFamily = PcieSwitchConfig::Attr::switchFamily.id;
// A bare bridge in an operation is this attribute id; the entity is the fixture's member,
// s.bridge.
constexpr Kiv::AttributeId bridge = PcieSwitchConfig::Attr::bridge.id;

// Reads.

void GenericReadResetBridge(benchmark::State& state) {
    Switch s;
    // Key and value are both null, since a singular attribute has no key and a read takes no
    // value. DoNotOptimize keeps the compiler from dropping an unused result.
    perCall(state, [&](unsigned) { benchmark::DoNotOptimize(s.bridgeWrapper->attributeOp({resetBridge, Op::opRead}, nullptr, nullptr)); });
}
void DirectReadResetBridge(benchmark::State& state) {
    Switch s;
    perCall(state, [&](unsigned) { benchmark::DoNotOptimize(s.bridge->resetBridge()); });
}
void GenericReadCardName(benchmark::State& state) {
    Switch s;
    // The same text as in the direct run below; the two must stay equal for the pair to be
    // comparable.
    s.config->cardNameIs("line card 3");
    perCall(state, [&](unsigned) { benchmark::DoNotOptimize(s.configWrapper->attributeOp({cardName, Op::opRead}, nullptr, nullptr)); });
}
void DirectReadCardName(benchmark::State& state) {
    Switch s;
    s.config->cardNameIs("line card 3");
    perCall(state, [&](unsigned) {
        // The named copy makes the direct read pay for a String8 of its own, not just for a look
        // at what cardName returns.
        Kiv::String8 copy = s.config->cardName();
        benchmark::DoNotOptimize(copy);
    });
}
void GenericReadSwitchFamily(benchmark::State& state) {
    Switch s;
    // Nothing sets the family first, so this read and the direct one both see the value a new
    // switch starts with.
    perCall(state, [&](unsigned) { benchmark::DoNotOptimize(s.configWrapper->attributeOp({switchFamily, Op::opRead}, nullptr, nullptr)); });
}
void DirectReadSwitchFamily(benchmark::State& state) {
    Switch s;
    perCall(state, [&](unsigned) { benchmark::DoNotOptimize(s.config->switchFamily()); });
}
void GenericReadBridgeByKey(benchmark::State& state) {
    Switch s;
    // Made once ahead of the loop, so the figure covers the lookup and not the building of its
    // key. The fixture inserted b1, so the key names a present bridge.
    G const key = valueOf(Kiv::Name("b1"), Kiv::Name::_fwkType());
    perCall(state, [&](unsigned) { benchmark::DoNotOptimize(s.configWrapper->attributeOp({bridge, Op::opRead}, key, nullptr)); });
}
void DirectReadBridgeByKey(benchmark::State& state) {
    Switch s;
    Kiv::Name const key("b1");
    perCall(state, [&](unsigned) { benchmark::DoNotOptimize(s.config->bridge(key)); });
}

// Writes: changed (alternating between two values) with arg 1, unchanged with arg 0.

void GenericWriteResetBridge(benchmark::State& state) {
    Switch s;
    bool const changed = state.range(0);
    G const values[] = {valueOf(1u, Kiv::Builtin<unsigned>::_fwkType()), valueOf(2u, Kiv::Builtin<unsigned>::_fwkType())};
    // The index is 0 in each call of an unchanged run, which writes 1 over and over; only its
    // first call can alter the starting value. In a changed run an even i writes 1 and an odd i
    // writes 2.
    perCall(state, [&](unsigned i) { s.bridgeWrapper->attributeOp({resetBridge, Op::opWrite}, nullptr, values[changed && (i & 1)]); });
}
void DirectWriteResetBridge(benchmark::State& state) {
    Switch s;
    bool const changed = state.range(0);
    // The condition groups as (changed && (i & 1)) ? 2 : 1, which gives the same sequence as the
    // generic run's table.
    perCall(state, [&](unsigned i) { s.bridge->resetBridgeIs(changed && (i & 1) ? 2 : 1); });
}
void GenericWriteCardName(benchmark::State& state) {
    Switch s;
    bool const changed = state.range(0);
    // Both texts are six characters long, so alternating them changes the content but not the
    // length.
    G const values[] = {valueOf(Kiv::String8("card a"), Kiv::Builtin<Kiv::String8>::_fwkType()),
                        valueOf(Kiv::String8("card b"), Kiv::Builtin<Kiv::String8>::_fwkType())};
    perCall(state, [&](unsigned i) { s.configWrapper->attributeOp({cardName, Op::opWrite}, nullptr, values[changed && (i & 1)]); });
}
void DirectWriteCardName(benchmark::State& state) {
    Switch s;
    bool const changed = state.range(0);
    // Converted to String8 before the loop, so no call pays for turning a literal into a string.
    Kiv::String8 const values[] = {"card a", "card b"};
    perCall(state, [&](unsigned i) { s.config->cardNameIs(values[changed && (i & 1)]); });
}
void GenericWriteSwitchFamily(benchmark::State& state) {
    Switch s;
    bool const changed = state.range(0);
    // An enum's generic value comes from its own wrapper class instead of valueOf. Index 0,
    // plx8600, is the one an unchanged run repeats.
    G const values[] = {PcieSwitchFamily_GenericIf_::GenericIf_Is(plx8600, false),
                        PcieSwitchFamily_GenericIf_::GenericIf_Is(plx8700, false)};
    perCall(state, [&](unsigned i) { s.configWrapper->attributeOp({switchFamily, Op::opWrite}, nullptr, values[changed && (i & 1)]); });
}
void DirectWriteSwitchFamily(benchmark::State& state) {
    Switch s;
    bool const changed = state.range(0);
    perCall(state, [&](unsigned i) { s.config->switchFamilyIs(changed && (i & 1) ? plx8700 : plx8600); });
}

// A bridge by key: unchanged (the present bridge, arg 0), changed (a new one
// inserted, then deleted by key, arg 1).
void GenericWriteBridge(benchmark::State& state) {
    Switch s;
    bool const changed = state.range(0);
    // The value of a collection write is a list in the order of bridgeIs's arguments, the name and
    // then the bool. The name is in the list, so the operation's key argument stays null.
    G const present = Kiv::newPtr<Kiv::GenericIf::List_>();
    // The cast is unchecked; it holds because the object was made as a List_ just above.
    static_cast<Kiv::GenericIf::List_&>(*present).list().append(valueOf(Kiv::Name("b1"), Kiv::Name::_fwkType()));
    static_cast<Kiv::GenericIf::List_&>(*present).list().append(valueOf(false, Kiv::Builtin<bool>::_fwkType()));
    G const fresh = Kiv::newPtr<Kiv::GenericIf::List_>();
    static_cast<Kiv::GenericIf::List_&>(*fresh).list().append(valueOf(Kiv::Name("b2"), Kiv::Name::_fwkType()));
    static_cast<Kiv::GenericIf::List_&>(*fresh).list().append(valueOf(false, Kiv::Builtin<bool>::_fwkType()));
    // A delete finds its element by the key argument and carries no value, so b2 is needed outside
    // the list as well.
    G const freshKey = valueOf(Kiv::Name("b2"), Kiv::Name::_fwkType());
    perCall(state, [&](unsigned) {
        if (!changed) {
            benchmark::DoNotOptimize(s.configWrapper->attributeOp({bridge, Op::opWrite}, nullptr, present));
            return;
        }
        benchmark::DoNotOptimize(s.configWrapper->attributeOp({bridge, Op::opWrite}, nullptr, fresh));
        // Without this delete only the first call would insert b2, and later ones would find it
        // present. A changed call is therefore two operations, and its time and allocations cover
        // both.
        benchmark::DoNotOptimize(s.configWrapper->attributeOp({bridge, Op::opDelete}, freshKey, nullptr));
    });
}
void DirectWriteBridge(benchmark::State& state) {
    Switch s;
    bool const changed = state.range(0);
    Kiv::Name const present("b1");
    Kiv::Name const fresh("b2");
    perCall(state, [&](unsigned) {
        if (!changed) {
            benchmark::DoNotOptimize(s.config->bridgeIs(present, false));
            return;
        }
        // Insert and delete are paired as in the generic run, so changed figures compare with
        // changed ones, not with a single write.
        benchmark::DoNotOptimize(s.config->bridgeIs(fresh, false));
        benchmark::DoNotOptimize(s.config->bridgeDel(fresh));
    });
}

}  // namespace

BENCHMARK(GenericReadResetBridge);
BENCHMARK(DirectReadResetBridge);
BENCHMARK(GenericReadCardName);
BENCHMARK(DirectReadCardName);
BENCHMARK(GenericReadSwitchFamily);
BENCHMARK(DirectReadSwitchFamily);
BENCHMARK(GenericReadBridgeByKey);
BENCHMARK(DirectReadBridgeByKey);
// Each write benchmark runs once with 0 and once with 1, labelled by the name given here. The
// bodies read state.range(0), so a write registered without an Arg would have no value to read.
BENCHMARK(GenericWriteResetBridge)->ArgName("changed")->Arg(0)->Arg(1);
BENCHMARK(DirectWriteResetBridge)->ArgName("changed")->Arg(0)->Arg(1);
BENCHMARK(GenericWriteCardName)->ArgName("changed")->Arg(0)->Arg(1);
BENCHMARK(DirectWriteCardName)->ArgName("changed")->Arg(0)->Arg(1);
BENCHMARK(GenericWriteSwitchFamily)->ArgName("changed")->Arg(0)->Arg(1);
BENCHMARK(DirectWriteSwitchFamily)->ArgName("changed")->Arg(0)->Arg(1);
BENCHMARK(GenericWriteBridge)->ArgName("changed")->Arg(0)->Arg(1);
BENCHMARK(DirectWriteBridge)->ArgName("changed")->Arg(0)->Arg(1);
