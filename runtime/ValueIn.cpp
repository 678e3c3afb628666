/*
 * Hands out queued values to reads of their own type, and can write the unread rest to an output.
 * The position next_ ties the two together: take() moves it past a value it delivers, while
 * valuesWrite starts there and leaves it unchanged.
 */
#include "runtime/ValueIn.h"

#include <type_traits>
#include <utility>

#include "Kiv/Exception.h"

namespace Kiv {

namespace NboAttrLog {

ValueIn::~ValueIn() = default;

template <class T>
T ValueIn::take(char const* typeName) {
    auto const position = static_cast<unsigned>(next_);
    if (next_ >= values_.size()) {
        throwRangeException(format("attribute-log input exhausted reading %s at value %u", typeName, position));
    }
    T* value = std::get_if<T>(&values_[next_]);
    // Thrown before next_ moves, so a read of the wrong type leaves the value in place for the
    // right one.
    if (!value) throwRangeException(format("attribute-log input value %u is not %s", position, typeName));
    ++next_;
    // The slot stays in the vector with a moved-from value, but next_ is already behind it.
    return std::move(*value);
}

String8 ValueIn::nextString() { return take<String8>("a string"); }

std::uint8_t ValueIn::nextU8() { return take<std::uint8_t>("a u8"); }

bool ValueIn::nextbool() { return take<bool>("a bool"); }

Ptr<Entity> ValueIn::nextEntity() { return take<Ptr<Entity>>("an entity reference"); }

void ValueIn::valuesWrite(Ptr<Out> const& out) const {
    Connection* const connection = out->connection();
    Ptr<Connection::EntityIds> const ids = connection ? connection->entityIds() : Ptr<Connection::EntityIds>();
    for (std::size_t i = next_; i < values_.size(); ++i) {
        std::visit(
            [&](auto const& v) {
                using T = std::decay_t<decltype(v)>;
                // Decided at compile time for each type, so the plain write below is not
                // instantiated for entity references.
                if constexpr (std::is_same_v<T, Ptr<Entity>>) {
                    out << (v && ids ? ids->entityId(v.ptr()).value() : 0ull);
                } else {
                    out << v;
                }
            },
            values_[i]);
    }
}

}  // namespace NboAttrLog

}  // namespace Kiv
