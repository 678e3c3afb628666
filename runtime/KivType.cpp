#include "Kiv/KivType.h"

namespace Kiv {

KivType::~KivType() = default;

void KivType::typeFlagsDoEmbeddedWriteConstraints() {}

KivConstraint::~KivConstraint() = default;

KivAttr::~KivAttr() = default;

void KivAttr::constraintIs(Ptr<KivConstraint> const& c) {
    if (!c) return;
    if (buckets_.empty()) rehash(0);
    Ptr<KivConstraint>* link = &buckets_[bucketOf(c->name())];
    for (; *link; link = &(*link)->scopeNext_) {
        if ((*link)->name() == c->name()) {
            if (link->ptr() == c.ptr()) return;
            Ptr<KivConstraint> replaced = *link;
            c->scopeNext_ = std::move(replaced->scopeNext_);
            *link = c;
            return;
        }
    }
    *link = c;
    // Chains stay about two members long.
    if (++memberCount_ > 2 * buckets_.size() && bucketBits_ < 31) rehash(bucketBits_ + 1);
}

// Members keep their relative order within each new chain.
void KivAttr::rehash(unsigned bucketBits) {
    std::vector<Ptr<KivConstraint>> old(std::size_t(1) << bucketBits);
    old.swap(buckets_);
    bucketBits_ = bucketBits;
    std::vector<Ptr<KivConstraint>*> tails(buckets_.size());
    for (std::size_t i = 0; i < buckets_.size(); ++i) tails[i] = &buckets_[i];
    for (Ptr<KivConstraint>& head : old) {
        Ptr<KivConstraint> c = std::move(head);
        while (c) {
            Ptr<KivConstraint> next = std::move(c->scopeNext_);
            Ptr<KivConstraint>*& tail = tails[bucketOf(c->name())];
            *tail = c;
            tail = &c->scopeNext_;
            c = std::move(next);
        }
    }
}

}  // namespace Kiv
