// Kiv::NboAttrLog::ValueIn: the runtime's in-memory attribute-log input. A
// program queues typed values and hands the input to whoever reads it, for
// example a type descriptor's newEntity:
//
//   auto in = Kiv::newPtr<Kiv::NboAttrLog::ValueIn>();
//   in->stringEnq("br1");
//   in->boolEnq(true);                       // hotplug
//   Kiv::Ptr<Kiv::Entity> e = type->newEntity(in, bits, 0, nullptr);
//
// Values are read in the order queued, each by the read of its own type
// (Kiv/NboAttrLogIn.h); an entity reference queued as null stands for an
// entity that did not resolve. Reads of other types find its ring empty and
// throw the range exception. It is not the framework's interface: only tests
// and the demo make one; the attribute log itself reads the byte input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "Kiv/NboAttrLogIn.h"
#include "Kiv/NboAttrLogOut.h"

namespace Kiv::NboAttrLog {

class ValueIn : public In {
public:
    ValueIn() : In(2) {}

    void stringEnq(String8 v) { values_.emplace_back(std::move(v)); }
    void u8Enq(std::uint8_t v) { values_.emplace_back(v); }
    void boolEnq(bool v) { values_.emplace_back(v); }
    void entityEnq(Ptr<Entity> v) { values_.emplace_back(std::move(v)); }

    // Values not yet read.
    std::size_t remaining() const noexcept { return values_.size() - next_; }

    // Writes the values not yet read, in order, into the open payload of out
    // with the matching typed writers; an entity as the id that the output's
    // connection's entity-id table gives it, 0 for null or without a table.
    void valuesWrite(Ptr<Out> const& out) const;

    String8 nextString() override;
    std::uint8_t nextU8() override;
    bool nextbool() override;
    Ptr<Entity> nextEntity() override;

protected:
    ~ValueIn() override;

private:
    using Value = std::variant<String8, std::uint8_t, bool, Ptr<Entity>>;

    // The next value, which must be a T; the read moves past it.
    template <class T>
    T take(char const* typeName);

    std::vector<Value> values_;
    std::size_t next_ = 0;
};

}  // namespace Kiv::NboAttrLog
