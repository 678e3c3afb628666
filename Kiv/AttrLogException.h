// The attribute log's exceptions and the one rule for restarting a record.
//
// Identifiers (Kiv/Exception.h has the others):
//   Kiv::InternalException            2     a broken runtime invariant or a refused call
//   Kiv::AttrLogRecordException       0x30  the output wants the record begun again
//   Kiv::EntityIdUnavailableException 0x31  (its set also holds 0x30) an entity
//                                            referenced by a record has no id on
//                                            the output yet
//
// A writer that puts another entity's id into a record writes the record
// through writeRecordRestarting: each attempt runs in a Kiv::Expect(0x30)
// scope from the header on; an AttrLogRecordException begins the record
// again, at most attrLogRecordRestartLimit times, after which it passes out.
// EntityIdUnavailableException is caught by the same scopes and passes to
// the writer, which defers the write instead:
//
//   try {
//       Kiv::writeRecordRestarting([&] { out->nextHeaderIs(h); ...; *out << token3; });
//   } catch (Kiv::EntityIdUnavailableException const&) {
//       deferWithPendingBit();
//   }
#pragma once

#include <utility>

#include "Kiv/Exception.h"

namespace Kiv {

class InternalException : public Exception {
public:
    static constexpr Id id = 2;
    InternalException(String8 message, IdBitArray ids) : Exception(std::move(message), withId(ids, id), true) {}
};

// Not an AttrLogRecordException by class, so that a restart loop never
// takes it for a restart; its id set holds 0x30 so that the writers'
// Expect(0x30) scopes are the ones expecting it.
class EntityIdUnavailableException : public Exception {
public:
    static constexpr Id id = 0x31;
    EntityIdUnavailableException(String8 message, IdBitArray ids)
        : Exception(std::move(message), withId(withId(ids, AttrLogRecordException::id), id), true) {}
};

[[noreturn]] void throwInternalException(char const* message);
[[noreturn]] void throwInternalException(String8 const& message);

// How often one record is begun again after AttrLogRecordException before
// the exception passes to the writer's caller. Shared by every writer.
inline constexpr unsigned attrLogRecordRestartLimit = 16;

// Runs write() in a fresh Expect(0x30) scope per attempt, beginning again on
// AttrLogRecordException up to attrLogRecordRestartLimit times; what the
// attempt that ends returns.
template <class Write>
decltype(auto) writeRecordRestarting(Write&& write) {
    for (unsigned restarts = 0;; ++restarts) {
        try {
            Expect scope(AttrLogRecordException::id);
            return write();
        } catch (AttrLogRecordException const&) {
            if (restarts == attrLogRecordRestartLimit) throw;
        }
    }
}

}  // namespace Kiv
