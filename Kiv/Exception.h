// Framework exceptions.
//
// A Kiv::Exception carries a message and a set of exception identifiers; each
// derived exception adds its own identifier to the set it is given, so a
// handler can test for any identifier along the chain:
//
//   try { ... } catch (Kiv::Exception const& e) {
//       if (e.ids().has(Kiv::RangeException::id)) report(e.message());
//   }
//
// Identifiers: range 12, name in use 16, attribute-log entity 42,
// attribute-log record 0x30.
//
// Kiv::Expect is an expectation scope: code that catches exceptions of an
// identifier opens one around the calls that may throw them. The runtime
// keeps the open scopes of each thread, innermost first; nothing in the
// library reads them back:
//
//   { Kiv::Expect scope(Kiv::NameInUseException::id); child = bridgeIs(name, hotplug); }
#pragma once

#include <cstdint>
#include <exception>
#include <utility>

#include "Kiv/String.h"

namespace Kiv {

class Exception : public std::exception {
public:
    using Id = unsigned;

    // Identifiers 0 to 127.
    class IdBitArray {
    public:
        IdBitArray() noexcept = default;
        void add(Id id) noexcept {
            if (id < bits) words_[id / 32] |= 1u << (id % 32);
        }
        bool has(Id id) const noexcept { return id < bits && (words_[id / 32] >> (id % 32)) & 1u; }
        unsigned count() const noexcept;
        bool operator==(IdBitArray const&) const noexcept = default;

        static constexpr Id bits = 128;

    private:
        std::uint32_t words_[bits / 32] = {};
    };

    Exception(String8 message, IdBitArray ids, bool framework);
    ~Exception() override;

    String8 const& message() const noexcept { return message_; }
    IdBitArray const& ids() const noexcept { return ids_; }
    bool isFramework() const noexcept { return framework_; }
    char const* what() const noexcept override { return message_.charPtr(); }

protected:
    // The identifier set a derived exception hands to its base: its own id added.
    static IdBitArray withId(IdBitArray ids, Id added) noexcept {
        ids.add(added);
        return ids;
    }

private:
    String8 message_;
    IdBitArray ids_;
    bool framework_;
};

class RangeException : public Exception {
public:
    static constexpr Id id = 12;
    RangeException(String8 message, IdBitArray ids) : Exception(std::move(message), withId(ids, id), true) {}
};

// A constructor parameter of an existing child differs from the requested one.
class NameInUseException : public Exception {
public:
    static constexpr Id id = 16;
    NameInUseException(String8 message, IdBitArray ids) : Exception(std::move(message), withId(ids, id), true) {}
};

// An entity read from an attribute-log input is not of the expected type.
class AttrLogEntityException : public Exception {
public:
    static constexpr Id id = 42;
    AttrLogEntityException(String8 message, IdBitArray ids) : Exception(std::move(message), withId(ids, id), true) {}
};

// An attribute-log message cannot be written as begun; its writer begins the
// whole message again from a new header.
class AttrLogRecordException : public Exception {
public:
    static constexpr Id id = 0x30;
    AttrLogRecordException(String8 message, IdBitArray ids) : Exception(std::move(message), withId(ids, id), true) {}
};

[[noreturn]] void throwRangeException(char const* message);
[[noreturn]] void throwRangeException(String8 const& message);
[[noreturn]] void throwNameInUseException(String8 const& message);

class Expect {
public:
    explicit Expect(Exception::Id id) noexcept;
    ~Expect();
    Expect(Expect const&) = delete;
    Expect& operator=(Expect const&) = delete;

    Exception::Id id() const noexcept { return id_; }
    Expect const* enclosing() const noexcept { return enclosing_; }
    // The innermost open scope of the calling thread, null when none is open.
    static Expect const* innermost() noexcept;

private:
    Exception::Id id_;
    Expect const* enclosing_;
};

}  // namespace Kiv
