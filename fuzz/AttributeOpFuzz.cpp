// libFuzzer target over the entity wrappers' attribute operations: a small
// tree (a directory holding a switch configuration with its status, a pin,
// two bridges with a port and a ham, a non-transparent device with its ham
// and commands, unused ports; the status in a status directory, a bridge in
// each standalone directory), wrapped const and not, one wrapper of no
// entity, a command wrapper and an enum wrapper.
//
// The input decodes into calls, each five choices: the wrapper, the attribute
// id (one of the wrapper's type's own, one negated, 0, 6, or any), the
// operation id (the nine the model uses, or any), the index and the value
// (null, a plain value, a command, an enum wrapper, an entity wrapper, or an
// argument list of such, with empty and nested elements). The oracles,
// beside the sanitizers:
//   - only Kiv::Exceptions escape;
//   - a generic refusal, and any call through a const wrapper, leaves every
//     attribute and member of the tree as it was;
//   - an answered opCount equals the members a walk visits, and a
//     collection's version moves exactly when its membership does;
//   - the caller's argument list is unchanged;
//   - the live-object count is back where it was once the input's objects
//     are gone.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "Kiv/Exception.h"
#include "Kiv/GenericIf.h"
#include "Kiv/GenericIfList.h"
#include "Kiv/GenericValue.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"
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
#include "genericif/StandalonePciBridgeConfigDir.h"
#include "genericif/StandalonePciBridgeStatusDir.h"
#include "runtime/Testing.h"
#include "fuzz/Finding.h"

using namespace Hardware::PcieSwitch;
using Kiv::GenericIf;
using G = Kiv::Ptr<GenericIf>;
using Op = GenericIf::AttributeOp;

namespace {

using fuzzing::finding;

class Input {
public:
    Input(std::uint8_t const* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint32_t word() {
        std::uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w = w << 8 | byte();
        return w;
    }

private:
    std::uint8_t const* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

std::string text(Kiv::String8 const& s) { return std::string(s.charPtr(), s.length()); }

template <class V>
G valueOf(V const& v, Kiv::KivType* type) {
    return type->genericIf(static_cast<void const*>(&v), false);
}

// One entity and its wrapper's type.
struct Held {
    G wrapper;       // not const
    G constWrapper;
    std::vector<Kiv::AttributeId> ownIds;
    // A text of every attribute and member, and of each collection its
    // version and membership.
    std::string (*snapshot)(GenericIf&);
    std::vector<Kiv::AttributeId> collections;
};

template <class T>
std::vector<Kiv::AttributeId> ownIdsOf(bool keyedOnly) {
    std::vector<Kiv::AttributeId> ids;
    forEachAttribute<T>([&](auto const& row) {
        if (!keyedOnly || isKeyed(std::remove_cvref_t<decltype(row)>::kind)) ids.push_back(row.id);
    });
    return ids;
}

// The members of one collection, walked by the generic iterator: their keys'
// and elements' texts.
std::string membersOf(GenericIf const& w, Kiv::AttributeId id, unsigned* count) {
    std::string out;
    unsigned n = 0;
    for (auto it = w.attributeIteratorConst(id); it.nonNull(); ++it) {
        G const key = Kiv::Ptr<GenericIf>(const_cast<GenericIf*>(it.key().ptr()));
        G const element = Kiv::Ptr<GenericIf>(const_cast<GenericIf*>(it.obj().ptr()));
        out += (key ? text(key->strRep()) : "null") + "=" + (element ? text(element->strRep()) : "null") + ";";
        if (++n > 10000) finding("endless walk");
    }
    if (count) *count = n;
    return out;
}

template <class T>
std::string snapshotOf(GenericIf& wrapper) {
    std::string out;
    T const* e = static_cast<typename T::GenericIf_&>(wrapper).obj();
    forEachAttribute<T>([&](auto const& row) {
        using Row = std::remove_cvref_t<decltype(row)>;
        out += row.name;
        out += ":";
        if constexpr (isKeyed(Row::kind)) {
            G const v = wrapper.attributeOp(Op(row.id, Op::opVersion), nullptr, nullptr);
            out += text(v->strRep()) + "[" + membersOf(wrapper, row.id, nullptr) + "]";
        } else {
            auto const value = (e->*row.accessor)();
            if constexpr (requires { value.ptr(); }) {
                out += std::to_string(reinterpret_cast<std::uintptr_t>(value.ptr()));
            } else {
                out += text(Kiv::genericValueText(value));
            }
        }
        out += ";";
    });
    return out;
}

template <class T>
Held held(Kiv::Ptr<T> const& entity) {
    return {T::_fwkType()->genericIf_(entity.ptr(), false), T::_fwkType()->genericIf_(entity.ptr(), true),
            ownIdsOf<T>(false), &snapshotOf<T>, ownIdsOf<T>(true)};
}

struct Tree {
    Kiv::Ptr<PcieSwitchStatusDir> statusDir = Kiv::newPtr<PcieSwitchStatusDir>("statusDir");
    Kiv::Ptr<PcieSwitchStatus> status = statusDir->pcieSwitchStatusIs("sw");
    Kiv::Ptr<PcieSwitchConfigDir> dir = Kiv::newPtr<PcieSwitchConfigDir>("dir");
    Kiv::Ptr<PcieSwitchConfig> config = dir->pcieSwitchConfigIs("sw", status, false);
    Kiv::Ptr<BridgeConfig> bridge1 = config->bridgeIs("b1", false);
    Kiv::Ptr<BridgeConfig> bridge2 = config->bridgeIs("b2", true);
    Kiv::Ptr<BridgePort> port = bridge1->upstreamPortIs(1, 2, 4, 0, 0, 0);
    Kiv::Ptr<BridgeStatus> bridgeStatus = status->bridgeIs("b1");
    Kiv::Ptr<NonTransparentDevice> device = config->nonTransparentDeviceIs("nt");
    Kiv::Ptr<StandalonePciBridgeConfigDir> standaloneConfig = Kiv::newPtr<StandalonePciBridgeConfigDir>("sc");
    Kiv::Ptr<StandalonePciBridgeStatusDir> standaloneStatus = Kiv::newPtr<StandalonePciBridgeStatusDir>("ss");

    Tree() {
        Inventory::PciAddress const address(0, 1, 2, 0);
        config->pinIs("reset", Hardware::Gpio::PinId(3), 1, Hardware::Gpio::PinConfig::ActiveType::activeLow,
                      Hardware::Gpio::PinConfig::Direction::output, 0);
        bridge1->hamIs("ham", 0, 16, "f", "dev", "dir", address, Inventory::PciId(1, 2), false);
        device->deviceHamIs("dham", 0, 16, "f", "dev", "dir", address, Inventory::PciId(1, 2), true);
        device->commandSequenceIs(NonTransparentCommand(1, 0x10, 5, 0));
        device->commandSequenceIs(NonTransparentCommand(7, 0x14, 6, 1));
        config->unusedPortIs(2, 0);
        config->unusedPortIs(9, 4);
        standaloneConfig->bridgeConfigIs("sb", true);
        standaloneStatus->bridgeStatusIs("sb");
    }

    std::vector<Held> all() const {
        return {held(config), held(status), held(bridge1), held(bridge2), held(port), held(bridgeStatus),
                held(device), held(dir), held(statusDir), held(standaloneConfig), held(standaloneStatus)};
    }
};

constexpr std::int32_t modelOps[] = {Op::opRead,  Op::opCount,    Op::opVersion,  Op::opContains, Op::opWrite,
                                     Op::opDelete, Op::opEqual, Op::opNotEqual, Op::opIsDefault};

class Calls {
public:
    Calls(Input& in, Tree const& tree) : in_(in), held_(tree.all()) {
        others_.push_back(BridgeConfig::GenericIf_::newWrapper(nullptr, false));
        others_.push_back(NonTransparentCommand::GenericIf_::GenericIf_Is(NonTransparentCommand(1, 2, 3, 4), false));
        others_.push_back(PcieSwitchFamily_GenericIf_::GenericIf_Is(plx8700, true));
    }

    void run() {
        for (int calls = 0; !in_.empty() && calls < 64; ++calls) one();
    }

private:
    G anyWrapper() {
        std::size_t const n = held_.size() * 2 + others_.size();
        std::size_t const k = in_.byte() % n;
        if (k < held_.size() * 2) return k % 2 ? held_[k / 2].constWrapper : held_[k / 2].wrapper;
        return others_[k - held_.size() * 2];
    }

    G anyValue(int depth) {
        switch (in_.byte() % 13) {
        case 0: return nullptr;
        case 1: return valueOf(static_cast<unsigned char>(in_.byte()), Kiv::Builtin<unsigned char>::_fwkType());
        case 2: return valueOf(in_.word(), Kiv::Builtin<unsigned int>::_fwkType());
        case 3: return valueOf(static_cast<bool>(in_.byte() & 1), Kiv::Builtin<bool>::_fwkType());
        case 4: return valueOf(Kiv::Name(shortText()), Kiv::Name::_fwkType());
        case 5: return valueOf(Kiv::String8(shortText()), Kiv::Builtin<Kiv::String8>::_fwkType());
        case 6: return valueOf(Hardware::Gpio::PinId(in_.byte()), Hardware::Gpio::PinId::_fwkType());
        case 7: {
            NonTransparentCommand const c(in_.byte() % 8, in_.word(), in_.byte(), in_.byte());
            return NonTransparentCommand::GenericIf_::GenericIf_Is(c, in_.byte() & 1);
        }
        case 8: return PcieSwitchModel_GenericIf_::GenericIf_Is(static_cast<PcieSwitchModel>(in_.byte() % 3), false);
        case 9: return anyWrapper();
        case 10: {
            Inventory::PciAddress const a(in_.byte(), in_.byte(), in_.byte(), in_.byte());
            return valueOf(a, Inventory::PciAddress::_fwkType());
        }
        default: {
            if (depth > 1) return nullptr;
            auto list = Kiv::newPtr<GenericIf::List_>();
            int const n = in_.byte() % 14;
            for (int i = 0; i < n; ++i) list->list().append(anyValue(depth + 1));
            return list;
        }
        }
    }

    Kiv::String8 shortText() {
        static char const* const names[] = {"b1", "b2", "sw", "nt", "x", "ham", "dham", "", "sb", "2"};
        return names[in_.byte() % 10];
    }

    Kiv::AttributeId anyId(G const& w) {
        std::vector<Kiv::AttributeId> ids;
        for (Held const& h : held_) {
            if (h.wrapper.ptr() && h.wrapper->type() == w->type()) ids = h.ownIds;
        }
        std::uint8_t const pick = in_.byte();
        switch (pick % 5) {
        case 0: return 0;
        case 1: return 6;
        case 2: return static_cast<Kiv::AttributeId>(in_.word());
        default: {
            Kiv::AttributeId const id = ids.empty() ? 0x102 + pick % 16 : ids[(pick / 5) % ids.size()];
            return pick & 0x80 ? -id : id;
        }
        }
    }

    std::int32_t anyOp() {
        std::uint8_t const pick = in_.byte();
        if (pick < 240) return modelOps[pick % 9];
        return static_cast<std::int32_t>(in_.word());
    }

    std::string snapshot() const {
        std::string out;
        for (Held const& h : held_) out += h.snapshot(*h.wrapper) + "|";
        return out;
    }

    void one() {
        G const w = anyWrapper();
        Kiv::AttributeId const id = anyId(w);
        std::int32_t const op = anyOp();
        G const index = anyValue(0);
        G const value = anyValue(0);
        std::string const valueBefore = value ? text(value->strRep()) : "";
        std::string const before = snapshot();
        std::vector<std::string> membersBefore = memberships();
        bool refused = false;
        G result;
        try {
            result = w->attributeOp(Op(id, op), index, value);
        } catch (Kiv::GenericIfException const&) {
            refused = true;
        } catch (Kiv::Exception const&) {
        } catch (...) {
            finding("an exception that is not a Kiv::Exception");
        }
        if (value && text(value->strRep()) != valueBefore) finding("the caller's value changed", valueBefore);
        if ((refused || w->isConst()) && snapshot() != before) finding("a refused or const call changed the tree");
        check(membersBefore);
        if (result && op == Op::opCount && !refused) countCheck(w, id, result);
    }

    // Per collection: its version and its membership.
    std::vector<std::string> memberships() const {
        std::vector<std::string> out;
        for (Held const& h : held_) {
            for (Kiv::AttributeId c : h.collections) {
                G const v = h.wrapper->attributeOp(Op(c, Op::opVersion), nullptr, nullptr);
                out.push_back(text(v->strRep()));
                out.push_back(keysOf(*h.wrapper, c));
            }
        }
        return out;
    }

    static std::string keysOf(GenericIf const& w, Kiv::AttributeId id) {
        std::string out;
        for (auto it = w.attributeIteratorConst(id); it.nonNull(); ++it) out += text(it.key()->strRep()) + ";";
        return out;
    }

    void check(std::vector<std::string> const& before) const {
        std::vector<std::string> const after = memberships();
        for (std::size_t i = 0; i + 1 < after.size(); i += 2) {
            bool const versionMoved = before[i] != after[i];
            bool const membershipMoved = before[i + 1] != after[i + 1];
            if (versionMoved != membershipMoved) finding("a version that does not follow membership", after[i + 1]);
        }
    }

    void countCheck(G const& w, Kiv::AttributeId id, G const& result) const {
        if (!dynamic_cast<Kiv::GenericIfEntity*>(w.ptr())) return;
        void const* const address = result->voidPtrIs(Kiv::Builtin<unsigned int>::_fwkType());
        unsigned walked = 0;
        membersOf(*w, id, &walked);
        if (*static_cast<unsigned const*>(address) != walked) finding("opCount differs from a walk");
    }

    Input& in_;
    std::vector<Held> held_;
    std::vector<G> others_;
};

void runOnce(std::uint8_t const* data, std::size_t size) {
    Input in(data, size);
    Tree const tree;
    Calls(in, tree).run();
}

}  // namespace

// Each input runs twice: the first run makes what is made once per process
// (descriptors, their first values), the second is counted.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    runOnce(data, size);
    long const live = Kiv::Testing::liveObjectCount();
    runOnce(data, size);
    if (Kiv::Testing::liveObjectCount() != live) finding("objects left after the input");
    return 0;
}
