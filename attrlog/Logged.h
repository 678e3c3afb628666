// Which of an entity type's attributes its attribute-log state machine logs,
// read from the type's table (model/AttributeTable.h): each has a writer, a
// bit in the deferred-output record's dirty word and a descriptor slot, in
// id order after isNondestructing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "Kiv/String.h"
#include "model/AttributeTable.h"
#include "model/EntityPattern.h"

namespace Hardware::PcieSwitch {

// Whether a row is logged: it has a handler and is sent on its own.
template <class Row>
constexpr bool isLogged(Row const& row) {
    return !std::is_null_pointer_v<decltype(row.handler)> && isSentAlone(Row::kind);
}

// How many of T's rows answer pred.
template <class T, class Pred>
constexpr std::size_t rowCount(Pred pred) {
    std::size_t n = 0;
    forEachAttribute<T>([&](auto const& row) { n += pred(row); });
    return n;
}

// The ids of T's rows that Pred (a stateless callable type) answers, in id
// order.
template <class T, class Pred>
constexpr auto rowIds() {
    std::array<Kiv::AttributeId, rowCount<T>(Pred{})> ids{};
    std::size_t at = 0;
    forEachAttribute<T>([&](auto const& row) {
        if (Pred{}(row)) ids[at++] = row.id;
    });
    return ids;
}

template <class T>
constexpr std::size_t loggedCount() {
    return rowCount<T>([](auto const& row) { return isLogged(row); });
}

// The mask of attribute id in T's dirty word: bit 0 for isNondestructing,
// then one bit per logged attribute in id order; 0 for any other id.
template <class T>
constexpr std::uint32_t loggedMask(Kiv::AttributeId id) {
    if (id == isNondestructingId) return 1;
    std::uint32_t mask = 0, next = 2;
    forEachAttribute<T>([&](auto const& row) {
        if (!isLogged(row)) return;
        if (row.id == id) mask = next;
        next <<= 1;
    });
    return mask;
}

// Whether T's attribute id is a text sent in pieces.
template <class T>
constexpr bool isChunkedString(Kiv::AttributeId id) {
    bool chunked = false;
    forEachAttribute<T>([&](auto const& row) {
        using Row = std::remove_cvref_t<decltype(row)>;
        if (row.id == id) chunked = Row::kind == AttributeKind::value && std::is_same_v<typename Row::Value, Kiv::String8>;
    });
    return chunked;
}

// The mask of T's texts sent in pieces in its dirty word.
template <class T>
constexpr std::uint32_t chunkedStringMask() {
    std::uint32_t mask = 0;
    forEachAttribute<T>([&](auto const& row) {
        if (isLogged(row) && isChunkedString<T>(row.id)) mask |= loggedMask<T>(row.id);
    });
    return mask;
}

}  // namespace Hardware::PcieSwitch
