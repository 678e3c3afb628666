// What an entity wrapper does with its entity's content, beyond identity and
// change callbacks (genericif/EntityWrapper.h): building a T from an
// argument list, and walking T's collections through the framework's
// generic iterator. T::GenericIf_ derives from EntityWrapperOperations<T>,
// which derives from EntityWrapper<T>.
//
// List constructor. T::GenericIf_::genericIfListConstructor(args), for the
// eight types with a free factory (genericif/ListConstructors.h): a new
// wrapper, never const, of a new T built from the list.
//
// Iterators. For a type with collections the nine iterator operations of
// Kiv::GenericIf are overridden; a type without (BridgePort, BridgeStatus)
// keeps the framework's. The collections are those of the type's change list
// (its keyed attributes), each walked over the map its entity keeps
// (<coll>Map()). For an id that is not one of them, or an iterator that a
// wrapper of another class made, each operation is the framework's.
//
//   for (auto it = w->attributeIteratorConst(0x105); it.nonNull(); ++it) use(it.key(), it.obj());
//
// The generic iterator owns a collection cursor: the entity, held counted (so
// the walk stays valid when the wrapper is re-pointed or dropped), and the
// framework's iterator over the map, which holds its current member counted
// and tolerates changes between steps (Kiv/HashMap.h, Kiv/RbTreeMap.h):
//   - attributeIteratorConst: on the first member in walk order (hash maps:
//     bit-reversed key hash, then key; commandSequence: ascending id), or at
//     the end;
//   - attributeIteratorKeyConst: on the member with exactly that key, else at
//     the end; a null key is the type exception with the key's name ("name",
//     "id", "pin_Id", "kiv_index"), a key of another type refuses in its own
//     voidPtrIs, both before the entity is looked at;
//   - iterObj: the current element's wrapper, with the const flag of the
//     wrapper asked (entities by their own type's wrapper; an unusedPort
//     value and a command as a copy); iterKey: the current key, always
//     const; both null at the end;
//   - iterInc steps in place and returns the same cursor; after a change of
//     the map it resumes after the current key, so a removed current member
//     gives its successor and nothing is visited twice. At the end it does
//     nothing;
//   - iterClone gives an independent cursor, also of one at the end;
//     iterDel frees the cursor alone and takes it out of the generic
//     iterator, which is then without one. A generic iterator without a
//     cursor is left alone by all of them.
// A wrapper of no entity gives cursors at the end.
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "Kiv/GenericIf.h"
#include "Kiv/KivType.h"
#include "Kiv/Ptr.h"
#include "genericif/ArgumentList.h"
#include "genericif/ListConstructors.h"
#include "model/AttributeTable.h"
#include "model/MapWalk.h"
#include "model/NonTransparentCommand.h"
#include "neighbours/Gpio.h"

namespace Hardware::PcieSwitch {

template <class T>
class EntityWrapper;

// Whether T has a keyed attribute.
template <class T>
constexpr bool hasCollections() {
    return rowCount<T>(isKeyed) > 0;
}

// One collection of entity type E: its id, its name and how to reach its map.
template <class E, class MapOf>
struct IteratedCollection {
    using Entity = E;
    using Map = std::remove_cvref_t<std::invoke_result_t<MapOf, E const&>>;
    Kiv::AttributeId id;
    char const* name;
    MapOf map;
};

template <class E, class MapOf>
constexpr IteratedCollection<E, MapOf> iteratedCollection(Kiv::AttributeId id, char const* name, MapOf map) {
    return {id, name, map};
}

// What a generic iterator owns, freed through its virtual destructor.
class CollectionCursor {
public:
    virtual ~CollectionCursor() = default;
};

// A cursor over one collection of an entity of type E.
template <class E, class Map>
class MapCursor final : public CollectionCursor {
public:
    using Walk = MapWalk<Map>;

    MapCursor(Kiv::Ptr<E const> entity, typename Walk::Iterator it) : entity_(std::move(entity)), it_(std::move(it)) {}
    MapCursor(MapCursor const&) = default;

    typename Walk::Member const* current() const noexcept { return Walk::current(it_); }
    void advance() { it_.advance(); }

private:
    Kiv::Ptr<E const> entity_;  // before it_: the map outlives the iterator over it
    typename Walk::Iterator it_;
};

// The text of the type exception for a missing key.
template <class Member, class Key>
constexpr char const* keyName() {
    if constexpr (std::is_same_v<Key, Kiv::Name>) {
        return "name";
    } else if constexpr (std::is_same_v<Key, Hardware::Gpio::PinId>) {
        return "pin_Id";
    } else if constexpr (requires(Member const& m) { m.value(); }) {
        return "kiv_index";
    } else {
        return "id";
    }
}

// A generic value of a copy of v; the type exception naming the collection
// when the descriptor is missing.
template <class V>
Kiv::Ptr<Kiv::GenericIf> wrappedCopy(V const& v, bool isConst, char const* collection) {
    Kiv::KivType* const type = valueDescriptorOf<V>();
    if (!type) Kiv::GenericIf::throwTypeException(collection);
    V const copy = v;
    return type->genericIf(static_cast<void const*>(&copy), isConst);
}

// The element a member stands for, wrapped.
template <class Member>
Kiv::Ptr<Kiv::GenericIf> elementOf(Member const& m, bool isConst, char const* collection) {
    if constexpr (requires { m.pin(); }) {
        return Kiv::KivType::genericIf(m.pin().ptr(), isConst);
    } else if constexpr (requires { m.command(); }) {
        return wrappedCopy(m.command(), isConst, collection);
    } else if constexpr (requires { m.value(); }) {
        return wrappedCopy(m.value(), isConst, collection);
    } else {
        return Kiv::KivType::genericIf(const_cast<Member*>(&m), isConst);
    }
}

template <class T, bool walksCollections = hasCollections<T>()>
class EntityWrapperOperations : public EntityWrapper<T> {
public:
    static Kiv::Ptr<Kiv::GenericIf> genericIfListConstructor(Kiv::Ptr<Kiv::GenericIf const> const& args)
        requires ListConstructible<T>
    {
        return genericIfFromList<T>(args);
    }

    // The entity type, for the change list's collection rows.
    using WrappedEntity = T;

protected:
    explicit EntityWrapperOperations(bool isConst) noexcept : EntityWrapper<T>(isConst) {}
    ~EntityWrapperOperations() override = default;
};

template <class T>
class EntityWrapperOperations<T, true> : public EntityWrapperOperations<T, false> {
    using Base = EntityWrapperOperations<T, false>;

public:
    using Wrapper = typename T::GenericIf_;
    using It = Kiv::GenericIf::AttributeIteratorConst;

    It attributeIteratorConst(Kiv::AttributeId id) const override {
        void* cursor = nullptr;
        bool const own = withCollection(id, [&](auto const& c) {
            using Collection = std::remove_cvref_t<decltype(c)>;
            using Walk = MapWalk<typename Collection::Map>;
            T const* const e = entity();
            cursor = newCursor(c, e, e ? Walk::first(c.map(*e)) : typename Walk::Iterator(nullptr));
        });
        if (!own) return Kiv::GenericIf::attributeIteratorConst(id);
        return It(this, id, cursor);
    }

    It attributeIteratorKeyConst(Kiv::AttributeId id, Kiv::Ptr<Kiv::GenericIf const> const& key) const override {
        void* cursor = nullptr;
        bool const own = withCollection(id, [&](auto const& c) {
            using Collection = std::remove_cvref_t<decltype(c)>;
            using Walk = MapWalk<typename Collection::Map>;
            using Key = typename Walk::Key;
            if (!key) Kiv::GenericIf::throwTypeException(keyName<typename Walk::Member, Key>());
            void const* const address = key->voidPtrIs(valueDescriptorOf<Key>());
            if (!address) Kiv::GenericIf::throwTypeException(keyName<typename Walk::Member, Key>());
            Key const k = *static_cast<Key const*>(address);
            T const* const e = entity();
            cursor = newCursor(c, e, e ? Walk::at(c.map(*e), k) : typename Walk::Iterator(nullptr));
        });
        if (!own) return Kiv::GenericIfEntity::attributeIteratorKeyConst(id, key);
        return It(this, id, cursor);
    }

    Kiv::Ptr<Kiv::GenericIf> attributeIterator_iterObj(It const& it) override {
        Kiv::Ptr<Kiv::GenericIf> element;
        bool const own = withCursor(it, [&](auto const& c, auto* cursor) {
            if (auto const* m = cursor->current()) element = elementOf(*m, this->isConst(), c.name);
        });
        if (!own) return Kiv::GenericIfEntity::attributeIterator_iterObj(it);
        return element;
    }

    Kiv::Ptr<Kiv::GenericIf const> attributeIterator_iterObj(It const& it) const override {
        return const_cast<EntityWrapperOperations*>(this)->attributeIterator_iterObj(it);
    }

    void* attributeIterator_iterInc(It const& it) const override {
        bool const own = withCursor(it, [&](auto const&, auto* cursor) { cursor->advance(); });
        if (!own) return Kiv::GenericIfEntity::attributeIterator_iterInc(it);
        return it.iterator();
    }

    Kiv::Ptr<Kiv::GenericIf const> attributeIterator_iterKey(It const& it) const override {
        Kiv::Ptr<Kiv::GenericIf const> key;
        bool const own = withCursor(it, [&](auto const& c, auto* cursor) {
            using Walk = typename std::remove_pointer_t<decltype(cursor)>::Walk;
            constexpr bool keysAreConst = true;
            if (auto const* m = cursor->current()) key = wrappedCopy(Walk::keyOf(*m), keysAreConst, c.name);
        });
        if (!own) return Kiv::GenericIfEntity::attributeIterator_iterKey(it);
        return key;
    }

    void* attributeIterator_iterClone(It const& it) const override {
        void* copy = nullptr;
        bool const own = withCursor(it, [&](auto const&, auto* cursor) {
            copy = static_cast<CollectionCursor*>(new std::remove_pointer_t<decltype(cursor)>(*cursor));
        });
        if (!own) return Kiv::GenericIfEntity::attributeIterator_iterClone(it);
        return copy;
    }

    bool attributeIterator_nonNull(It const& it) const override {
        bool onMember = false;
        bool const own = withCursor(it, [&](auto const&, auto* cursor) { onMember = cursor->current() != nullptr; });
        if (!own) return Kiv::GenericIfEntity::attributeIterator_nonNull(it);
        return onMember;
    }

    void* attributeIterator_iterDel(It const& it) const override {
        bool const own = withCursor(it, [&](auto const&, auto* cursor) {
            it.takeIterator();
            delete cursor;
        });
        if (!own) return Kiv::GenericIfEntity::attributeIterator_iterDel(it);
        return nullptr;
    }

protected:
    explicit EntityWrapperOperations(bool isConst) noexcept : Base(isConst) {}
    ~EntityWrapperOperations() override = default;

private:
    T const* entity() const { return static_cast<T const*>(this->obj()); }

    // Calls f(collection) for the collection with the id; false when T has none.
    template <class F>
    static bool withCollection(Kiv::AttributeId id, F&& f) {
        static_assert(std::tuple_size_v<decltype(Wrapper::collections)> == rowCount<T>(isKeyed),
                      "every keyed attribute is walked");
        bool found = false;
        std::apply([&](auto const&... c) { ((found = found || (c.id == id && (f(c), true))), ...); },
                   Wrapper::collections);
        return found;
    }

    // Calls f(collection, cursor) for an iterator that a wrapper of this class
    // made over one of T's collections and that still holds its cursor; false
    // for one of another class or another id. A cursor-less one is ours but
    // calls nothing.
    template <class F>
    static bool withCursor(It const& it, F&& f) {
        if (!dynamic_cast<Wrapper const*>(it.wrapper())) return false;
        return withCollection(it.attributeId(), [&](auto const& c) {
            using Collection = std::remove_cvref_t<decltype(c)>;
            using Cursor = MapCursor<T, typename Collection::Map>;
            if (auto* base = static_cast<CollectionCursor*>(it.iterator())) f(c, static_cast<Cursor*>(base));
        });
    }

    template <class Collection>
    static void* newCursor(Collection const&, T const* e, typename MapWalk<typename Collection::Map>::Iterator it) {
        using Cursor = MapCursor<T, typename Collection::Map>;
        return static_cast<CollectionCursor*>(new Cursor(Kiv::Ptr<T const>(e), std::move(it)));
    }
};

}  // namespace Hardware::PcieSwitch

// The walked collections of the wrapper of one type, from its change list
// (genericif/EntityWrapper.h).
#define KORRIN_GENERIC_NOT_WALKED(Attr)
#define KORRIN_GENERIC_WALKED(Coll, coll)                                                         \
    , std::make_tuple(::Hardware::PcieSwitch::iteratedCollection<WrappedEntity>(                  \
          idOf(#coll, true), #coll, [](WrappedEntity const& e) -> auto const& { return e.coll##Map(); }))
