/*
 * Keeps a singly linked queue in which each member gets a number as its key on entry and is found
 * again by that key. Enqueuing appends at tail_, deletion walks from head_, and both step count_
 * and version_ along with the links.
 */
#include "Kiv/LinkQueueGeneric.h"

#include <cassert>
#include <utility>

#include "runtime/Testing.h"

namespace Kiv {

LinkQueueGeneric::~LinkQueueGeneric() { deleteAll(); }

void LinkQueueGeneric::deleteAll() noexcept {
    // Members are let go one by one, each after its next_ is emptied, so a long queue does not
    // recurse through nested destructors.
    Ptr<Member> current = std::move(head_);
    tail_ = nullptr;
    while (current) {
        Ptr<Member> next = std::move(current->next_);
        current = std::move(next);
    }
    count_ = 0;
    ++version_;
}

void LinkQueueGeneric::memberEnq(Member* member) {
    assert(member && !member->next_ && member != tail_ && "a new member must be in no queue");
    member->key_ = nextKey_++;
    if (tail_) {
        tail_->next_ = member;
    } else {
        head_ = member;
    }
    tail_ = member;
    ++count_;
    ++version_;
}

Ptr<LinkQueueGeneric::Member> LinkQueueGeneric::memberDel(std::uint32_t key) {
    Member* previous = nullptr;
    for (Member* m = head_.ptr(); m; previous = m, m = m->next_.ptr()) {
        if (m->key_ != key) continue;
        Ptr<Member>& holder = previous ? previous->next_ : head_;
        // removed takes the reference first: m stays alive while its next_ moves into holder.
        Ptr<Member> removed = std::move(holder);
        holder = std::move(m->next_);
        // When m was the only member, previous is null and so tail_ becomes null.
        if (tail_ == m) tail_ = previous;
        --count_;
        ++version_;
        return removed;
    }
    return nullptr;
}

namespace Testing {

void linkQueueNextKeyIs(LinkQueueGeneric& queue, std::uint32_t key) noexcept { queue.nextKey_ = key; }

}  // namespace Testing

}  // namespace Kiv
