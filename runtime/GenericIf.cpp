// The generic interface's bases, fallbacks, throwers and generic values, with
// the test hooks that script the deferral and record the calls.
#include "Kiv/GenericIf.h"

#include <cstdio>
#include <string>
#include <vector>

#include "Kiv/GenericIfList.h"
#include "Kiv/GenericValue.h"
#include "Kiv/KivType.h"
#include "runtime/Testing.h"

namespace Kiv {

namespace {

// While this is false, kivOnAttribute() changes nothing and returns false. It is set by
// genericDeferralIs() and, for the length of a dispatch, by genericDispatch().
bool deferring = false;
bool recording = false;
bool clientThrows = false;

// The list is allocated once and never deleted, so calls recorded while static objects are being
// destroyed still find it.
std::vector<std::string>& callRecord() {
    static auto* const lines = new std::vector<std::string>;
    return *lines;
}

// Negative ids print as a sign and a magnitude, so -2 becomes "-0x2". Negating as unsigned keeps
// the lowest 32-bit value defined: it prints as "-0x80000000", which still fits the buffer.
std::string hex(std::int32_t id) {
    char buffer[16];
    if (id < 0) {
        std::snprintf(buffer, sizeof buffer, "-0x%x", -static_cast<unsigned>(id));
    } else {
        std::snprintf(buffer, sizeof buffer, "0x%x", static_cast<unsigned>(id));
    }
    return buffer;
}

std::string text(String8 const& s) { return std::string(s.charPtr(), s.length()); }

// Takes a callable instead of a finished string, so that the text, and the strRep() calls behind
// it, cost nothing while recording is off.
template <class Line>
void record(Line const& line) {
    if (recording) callRecord().push_back(line());
}

void recordIterator(char const* operation, GenericIf::AttributeIteratorConst const& it) {
    record([&] { return std::string(operation) + " " + hex(it.attributeId()); });
}

// Runs after the call is recorded and before the client is told, so a scripted failure leaves its
// line in the record but does not reach the client.
void clientFailureCheck() {
    if (clientThrows) throwRangeException("generic client failure");
}

}  // namespace

// GenericIf.

GenericIf::~GenericIf() = default;

KivType* GenericIf::fwkType() const { return type(); }

void GenericIf::onAttribute(AttributeId id) {
    record([&] { return "onAttribute " + hex(id); });
    clientFailureCheck();
    // The local Ptr holds its own reference, so the client survives the call even if its callback
    // replaces client_. With no client the notification ends here.
    if (Ptr<Client> const c = client_) c->onAttribute(*this, id);
}

void GenericIf::onAttribute(AttributeId id, Ptr<GenericIf const>& key) {
    record([&] {
        std::string line = "onAttribute " + hex(id) + " " + (key ? text(key->strRep()) : std::string("null"));
        if (key && key->isConst()) line += " const";
        return line;
    });
    clientFailureCheck();
    if (Ptr<Client> const c = client_) c->onAttribute(*this, id, key);
}

Activity* GenericIf::kivFwkActivity() { return nullptr; }

KivType* GenericIf::type() const { return nullptr; }

void const* GenericIf::voidPtrIs(Ptr<KivType const> const&) const { throwTypeException("Kiv::GenericIf"); }

String8 GenericIf::attributeString(AttributeId id) const { return format("attribute %d", static_cast<int>(id)); }

AttributeId GenericIf::attributeId(String8 name) const {
    record([&] { return "attributeId " + text(valueToStrep(name)); });
    return unknownAttributeId;
}

Ptr<GenericIf> GenericIf::attributeOp(AttributeOp const& op, Ptr<GenericIf const> const&, Ptr<GenericIf> const&) {
    record([&] { return "attributeOp " + hex(op.attributeId()) + " op " + std::to_string(op.opId()); });
    return nullptr;
}

String8 GenericIf::strRep() const { return String8("Kiv::GenericIf"); }

void GenericIf::kivDoZombieReactors(bool zombie) { kivMarkedForDeletionIs(zombie); }

GenericIf::AttributeIteratorConst GenericIf::attributeIteratorConst(AttributeId id) const {
    record([&] { return "attributeIteratorConst " + hex(id); });
    return AttributeIteratorConst(this, id, nullptr);
}

// The key appears only in the record. The iterator is built from the same arguments as the one
// without a key, so it does not depend on the key.
GenericIf::AttributeIteratorConst GenericIf::attributeIteratorKeyConst(AttributeId id,
                                                                       Ptr<GenericIf const> const& key) const {
    record([&] {
        return "attributeIteratorKeyConst " + hex(id) + " " + (key ? text(key->strRep()) : std::string("null"));
    });
    return AttributeIteratorConst(this, id, nullptr);
}

Ptr<GenericIf> GenericIf::attributeIterator_iterObj(AttributeIteratorConst const& it) {
    recordIterator("iterObj", it);
    return nullptr;
}

// Casts const away to share the non-const overload, so both give the same result and one call
// leaves one line in the record.
Ptr<GenericIf const> GenericIf::attributeIterator_iterObj(AttributeIteratorConst const& it) const {
    return const_cast<GenericIf*>(this)->attributeIterator_iterObj(it);
}

void* GenericIf::attributeIterator_iterInc(AttributeIteratorConst const& it) const {
    recordIterator("iterInc", it);
    return nullptr;
}

Ptr<GenericIf const> GenericIf::attributeIterator_iterKey(AttributeIteratorConst const& it) const {
    recordIterator("iterKey", it);
    return nullptr;
}

void* GenericIf::attributeIterator_iterClone(AttributeIteratorConst const& it) const {
    recordIterator("iterClone", it);
    return nullptr;
}

bool GenericIf::attributeIterator_nonNull(AttributeIteratorConst const& it) const {
    recordIterator("nonNull", it);
    return false;
}

void* GenericIf::attributeIterator_iterDel(AttributeIteratorConst const& it) const {
    recordIterator("iterDel", it);
    return nullptr;
}

GenericIf::AttributeIteratorConst GenericIf::attributeIterator(AttributeId id) { return attributeIteratorConst(id); }

GenericIf::AttributeIteratorConst GenericIf::attributeIteratorKey(AttributeId id, Ptr<GenericIf const> const& key) {
    return attributeIteratorKeyConst(id, key);
}

Ptr<GenericIf> GenericIf::clone() { return nullptr; }

// Folds the changes that arrive before a dispatch into one pending id: 0 means none, a single id
// means that attribute alone, and -1 means several different ones. A pending -2 is left as it is.
// With ids 4, 4 and 7 the pending id goes 4, 4, -1, and a count that began at 0 ends at 3. The
// result tells whether the change was deferred.
bool GenericIf::kivOnAttribute(AttributeId id, unsigned char* pendingCount) {
    record([&] { return "kivOnAttribute " + hex(id); });
    if (!deferring) return false;
    AttributeId const pending = kivPendingAttributeId();
    if (pending == 0) {
        kivPendingAttributeIdIs(id);
    } else if (pending != id && pending != -2) {
        kivPendingAttributeIdIs(-1);
    }
    // An 8-bit count that wrapped would read as no change at all.
    if (pendingCount && *pendingCount < 255) ++*pendingCount;
    return true;
}

void GenericIf::redispatch(ActivitySm*) {
    record([] { return std::string("redispatch"); });
}

// The pending id is recorded before it is cleared. Clearing it to 0 lets the next deferred change
// start again with its own id rather than end up as -1.
void GenericIf::handleNotification(ActivityConfig*) {
    record([&] { return "handleNotification " + hex(kivPendingAttributeId()); });
    kivPendingAttributeIdIs(0);
}

void GenericIf::onNotificationException(AttributeId id) {
    record([&] { return "onNotificationException " + hex(id); });
}

void GenericIf::onZeroReferences() {
    record([] { return std::string("onZeroReferences"); });
}

ActivitySm* GenericIf::actsm() {
    record([] { return std::string("actsm"); });
    return nullptr;
}

// Throwers.

void GenericIf::throwConstException(String8 const& text) { throw GenericIfConstException(text); }
void GenericIf::throwBadIndexAttrException(String8 const& text) { throw GenericIfBadIndexAttrException(text); }
void GenericIf::throwOpNotSupportedException(String8 const& text, std::int32_t op, bool flag) {
    throw GenericIfOpNotSupportedException(text, op, flag);
}
void GenericIf::throwTypeException(String8 const& text) { throw GenericIfTypeException(text); }
void GenericIf::throwUnknownArgException(String8 const& text) { throw GenericIfUnknownArgException(text); }
void GenericIf::throwUnknownAttrException(String8 const& text) { throw GenericIfUnknownAttrException(text); }

template <>
String8 GenericIfTextException<51>::messagePrefix() {
    return String8();
}
template <>
String8 GenericIfTextException<52>::messagePrefix() {
    return String8("bad index for ");
}
template <>
String8 GenericIfTextException<54>::messagePrefix() {
    return String8("wrong type: ");
}
template <>
String8 GenericIfTextException<55>::messagePrefix() {
    return String8("unknown argument: ");
}
template <>
String8 GenericIfTextException<56>::messagePrefix() {
    return String8("unknown attribute: ");
}

// The text is passed on twice, once inside the full message and once bare. Operation 3 on "X"
// gives the message "operation 3 not supported on X" beside the plain "X".
GenericIfOpNotSupportedException::GenericIfOpNotSupportedException(String8 const& text, std::int32_t op, bool flag)
    : GenericIfException(format("operation %d not supported on ", static_cast<int>(op)) + text, text,
                         withId(IdBitArray(), id)),
      op_(op),
      flag_(flag) {}

// The client.

void GenericIf::Client::onAttribute(GenericIf&, AttributeId) {}
void GenericIf::Client::onAttribute(GenericIf&, AttributeId, Ptr<GenericIf const> const&) {}
GenericIf::Client::~Client() = default;

// Wrapped objects.

GenericIfPtrInterface::~GenericIfPtrInterface() = default;

PtrInterface const* GenericIfPtrInterface::obj() const { return notifier().ptr(); }
PtrInterface* GenericIfPtrInterface::obj() { return const_cast<PtrInterface*>(notifier().ptr()); }

GenericIfEntity::~GenericIfEntity() = default;

String8 GenericIfEntity::attributeString(AttributeId id) const {
    Entity const* e = obj();
    return e ? e->attributeString(id) : GenericIf::attributeString(id);
}

String8 GenericIfEntity::strRep() const { return valueToStrepOfRawPtr(obj(), typeid(Entity)); }

// Null here means either that there is no notifier or that it is not an Entity, so callers must
// check before using the result.
Entity const* GenericIfEntity::obj() const { return dynamic_cast<Entity const*>(GenericIfPtrInterface::obj()); }
Entity* GenericIfEntity::obj() { return dynamic_cast<Entity*>(GenericIfPtrInterface::obj()); }

GenericIfPlainEntity::GenericIfPlainEntity(Ptr<Entity> const& entity, KivType* type, bool isConst)
    : GenericIfEntity(isConst), type_(type) {
    notifierIs(entity);
}

GenericIfPlainEntity::~GenericIfPlainEntity() = default;

// Accepts the wrapper's own type and the two general ones, Entity and PtrInterface. Whichever was
// asked for, the address returned is the Entity's, or null when none is wrapped.
void const* GenericIfPlainEntity::voidPtrIs(Ptr<KivType const> const& t) const {
    if (t.ptr() != type_ && t.ptr() != Entity::_fwkType() && t.ptr() != PtrInterface::_fwkType()) {
        throwTypeException(typeExceptionText(type_));
    }
    return obj();
}

Ptr<GenericIf> GenericIfPlainEntity::clone() {
    return newPtr<GenericIfPlainEntity>(Ptr<Entity>(obj()), type_, isConst());
}

// Uses the type's own name, without the enclosing scopes that qualifiedName() would add, and a
// fixed text when there is no descriptor.
String8 typeExceptionText(KivType const* type) {
    return type ? type->name().string() : String8("Kiv::GenericIf");
}

// Argument lists.

GenericIf::List_::~List_() = default;

KivType* GenericIf::List_::type() const { return List::_fwkType(); }

// The pointer leads into this object, so it is valid only as long as the wrapper lives.
void const* GenericIf::List_::voidPtrIs(Ptr<KivType const> const& t) const {
    if (t.ptr() != List::_fwkType()) throwTypeException("Kiv::GenericIf::List_");
    return &list_;
}

// The separator goes before each element but the first: an empty list gives "[]", and elements a,
// null and b give "[a, null, b]".
String8 GenericIf::List_::strRep() const {
    String8 out("[");
    for (List::KivGenericIf const* n = list_.head(); n; n = n->next()) {
        if (n != list_.head()) out += ", ";
        out += n->value() ? n->value()->strRep() : String8("null");
    }
    return out + "]";
}

Ptr<GenericIf> GenericIf::List_::clone() { return newPtr<List_>(list_, isConst()); }

namespace Testing {

void genericDeferralIs(bool defer) noexcept { deferring = defer; }

// Runs the handler with deferral off, so a kivOnAttribute() call made during it returns false and
// leaves no new pending id.
void genericDispatch(GenericIf& reactor) {
    // Must be created before deferring is cleared, since it saves the value on construction. Its
    // destructor puts the value back even when the handler throws.
    struct Restore {
        bool saved = deferring;
        ~Restore() { deferring = saved; }
    } const restore;
    deferring = false;
    reactor.handleNotification(nullptr);
}

void genericRecordingIs(bool on) noexcept { recording = on; }
std::vector<std::string> genericRecord() { return callRecord(); }
void genericRecordClear() noexcept { callRecord().clear(); }
void genericClientThrowsIs(bool on) noexcept { clientThrows = on; }

// Null values are appended like the others and show as "null" in the list's strRep().
Ptr<GenericIf> genericListOf(std::vector<Ptr<GenericIf>> const& values) {
    Ptr<GenericIf::List_> list = newPtr<GenericIf::List_>();
    for (Ptr<GenericIf> const& v : values) list->list().append(v);
    return list;
}

}  // namespace Testing

}  // namespace Kiv
