// The descriptors' childAttrLogIs (types/Descriptors.h), through the seam:
// one walk of each type's table for its child attributes.
#include <cstddef>
#include <string_view>
#include <utility>

#include "Kiv/KivType.h"
#include "attrlog/StateMachines.h"
#include "model/Model.h"
#include "model/Seams.h"

namespace Hardware::PcieSwitch::seam {

namespace {

// Row I of T, a child attribute, for the child: the parent must be a T with
// a state machine of T's class on out, the child of the row's child type.
// Anything else does nothing. The child gets the parent's notification bits
// but 0x400.
template <class T, std::size_t I>
void childOfRow(Kiv::PtrInterface* child, Kiv::Ptr<Kiv::NboAttrLog::Out> const& out) {
    constexpr Kiv::AttributeId id = std::get<I>(T::Attr::table).id;
    using Child = typename ChildRow<T, id>::Child;
    using Bits = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;
    auto* const entity = dynamic_cast<Kiv::Entity*>(child);
    auto* const typed = dynamic_cast<Child*>(child);
    if (!entity || !typed) return;
    Kiv::Ptr<Kiv::Entity> const parentEntity = entity->parent();
    auto* const parent = dynamic_cast<T*>(parentEntity.ptr());
    if (!parent) return;
    Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> const held =
        parent->kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const>(out.ptr()));
    auto* const sa = dynamic_cast<typename T::KivNboAttrLogSa*>(held.ptr());
    if (!sa) return;
    Bits const bits(sa->flags() & Bits::notificationBitMask().value() & ~std::uint32_t{0x400});
    childAdapterIs<T, id>(*sa, bits, Kiv::Ptr<Child>(typed), 1, sa->msgChannel());
}

}  // namespace

template <class T>
bool AttrLog<T>::childAttrLogIs(Kiv::KivAttr const* attr, Kiv::PtrInterface* child,
                                Kiv::Ptr<Kiv::NboAttrLog::Out> const& out) {
    if (!attr) return false;
    Kiv::String8 const& name = attr->name().string();
    std::string_view const wanted(name.charPtr(), name.length());
    bool matched = false;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
                using Row = std::remove_cvref_t<std::tuple_element_t<I, std::remove_cvref_t<decltype(T::Attr::table)>>>;
                if constexpr (isChildKind(Row::kind)) {
                    if (matched || wanted != std::string_view(std::get<I>(T::Attr::table).name)) return;
                    matched = true;
                    childOfRow<T, I>(child, out);
                }
            }(),
            ...);
    }(std::make_index_sequence<attributeCount<T>>{});
    return matched;
}

#define KORRIN_CHILD_SEAM(T, member)                                                                   \
    template bool AttrLog<T>::childAttrLogIs(Kiv::KivAttr const*, Kiv::PtrInterface*,                  \
                                             Kiv::Ptr<Kiv::NboAttrLog::Out> const&);
KORRIN_ENTITY_TYPES(KORRIN_CHILD_SEAM)
#undef KORRIN_CHILD_SEAM

}  // namespace Hardware::PcieSwitch::seam
