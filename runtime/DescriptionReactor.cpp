#include "Kiv/DescriptionReactor.h"

#include <string>

#include "runtime/DescriptionRecord.h"
#include "runtime/Testing.h"

namespace Kiv {

namespace {

// Ready from the start: a program that loads a model library gets it
// described at load.
IntrospectionReactor::Registry registryState{1};

// Readiness countdown of the test hook: global() calls still to answer not
// ready, and whether readiness follows them.
unsigned notReadyCalls = 0;
bool readyAfterCountdown = false;

using IntrospectionRecord::attrText;
using IntrospectionRecord::hex;
using IntrospectionRecord::record;
using IntrospectionRecord::typeText;

}  // namespace

Ptr<IntrospectionReactor> IntrospectionReactor::global() {
    static IntrospectionReactor* const reactor = [] {
        auto* r = new IntrospectionReactor(&registryState);
        r->isNondestructingIs(true);
        return r;
    }();
    record([] { return std::string("global"); });
    if (notReadyCalls > 0) {
        --notReadyCalls;
        registryState.ready = 0;
    } else if (readyAfterCountdown) {
        readyAfterCountdown = false;
        registryState.ready = 1;
    }
    return reactor;
}

IntrospectionReactor::~IntrospectionReactor() = default;

void IntrospectionReactor::handleNameSpace(char const* name) {
    record([&] { return std::string("handleNameSpace ") + name; });
    String8 qualified(name);
    if (!scopes_.empty() && scopes_.back()) qualified = scopes_.back()->qualifiedName() + "::" + qualified;
    scopes_.push_back(KivType::nameSpace(qualified));
}

// Descriptors are the registry's to place, so the reactor sets the scope of
// the const descriptor it is given.
void IntrospectionReactor::handleType(Ptr<KivType const> const& type, Ptr<KivType const> const& base) {
    auto* t = const_cast<KivType*>(type.ptr());
    if (t && !scopes_.empty()) t->scope_ = scopes_.back();
    record([&] { return "handleType " + typeText(t) + " base " + typeText(base.ptr()); });
    scopes_.push_back(t);
}

void IntrospectionReactor::handleAttr(Ptr<KivAttr> const& attr) {
    record([&] { return "handleAttr " + attrText(attr.ptr()) + (attr ? " id " + hex(attr->id()) : std::string()); });
    attrContext_ = attr;
}

void IntrospectionReactor::handleAttrContextExit() {
    record([] { return std::string("handleAttrContextExit"); });
    attrContext_ = nullptr;
}

void IntrospectionReactor::handleScopeExit() {
    record([] { return std::string("handleScopeExit"); });
    if (!scopes_.empty()) scopes_.pop_back();
}

namespace Testing {

void introspectionReadyIs(bool ready) noexcept {
    notReadyCalls = 0;
    readyAfterCountdown = false;
    registryState.ready = ready ? 1 : 0;
}

void introspectionReadyAfter(unsigned globalCalls) noexcept {
    notReadyCalls = globalCalls;
    readyAfterCountdown = globalCalls > 0;
    registryState.ready = globalCalls == 0 ? 1 : 0;
}

}  // namespace Testing

}  // namespace Kiv
