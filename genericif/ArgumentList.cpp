/*
 * The constructor checks and copies the list, then a cursor into that copy advances with each
 * element taken; anything it still points at in end is excess.
 */
#include "genericif/ArgumentList.h"

namespace Hardware::PcieSwitch {

namespace {

Kiv::GenericIf::List::Queue const& listOf(Kiv::Ptr<Kiv::GenericIf const> const& args) {
    // The cast of a null pointer is null, so null args are refused before the dereference below.
    if (!dynamic_cast<Kiv::GenericIf::List_ const*>(args.ptr())) {
        Kiv::GenericIf::throwTypeException("Kiv::GenericIf::List_");
    }
    void const* const list = args->voidPtrIs(Kiv::GenericIf::List::_fwkType());
    if (!list) Kiv::GenericIf::throwTypeException("List");
    return *static_cast<Kiv::GenericIf::List::Queue const*>(list);
}

}  // namespace

// next_ points into copy_, so copy_ must stay declared first.
ArgumentList::ArgumentList(Kiv::Ptr<Kiv::GenericIf const> const& args) : copy_(listOf(args)), next_(copy_.head()) {}

void ArgumentList::end(char const* owner) const {
    if (next_) Kiv::GenericIf::throwUnknownArgException(owner);
}

Kiv::GenericIf const* ArgumentList::nextElement(char const* name, bool allowEmpty) {
    if (!next_) Kiv::GenericIf::throwTypeException(name);
    Kiv::GenericIf const* const element = next_->value().ptr();
    if (!element && !allowEmpty) Kiv::GenericIf::throwTypeException(name);
    next_ = next_->next();
    return element;
}

void const* ArgumentList::nextValueAddress(char const* name, Kiv::KivType* descriptor) {
    // nextElement throws on an empty element here, so the dereference is never null; read refuses
    // a null address.
    return nextElement(name)->voidPtrIs(descriptor);
}

}  // namespace Hardware::PcieSwitch
