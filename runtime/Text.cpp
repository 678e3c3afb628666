/*
 * Reads values from text between two iterator positions: fixed patterns, quoted strings and
 * decimal integers. Each reader works on a Cursor of its own and moves the caller's iterator once
 * at the end, to just behind what it read. On bad input fail() puts the iterator at the fault and
 * throws a range exception, and rethrowFromDeserializeAttr puts an attribute's name in front of
 * such a message.
 */
#include "Kiv/Text.h"

#include <algorithm>
#include <string>

namespace Kiv {

namespace {

// The bytes a reader may look at: from it's position up to end's, and never
// past the text itself, whatever the two positions hold.
class Cursor {
public:
    Cursor(String8::IteratorConst const& it, String8::IteratorConst const& end) noexcept
        : bytes_(it.data() ? it.data()->bytes : nullptr),
          limit_(std::min<long long>(end.position(), it.length())),
          position_(it.position()) {}

    // A negative position counts as the end as well, so peek() does not index in front of the
    // text.
    bool atEnd() const noexcept { return position_ < 0 || position_ >= limit_; }
    // The byte at the position; -1 at the end.
    int peek() const noexcept { return atEnd() ? -1 : bytes_[position_]; }
    void advance() noexcept { ++position_; }
    std::int32_t position() const noexcept { return position_; }
    unsigned char const* at(std::int32_t position) const noexcept { return bytes_ + position; }

private:
    unsigned char const* bytes_;
    long long limit_;
    std::int32_t position_;
};

// The -1 that peek() gives at the end is neither blank nor digit, so loops on these two tests stop
// there.
bool isBlank(int c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(int c) noexcept { return c >= '0' && c <= '9'; }

[[noreturn]] void fail(String8::IteratorConst& it, std::int32_t position, String8 const& message) {
    // Set before the throw, so that whoever catches the exception finds the iterator at the fault.
    it.positionIs(position);
    throwRangeException(message);
}

}  // namespace

void needString(String8::IteratorConst& it, String8::IteratorConst const& end, char const* pattern) {
    Cursor in(it, end);
    for (char const* p = pattern; *p; ++p) {
        // A blank in the pattern matches a run of blanks of any length, even none: " , " accepts
        // "," as well as two spaces, a comma and a newline.
        if (*p == ' ') {
            while (isBlank(in.peek())) in.advance();
        } else if (in.peek() == static_cast<unsigned char>(*p)) {
            in.advance();
        } else {
            // Name the pattern as the text would show it, without its blanks.
            std::string expected(pattern);
            std::erase(expected, ' ');
            fail(it, in.position(),
                 format("expected \"%s\" at column %d%s", expected.c_str(), in.position(),
                        in.atEnd() ? " (end of text)" : ""));
        }
    }
    it.positionIs(in.position());
}

String8 sequenceToValue(String8::IteratorConst& it, String8::IteratorConst const& end, String8*) {
    Cursor in(it, end);
    std::int32_t const start = in.position();
    if (in.peek() != '\'') fail(it, start, format("expected a quoted string at column %d", start));
    in.advance();
    // First pass: find the closing quote and the unescaped length.
    std::uint32_t length = 0;
    for (;;) {
        int c = in.peek();
        if (c < 0) fail(it, in.position(), format("unterminated string from column %d", start));
        if (c == '\'') break;
        if (c == '\\') {
            in.advance();
            // The escaped byte is passed by the advance below, so it counts as one and an escaped
            // quote does not end the string. The text 'a\'b' gives length 3.
            if (in.peek() != '\'' && in.peek() != '\\') {
                if (in.atEnd()) fail(it, in.position(), format("unterminated string from column %d", start));
                // One back, to report the backslash rather than the byte behind it.
                fail(it, in.position() - 1, format("invalid escape at column %d", in.position() - 1));
            }
        }
        in.advance();
        ++length;
    }
    std::int32_t const closing = in.position();
    in.advance();
    it.positionIs(in.position());
    if (length == 0) return String8();
    // Second pass: copy, dropping the escapes.
    StringData* d = StringN<unsigned char>::newData(length);
    unsigned char* out = d->bytes;
    // The first pass made sure that every backslash has a byte to escape before the closing quote,
    // so the inner ++p stays in range and exactly length bytes are written.
    for (std::int32_t p = start + 1; p < closing; ++p) {
        unsigned char c = *in.at(p);
        if (c == '\\') c = *in.at(++p);
        *out++ = c;
    }
    return String8::adopting(d);
}

long long sequenceToValue(String8::IteratorConst& it, String8::IteratorConst const& end, long long*) {
    Cursor in(it, end);
    std::int32_t const start = in.position();
    // Only a minus is taken as a sign; a leading plus fails the digit test below.
    bool const negative = in.peek() == '-';
    if (negative) in.advance();
    if (!isDigit(in.peek())) fail(it, in.position(), format("expected a digit at column %d", in.position()));
    // The magnitude is gathered unsigned; a negative number may reach 2^63.
    unsigned long long const largest = negative ? 1ull << 63 : (1ull << 63) - 1;
    unsigned long long magnitude = 0;
    while (isDigit(in.peek())) {
        unsigned digit = static_cast<unsigned>(in.peek() - '0');
        // Tested before multiplying, so magnitude cannot wrap. At 922337203685477580 a positive
        // number may still take the digit 7, where the bound is that same value; with 8 the bound
        // is one lower and the read fails.
        if (magnitude > (largest - digit) / 10) {
            // The iterator stops at the digit that went too far, while the message names the
            // column where the number starts.
            fail(it, in.position(), format("number at column %d is out of range", start));
        }
        magnitude = magnitude * 10 + digit;
        in.advance();
    }
    it.positionIs(in.position());
    // Negated while unsigned, so that 2^63 becomes the least long long without signed overflow.
    return negative ? static_cast<long long>(0 - magnitude) : static_cast<long long>(magnitude);
}

void rethrowFromDeserializeAttr(RangeException const& exception, String8 const& name) {
    // A new exception with the longer message; the ids of the first are carried over.
    throw RangeException("attribute " + name + ": " + exception.message(), exception.ids());
}

}  // namespace Kiv
