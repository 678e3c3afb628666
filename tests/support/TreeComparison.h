// The comparison of two entity trees, one on each peer of a mirroring: every
// attribute of every entity, read from each type's table
// (forEachAttribute), every member of every collection in map order, the
// owned children and collection members compared in turn, the neighbours'
// entities (pins, hardware access, access descriptors) by their
// constructor values, which are all of them that is mirrored. References
// compare by mapped identity: A's target must stand for B's target, as a
// pair of entities the comparison has walked or one named with sameEntity.
//
//   Mirroring::TreeComparison cmp;
//   cmp.sameEntity(deviceA.ptr(), deviceB.ptr());   // outside the trees
//   cmp.add(*statusDirA, *statusDirB);
//   cmp.add(*configDirA, *configDirB);
//   EXPECT_EQ(cmp.firstDifference(), "");
//
// firstDifference() is empty when the trees are equal; otherwise it names
// the first difference found by its path and both sides' values:
//
//   config/sw0/bridge[up]/enabled: A true, B false
//
// Structure is walked first, references are checked after every tree is
// added, so a reference may point into a tree added later. No GoogleTest:
// the fuzz programs use it too.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "Kiv/Entity.h"
#include "Kiv/GenericValue.h"
#include "Kiv/Ptr.h"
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
#include "model/ConstructorArguments.h"
#include "model/Model.h"
#include "neighbours/Gpio.h"
#include "neighbours/OhamDesc.h"
#include "neighbours/PciHam.h"

namespace Mirroring {

namespace comparison_detail {

using namespace Hardware::PcieSwitch;

// The constructor values of a neighbour's entity, in the order of its
// constructor arguments (model/ConstructorArguments.h names them).
template <class N>
constexpr auto neighbourFields() {
    if constexpr (std::is_same_v<N, Fru::PciHam>) {
        using H = Fru::PciHam;
        return std::make_tuple(&H::fwkName, &H::offset, &H::size, &H::filename, &H::deviceName,
                               &H::pciDeviceStatusDirName, &H::address, &H::pciId, &H::terminateOnHardwareRemoval);
    } else if constexpr (std::is_same_v<N, SmbusOham::OhamDesc>) {
        using D = SmbusOham::OhamDesc;
        return std::make_tuple(&D::fwkName, &D::device, &D::ovixAccelId, &D::busId, &D::deviceId, &D::addrSize,
                               &D::writeNoStopReadCurrent, &D::writeDelay, &D::readDelay, &D::bug30005ExtraDelays,
                               &D::busTimeout, &D::smbusAgentId);
    } else if constexpr (std::is_same_v<N, Hardware::Gpio::PinStatus>) {
        using P = Hardware::Gpio::PinStatus;
        return std::make_tuple(&P::pinName, &P::id, &P::count);
    } else {
        static_assert(std::is_same_v<N, Hardware::Gpio::PinConfig>, "a neighbour's entity the model holds");
        using P = Hardware::Gpio::PinConfig;
        return std::make_tuple(&P::pinName, &P::id, &P::count, &P::activeType, &P::direction, &P::defaultVal);
    }
}

template <class V>
struct IsPtr : std::false_type {};
template <class E>
struct IsPtr<Kiv::Ptr<E>> : std::true_type {};

template <class T>
constexpr bool hasTable = requires { T::Attr::table; };

template <class V>
std::string text(V const& v) {
    if constexpr (std::is_same_v<V, Kiv::Name> || std::is_same_v<V, Kiv::String8>) {
        // A long text by its head and length, so that a difference stays readable.
        std::string const t = v.charPtr();
        if (t.size() <= 60) return '"' + t + '"';
        return '"' + t.substr(0, 40) + "\"... (" + std::to_string(t.size()) + " bytes)";
    } else {
        return Kiv::genericValueText(v).charPtr();
    }
}

// The map of T's keyed attribute id: the one the generic wrapper walks.
template <class T, Kiv::AttributeId id>
auto const& mapOf(T const& e) {
    static constexpr auto collections = T::GenericIf_::collections;
    constexpr std::size_t at = [] {
        std::size_t i = 0, found = std::tuple_size_v<decltype(collections)>;
        std::apply([&](auto const&... c) { ((found = c.id == id ? i : found, ++i), ...); }, collections);
        return found;
    }();
    return std::get<at>(collections).map(e);
}

}  // namespace comparison_detail

class TreeComparison {
public:
    // a on A stands for b on B, though neither is in a compared tree.
    void sameEntity(Kiv::Entity const* a, Kiv::Entity const* b) { pairs_[a] = b; }

    template <class T>
    TreeComparison& add(T const& a, T const& b) {
        entity(a.name().charPtr(), a, b);
        return *this;
    }
    // A root either tree may lack (a sync broken before it made B's): a
    // difference, not a crash.
    template <class T>
    TreeComparison& add(Kiv::Ptr<T> const& a, Kiv::Ptr<T> const& b) {
        if (a && b) return add(*a, *b);
        Kiv::Ptr<T> const& present = a ? a : b;
        child(present ? present->name().charPtr() : "root", a, b);
        return *this;
    }

    // Every pair of entities walked, in walk order.
    std::vector<std::pair<Kiv::Entity const*, Kiv::Entity const*>> const& pairs() const { return walked_; }

    std::string firstDifference() const {
        if (!first_.empty()) return first_;
        for (auto const& r : references_) {
            auto const found = pairs_.find(r.a);
            if (found == pairs_.end()) return r.path + ": A's target is none of the compared entities";
            if (found->second != r.b) return r.path + ": B's target is not the one that stands for A's";
        }
        return {};
    }

private:
    struct Reference {
        std::string path;
        Kiv::Entity const* a;
        Kiv::Entity const* b;
    };

    bool found() const { return !first_.empty(); }
    void differ(std::string const& path, std::string const& what) {
        if (first_.empty()) first_ = path + ": " + what;
    }
    template <class V>
    void value(std::string const& path, V const& a, V const& b) {
        using comparison_detail::text;
        if constexpr (comparison_detail::IsPtr<V>::value) {
            reference(path, a.ptr(), b.ptr());
        } else if (a != b) {
            differ(path, "A " + text(a) + ", B " + text(b));
        }
    }
    void reference(std::string const& path, Kiv::Entity const* a, Kiv::Entity const* b) {
        if (!a || !b) {
            if (a || b) differ(path, std::string("A ") + (a ? "set" : "null") + ", B " + (b ? "set" : "null"));
            return;
        }
        references_.push_back({path, a, b});
    }

    // An owned child or a member: both present or both absent, then compared.
    template <class C>
    void child(std::string const& path, Kiv::Ptr<C> const& a, Kiv::Ptr<C> const& b) {
        if (!a || !b) {
            if (a || b) differ(path, std::string("A ") + (a ? "present" : "absent") + ", B " + (b ? "present" : "absent"));
            return;
        }
        entity(path, *a, *b);
    }

    template <class T>
    void entity(std::string const& path, T const& a, T const& b) {
        pairs_[&a] = &b;
        walked_.emplace_back(&a, &b);
        if constexpr (comparison_detail::hasTable<T>) {
            value(path + "/name", a.fwkName(), b.fwkName());
            value(path + "/isNondestructing", a.isNondestructing(), b.isNondestructing());
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                (attribute<T, I>(path, a, b), ...);
            }(std::make_index_sequence<Hardware::PcieSwitch::attributeCount<T>>{});
        } else {
            constexpr auto names = Hardware::PcieSwitch::elementArguments<T>();
            constexpr auto fields = comparison_detail::neighbourFields<T>();
            static_assert(std::tuple_size_v<decltype(fields)> == names.size(), "one field per constructor argument");
            std::size_t i = 0;
            std::apply([&](auto... field) { ((value(path + "/" + names[i++].name, (a.*field)(), (b.*field)())), ...); },
                       fields);
        }
    }

    // Row I of T's table.
    template <class T, std::size_t I>
    void attribute(std::string const& path, T const& a, T const& b) {
        using Hardware::PcieSwitch::AttributeKind;
        static constexpr auto row = std::get<I>(T::Attr::table);
        constexpr AttributeKind kind = std::remove_cvref_t<decltype(row)>::kind;
        if (found()) return;
        std::string const at = path + "/" + row.name;
        if constexpr (Hardware::PcieSwitch::isKeyed(kind)) {
            members(at, a, b, row, comparison_detail::mapOf<T, row.id>(a), comparison_detail::mapOf<T, row.id>(b));
        } else if constexpr (kind == AttributeKind::ownedChild) {
            child(at, (a.*row.accessor)(), (b.*row.accessor)());
        } else {
            value(at, (a.*row.accessor)(), (b.*row.accessor)());
        }
    }

    // Every member in map order: the same keys in the same order, each
    // member then compared.
    template <class T, class Row, class Map>
    void members(std::string const& path, T const& a, T const& b, Row const& row, Map const& mapA, Map const& mapB) {
        using Walk = Hardware::PcieSwitch::MapWalk<Map>;
        using Key = typename Walk::Key;
        std::vector<Key> keysA, keysB;
        for (auto it = Walk::first(mapA); Walk::current(it); it.advance()) keysA.push_back(Walk::keyOf(*Walk::current(it)));
        for (auto it = Walk::first(mapB); Walk::current(it); it.advance()) keysB.push_back(Walk::keyOf(*Walk::current(it)));
        using comparison_detail::text;
        for (std::size_t i = 0; i < keysA.size() || i < keysB.size(); ++i) {
            if (i == keysA.size() || i == keysB.size() || keysA[i] != keysB[i]) {
                differ(path, "member " + std::to_string(i) + " in map order is A " +
                                 (i < keysA.size() ? text(keysA[i]) : std::string("none")) + ", B " +
                                 (i < keysB.size() ? text(keysB[i]) : std::string("none")));
                return;
            }
            std::string const at = path + "[" + text(keysA[i]) + "]";
            auto const ea = (a.*row.accessor)(keysA[i]);
            auto const eb = (b.*row.accessor)(keysA[i]);
            if constexpr (!comparison_detail::IsPtr<std::remove_cvref_t<decltype(ea)>>::value) {
                value(at, ea, eb);
            } else if constexpr (requires { ea->command(); }) {
                value(at, ea->command(), eb->command());
            } else {
                child(at, ea, eb);
            }
            if (found()) return;
        }
    }

    std::map<Kiv::Entity const*, Kiv::Entity const*> pairs_;
    std::vector<std::pair<Kiv::Entity const*, Kiv::Entity const*>> walked_;
    std::vector<Reference> references_;
    std::string first_;
};

}  // namespace Mirroring
