// Attribute-log inputs as entity creation reads them: Kiv::ByteConnection::In
// with its typed reads, and Kiv::NboAttrLog::In, which adds the read of an
// entity reference.
//
// Each read takes the next value of the input and moves past it. A read
// that finds the input exhausted, or a value of another type, throws the
// range exception and leaves the value unread. nextEntity() gives the entity
// that the reference read stands for, or null when it stands for none:
//
//   Kiv::Name name = in->nextString();
//   bool hotplug = in->nextbool();
//
// Inputs are counted objects; the runtime's in-memory input of typed values
// is Kiv::NboAttrLog::ValueIn (runtime/ValueIn.h).
#pragma once

#include <cstdint>

#include "Kiv/Entity.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"

namespace Kiv {

namespace ByteConnection {

class In : public PtrInterface {
public:
    virtual String8 nextString() = 0;
    virtual std::uint8_t nextU8() = 0;
    virtual bool nextbool() = 0;

protected:
    In() noexcept = default;
    ~In() override;
};

}  // namespace ByteConnection

namespace NboAttrLog {

class In : public ByteConnection::In {
public:
    virtual Ptr<Entity> nextEntity() = 0;

protected:
    In() noexcept = default;
    ~In() override;
};

}  // namespace NboAttrLog

}  // namespace Kiv
