// Text readers: the parsers of text forms read a String8 through an iterator
// and an end iterator, and never look past either the end or the text.
//
//   needString(it, end, pattern)       match a pattern; a blank stands for
//                                      optional white space (space, tab, CR,
//                                      LF, any run of them), every other
//                                      character is required exactly
//   sequenceToValue(it, end, String8*) a quoted string as valueToStrep writes
//                                      it: 'text', \' and \\ inside
//   sequenceToValue(it, end, long long*)  a signed 64-bit decimal: an
//                                      optional '-', then digits
//   deserializeAttr<T>(it, end, tag, name)  one member value of a value type
//   strepToValue<T>(text)              the value that the whole text denotes
//
// A reader starts exactly at it (only needString skips white space, where its
// pattern has a blank), leaves it after what it read, and on failure throws
// Kiv::RangeException naming the column with it left where the failure was
// found. it and end iterate the same text; a position outside the text reads
// as its end. A parser is driven from raw bytes as
//
//   Kiv::String8 text(bytes, length);    // NULs and all
//   auto v = Kiv::strepToValue<Hardware::PcieSwitch::NonTransparentCommand>(text);
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <typeinfo>

#include "Kiv/Exception.h"
#include "Kiv/String.h"

namespace Kiv {

inline bool atEnd(String8::IteratorConst const& it, String8::IteratorConst const& end) noexcept {
    return it.position() >= end.position();
}

void needString(String8::IteratorConst& it, String8::IteratorConst const& end, char const* pattern);

String8 sequenceToValue(String8::IteratorConst& it, String8::IteratorConst const& end, String8* tag);
long long sequenceToValue(String8::IteratorConst& it, String8::IteratorConst const& end, long long* tag);

// Raises the range error of a member whose value failed to read: the reader's
// message prefixed with the member's name, the reader's identifiers kept.
[[noreturn]] void rethrowFromDeserializeAttr(RangeException const& exception, String8 const& name);

// One member value of a value type's text form; name is the member's, for the
// error. Specialised per member type.
template <class T>
T deserializeAttr(String8::IteratorConst& it, String8::IteratorConst const& end, T* tag, String8 name);

// The low 32 bits of a signed 64-bit number, unchecked: -1 reads as
// 4294967295 and 2^32 as 0, as stored texts and peers have it.
template <>
inline unsigned deserializeAttr<unsigned>(String8::IteratorConst& it, String8::IteratorConst const& end,
                                          unsigned*, String8 name) {
    try {
        return static_cast<unsigned>(sequenceToValue(it, end, static_cast<long long*>(nullptr)));
    } catch (RangeException const& e) {
        rethrowFromDeserializeAttr(e, name);
    }
}

// The value that the whole text denotes; specialised per type, each through
// parseWholeText. tag only selects the type.
template <class T>
T strepToValue(String8 const& text, T* tag = nullptr);

[[noreturn]] void throwJunkException(String8 const& text, long long column);

// Refuses the value read before it as not convertible to type: the range
// exception naming the type and the column where the reader stopped.
[[noreturn]] void cannotConvert(String8::IteratorConst const& it, String8::IteratorConst const& end,
                                std::type_info const& type);

// Runs parse(it, end) over the whole text and refuses text left after the
// value: "junk at column N deserializing <text>", N 0-based.
template <class Parse>
auto parseWholeText(String8 const& text, Parse&& parse) {
    constexpr std::uint32_t largestPosition = std::numeric_limits<std::int32_t>::max();
    String8::IteratorConst it(text);
    String8::IteratorConst const end(text, static_cast<std::int32_t>(std::min(text.length(), largestPosition)));
    auto value = parse(it, end);
    if (!atEnd(it, end)) throwJunkException(text, it.position());
    return value;
}

}  // namespace Kiv
