// Kiv::GenericIf::List::KivGenericIf: the node of a generic argument list,
// the queue Kiv::LinkedQueue<KivGenericIf, GenericIf, Ptr<GenericIf>>
// (Kiv/LinkedQueue.h). A node is a counted object holding one generic value
// (which may be null) and the counted link to the next node. Its destructor
// releases next, then the value.
//
// Kiv::GenericIf here is only what the list needs of the generic value: a
// counted object. The generic interface builds the rest on it.
#pragma once

#include <utility>

#include "Kiv/Ptr.h"

namespace Kiv {

template <class T, class V, class VP>
class LinkedQueue;

class GenericIf : public PtrInterface {
public:
    class List;

protected:
    GenericIf() noexcept = default;
    ~GenericIf() override = default;
};

class GenericIf::List {
public:
    class KivGenericIf;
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

}  // namespace Kiv
