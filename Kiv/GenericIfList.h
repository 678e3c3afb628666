// The generic argument list.
//
// Kiv::GenericIf::List names the list: its node KivGenericIf, its queue
// Kiv::GenericIf::List::Queue (Kiv::LinkedQueue<KivGenericIf, GenericIf,
// Ptr<GenericIf>>, Kiv/LinkedQueue.h) and its descriptor _fwkType(). A node
// is a counted object holding one generic value (which may be null) and the
// counted link to the next node; its destructor releases next, then the value.
//
// Kiv::GenericIf::List_ is the generic value that carries a list, known by
// its run-time type; voidPtrIs with List::_fwkType() gives its queue:
//
//   auto args = Kiv::newPtr<Kiv::GenericIf::List_>();
//   args->list().append(Kiv::Name::_fwkType()->genericIf(&name, false));
//   if (auto* l = dynamic_cast<Kiv::GenericIf::List_ const*>(value.ptr())) ...
#pragma once

#include <utility>

#include "Kiv/GenericIf.h"
#include "Kiv/LinkedQueue.h"
#include "Kiv/Ptr.h"

namespace Kiv {

class GenericIf::List {
public:
    class KivGenericIf;
    using Queue = LinkedQueue<KivGenericIf, GenericIf, Ptr<GenericIf>>;

    // "Kiv::GenericIf::List", made on first use.
    static KivType* _fwkType();
};

class GenericIf::List::KivGenericIf : public PtrInterface {
public:
    explicit KivGenericIf(Ptr<GenericIf> value) noexcept : value_(std::move(value)) {}

    Ptr<GenericIf> const& value() const noexcept { return value_; }
    KivGenericIf* next() const noexcept { return next_.ptr(); }

protected:
    ~KivGenericIf() override = default;

private:
    template <class T, class V, class VP>
    friend class LinkedQueue;

    Ptr<GenericIf> value_;
    Ptr<KivGenericIf> next_;  // destroyed first, as declared last
};

class GenericIf::List_ : public GenericIf {
public:
    explicit List_(bool isConst = false) noexcept : GenericIf(isConst) {}
    List_(List::Queue const& list, bool isConst) : GenericIf(isConst), list_(list) {}

    List::Queue& list() noexcept { return list_; }
    List::Queue const& list() const noexcept { return list_; }

    // List::_fwkType().
    KivType* type() const override;
    // The queue for List::_fwkType(); the type exception "Kiv::GenericIf::List_"
    // for any other.
    void const* voidPtrIs(Ptr<KivType const> const& t) const override;
    // The values' text forms between brackets, "[" a ", " b "]"; "null" for
    // an empty element.
    String8 strRep() const override;
    // A new list of the same values, the same const flag.
    Ptr<GenericIf> clone() override;

protected:
    ~List_() override;

private:
    List::Queue list_;
};

}  // namespace Kiv
