// The generic interface: Kiv::GenericIf and its bases for wrapped objects,
// Kiv::GenericIfPtrInterface and Kiv::GenericIfEntity, the attribute
// operation, the generic iterator and the generic exceptions.
//
// A generic value (a Kiv::GenericIf) lets a generic client, which knows
// nothing of the wrapped type, reach a value or an entity by attribute
// number, attribute name and type descriptor. It is a counted object and a
// reactor (Kiv::PtrInterface::Notifiee); the base chain of an entity's
// wrapper is
//
//   T::GenericIf_ -> GenericIfEntity -> GenericIfPtrInterface -> GenericIf
//                 -> PtrInterface::Notifiee -> PtrInterface::NotifieeConst
//
// GenericIf holds the const flag, set once at construction (a const wrapper
// refuses modifying operations, and what it hands out is const too), and one
// counted field, the client that hears its change callbacks. The reactor
// base holds the pending attribute id.
//
// Change callbacks: a wrapper that hears a change asks kivOnAttribute(id,
// &count) whether to defer it. Not deferred, it reports onAttribute(id) or
// onAttribute(id, key) at once; deferred, the framework stores the pending id
// and later calls the wrapper's handleNotification, which reports what is
// pending. Both reach the client:
//
//   class Watch : public Kiv::GenericIf::Client {
//       void onAttribute(Kiv::GenericIf&, Kiv::AttributeId id) override { ... }
//   };
//   wrapper->clientIs(Kiv::newPtr<Watch>());
//
// Every operation here is the framework's fallback for the ids and names a
// wrapper does not own; each answer is given beside it. Refusals go through
// the six throwers, each raising its own exception class (ids and texts at
// the end of this file).
#pragma once

#include <cstdint>
#include <utility>

#include "Kiv/Entity.h"
#include "Kiv/Exception.h"
#include "Kiv/Notifiee.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"

namespace Kiv {

class KivType;

class GenericIf : public PtrInterface::Notifiee {
public:
    class AttributeOp;
    class AttributeIteratorConst;
    class Client;
    class List;
    class List_;

    // What the attribute-id fallback answers for a name it does not know.
    static constexpr AttributeId unknownAttributeId = -1;

    bool isConst() const noexcept { return isConst_; }

    // The client that hears the change callbacks, or null.
    Client* client() const noexcept { return client_.ptr(); }
    void clientIs(Ptr<Client> const& c) noexcept { client_ = c; }

    // The descriptor of the wrapper's type.
    KivType* fwkType() const override;
    // The whole-attribute callback: tells the client.
    void onAttribute(AttributeId id) override;
    Activity* kivFwkActivity() override;

    // The wrapper's type; null here.
    virtual KivType* type() const;
    // The held value's or entity's address when t is its type; the type
    // exception otherwise (here always, naming "Kiv::GenericIf").
    virtual void const* voidPtrIs(Ptr<KivType const> const& t) const;
    // "attribute <id>".
    virtual String8 attributeString(AttributeId id) const;
    // unknownAttributeId.
    virtual AttributeId attributeId(String8 name) const;
    // Null.
    virtual Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& index,
                                       Ptr<GenericIf> const& value);
    // "Kiv::GenericIf".
    virtual String8 strRep() const;
    // Marks or unmarks the wrapper for deletion.
    virtual void kivDoZombieReactors(bool zombie);
    // A generic iterator at the end: this wrapper, the id, no collection
    // iterator.
    virtual AttributeIteratorConst attributeIteratorConst(AttributeId id) const;
    // The iterator operations answer for an iterator at the end: no key or
    // element (null), no collection iterator (null), false.
    virtual AttributeIteratorConst attributeIteratorKeyConst(AttributeId id, Ptr<GenericIf const> const& key) const;
    virtual Ptr<GenericIf> attributeIterator_iterObj(AttributeIteratorConst const& it);
    virtual Ptr<GenericIf const> attributeIterator_iterObj(AttributeIteratorConst const& it) const;
    // The returned pointers are the collection iterator that the generic
    // iterator holds from then on (null: none).
    virtual void* attributeIterator_iterInc(AttributeIteratorConst const& it) const;
    virtual Ptr<GenericIf const> attributeIterator_iterKey(AttributeIteratorConst const& it) const;
    virtual void* attributeIterator_iterClone(AttributeIteratorConst const& it) const;
    virtual bool attributeIterator_nonNull(AttributeIteratorConst const& it) const;
    virtual void* attributeIterator_iterDel(AttributeIteratorConst const& it) const;
    // The const forms' answers.
    virtual AttributeIteratorConst attributeIterator(AttributeId id);
    virtual AttributeIteratorConst attributeIteratorKey(AttributeId id, Ptr<GenericIf const> const& key);
    // Null.
    virtual Ptr<GenericIf> clone();

    // The member callback: tells the client with the key's generic value.
    void onAttribute(AttributeId id, Ptr<GenericIf const>& key);

    // Asks whether to defer the change of id; true: deferred, the pending
    // id and *pendingCount (when given) updated, handleNotification to come.
    bool kivOnAttribute(AttributeId id, unsigned char* pendingCount);
    // Lets the framework run other deferred work between two deliveries.
    void redispatch(ActivitySm* sm);

    // The framework's handling, which a wrapper's own versions call as
    // their base.
    void handleNotification(ActivityConfig* cfg) override;
    void onNotificationException(AttributeId id) override;
    void onZeroReferences() override;
    ActivitySm* actsm() override;

    // The throwers; none returns.
    [[noreturn]] static void throwConstException(String8 const& text);
    [[noreturn]] static void throwBadIndexAttrException(String8 const& text);
    [[noreturn]] static void throwOpNotSupportedException(String8 const& text, std::int32_t op, bool flag);
    [[noreturn]] static void throwTypeException(String8 const& text);
    [[noreturn]] static void throwUnknownArgException(String8 const& text);
    [[noreturn]] static void throwUnknownAttrException(String8 const& text);

protected:
    explicit GenericIf(bool isConst = false) noexcept : isConst_(isConst) {}
    // Releases the client, then the reactor base releases the notifier. Lets
    // no exception out.
    ~GenericIf() override;

private:
    Ptr<Client> client_;
    bool const isConst_;
};

// {attribute id, operation id}; operation ids 128 to 255 modify.
class GenericIf::AttributeOp {
public:
    static constexpr std::int32_t opRead = 0;
    static constexpr std::int32_t opCount = 1;
    static constexpr std::int32_t opVersion = 2;
    static constexpr std::int32_t opContains = 3;
    static constexpr std::int32_t opWrite = 128;
    static constexpr std::int32_t opDelete = 129;
    static constexpr std::int32_t opEqual = 256;
    static constexpr std::int32_t opNotEqual = 257;
    static constexpr std::int32_t opIsDefault = 262;

    constexpr AttributeOp(AttributeId attributeId, std::int32_t opId) noexcept : attributeId_(attributeId), opId_(opId) {}

    constexpr AttributeId attributeId() const noexcept { return attributeId_; }
    constexpr std::int32_t opId() const noexcept { return opId_; }
    constexpr bool modifies() const noexcept { return opId_ >= 128 && opId_ <= 255; }

private:
    AttributeId attributeId_;
    std::int32_t opId_;
};

// What a generic client implements to hear a wrapper's changes.
class GenericIf::Client : public PtrInterface {
public:
    virtual void onAttribute(GenericIf& wrapper, AttributeId id);
    virtual void onAttribute(GenericIf& wrapper, AttributeId id, Ptr<GenericIf const> const& key);

protected:
    Client() noexcept = default;
    ~Client() override;
};

// A generic iterator over one collection: the wrapper that made it, the
// collection's id and the collection iterator it owns (null: none). The
// wrapper does all the work: copying clones the collection iterator
// (attributeIterator_iterClone), destruction frees it (iterDel), stepping
// replaces it (iterInc). A wrapper's iterDel takes the collection iterator
// out of the generic one (takeIterator), so one freed by a client's own
// iterDel is not freed again by the destructor. The iterator keeps the
// wrapper, and through it the entity, alive:
//
//   for (auto it = w->attributeIteratorConst(0x105); it.nonNull(); ++it) use(it.key(), it.obj());
class GenericIf::AttributeIteratorConst {
public:
    AttributeIteratorConst(Ptr<GenericIf const> wrapper, AttributeId id, void* iterator) noexcept
        : wrapper_(std::move(wrapper)), id_(id), iterator_(iterator) {}
    AttributeIteratorConst(AttributeIteratorConst const& o)
        : wrapper_(o.wrapper_), id_(o.id_), iterator_(o.wrapper_ ? o.wrapper_->attributeIterator_iterClone(o) : nullptr) {}
    AttributeIteratorConst(AttributeIteratorConst&& o) noexcept
        : wrapper_(std::move(o.wrapper_)), id_(o.id_), iterator_(o.iterator_) {
        o.iterator_ = nullptr;
    }
    AttributeIteratorConst& operator=(AttributeIteratorConst o) noexcept {
        swap(o);
        return *this;
    }
    ~AttributeIteratorConst() {
        if (wrapper_) wrapper_->attributeIterator_iterDel(*this);
    }

    GenericIf const* wrapper() const noexcept { return wrapper_.ptr(); }
    AttributeId attributeId() const noexcept { return id_; }
    void* iterator() const noexcept { return iterator_; }
    // Hands the collection iterator over to the caller and leaves none; const
    // because the wrapper's operations get the iterator as const.
    void* takeIterator() const noexcept { return std::exchange(iterator_, nullptr); }

    bool nonNull() const { return wrapper_ && wrapper_->attributeIterator_nonNull(*this); }
    Ptr<GenericIf const> obj() const { return wrapper_ ? wrapper_->attributeIterator_iterObj(*this) : nullptr; }
    Ptr<GenericIf const> key() const { return wrapper_ ? wrapper_->attributeIterator_iterKey(*this) : nullptr; }
    AttributeIteratorConst& operator++() {
        if (wrapper_) iterator_ = wrapper_->attributeIterator_iterInc(*this);
        return *this;
    }

private:
    void swap(AttributeIteratorConst& o) noexcept {
        std::swap(wrapper_, o.wrapper_);
        std::swap(id_, o.id_);
        std::swap(iterator_, o.iterator_);
    }

    Ptr<GenericIf const> wrapper_;
    AttributeId id_;
    mutable void* iterator_;
};

// A generic value that wraps a counted object: obj() is the object.
class GenericIfPtrInterface : public GenericIf {
public:
    virtual PtrInterface const* obj() const;
    virtual PtrInterface* obj();

protected:
    using GenericIf::GenericIf;
    ~GenericIfPtrInterface() override;
};

// A generic value that wraps an entity. The fallbacks ask the entity where
// they can.
class GenericIfEntity : public GenericIfPtrInterface {
public:
    // The entity's own attributeString; "attribute <id>" without an entity.
    String8 attributeString(AttributeId id) const override;
    // The text of a reference to the entity: its quoted full name, or null.
    String8 strRep() const override;
    Entity const* obj() const override;
    Entity* obj() override;

protected:
    using GenericIfPtrInterface::GenericIfPtrInterface;
    ~GenericIfEntity() override;
};

// The generic exceptions. Each carries the text it was raised with; every
// one also carries GenericIfException's id.
class GenericIfException : public Exception {
public:
    static constexpr Id id = 50;
    String8 const& text() const noexcept { return text_; }

protected:
    GenericIfException(String8 message, String8 text, IdBitArray ids)
        : Exception(std::move(message), withId(ids, id), true), text_(std::move(text)) {}

private:
    String8 text_;
};

// The generic exceptions that carry their text alone, one class per id; the
// message of each is its text after a prefix of its own.
template <Exception::Id Own>
class GenericIfTextException : public GenericIfException {
public:
    static constexpr Exception::Id id = Own;
    explicit GenericIfTextException(String8 const& text)
        : GenericIfException(messagePrefix() + text, text, withId(IdBitArray(), id)) {}

private:
    static String8 messagePrefix();
};

// A modifying operation on a const wrapper; the message is the text itself.
using GenericIfConstException = GenericIfTextException<51>;
// "bad index for <text>": an index where the attribute takes none.
using GenericIfBadIndexAttrException = GenericIfTextException<52>;
// "wrong type: <text>".
using GenericIfTypeException = GenericIfTextException<54>;
// "unknown argument: <text>".
using GenericIfUnknownArgException = GenericIfTextException<55>;
// "unknown attribute: <text>".
using GenericIfUnknownAttrException = GenericIfTextException<56>;

// "operation <op> not supported on <text>", with the operation id and the flag.
class GenericIfOpNotSupportedException : public GenericIfException {
public:
    static constexpr Id id = 53;
    GenericIfOpNotSupportedException(String8 const& text, std::int32_t op, bool flag);
    std::int32_t op() const noexcept { return op_; }
    bool flag() const noexcept { return flag_; }

private:
    std::int32_t op_;
    bool flag_;
};

template <>
String8 GenericIfTextException<51>::messagePrefix();
template <>
String8 GenericIfTextException<52>::messagePrefix();
template <>
String8 GenericIfTextException<54>::messagePrefix();
template <>
String8 GenericIfTextException<55>::messagePrefix();
template <>
String8 GenericIfTextException<56>::messagePrefix();

}  // namespace Kiv
