/*
 * Counted byte strings: building, joining, cutting, comparing, hashing and formatting them. Data
 * from newData starts writable; the operations here fill it and pass it through finished(), after
 * which the first hash() may keep its result in the prefix in front of the data. A null data
 * pointer stands for the empty string, so comparison and hash treat it like data of length 0. Data
 * is filled completely before a string adopts it.
 */
#include "Kiv/String.h"
#include "runtime/StringState.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <ostream>

namespace Kiv {

using Data = StringN<unsigned char>::Data;

// In front of every data block the runtime keeps its hash, computed on the
// first hash() and kept, but only for data whose bytes can no longer change:
// data that the string operations here made and filled. Data that newData
// hands to a caller to fill stays writable, hashed afresh at every call, since
// its only holder may still write it in place.
namespace {

struct Prefix {
    std::uint32_t hash;
    std::uint32_t state;  // writable, fixed (the bytes stay), hashed (the hash kept)
};
enum : std::uint32_t { writable, fixed, hashed };

Prefix* prefixOf(Data const* d) noexcept {
    // The prefix lies directly before the data, so stepping back by its size reaches it. The const
    // is cast away because a hash is also kept for strings that are themselves const.
    return reinterpret_cast<Prefix*>(reinterpret_cast<char*>(const_cast<Data*>(d)) - sizeof(Prefix));
}

// The bytes are in and stay: the hash may be kept from now on.
Data* finished(Data* d) noexcept {
    // A plain write, not an atomic one: it has to happen before another thread can see the data.
    prefixOf(d)->state = fixed;
    return d;
}

constexpr std::uint32_t fnvBasis = 0x811C9DC5u;

std::uint32_t fnv1a(unsigned char const* p, std::uint32_t n) noexcept {
    std::uint32_t h = fnvBasis;
    for (unsigned char const* end = p + n; p != end; ++p) h = (h ^ *p) * 0x01000193u;
    return h;
}

}  // namespace

Data* StringN<unsigned char>::newData(std::uint32_t length) {
    // The extra byte holds the terminating zero, which length does not count. Widening length
    // first keeps the sum from wrapping at 32 bits.
    void* block = ::operator new(sizeof(Prefix) + offsetof(Data, bytes) + std::size_t(length) + 1);
    auto* prefix = static_cast<Prefix*>(block);
    prefix->hash = 0;
    prefix->state = writable;
    auto* d = reinterpret_cast<Data*>(prefix + 1);
    d->count = 1;
    d->length = length;
    d->bytes[length] = 0;
    return d;
}

// The allocation began at the prefix, so that address, not d, goes back to operator delete.
void StringN<unsigned char>::freeData(Data* d) noexcept { ::operator delete(prefixOf(d)); }

bool stringDataWritable(Data const* d) noexcept { return prefixOf(d)->state == writable; }

std::uint32_t stringBytesHash(unsigned char const* bytes, std::uint32_t n) noexcept { return fnv1a(bytes, n); }

void stringDataHashIs(Data const* d, std::uint32_t h) noexcept {
    if (!d) return;
    Prefix* const prefix = prefixOf(d);
    std::atomic_ref<std::uint32_t> state(prefix->state);
    // Writable data is left alone because its bytes may still change, and hashed data already has
    // its value.
    if (state.load(std::memory_order_acquire) != fixed) return;
    std::atomic_ref<std::uint32_t>(prefix->hash).store(h, std::memory_order_relaxed);
    // Stored after the hash, with release: a thread that reads hashed with acquire then also sees
    // the hash.
    state.store(hashed, std::memory_order_release);
}

bool Data::operator==(Data const& o) const noexcept {
    return length == o.length && std::memcmp(bytes, o.bytes, length) == 0;
}

bool Data::operator<(Data const& o) const noexcept {
    // The common part decides first, byte by byte as unsigned values; if it is equal the shorter
    // one is less, so "ab" comes before "abc".
    int c = std::memcmp(bytes, o.bytes, std::min(length, o.length));
    return c < 0 || (c == 0 && length < o.length);
}

bool StringN<unsigned char>::equalData(Data const* a, Data const* b) noexcept {
    // With a null on either side only the lengths count: null equals null and data of length 0,
    // and differs from data with text.
    if (!a || !b) return (a ? a->length : 0) == (b ? b->length : 0);
    return *a == *b;
}

bool StringN<unsigned char>::operator<(StringN const& o) const noexcept {
    // Nothing is less than the empty string, and null is less only than data that has text.
    if (!o.data_) return false;
    if (!data_) return o.data_->length != 0;
    return *data_ < *o.data_;
}

// Threads that share data may both compute the hash and store the same value.
std::uint32_t StringN<unsigned char>::hash() const noexcept {
    // The same value fnv1a gives for zero bytes, so null and zero-length data, which compare
    // equal, also hash equal.
    if (!data_) return fnvBasis;
    Prefix* prefix = prefixOf(data_);
    std::atomic_ref<std::uint32_t> state(prefix->state);
    std::uint32_t const s = state.load(std::memory_order_acquire);
    if (s == hashed) return std::atomic_ref<std::uint32_t>(prefix->hash).load(std::memory_order_relaxed);
    std::uint32_t const h = fnv1a(data_->bytes, data_->length);
    if (s == fixed) {
        std::atomic_ref<std::uint32_t>(prefix->hash).store(h, std::memory_order_relaxed);
        state.store(hashed, std::memory_order_release);
    }
    return h;
}

void StringN<unsigned char>::init(char const* s, unsigned pos, unsigned len) {
    Data* d = nullptr;
    if (s && len) {
        d = newData(len);
        std::memcpy(d->bytes, s + pos, len);
        finished(d);
    }
    // The old data is released last, since s may point into it and has to stay readable during the
    // copy.
    Data* old = data_;
    data_ = d;
    dataDec(old);
}

String8& String8::operator=(char const* s) {
    init(s, 0, s ? static_cast<unsigned>(std::strlen(s)) : 0);
    return *this;
}

String8 String8::operator+(String8 const& o) const {
    // Past these two returns both operands have text, so both data pointers can be read without a
    // null check.
    if (o.empty()) return *this;
    if (empty()) return o;
    Data* d = newData(length() + o.length());
    std::memcpy(d->bytes, data_->bytes, length());
    std::memcpy(d->bytes + length(), o.data_->bytes, o.length());
    return adopting(finished(d));
}

String8& String8::operator+=(String8 const& o) { return *this = *this + o; }

String8 String8::substr(long long position, unsigned len) const {
    std::uint32_t n = length();
    // Clamped to 0..n, so n - from cannot wrap. For 5 bytes, position 3 and len 10 give from 3 and
    // take 2; a negative position counts as 0 and does not shorten len.
    std::uint32_t from = position <= 0 ? 0 : position >= n ? n : static_cast<std::uint32_t>(position);
    std::uint32_t take = std::min<std::uint32_t>(len, n - from);
    if (take == n) return *this;
    String8 r;
    r.init(charPtr(), from, take);
    return r;
}

String8 format(char const* fmt, ...) {
    char small[256];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(small, sizeof small, fmt, args);
    va_end(args);
    // Covers an encoding error (negative) as well as empty output.
    if (n <= 0) return String8();
    // vsnprintf returns the full length even when it cut the text. 255 bytes fit with their zero;
    // 256 take the second pass.
    if (static_cast<std::size_t>(n) < sizeof small) return String8(small, static_cast<unsigned>(n));
    Data* d = StringN<unsigned char>::newData(static_cast<std::uint32_t>(n));
    // The first pass used up the argument list, so it is started again.
    va_start(args, fmt);
    std::vsnprintf(reinterpret_cast<char*>(d->bytes), std::size_t(n) + 1, fmt, args);
    va_end(args);
    return String8::adopting(finished(d));
}

String8 valueToStrep(unsigned long long v) {
    // The largest 64-bit value has 20 digits, which fit with the terminating zero.
    char buf[24];
    int n = std::snprintf(buf, sizeof buf, "%llu", v);
    return String8(buf, static_cast<unsigned>(n));
}

String8 valueToStrep(bool v) { return String8(v ? "true" : "false"); }

namespace {
String8 quoted(StringN<unsigned char> const& s) {
    std::uint32_t n = s.length();
    std::uint32_t extra = 0;
    // Adds one for each byte that needs a backslash. For a'b that is 1, so the data gets 3 + 1 + 2
    // = 6 bytes.
    for (std::uint32_t i = 0; i < n; ++i) extra += s.bytes()[i] == '\'' || s.bytes()[i] == '\\';
    Data* d = StringN<unsigned char>::newData(n + extra + 2);
    unsigned char* out = d->bytes;
    *out++ = '\'';
    for (std::uint32_t i = 0; i < n; ++i) {
        unsigned char c = s.bytes()[i];
        if (c == '\'' || c == '\\') *out++ = '\\';
        *out++ = c;
    }
    *out = '\'';
    return String8::adopting(finished(d));
}
}  // namespace

String8 valueToStrep(Name const& v) { return quoted(v); }
String8 valueToStrep(String8 const& v) { return quoted(v); }

std::ostream& operator<<(std::ostream& os, StringN<unsigned char> const& s) {
    // Written by length, so zero bytes inside the text are output too.
    return os.write(s.charPtr(), s.length());
}

}  // namespace Kiv
