#include "Kiv/String.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <ostream>

namespace Kiv {

using Data = StringN<unsigned char>::Data;

Data* StringN<unsigned char>::newData(std::uint32_t length) {
    auto* d = static_cast<Data*>(::operator new(offsetof(Data, bytes) + std::size_t(length) + 1));
    d->count = 1;
    d->length = length;
    d->bytes[length] = 0;
    return d;
}

void StringN<unsigned char>::freeData(Data* d) noexcept { ::operator delete(d); }

bool Data::operator==(Data const& o) const noexcept {
    return length == o.length && std::memcmp(bytes, o.bytes, length) == 0;
}

bool Data::operator<(Data const& o) const noexcept {
    int c = std::memcmp(bytes, o.bytes, std::min(length, o.length));
    return c < 0 || (c == 0 && length < o.length);
}

bool StringN<unsigned char>::equalData(Data const* a, Data const* b) noexcept {
    if (!a || !b) return (a ? a->length : 0) == (b ? b->length : 0);
    return *a == *b;
}

bool StringN<unsigned char>::operator<(StringN const& o) const noexcept {
    if (!o.data_) return false;
    if (!data_) return o.data_->length != 0;
    return *data_ < *o.data_;
}

std::uint32_t StringN<unsigned char>::hash() const noexcept {
    std::uint32_t h = 0x811C9DC5u;
    for (std::uint32_t i = 0, n = length(); i < n; ++i) {
        h ^= data_->bytes[i];
        h *= 0x01000193u;
    }
    return h;
}

void StringN<unsigned char>::init(char const* s, unsigned pos, unsigned len) {
    Data* d = nullptr;
    if (s && len) {
        d = newData(len);
        std::memcpy(d->bytes, s + pos, len);
    }
    Data* old = data_;
    data_ = d;
    dataDec(old);
}

String8& String8::operator=(char const* s) {
    init(s, 0, s ? static_cast<unsigned>(std::strlen(s)) : 0);
    return *this;
}

String8 String8::operator+(String8 const& o) const {
    if (o.empty()) return *this;
    if (empty()) return o;
    Data* d = newData(length() + o.length());
    std::memcpy(d->bytes, data_->bytes, length());
    std::memcpy(d->bytes + length(), o.data_->bytes, o.length());
    return adopting(d);
}

String8& String8::operator+=(String8 const& o) { return *this = *this + o; }

String8 String8::substr(long long position, unsigned len) const {
    std::uint32_t n = length();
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
    if (n <= 0) return String8();
    if (static_cast<std::size_t>(n) < sizeof small) return String8(small, static_cast<unsigned>(n));
    Data* d = StringN<unsigned char>::newData(static_cast<std::uint32_t>(n));
    va_start(args, fmt);
    std::vsnprintf(reinterpret_cast<char*>(d->bytes), std::size_t(n) + 1, fmt, args);
    va_end(args);
    return String8::adopting(d);
}

String8 valueToStrep(unsigned long long v) {
    char buf[24];
    int n = std::snprintf(buf, sizeof buf, "%llu", v);
    return String8(buf, static_cast<unsigned>(n));
}

String8 valueToStrep(bool v) { return String8(v ? "true" : "false"); }

namespace {
String8 quoted(StringN<unsigned char> const& s) {
    std::uint32_t n = s.length();
    std::uint32_t extra = 0;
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
    return String8::adopting(d);
}
}  // namespace

String8 valueToStrep(Name const& v) { return quoted(v); }
String8 valueToStrep(String8 const& v) { return quoted(v); }

std::ostream& operator<<(std::ostream& os, StringN<unsigned char> const& s) {
    return os.write(s.charPtr(), s.length());
}

}  // namespace Kiv
