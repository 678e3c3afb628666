// Shared byte strings: Kiv::String8 for text values and messages, Kiv::Name
// for entity names and the keys of named collections.
//
// Both hold one pointer to shared data laid out as
//   count (u32) | length in bytes (u32) | the bytes, NUL-terminated
// The count is the data's first word (unlike a counted object). Copies share
// the data; the last release frees it with the global operator delete. The
// release is always a locked decrement; a copy's increment is locked only
// while VFPtrInterface::enableThreadSafePointers is set. Null data is the
// empty string, and every operation accepts it.
//
//   Kiv::String8 s = "bridge";
//   Kiv::String8 t = s + "-1";           // "bridge-1"; s is unchanged
//   Kiv::Name n = t;                     // shares t's data
//   for (auto it = t.iterator(); !it.eot(); ++it) use(*it);
//
// hash() is 32-bit FNV-1a over the bytes (the empty string hashes to
// 0x811C9DC5). It fixes the walk order of every name-keyed collection, so it
// must never change. The runtime keeps the hash of the data its own string
// operations made; data from newData() is the caller's to fill, and its
// holder may write it in place while it holds it alone, so it is hashed
// afresh at every call.
#pragma once

#include <cstdint>
#include <cstring>
#include <iosfwd>

#include "Kiv/Ptr.h"

namespace Kiv {

template <class C>
class StringN;

template <>
class StringN<unsigned char> {
public:
    struct Data {
        std::uint32_t count;
        std::uint32_t length;
        unsigned char bytes[1];  // length bytes, then a NUL

        bool operator==(Data const& o) const noexcept;
        bool operator<(Data const& o) const noexcept;  // bytewise, shorter first on a tie
    };
    class IteratorBase;

    StringN() noexcept : data_(nullptr) {}
    StringN(StringN const& o) noexcept : data_(o.data_) { dataInc(data_); }
    StringN(StringN&& o) noexcept : data_(o.data_) { o.data_ = nullptr; }
    ~StringN() { dataDec(data_); }
    StringN& operator=(StringN const& o) noexcept {
        dataInc(o.data_);
        Data* old = data_;
        data_ = o.data_;
        dataDec(old);
        return *this;
    }
    StringN& operator=(StringN&& o) noexcept {
        if (this != &o) {
            Data* old = data_;
            data_ = o.data_;
            o.data_ = nullptr;
            dataDec(old);
        }
        return *this;
    }

    std::uint32_t length() const noexcept { return data_ ? data_->length : 0; }
    bool empty() const noexcept { return length() == 0; }
    // Always NUL-terminated; "" for the empty string.
    char const* charPtr() const noexcept { return data_ ? reinterpret_cast<char const*>(data_->bytes) : ""; }
    unsigned char const* bytes() const noexcept { return data_ ? data_->bytes : nullptr; }
    std::uint32_t hash() const noexcept;
    Data* data() const noexcept { return data_; }

    bool operator==(StringN const& o) const noexcept { return data_ == o.data_ || equalData(data_, o.data_); }
    bool operator<(StringN const& o) const noexcept;

    // Copies len bytes of s from position pos; null s or len 0 give the empty string.
    void init(char const* s, unsigned pos, unsigned len);

    static void dataInc(Data* d) noexcept {
        if (!d) return;
        if (VFPtrInterface::enableThreadSafePointers) {
            std::atomic_ref<std::uint32_t>(d->count).fetch_add(1, std::memory_order_relaxed);
        } else {
            ++d->count;
        }
    }
    static void dataDec(Data* d) noexcept {
        if (d && std::atomic_ref<std::uint32_t>(d->count).fetch_sub(1, std::memory_order_acq_rel) == 1) {
            freeData(d);
        }
    }
    static Data* newData(std::uint32_t length);  // count 1, bytes uninitialised but for the NUL

protected:
    explicit StringN(Data* adopted) noexcept : data_(adopted) {}
    static bool equalData(Data const* a, Data const* b) noexcept;
    static void freeData(Data* d) noexcept;

    Data* data_;
};

using StringData = StringN<unsigned char>::Data;

// Counted pointer to string data: the data count is its first word, and the
// release is always locked, as for the strings themselves.
template <>
class Ptr<StringData> {
public:
    Ptr() noexcept : p_(nullptr) {}
    Ptr(StringData* p) noexcept : p_(p) { StringN<unsigned char>::dataInc(p_); }
    Ptr(Ptr const& o) noexcept : p_(o.p_) { StringN<unsigned char>::dataInc(p_); }
    ~Ptr() { StringN<unsigned char>::dataDec(p_); }
    Ptr& operator=(Ptr const& o) noexcept { ptrAssign(o.p_); return *this; }

    void ptrAssign(StringData* d) noexcept {
        if (d == p_) return;
        StringN<unsigned char>::dataInc(d);
        StringData* old = p_;
        p_ = d;
        StringN<unsigned char>::dataDec(old);
    }
    StringData* ptr() const noexcept { return p_; }
    StringData* operator->() const noexcept { return p_; }

private:
    StringData* p_;
};

// Iterator over a string's bytes: a counted data pointer and a signed position.
class StringN<unsigned char>::IteratorBase {
public:
    IteratorBase() noexcept : position_(0) {}
    IteratorBase(Data* d, std::int32_t position) noexcept : data_(d), position_(position) {}

    // A negative position is never at the end.
    bool eot() const noexcept {
        return position_ >= 0 && static_cast<std::uint32_t>(position_) >= length();
    }
    std::int32_t position() const noexcept { return position_; }
    void positionIs(std::int32_t p) noexcept { position_ = p; }
    std::uint32_t length() const noexcept { return data_.ptr() ? data_->length : 0; }
    Data* data() const noexcept { return data_.ptr(); }
    // The byte at the position; 0 outside the string.
    unsigned char value() const noexcept {
        return position_ >= 0 && static_cast<std::uint32_t>(position_) < length() ? data_->bytes[position_] : 0;
    }

protected:
    Ptr<Data> data_;
    std::int32_t position_;
};

class String8 : public StringN<unsigned char> {
public:
    class IteratorConst : public IteratorBase {
    public:
        IteratorConst() noexcept = default;
        explicit IteratorConst(String8 const& s, std::int32_t position = 0) noexcept
            : IteratorBase(s.data(), position) {}
        unsigned char operator*() const noexcept { return value(); }
        IteratorConst& operator++() noexcept { ++position_; return *this; }
        IteratorConst& operator+=(std::int32_t n) noexcept { position_ += n; return *this; }
    };
    class Iterator : public IteratorConst {
    public:
        // Iterates a new empty string.
        Iterator() : IteratorConst(String8(), 0) {}
        explicit Iterator(String8 const& s, std::int32_t position = 0) noexcept : IteratorConst(s, position) {}
    };

    String8() noexcept = default;
    String8(char const* s) { init(s, 0, s ? static_cast<unsigned>(std::strlen(s)) : 0); }
    String8(char const* s, unsigned len) { init(s, 0, len); }
    // The rest of the iterated string, from the iterator's position.
    explicit String8(IteratorConst const& it);
    explicit String8(StringN<unsigned char> const& s) noexcept : StringN(s) {}

    String8& operator=(char const* s);

    String8 operator+(String8 const& o) const;
    String8 operator+(char const* s) const { return *this + String8(s); }
    String8& operator+=(String8 const& o);
    String8& operator+=(char const* s) { return *this += String8(s); }

    // Largest length (0xFFFFFFFF): to the end. Reads only inside the string,
    // whatever the position: a negative one counts from 0.
    String8 substr(long long position, unsigned length) const;

    IteratorConst iterator() const noexcept { return IteratorConst(*this); }

    // Takes over the one reference of data made by newData().
    static String8 adopting(Data* d) noexcept { return String8(d); }

private:
    explicit String8(Data* adopted) noexcept : StringN(adopted) {}
    static String8 sharing(Data* d) noexcept {
        dataInc(d);
        return String8(d);
    }
};

inline String8::String8(IteratorConst const& it)
    : String8(sharing(it.data()).substr(static_cast<long long>(it.position()), 0xFFFFFFFFu)) {}

inline String8 operator+(char const* s, String8 const& t) { return String8(s) + t; }

inline bool operator==(String8 const& a, char const* s) { return a == String8(s); }

class Name : public StringN<unsigned char> {
public:
    Name() noexcept = default;
    Name(char const* s) { init(s, 0, s ? static_cast<unsigned>(std::strlen(s)) : 0); }
    Name(String8 const& s) noexcept : StringN(s) {}

    String8 string() const noexcept { return String8(static_cast<StringN const&>(*this)); }

    // The runtime's descriptor of names, "Kiv::Name".
    static KivType* _fwkType();
};

inline bool operator==(Name const& a, char const* s) { return a == Name(s); }

// printf-style formatting into a new string.
String8 format(char const* fmt, ...) __attribute__((format(printf, 1, 2)));

// Text forms. Strings and names are written between single quotes, with a
// backslash before each quote or backslash inside.
String8 valueToStrep(unsigned long long v);
String8 valueToStrep(bool v);
String8 valueToStrep(Name const& v);
String8 valueToStrep(String8 const& v);

std::ostream& operator<<(std::ostream& os, StringN<unsigned char> const& s);

}  // namespace Kiv
