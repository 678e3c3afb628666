// The list constructors of the eight entity types that have a free factory
// (types/Factories.h): a generic client builds an entity as it would call
// the factory, from an argument list holding the name and then the
// factory's other arguments in order (genericif/ArgumentList.h). Each type's
// row names its factory; the parameters are named by the type's table (its
// constructor-argument rows) and typed by the factory, and an entity argument
// (the status of a PcieSwitchConfig) may be an empty element, a null entity. Nothing is made before the whole
// list passed its checks; the excess check names the type:
//
//   Kiv::Ptr<PcieSwitchConfig> s = entityFromList<PcieSwitchConfig>(args);    // (name, status, biosConfig)
//   Kiv::Ptr<Kiv::GenericIf> w = genericIfFromList<PcieSwitchConfig>(args);  // the same, wrapped, not const
//
// BridgePort and NonTransparentDevice have no factory and no list constructor.
#pragma once

#include <array>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "Kiv/GenericIf.h"
#include "Kiv/KivType.h"
#include "Kiv/Ptr.h"
#include "genericif/ArgumentList.h"
#include "model/AttributeTable.h"
#include "model/BridgeConfig.h"
#include "model/BridgeStatus.h"
#include "model/PcieSwitchConfig.h"
#include "model/PcieSwitchConfigDir.h"
#include "model/PcieSwitchStatus.h"
#include "model/PcieSwitchStatusDir.h"
#include "model/StandalonePciBridgeConfigDir.h"
#include "model/StandalonePciBridgeStatusDir.h"
#include "types/Factories.h"

namespace Hardware::PcieSwitch {

// One row per type that has a list constructor, naming its factory:
// specialised below.
template <class T>
struct ListConstruction {};

template <class T>
concept ListConstructible = requires { ListConstruction<T>::factory; };

#define KORRIN_LIST_CONSTRUCTION(T, factoryFunction)      \
    template <>                                           \
    struct ListConstruction<T> {                          \
        static constexpr char const* shortName = #T;      \
        static constexpr auto factory = &factoryFunction; \
    };

KORRIN_LIST_CONSTRUCTION(PcieSwitchConfig, pcieSwitchConfigFactory)
KORRIN_LIST_CONSTRUCTION(BridgeConfig, bridgeConfigFactory)
KORRIN_LIST_CONSTRUCTION(BridgeStatus, bridgeStatusFactory)
KORRIN_LIST_CONSTRUCTION(PcieSwitchStatus, pcieSwitchStatusFactory)
KORRIN_LIST_CONSTRUCTION(PcieSwitchConfigDir, pcieSwitchConfigDirFactory)
KORRIN_LIST_CONSTRUCTION(PcieSwitchStatusDir, pcieSwitchStatusDirFactory)
KORRIN_LIST_CONSTRUCTION(StandalonePciBridgeConfigDir, standalonePciBridgeConfigDirFactory)
KORRIN_LIST_CONSTRUCTION(StandalonePciBridgeStatusDir, standalonePciBridgeStatusDirFactory)

#undef KORRIN_LIST_CONSTRUCTION

// The names of T's constructor arguments, the parameters of its list: the
// name, then the constructor-argument rows of its table in order.
template <class T>
constexpr std::array<char const*, constructorArgumentCount<T>()> constructorArgumentNames() {
    std::array<char const*, constructorArgumentCount<T>()> names{"name"};
    std::size_t next = 1;
    forEachAttribute<T>([&](auto const& row) {
        if (isConstructorArgument(std::remove_cvref_t<decltype(row)>::kind)) names[next++] = row.name;
    });
    return names;
}

// How a factory argument of type A is read from its element.
template <class A>
struct ListArgumentOf {
    using type = ListArgument<std::remove_cvref_t<A>>;
};
template <class E>
struct ListArgumentOf<Kiv::Ptr<E> const&> {
    using type = NullableEntityArgument<E>;
};

template <class R, class... A, std::size_t N>
R calledWithList(R (*factory)(A...), Kiv::Ptr<Kiv::GenericIf const> const& args, char const* owner,
                 std::array<char const*, N> const& names) {
    static_assert(N == sizeof...(A), "the factory takes the constructor's arguments");
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::apply(factory, readArguments(args, owner, typename ListArgumentOf<A>::type{names[I]}...));
    }(std::index_sequence_for<A...>{});
}

// A new entity from the list, which only the returned pointer holds.
template <ListConstructible T>
Kiv::Ptr<T> entityFromList(Kiv::Ptr<Kiv::GenericIf const> const& args) {
    using Row = ListConstruction<T>;
    static constexpr auto names = constructorArgumentNames<T>();
    return calledWithList(Row::factory, args, Row::shortName, names);
}

// The new entity's generic wrapper, never const; the wrapper holds the entity.
template <ListConstructible T>
Kiv::Ptr<Kiv::GenericIf> genericIfFromList(Kiv::Ptr<Kiv::GenericIf const> const& args) {
    Kiv::Ptr<T> const entity = entityFromList<T>(args);
    return Kiv::KivType::genericIf(entity.ptr(), false);
}

}  // namespace Hardware::PcieSwitch
