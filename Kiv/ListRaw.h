// Notifiee lists: Kiv::ListRaw<T>, its iterators, and Kiv::SnapshotIterator.
//
// Kiv::ListRaw<T> is an entity's list of registered reactors of type T
// (T::NotifieeConst). It is intrusive and holds no references: each reactor
// carries its own raw link to the next one, reached through
//   T* fwkNext() const noexcept;   void fwkNextIs(T*) noexcept;
// A reactor stays alive as long as its owner holds it, and is in one list at
// most. The list keeps a version (raised by one on every link, unlink and
// emptying), a count, a head and a tail. Registration links attribute-log
// adapters at the head and every other reactor at the tail, so a list reads
// A2 A1 R1 R2 for A1, R1, A2, R2 linked in that order.
//
// Notification walks not the list but a Kiv::SnapshotIterator taken from
// it: a copy that holds a reference to every reactor
// linked when it was taken (one allocation of exactly count entries). While
// the walk goes on, handlers may link, unlink and drop reactors:
//   - a reactor linked during the walk is not in the snapshot;
//   - a reactor unlinked during the walk is still visited while its owner
//     holds it;
//   - a reactor unlinked and dropped during the walk is held by the snapshot
//     alone (count bits == 1); advancing skips it without visiting it and
//     releases it, which destroys it.
//
//   for (Kiv::SnapshotIterator<List> s(&list); !s.atEnd(); ++s) s->onLink();
//
// deleteAll() (and the destructor) empties the list without calling any
// reactor; each reactor keeps its notifier and registered flag.
#pragma once

#include <cstdint>
#include <utility>
#include <new>

#include "Kiv/BaseCollection.h"
#include "Kiv/Ptr.h"

namespace Kiv {

template <class T>
class ListRaw : public BaseRefCollection<T> {
public:
    using Member = T;

    class LrIteratorConst : public BaseIteratorConst<T, true> {
    public:
        // At the head of the list; at the end for an empty or null list.
        explicit LrIteratorConst(ListRaw const* list) noexcept
            : BaseIteratorConst<T, true>(list, list ? list->head_ : nullptr) {}

        bool atEnd() const noexcept { return this->current() == nullptr; }
        T* ptr() const noexcept { return this->current(); }
        T* operator->() const noexcept { return this->current(); }
        LrIteratorConst& operator++() noexcept {
            this->currentIs(this->current()->fwkNext());
            return *this;
        }
    };

    class LrIterator : public LrIteratorConst {
    public:
        explicit LrIterator(ListRaw* list) noexcept
            : LrIteratorConst(list), version_(list ? list->version_ : 0) {}

        // previous := current, current := its link, both counted.
        LrIterator& operator++() noexcept {
            if (advanced_) {
                advanced_ = false;
                return *this;
            }
            T* current = this->current();
            previous_.ptrAssign(current);
            this->currentIs(current->fwkNext());
            return *this;
        }

    private:
        std::uint32_t version_;  // the list's version when the walk began
        Ptr<T> previous_;
        bool advanced_ = false;
    };

    ListRaw() noexcept = default;
    ListRaw(ListRaw const&) = delete;
    ListRaw& operator=(ListRaw const&) = delete;
    ~ListRaw() override { deleteAll(); }

    std::uint32_t version() const noexcept { return version_; }
    std::uint32_t count() const noexcept { return count_; }
    T* head() const noexcept { return head_; }
    T* tail() const noexcept { return tail_; }

    void linkAtHead(T* t) noexcept {
        t->fwkNextIs(head_);
        head_ = t;
        if (!tail_) tail_ = t;
        ++version_;
        ++count_;
    }

    void linkAtTail(T* t) noexcept {
        t->fwkNextIs(nullptr);
        if (tail_) {
            tail_->fwkNextIs(t);
        } else {
            head_ = t;
        }
        tail_ = t;
        ++version_;
        ++count_;
    }

    // False, with nothing changed, when t is not in the list. The unlinked
    // reactor keeps its own link; the next linking overwrites it.
    bool unlink(T* t) noexcept {
        T* previous = nullptr;
        for (T* c = head_; c; previous = c, c = c->fwkNext()) {
            if (c != t) continue;
            if (previous) {
                previous->fwkNextIs(c->fwkNext());
            } else {
                head_ = c->fwkNext();
            }
            if (tail_ == c) tail_ = previous;
            ++version_;
            --count_;
            return true;
        }
        return false;
    }

    // Clears every reactor's link, calling none. Each is held while its link
    // is cleared; a link back to the reactor itself ends the walk.
    void deleteAll() noexcept {
        if (head_) {
            Ptr<T> current = head_;
            head_ = nullptr;
            while (current) {
                Ptr<T> next = current->fwkNext();
                current->fwkNextIs(nullptr);
                if (next == current) break;
                current = std::move(next);
            }
        }
        ++version_;
        count_ = 0;
        tail_ = nullptr;
    }

private:
    std::uint32_t version_ = 0;
    std::uint32_t count_ = 0;
    T* head_ = nullptr;
    T* tail_ = nullptr;
};

template <class L>
class SnapshotIterator {
public:
    using Member = typename L::Member;

    // Every reactor of the list in list order, each held by a reference, in
    // one allocation of exactly count entries (none for an empty list).
    // Nothing runs while the links are followed, so the walk holds no reactor
    // of its own: one count change per entry, the entry's. The entries are
    // raw pointers, each owning one reference, so a step costs no more than
    // the release and the skip test.
    explicit SnapshotIterator(L* list) {
        std::uint32_t const n = list->count();
        if (n == 0) return;
        entries_ = static_cast<Member**>(::operator new(n * sizeof(Member*)));
        for (Member* r = list->head(); r && size_ < n; r = r->fwkNext()) {
            counted(r)->referencesInc();
            entries_[size_++] = r;
        }
    }
    SnapshotIterator(SnapshotIterator const&) = delete;
    SnapshotIterator& operator=(SnapshotIterator const&) = delete;
    // Releases the entries not yet visited.
    ~SnapshotIterator() {
        while (position_ < size_) counted(entries_[position_++])->referencesDec();
        ::operator delete(entries_);
    }

    bool atEnd() const noexcept { return position_ >= size_; }
    Member* ptr() const noexcept { return entries_[position_]; }
    Member* operator->() const noexcept { return entries_[position_]; }
    std::uint32_t position() const noexcept { return position_; }
    std::uint32_t size() const noexcept { return size_; }

    // Releases the entry just visited (destroying its reactor if nobody else
    // holds it), then skips and releases the following entries that only the
    // snapshot still holds: their owners dropped them during the walk.
    [[gnu::always_inline]] SnapshotIterator& operator++() noexcept {
        counted(entries_[position_++])->referencesDec();
        while (position_ < size_ && (entries_[position_]->referenceWord() & VFPtrInterface::countMask) == 1) {
            counted(entries_[position_++])->referencesDec();
        }
        return *this;
    }

private:
    // The conversion reaches PtrInterface through a virtual base where there is one.
    static PtrInterface const* counted(Member const* r) noexcept { return r; }

    Member** entries_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t position_ = 0;
};

}  // namespace Kiv
