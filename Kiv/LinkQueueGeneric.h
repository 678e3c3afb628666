// Kiv::LinkQueueGeneric: the framework's singly linked queue core under every
// Kiv::LinkQueue (Kiv/LinkQueue.h), such as a type descriptor's attribute
// queue.
//
// Members derive from LinkQueueGeneric::Member: a counted object with a
// counted link to the next member and an unsigned 32-bit sequence key,
// fwkQkey(). The queue gives each appended member the next key of its own
// sequence (1, 2, ...; after 2^32 - 1 comes 0), so keys increase from head to
// tail and wrap at most once within the queue. The head and each link hold
// one reference; the tail pointer holds none. The version starts at 0 and
// changes at every append, removal and emptying. A removed member's link is
// cleared, so it keeps nothing of the queue alive.
#pragma once

#include <cstdint>

#include "Kiv/BaseCollection.h"
#include "Kiv/Ptr.h"

namespace Kiv {

class LinkQueueGeneric;

namespace Testing {
void linkQueueNextKeyIs(LinkQueueGeneric& queue, std::uint32_t key) noexcept;
}

class LinkQueueGeneric : public BaseRefCollection<PtrInterface> {
public:
    class Member : public PtrInterface {
    public:
        std::uint32_t fwkQkey() const noexcept { return key_; }
        Member* fwkQnext() const noexcept { return next_.ptr(); }

    protected:
        Member() noexcept = default;
        ~Member() override = default;

    private:
        friend class LinkQueueGeneric;
        Ptr<Member> next_;
        std::uint32_t key_ = 0;
    };

    LinkQueueGeneric(LinkQueueGeneric const&) = delete;
    LinkQueueGeneric& operator=(LinkQueueGeneric const&) = delete;

    std::uint32_t version() const noexcept { return version_; }
    std::uint32_t count() const noexcept { return count_; }
    Member* head() const noexcept { return head_.ptr(); }
    Member* tail() const noexcept { return tail_; }

    // Unlinks every member, one at a time, so a long queue does not recurse.
    void deleteAll() noexcept;

protected:
    LinkQueueGeneric() noexcept = default;
    ~LinkQueueGeneric() override;

    // Appends member, which is in no queue, under the next sequence key.
    void memberEnq(Member* member);
    // Unlinks the member with the key: the removed member, or null.
    Ptr<Member> memberDel(std::uint32_t key);

private:
    friend void Testing::linkQueueNextKeyIs(LinkQueueGeneric&, std::uint32_t) noexcept;

    std::uint32_t version_ = 0;
    std::uint32_t count_ = 0;
    Ptr<Member> head_;
    Member* tail_ = nullptr;
    std::uint32_t nextKey_ = 1;
};

}  // namespace Kiv
