// Hardware::PcieSwitch attribute tables: every entity type lists its
// attributes once, as constexpr rows of T::Attr at the end of its header,
// and whatever is per attribute elsewhere (the id constants,
// attributeString, the model description, the descriptor cache, and later the
// attribute-log state machines and the generic wrappers) is read from there.
//
//   struct BridgePort::Attr {
//       using T = BridgePort;
//       using N = NotifieeConst;
//       static constexpr auto id = constant(0x102, "id", &T::id);
//       ...
//       static constexpr auto serDesDriveLevel =
//           parameter(0x105, "serDesDriveLevel", &T::serDesDriveLevel, &T::serDesDriveLevelIs,
//                     &N::onSerDesDriveLevel);
//       ...
//       static constexpr auto table = std::tie(id, generation, ..., upstreamBridge);
//   };
//
// A mutator names its id as Attr::serDesDriveLevel.id. The builders, one
// per kind: constant, parameter, value (its default given last), reference,
// referenceParameter, ownedChild, valueMap, orderedMap, children, pins,
// directoryChildren.
//
// A row carries its id, name, kind, default (as text), the accessor, the
// mutator (null for a constant) and the reactor handler (null for none), and
// as types the value (`Value`, what the accessor gives, without reference or
// const) and the key (`Key`, the accessor's argument; void when unkeyed). A
// keyed row's handler is the keyed one, on<Attr>(Key). The table lists the
// rows in ascending id from 0x102 without a gap, which is checked.
//
// A layer over every attribute walks the table with forEachAttribute:
//
//   forEachAttribute<BridgeConfig>([&](auto const& row) {
//       using Row = std::remove_cvref_t<decltype(row)>;
//       if constexpr (Row::kind == AttributeKind::value) {
//           typename Row::Value v = (config.*row.accessor)();   // row.id, row.name
//           (config.*row.mutator)(v);                           // reactors hear row.handler
//       }
//   });
//
// Rows are read in constant expressions or through a copy made at compile
// time (as attributeString does): a row used at run time by reference would
// be emitted, and exported, as a symbol.
#pragma once

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "Kiv/AttributeId.h"
#include "Kiv/Entity.h"
#include "Kiv/String.h"

namespace Hardware::PcieSwitch {

// What an attribute is; it decides the attribute's flags in the model
// description and how it is read, written and mirrored.
enum class AttributeKind : unsigned char {
    constant,             // a constructor argument that never changes
    parameter,            // a constructor argument with a mutator
    value,                // a singular value with a mutator
    reference,            // an entity reference that is not owned
    referenceParameter,   // the same, also a constructor argument; sent only with the constructor
    valueMap,             // keyed values, unordered
    orderedMap,           // values ordered by key
    ownedChild,           // one owned child entity
    childCollection,      // owned child entities by key
    pinCollection,        // owned pins by id, each held by a node of the entity's
    directoryCollection,  // a directory's collection, its default one
};

constexpr bool isKeyed(AttributeKind k) {
    return k == AttributeKind::valueMap || k == AttributeKind::orderedMap || k == AttributeKind::childCollection ||
           k == AttributeKind::pinCollection || k == AttributeKind::directoryCollection;
}

// Whether an attribute of kind k holds child entities: an owned child or a
// collection of children.
constexpr bool isChildKind(AttributeKind k) {
    return k == AttributeKind::ownedChild || k == AttributeKind::childCollection ||
           k == AttributeKind::pinCollection || k == AttributeKind::directoryCollection;
}

// A constructor argument that never changes has no mutator; one given only
// with the constructor is not sent on its own either.
constexpr bool hasMutator(AttributeKind k) { return k != AttributeKind::constant; }
constexpr bool isSentAlone(AttributeKind k) {
    return k != AttributeKind::constant && k != AttributeKind::referenceParameter;
}
// The constructor takes the name, then these, in table order.
constexpr bool isConstructorArgument(AttributeKind k) {
    return k == AttributeKind::constant || k == AttributeKind::parameter || k == AttributeKind::referenceParameter;
}

namespace attribute_table_detail {

template <class Accessor>
struct AccessorTraits;
template <class T, class V>
struct AccessorTraits<V (T::*)() const> {
    using Entity = T;
    using Value = std::remove_cvref_t<V>;
    using Key = void;
};
template <class T, class V, class K>
struct AccessorTraits<V (T::*)(K) const> {
    using Entity = T;
    using Value = std::remove_cvref_t<V>;
    using Key = std::remove_cvref_t<K>;
};

template <class N, class K>
struct HandlerOf {
    using type = void (N::*)(K);
};
template <class N>
struct HandlerOf<N, void> {
    using type = void (N::*)();
};

}  // namespace attribute_table_detail

template <AttributeKind K, class Accessor, class Mutator, class Handler>
struct AttributeRow {
    using Traits = attribute_table_detail::AccessorTraits<Accessor>;
    using Entity = typename Traits::Entity;
    using Value = typename Traits::Value;
    using Key = typename Traits::Key;
    static constexpr AttributeKind kind = K;
    static_assert(isKeyed(K) == !std::is_void_v<Key>, "a keyed attribute's accessor takes its key");
    static_assert(hasMutator(K) == !std::is_null_pointer_v<Mutator>, "a constant has no mutator, the rest have one");

    Kiv::AttributeId id;
    char const* name;
    Accessor accessor;
    Mutator mutator;
    Handler handler;
    char const* defaultValue;
};

namespace attribute_table_detail {

template <class T>
using Notifiee = typename T::NotifieeConst;

// The builder of the rows of one kind of unkeyed attribute; its default is
// the kind's (fixedDefault), or given with the row.
template <AttributeKind K>
struct SingularRow {
    char const* fixedDefault;

    template <class T, class V, class M>
    constexpr auto operator()(Kiv::AttributeId id, char const* name, V (T::*accessor)() const, M mutator,
                              void (Notifiee<T>::*handler)(), char const* defaultValue = nullptr) const {
        return AttributeRow<K, V (T::*)() const, M, void (Notifiee<T>::*)()>{
            id, name, accessor, mutator, handler, defaultValue ? defaultValue : fixedDefault};
    }
};

// The builder of the rows of one kind of keyed attribute, empty by default.
// The accessor's argument gives the key, and so picks the keyed one of the
// collection's handlers.
template <AttributeKind K>
struct KeyedRow {
    template <class T, class V, class Key, class M>
    constexpr auto operator()(Kiv::AttributeId id, char const* name, V (T::*accessor)(Key) const, M mutator,
                              void (Notifiee<T>::*handler)(std::remove_cvref_t<Key>)) const {
        using H = void (Notifiee<T>::*)(std::remove_cvref_t<Key>);
        return AttributeRow<K, V (T::*)(Key) const, M, H>{id, name, accessor, mutator, handler, "empty"};
    }
};

}  // namespace attribute_table_detail

// The row builders, one per kind.

template <class T, class V>
constexpr auto constant(Kiv::AttributeId id, char const* name, V (T::*accessor)() const) {
    return AttributeRow<AttributeKind::constant, V (T::*)() const, std::nullptr_t, std::nullptr_t>{
        id, name, accessor, nullptr, nullptr, "given"};
}

inline constexpr attribute_table_detail::SingularRow<AttributeKind::parameter> parameter{"given"};
inline constexpr attribute_table_detail::SingularRow<AttributeKind::value> value{nullptr};  // default given
inline constexpr attribute_table_detail::SingularRow<AttributeKind::reference> reference{"null"};
inline constexpr attribute_table_detail::SingularRow<AttributeKind::referenceParameter> referenceParameter{"given"};
inline constexpr attribute_table_detail::SingularRow<AttributeKind::ownedChild> ownedChild{"null"};
inline constexpr attribute_table_detail::KeyedRow<AttributeKind::valueMap> valueMap{};
inline constexpr attribute_table_detail::KeyedRow<AttributeKind::orderedMap> orderedMap{};
inline constexpr attribute_table_detail::KeyedRow<AttributeKind::childCollection> children{};
inline constexpr attribute_table_detail::KeyedRow<AttributeKind::pinCollection> pins{};
inline constexpr attribute_table_detail::KeyedRow<AttributeKind::directoryCollection> directoryChildren{};

// A delete that a row does not carry: the row's id and what removes the
// attribute's child (an owned child's <attr>Del()) or member (a call of a
// collection's <coll>Del(key)).
template <class Remove>
struct AttributeDelete {
    Kiv::AttributeId id;
    Remove remove;
};

template <class Remove>
constexpr AttributeDelete<Remove> attributeDelete(Kiv::AttributeId id, Remove remove) {
    return {id, remove};
}

// The first id of a type's own attributes; the framework's lie below.
inline constexpr Kiv::AttributeId firstOwnAttributeId = 0x102;

template <class T>
inline constexpr std::size_t attributeCount = std::tuple_size_v<std::remove_cvref_t<decltype(T::Attr::table)>>;

// Calls f(row) for every row of T's table, in id order.
template <class T, class F>
constexpr void forEachAttribute(F&& f) {
    std::apply([&](auto const&... row) { (f(row), ...); }, T::Attr::table);
}

// The name of T's own attribute id, or null when T has none of that id.
template <class T>
constexpr char const* attributeName(Kiv::AttributeId id) {
    char const* name = nullptr;
    forEachAttribute<T>([&](auto const& row) {
        if (row.id == id) name = row.name;
    });
    return name;
}

// How many of T's rows are of a kind that kindTest accepts (isKeyed, ...).
template <class T>
constexpr std::size_t rowCount(bool (*kindTest)(AttributeKind)) {
    std::size_t n = 0;
    forEachAttribute<T>([&](auto const& row) { n += kindTest(std::remove_cvref_t<decltype(row)>::kind); });
    return n;
}

// How many arguments T's constructor takes: the name and its
// constructor-argument rows.
template <class T>
constexpr std::size_t constructorArgumentCount() {
    return 1 + rowCount<T>(isConstructorArgument);
}

// Whether T's table runs from 0x102 up without a gap or a repeat, each row of
// T itself: a row written but left out of the table shows as a gap.
template <class T>
constexpr bool tableIsWellFormed() {
    bool ok = true;
    Kiv::AttributeId next = firstOwnAttributeId;
    forEachAttribute<T>([&](auto const& row) {
        using Row = std::remove_cvref_t<decltype(row)>;
        ok = ok && std::is_same_v<typename Row::Entity, T> && row.id == next && row.name && *row.name;
        ++next;
    });
    return ok;
}

// T's attribute names by id, counted from 0x102; for attributeString.
template <class T>
struct AttributeNames {
    char const* name[attributeCount<T>];
};

template <class T>
consteval AttributeNames<T> attributeNames() {
    static_assert(tableIsWellFormed<T>(), "the rows run from 0x102 in id order, each listed once in the table");
    AttributeNames<T> names{};
    forEachAttribute<T>([&](auto const& row) { names.name[row.id - firstOwnAttributeId] = row.name; });
    return names;
}

// The name of one of entity's attributes: its own from its table, else the
// framework's. Kept out of the library's exports.
template <class T>
[[gnu::visibility("hidden")]] Kiv::String8 ownAttributeString(T const& entity, Kiv::AttributeId id) {
    static constexpr AttributeNames<T> names = attributeNames<T>();
    if (id >= firstOwnAttributeId) {
        auto const at = static_cast<std::size_t>(id - firstOwnAttributeId);
        if (at < attributeCount<T>) return names.name[at];
    }
    return entity.Kiv::Entity::attributeString(id);
}

}  // namespace Hardware::PcieSwitch
