// Kiv::IntrospectionReactor: the process-wide reactor that a library's model
// description reports its namespaces, types and attributes to.
//
// The reactor is ready when the type registry it points to takes
// descriptions; a description tests that with two member reads and returns
// at once when it is not (the runtime's test hooks switch readiness,
// runtime/Testing.h). Its scope protocol nests:
//
//   Kiv::Ptr<Kiv::IntrospectionReactor> r = Kiv::IntrospectionReactor::global();
//   if (!r->isReady()) return;
//   r->handleNameSpace("Hardware");          // opens a namespace scope
//   r->handleType(type, base);               // opens the type's scope and places
//                                            // the type in the innermost namespace
//   r->handleAttr(attr);                     // announces an attribute of the type
//   r->handleAttrContextExit();              // ends that announcement
//   r->handleScopeExit();                    // closes the type's scope
//   r->handleScopeExit();                    // closes "Hardware"
//
// A namespace named again in the same enclosing scope is the same namespace
// descriptor (KivType::nameSpace). A scope exit with no scope open does
// nothing. The reactor lives until the process ends.
#pragma once

#include <cstddef>
#include <vector>

#include "Kiv/KivType.h"
#include "Kiv/Ptr.h"

namespace Kiv {

class IntrospectionReactor : public PtrInterface {
public:
    // The registry's state that readiness reads: ready is non-zero while
    // the registry takes descriptions.
    struct Registry {
        unsigned char ready;
    };

    // The process-wide reactor; never null.
    static Ptr<IntrospectionReactor> global();

    bool isReady() const noexcept { return registry_ && registry_->ready; }

    virtual void handleNameSpace(char const* name);
    virtual void handleType(Ptr<KivType const> const& type, Ptr<KivType const> const& base);
    virtual void handleAttr(Ptr<KivAttr> const& attr);
    virtual void handleAttrContextExit();
    virtual void handleScopeExit();

    // The open scopes, outermost first: namespaces and types.
    std::vector<KivType*> const& scopes() const noexcept { return scopes_; }
    // The attribute announced and not yet ended, or null.
    KivAttr* attrContext() const noexcept { return attrContext_.ptr(); }

protected:
    explicit IntrospectionReactor(Registry* registry) noexcept : registry_(registry) {}
    ~IntrospectionReactor() override;

private:
    Registry* registry_;  // first data member: readiness is read through it
    std::vector<KivType*> scopes_;
    Ptr<KivAttr> attrContext_;
};

}  // namespace Kiv
