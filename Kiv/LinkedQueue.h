// Kiv::LinkedQueue<T, V, VP>: the framework's singly linked queue of counted
// nodes, each holding one value VP (a counted pointer to V). Its one use is
// the generic argument list, LinkedQueue<GenericIf::List::KivGenericIf,
// GenericIf, Ptr<GenericIf>> (node in Kiv/GenericIfList.h).
//
// Each node is held by exactly one counted link, the head or its
// predecessor's next; the tail pointer holds none. Copies share the values,
// never the nodes:
//
//   ArgList copy = args;         // new nodes, same values in the same order; version 0
//   copy = other;                // emptied, then other's values; version + 1
//   for (ArgList::Iterator it(&copy); it.current(); ++it) use(it.current()->value());
//
// Emptying (deleteAll, the destructor) clears each node's link one node at a
// time, so a long list does not recurse and a node held elsewhere keeps no
// other node alive. An iterator at the end stays there; it must not outlive
// its queue.
#pragma once

#include <cstdint>
#include <utility>

#include "Kiv/BaseCollection.h"
#include "Kiv/Ptr.h"

namespace Kiv {

// T is built from a VP, hands it back from value(), links through next() and
// a next_ field that only the queue sets.
template <class T, class V, class VP>
class LinkedQueue : public BaseRefCollection<T> {
public:
    class IteratorConst;
    class Iterator;

    LinkedQueue() noexcept = default;

    // Delegating: when an allocation fails part way, the destructor releases
    // the nodes appended so far.
    LinkedQueue(LinkedQueue const& source) : LinkedQueue() {
        appendCopies(source);
        version_ = 0;
    }

    LinkedQueue& operator=(LinkedQueue const& source) {
        if (this == &source) return *this;
        std::uint32_t const version = version_;
        deleteAll();
        appendCopies(source);
        version_ = version + 1;
        return *this;
    }

    ~LinkedQueue() override { deleteAll(); }

    std::uint32_t version() const noexcept { return version_; }
    std::uint32_t count() const noexcept { return count_; }
    T* head() const noexcept { return head_.ptr(); }
    T* tail() const noexcept { return tail_; }

    // Appends a new node holding value.
    void append(VP const& value) {
        Ptr<T> node = newPtr<T>(value);
        if (tail_) {
            tail_->next_ = node;
        } else {
            head_ = node;
        }
        tail_ = node.ptr();
        ++version_;
        ++count_;
    }

    void deleteAll() noexcept {
        Ptr<T> current = std::move(head_);
        while (current) {
            Ptr<T> next = std::move(current->next_);
            current = std::move(next);
        }
        ++version_;
        tail_ = nullptr;
        count_ = 0;
    }

    virtual void onDeleteMemberNotFound(T const*) {}

    class IteratorConst : public BaseIteratorConst<T, true> {
    public:
        // At the head; a null or empty queue: at the end.
        explicit IteratorConst(LinkedQueue const* queue) noexcept
            : BaseIteratorConst<T, true>(queue, queue ? queue->head() : nullptr) {}
    };

    class Iterator : public IteratorConst {
    public:
        explicit Iterator(LinkedQueue* queue) noexcept : IteratorConst(queue) {}

        Iterator& operator++() noexcept {
            if (advanced_) {
                advanced_ = false;
                return *this;
            }
            T* const c = this->current();
            if (!c) return *this;
            previous_ = c;
            this->currentIs(c->next());
            return *this;
        }

    private:
        Ptr<T> previous_;  // released before the base releases the current node
        bool advanced_ = false;
    };

private:
    void appendCopies(LinkedQueue const& source) {
        for (T const* n = source.head(); n; n = n->next()) append(n->value());
    }

    std::uint32_t version_ = 0;
    std::uint32_t count_ = 0;
    Ptr<T> head_;
    T* tail_ = nullptr;
};

}  // namespace Kiv
