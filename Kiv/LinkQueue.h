// Kiv::LinkQueue<T, unsigned int, V>: the framework's queue of members that
// each hold one counted V under a sequence key (the core, with the key and
// link rules, is Kiv/LinkQueueGeneric.h), and its read iterator.
// Kiv::LinkQueueMember<V> is the member class of such a queue; a type
// descriptor's attribute queue is LinkQueue<KivAttributeQ, unsigned int,
// KivAttr> (Kiv/KivAttributeQ.h).
//
//   Kiv::LinkQueue<Kiv::LinkQueueMember<Attr>, unsigned int, Attr> queue;
//   queue.enq(attr);                                   // key 1, then 2, ...
//   for (decltype(queue)::IteratorConst it(&queue); it.current(); it.advance())
//       use(it.ptr());                                 // the member's Attr
//
// What a walk tolerates: the iterator holds its current member counted. When
// the queue's version differs from its snapshot, its next step resumes at the
// first member that follows the current key in queue order, read modulo 2^32
// from the head, so keys that wrap from 2^32 - 1 to 0 are followed across the
// wrap, and a removed current member does not end the walk. A current key that
// no longer lies between the head's and the tail's key was removed from one
// end: the nearer end in key distance decides whether the walk goes on at the
// head or ends. An iterator at the end stays there; it must not outlive its
// queue.
#pragma once

#include <cstdint>
#include <utility>

#include "Kiv/BaseCollection.h"
#include "Kiv/LinkQueueGeneric.h"
#include "Kiv/Ptr.h"

namespace Kiv {

template <class V>
class LinkQueueMember : public LinkQueueGeneric::Member {
public:
    explicit LinkQueueMember(Ptr<V> value) noexcept : value_(std::move(value)) {}

    Ptr<V> const& value() const noexcept { return value_; }

protected:
    ~LinkQueueMember() override = default;

private:
    Ptr<V> value_;
};

// T derives from LinkQueueGeneric::Member, is built from a Ptr<V> and hands
// it back from value(), as LinkQueueMember<V> does.
template <class T, class K, class V>
class LinkQueue;

template <class T, class V>
class LinkQueue<T, unsigned int, V> : public LinkQueueGeneric {
public:
    class IteratorConstBase;
    class IteratorConst;

    LinkQueue() noexcept = default;
    ~LinkQueue() override = default;

    T* head() const noexcept { return static_cast<T*>(LinkQueueGeneric::head()); }
    T* tail() const noexcept { return static_cast<T*>(LinkQueueGeneric::tail()); }

    // Appends a new member holding value; it gets the next sequence key.
    Ptr<T> enq(Ptr<V> const& value) {
        Ptr<T> member = newPtr<T>(value);
        memberEnq(member.ptr());
        return member;
    }

    // Removes the member with the key: the removed member, or null.
    Ptr<T> memberDel(unsigned int key) {
        Ptr<Member> removed = LinkQueueGeneric::memberDel(key);
        return static_cast<T*>(removed.ptr());
    }

    class IteratorConstBase : public BaseIteratorConst<T, true> {
    public:
        // At member when one is given, else at the head. Without a queue the
        // iterator is at the end: a member there would have nobody to
        // release it.
        explicit IteratorConstBase(LinkQueue const* queue, T* member = nullptr) noexcept
            : BaseIteratorConst<T, true>(queue, queue ? (member ? member : queue->head()) : nullptr),
              versionSnapshot_(queue ? queue->version() : 0) {}

        // The current member's value; null at the end.
        V* ptr() const noexcept {
            T const* m = this->current();
            return m ? m->value().ptr() : nullptr;
        }

        void advance() noexcept {
            T* const m = this->current();
            if (!m) return;
            LinkQueue const* queue = static_cast<LinkQueue const*>(this->collection_);
            this->currentIs(versionSnapshot_ == queue->version() ? next(m) : queue->after(m->fwkQkey()));
            versionSnapshot_ = queue->version();
            word_ = 0;
        }

    private:
        std::uint32_t versionSnapshot_;
        std::uint32_t word_ = 0;  // the framework's; 0 with every snapshot
    };

    class IteratorConst : public IteratorConstBase {
    public:
        using IteratorConstBase::IteratorConstBase;

        // Key 0 never serves as a bookmark.
        virtual bool hasBookmark() const noexcept {
            T const* m = this->current();
            return m && m->fwkQkey() != 0;
        }
    };

private:
    static T* next(T const* m) noexcept { return static_cast<T*>(static_cast<Member const*>(m)->fwkQnext()); }

    // The first member that follows key k in queue order, k itself possibly
    // gone. Positions count from the head's key modulo 2^32, so they increase
    // along the queue even where the keys wrap.
    T* after(std::uint32_t k) const noexcept {
        T* const first = head();
        if (!first) return nullptr;
        T* const last = tail();
        std::uint32_t const headKey = first->fwkQkey();
        std::uint32_t const tailKey = last->fwkQkey();
        if (k == headKey) return next(first);
        if (k == tailKey) return nullptr;
        std::uint32_t const position = k - headKey;
        if (position > tailKey - headKey) {
            // k lies outside the queue's keys: taken from behind the tail or
            // from before the head, whichever lies nearer.
            return k - tailKey <= headKey - k ? nullptr : first;
        }
        for (T* m = first; m; m = next(m)) {
            std::uint32_t const mk = m->fwkQkey();
            if (mk - headKey >= position) return mk == k ? next(m) : m;
        }
        return nullptr;
    }
};

}  // namespace Kiv
