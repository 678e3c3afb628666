// Collection bases.
//
// Kiv::BaseCollection (framework) is the root of every collection; its
// StrepIterator part is what every collection iterator carries: the
// collection it walks and a space word holding the current element.
//
// Kiv::BaseRefCollection<T> is the base of collections whose iterators hold
// their current element by a counted reference, and Kiv::BaseIteratorConst<T,
// true> is the base of those iterators: it releases the current element when
// it dies, through its collection. An iterator bound to no collection (null)
// releases nothing. Iterators are short-lived: one must not outlive the
// collection it walks.
#pragma once

#include "Kiv/Ptr.h"

namespace Kiv {

class BaseCollection {
public:
    class StrepIterator {
    public:
        BaseCollection const* collection() const noexcept { return collection_; }
        void* space() const noexcept { return space_; }

    protected:
        StrepIterator() noexcept = default;
        explicit StrepIterator(BaseCollection const* c) noexcept : collection_(c) {}

        BaseCollection const* collection_ = nullptr;
        void* space_ = nullptr;
    };

    virtual ~BaseCollection();
    virtual void iteratorDelete(StrepIterator& it) const = 0;
    virtual void iteratorSpaceCopy(StrepIterator const& it) const = 0;

protected:
    BaseCollection() noexcept = default;
    BaseCollection(BaseCollection const&) noexcept = default;
    BaseCollection& operator=(BaseCollection const&) noexcept = default;
};

template <class T>
class BaseRefCollection : public BaseCollection {
public:
    void iteratorDelete(StrepIterator& it) const override {
        if (auto* e = static_cast<T*>(it.space())) static_cast<PtrInterface const*>(e)->referencesDec();
    }
    void iteratorSpaceCopy(StrepIterator const& it) const override {
        if (auto* e = static_cast<T*>(it.space())) static_cast<PtrInterface const*>(e)->referencesInc();
    }
};

template <class T, bool Counted = true>
class BaseIteratorConst;

template <class T>
class BaseIteratorConst<T, true> : public BaseCollection::StrepIterator {
public:
    BaseIteratorConst() noexcept = default;
    explicit BaseIteratorConst(BaseCollection const* c, T* current = nullptr) noexcept
        : StrepIterator(c) {
        currentIs(current);
    }
    BaseIteratorConst(BaseIteratorConst const& o) noexcept : StrepIterator(o) {
        if (collection_) collection_->iteratorSpaceCopy(*this);
    }
    BaseIteratorConst& operator=(BaseIteratorConst const& o) noexcept {
        if (this != &o) {
            if (o.collection_) o.collection_->iteratorSpaceCopy(o);
            if (collection_) collection_->iteratorDelete(*this);
            collection_ = o.collection_;
            space_ = o.space_;
        }
        return *this;
    }
    virtual ~BaseIteratorConst() {
        if (collection_) collection_->iteratorDelete(*this);
    }

    T* current() const noexcept { return static_cast<T*>(space_); }

protected:
    // Counted store of the current element: the new one is referenced first.
    void currentIs(T* e) noexcept {
        if (e == current()) return;
        if (e) static_cast<PtrInterface const*>(e)->referencesInc();
        T* old = current();
        space_ = e;
        if (old) static_cast<PtrInterface const*>(old)->referencesDec();
    }
};

}  // namespace Kiv
