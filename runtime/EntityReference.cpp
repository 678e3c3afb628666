// Entity references in text: the reader of the form valueToStrepOfRawPtr
// writes, the table of entities that references can name, and the
// conversion error of a reference to an entity of another type.
#include <cxxabi.h>

#include <cstdlib>
#include <algorithm>
#include <memory>
#include <unordered_map>

#include "Kiv/Entity.h"
#include "Kiv/Text.h"

namespace Kiv {

namespace {

struct NameHash {
    std::size_t operator()(Name const& n) const noexcept { return n.hash(); }
};

// Made on first use and never freed: entities left in it at exit stay
// reachable.
std::unordered_map<Name, Ptr<Entity>, NameHash>& references() {
    static auto* const map = new std::unordered_map<Name, Ptr<Entity>, NameHash>;
    return *map;
}

// The byte at position, or -1 outside the range the reader may look at.
int byteAt(String8::IteratorConst const& it, String8::IteratorConst const& end, long long position) {
    long long const limit = std::min<long long>(end.position(), it.length());
    if (position < 0 || position >= limit) return -1;
    return it.data()->bytes[position];
}

bool startsWith(String8::IteratorConst const& it, String8::IteratorConst const& end, char const* word) {
    for (long long i = 0; word[i]; ++i) {
        if (byteAt(it, end, it.position() + i) != static_cast<unsigned char>(word[i])) return false;
    }
    return true;
}

}  // namespace

void EntityReferences::entryIs(Ptr<Entity> const& e) {
    if (e) references()[e->fullName()] = e;
}

Ptr<Entity> EntityReferences::entry(String8 const& fullName) {
    auto const& map = references();
    auto const found = map.find(fullName);
    return found == map.end() ? nullptr : found->second;
}

Ptr<Entity> EntityReferences::entryDel(String8 const& fullName) {
    auto& map = references();
    auto const found = map.find(fullName);
    if (found == map.end()) return nullptr;
    Ptr<Entity> removed = std::move(found->second);
    map.erase(found);
    return removed;
}

Ptr<PtrInterface> sequenceToValueOfPtr(String8::IteratorConst& it, String8::IteratorConst const& end, Entity*) {
    std::int32_t const start = it.position();
    if (startsWith(it, end, "null")) {
        it.positionIs(start + 4);
        return nullptr;
    }
    if (byteAt(it, end, start) != '\'') {
        throwRangeException(format("expected an entity reference at column %d", start));
    }
    String8 const fullName = sequenceToValue(it, end, static_cast<String8*>(nullptr));
    Ptr<Entity> e = EntityReferences::entry(fullName);
    if (!e) {
        it.positionIs(start);
        throwRangeException(format("no entity %s at column %d", valueToStrep(fullName).charPtr(), start));
    }
    return e;
}

void cannotConvert(String8::IteratorConst const& it, String8::IteratorConst const&, std::type_info const& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> const demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                          std::free);
    char const* typeName = status == 0 && demangled ? demangled.get() : type.name();
    throwRangeException(format("cannot convert the entity reference before column %d to %s", it.position(), typeName));
}

}  // namespace Kiv
