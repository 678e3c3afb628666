#include "Kiv/Exception.h"

#include <bit>

namespace Kiv {

unsigned Exception::IdBitArray::count() const noexcept {
    unsigned n = 0;
    for (std::uint32_t w : words_) n += std::popcount(w);
    return n;
}

Exception::Exception(String8 message, IdBitArray ids, bool framework)
    : message_(std::move(message)), ids_(ids), framework_(framework) {}

Exception::~Exception() = default;

void throwRangeException(char const* message) { throw RangeException(String8(message), Exception::IdBitArray()); }

void throwRangeException(String8 const& message) { throw RangeException(message, Exception::IdBitArray()); }

void throwNameInUseException(String8 const& message) { throw NameInUseException(message, Exception::IdBitArray()); }

namespace {
// Every notification opens a scope: initial-exec keeps the access a plain
// segment-relative load instead of a __tls_get_addr call per scope.
__attribute__((tls_model("initial-exec"))) thread_local Expect const* innermostScope = nullptr;
}  // namespace

Expect::Expect(Exception::Id id) noexcept : id_(id), enclosing_(innermostScope) { innermostScope = this; }

// Scopes close in reverse order of opening, on unwinding as well.
Expect::~Expect() { innermostScope = enclosing_; }

Expect const* Expect::innermost() noexcept { return innermostScope; }

}  // namespace Kiv
