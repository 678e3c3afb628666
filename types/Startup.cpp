// What runs when the library is loaded, and how each type's descriptor comes
// into being: the 14 type accessors, the load-time registration with the
// descriptor cache, and the type-name table of the section .kiv.type.
#include <cstddef>
#include <iterator>

#include "Kiv/Entity.h"
#include "Kiv/KivType.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"
#include "model/AttributeTable.h"
#include "model/Model.h"
#include "types/DescriptorCache.h"
#include "types/Descriptors.h"
#include "types/Korrin.h"

namespace Hardware::PcieSwitch {

namespace {

// One slot per type, written once by its accessor. Constant-initialised, so
// an accessor called before this unit's initialisation finds it empty.
struct DescriptorSlots {
#define KORRIN_SLOT(T, member) Kiv::KivType* member;
    KORRIN_MODEL_TYPES(KORRIN_SLOT, KORRIN_SLOT, KORRIN_SLOT)
#undef KORRIN_SLOT
} slots{};

// The accessor of every type. The descriptor is never destroyed, so the slot
// holds it uncounted. The model description gets its chance first: when it
// runs, it requests every descriptor itself, this one included, and an empty
// slot after it means the reactor was not ready. No lock: the first calls
// happen while the library loads.
template <class Descriptor>
Kiv::KivType* descriptor(Kiv::KivType*& slot) {
    if (slot) return slot;
    kivInitKorrin();
    if (slot) return slot;
    slot = new Descriptor;
    slot->isNondestructingIs(true);
    // An entity type's base is the framework's entity type.
    if (Kiv::KivType* const base = slot->base()) base->derivedTypeQEnq(slot);
    return slot;
}

}  // namespace

#define KORRIN_ENUM_ACCESSOR(E, member) \
    Kiv::KivType* _fwkType_##E() { return descriptor<E##__Type>(slots.member); }
#define KORRIN_CLASS_ACCESSORS(T, member)                                       \
    Kiv::KivType* T::_fwkType() { return descriptor<_Type>(slots.member); } \
    Kiv::KivType* T::fwkType() const { return _fwkType(); }
KORRIN_MODEL_TYPES(KORRIN_ENUM_ACCESSOR, KORRIN_CLASS_ACCESSORS, KORRIN_CLASS_ACCESSORS)
#undef KORRIN_ENUM_ACCESSOR
#undef KORRIN_CLASS_ACCESSORS

DescriptorCache descriptorCache{};

namespace {

// A type's cache slots in the order of its struct in DescriptorCache:
// isNondestructing, then each attribute of its table that is sent on its own.
template <class T>
struct CacheNames {
    static constexpr std::size_t count = [] {
        std::size_t n = 1;
        forEachAttribute<T>([&](auto const& row) { n += isSentAlone(row.kind); });
        return n;
    }();
    char const* name[count];
};

template <class T>
consteval CacheNames<T> cacheNames() {
    CacheNames<T> names{};
    std::size_t i = 0;
    names.name[i++] = "isNondestructing";
    forEachAttribute<T>([&](auto const& row) {
        if (isSentAlone(row.kind)) names.name[i++] = row.name;
    });
    return names;
}

// Fills the type's slots, each with its type's attribute of that name.
template <class T, class Slots>
void fillCache(Kiv::KivType const* type, Slots& slots) {
    static constexpr CacheNames<T> names = cacheNames<T>();
    static_assert(sizeof(Slots) == names.count * sizeof(DescriptorCache::Slot),
                  "the type's cache slots are its table's attributes sent on their own");
    auto* const slot = reinterpret_cast<DescriptorCache::Slot*>(&slots);
    Kiv::KivAttr const* const scope = type->typeAttr();
    for (std::size_t i = 0; i < names.count; ++i) slot[i] = scope->attr(names.name[i]).ptr();
}

struct Registration {
    Kiv::KivType* (*accessor)();
    char const* name;
    void (*fillCache)(Kiv::KivType const*);
};

// Declaration order, the order of registration.
#define KORRIN_ENUM_REGISTRATION(E, member) {_fwkType_##E, #E, nullptr},
#define KORRIN_VALUE_REGISTRATION(T, member) {T::_fwkType, #T, nullptr},
#define KORRIN_ENTITY_REGISTRATION(T, member) \
    {T::_fwkType, #T, [](Kiv::KivType const* type) { fillCache<T>(type, descriptorCache.member); }},
constexpr Registration registrations[] = {
    KORRIN_MODEL_TYPES(KORRIN_ENUM_REGISTRATION, KORRIN_VALUE_REGISTRATION, KORRIN_ENTITY_REGISTRATION)};
#undef KORRIN_ENUM_REGISTRATION
#undef KORRIN_VALUE_REGISTRATION
#undef KORRIN_ENTITY_REGISTRATION

constexpr std::size_t cacheSlotCount() {
    std::size_t n = 0;
#define KORRIN_CACHE_COUNT(T, member) n += CacheNames<T>::count;
    KORRIN_ENTITY_TYPES(KORRIN_CACHE_COUNT)
#undef KORRIN_CACHE_COUNT
    return n;
}
static_assert(sizeof(DescriptorCache) == cacheSlotCount() * sizeof(DescriptorCache::Slot),
              "every slot of the cache is filled, once");

// Registers every type under its qualified name and fills its cache slots,
// type by type; then gives the model description its last chance. The first
// accessor called normally describes the whole model, so every descriptor
// is described before the first is registered. Nothing is caught: a failure
// ends the load.
bool registerModel() {
    for (Registration const& r : registrations) {
        Kiv::KivType::typeNodeIs(r.accessor(), Kiv::String8("Hardware::PcieSwitch::") + r.name);
        if (r.fillCache) r.fillCache(r.accessor());
    }
    kivInitKorrin();
    return true;
}

// The load-time initialisation: nothing to destroy at exit.
[[maybe_unused]] bool const modelRegistered = registerModel();

// The qualified type names for outside readers; nothing here reads them. One
// NUL-terminated name per 64-byte stride, in reverse declaration order; the
// last one is not padded, so the section ends right after its NUL.
#define KORRIN_QUALIFIED_NAME(T, member) "Hardware::PcieSwitch::" #T,
constexpr char const* qualifiedNames[] = {
    KORRIN_MODEL_TYPES(KORRIN_QUALIFIED_NAME, KORRIN_QUALIFIED_NAME, KORRIN_QUALIFIED_NAME)};
#undef KORRIN_QUALIFIED_NAME
constexpr std::size_t typeCount = std::size(qualifiedNames);

constexpr std::size_t lengthOf(char const* s) {
    std::size_t n = 0;
    while (s[n]) ++n;
    return n;
}

struct TypeNames {
    char padded[typeCount - 1][64];
    char last[lengthOf(qualifiedNames[0]) + 1];
};
static_assert(sizeof(TypeNames) == 871);

constexpr TypeNames typeNamesInReverse() {
    TypeNames names{};
    auto const copy = [](char* to, char const* from) {
        for (std::size_t i = 0; from[i]; ++i) to[i] = from[i];
    };
    for (std::size_t i = 0; i + 1 < typeCount; ++i) copy(names.padded[i], qualifiedNames[typeCount - 1 - i]);
    copy(names.last, qualifiedNames[0]);
    return names;
}

// Kept out of the address sanitizer's reach: its redzone would lengthen the
// section. (GCC leaves variables in named sections alone by itself.)
#if defined(__clang__)
#define KORRIN_NOT_INSTRUMENTED [[clang::no_sanitize("address")]]
#else
#define KORRIN_NOT_INSTRUMENTED
#endif

KORRIN_NOT_INSTRUMENTED [[gnu::section(".kiv.type"), gnu::used]] alignas(32) constinit TypeNames typeNames =
    typeNamesInReverse();

#undef KORRIN_NOT_INSTRUMENTED

}  // namespace

}  // namespace Hardware::PcieSwitch
