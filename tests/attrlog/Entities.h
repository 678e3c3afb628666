// What the attribute-log tests over all ten entity types share: one entity
// of each type, and the list of the types for typed tests.
#pragma once

#include <gtest/gtest.h>

#include <type_traits>

#include "Kiv/Ptr.h"
#include "model/Model.h"

namespace AttrLogEntities {

using namespace Hardware::PcieSwitch;

template <class T>
Kiv::Ptr<T> make() {
    if constexpr (std::is_same_v<T, BridgePort>) {
        return Kiv::newPtr<T>("p", 1, 2, 4, 0, 0, 0);
    } else if constexpr (std::is_same_v<T, BridgeConfig>) {
        return Kiv::newPtr<T>("b", false);
    } else if constexpr (std::is_same_v<T, PcieSwitchConfig>) {
        return Kiv::newPtr<T>("s", nullptr, false);
    } else {
        return Kiv::newPtr<T>("e");
    }
}

#define KORRIN_TEST_TYPE(T, member) , T
template <class First, class... Rest>
using AllButFirst = ::testing::Types<Rest...>;
using EntityTypes = AllButFirst<void KORRIN_ENTITY_TYPES(KORRIN_TEST_TYPE)>;
#undef KORRIN_TEST_TYPE

}  // namespace AttrLogEntities
