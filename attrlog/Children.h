// The state machines of a mirrored entity's children and their creation
// records: each member of a child collection and each owned single child is
// served on the parent's output by a state machine of its own, which the
// parent's state machine makes (or adopts, when the child already has one
// there) and announces with one creation record:
//
//   header {parent's own id, the child attribute's id, 1, 0, 0x97, 0},
//   token 1, the child's constructor arguments, the child state machine's
//   own id on the output (Kiv::EntityId), token 3.
//
// The body is the child's constructor arguments in constructor order, read
// from the child as the record is written:
//   - a library type: its name (unless its collection is keyed by something
//     else, which then names it: a bridge port by its id), then its table's
//     constructor rows (model/AttributeTable.h), u8 and bool as themselves, a
//     reference as the u64 id of the entity on the output (0 for null);
//   - a neighbour: its own form (writeCreationBody below).
// A body that names another entity asks the framework for that entity's id
// on the output (entityId(out, true, true, true)) and is written through
// Kiv::writeRecordRestarting, begun again from its header when the output
// restarts it; the other bodies pass every exception on. The output stages a
// message until its token 3, so a record that an exception cuts short
// leaves nothing on the wire.
//
// Making, adopting and removing (childAdapterIs, childAdapterDel) go by the
// parent's table row, so every child attribute of every type takes the same
// steps. The parent keeps no store of its children's state machines: each is
// reached through the child's own list (childStateMachineOn), and a child that
// leaves (deleted, or an owned child replaced) is found, while its removal is
// notified, as the owner's LeavingChild (releaseLeavingChild).
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include "Kiv/AttrLogException.h"
#include "Kiv/Entity.h"
#include "Kiv/NboAttrLogOut.h"
#include "Kiv/Ptr.h"
#include "Kiv/StreamAdapter.h"
#include "attrlog/MadeDuringConstruction.h"
#include "model/AttributeTable.h"
#include "model/LeavingChild.h"
#include "neighbours/Gpio.h"
#include "neighbours/OhamDesc.h"
#include "neighbours/PciHam.h"

namespace Hardware::PcieSwitch {

inline constexpr std::uint32_t creationRecordKind = 0x97;

namespace child_detail {

using Out = Kiv::Ptr<Kiv::NboAttrLog::Out>;

// The u64 id of a referenced entity on out; 0 for null, without asking.
void writeReferencedId(Out const& out, Kiv::Entity* referenced);

template <class P>
struct Pointee;
template <class C>
struct Pointee<Kiv::Ptr<C>> {
    using type = C;
};

template <class C, class = void>
struct HasTable : std::false_type {};
template <class C>
struct HasTable<C, std::void_t<decltype(C::Attr::table)>> : std::true_type {};

}  // namespace child_detail

// The neighbours' bodies.
void writeCreationBody(child_detail::Out const& out, Fru::PciHam const& ham);
void writeCreationBody(child_detail::Out const& out, Hardware::Gpio::PinStatus const& pin);
void writeCreationBody(child_detail::Out const& out, Hardware::Gpio::PinConfig const& pin);
void writeCreationBody(child_detail::Out const& out, SmbusOham::OhamDesc const& desc);

// A name as the wire's String8 (its length and bytes), without a counted
// copy: a Kiv::Name gives a String8 only as a copy, whose release is a
// locked decrement, and a whole send names every member. The view adopts
// the name's data uncounted and is never destroyed, so the count stays as
// it was; the name holds the data through the write.
inline void writeName(child_detail::Out const& out, Kiv::Name const& name) {
    union View {
        Kiv::String8 string;
        explicit View(Kiv::StringData* d) noexcept : string(Kiv::String8::adopting(d)) {}
        ~View() {}
    } const view(name.data());
    out << view.string;
}

// A library type's body, from its table.
template <class C>
    requires child_detail::HasTable<C>::value
void writeCreationBody(child_detail::Out const& out, C const& child, bool named) {
    // The stored name, read without a copy: the model's types never
    // override name().
    if (named) writeName(out, child.fwkName());
    forEachAttribute<C>([&](auto const& row) {
        using Row = std::remove_cvref_t<decltype(row)>;
        if constexpr (isConstructorArgument(Row::kind)) {
            auto const v = (child.*row.accessor)();
            if constexpr (Row::kind == AttributeKind::referenceParameter) {
                child_detail::writeReferencedId(out, v.ptr());
            } else {
                static_assert(std::is_same_v<decltype(v), unsigned char const> ||
                                  std::is_same_v<decltype(v), bool const>,
                              "a constructor value goes as a byte");
                out << v;
            }
        }
    });
}

// Asks for the id on out of every entity the child's body names (what the
// record will write), so that one not yet available stops the announcement
// before a state machine is made for the child: made, it would send its
// values ahead of the creation record the peer needs for them.
template <class C>
void askReferencedIds(child_detail::Out const& out, C const& child) {
    Kiv::Ptr<Kiv::NboAttrLog::Out const> const o(out.ptr());
    auto const ask = [&](Kiv::Entity* referenced) {
        if (referenced) referenced->entityId(o, true, true, true);
    };
    if constexpr (std::is_same_v<C, SmbusOham::OhamDesc>) {
        ask(child.device().ptr());
    } else if constexpr (child_detail::HasTable<C>::value) {
        forEachAttribute<C>([&](auto const& row) {
            if constexpr (std::remove_cvref_t<decltype(row)>::kind == AttributeKind::referenceParameter) {
                ask((child.*row.accessor)().ptr());
            }
        });
    }
}

// Whether a child's body names another entity (and so restarts).
template <class C>
constexpr bool bodyNamesEntity() {
    if constexpr (std::is_same_v<C, SmbusOham::OhamDesc>) {
        return true;
    } else if constexpr (child_detail::HasTable<C>::value) {
        bool names = false;
        forEachAttribute<C>([&](auto const& row) {
            names = names || std::remove_cvref_t<decltype(row)>::kind == AttributeKind::referenceParameter;
        });
        return names;
    } else {
        return false;
    }
}

// Writes one whole record whose body is C's constructor arguments: begun
// again from its header when the output restarts it, if the body names
// another entity; else once, every exception passing on.
template <class C, class Write>
void writeRecordOf(Write const& write) {
    if constexpr (bodyNamesEntity<C>()) {
        Kiv::writeRecordRestarting(write);
    } else {
        write();
    }
}

// The creation record of child (served by childSa) under attribute attr of
// parent, on out. named: a library child's body starts with its name.
template <class C>
void writeCreationRecord(Kiv::StreamAdapter const& parent, child_detail::Out const& out, Kiv::AttributeId attr,
                         C const& child, Kiv::StreamAdapter const& childSa, bool named) {
    auto const write = [&] {
        out->nextHeaderIs(Kiv::NboAttrLog::MsgHeader{parent.entityId(), attr, 1, 0, creationRecordKind, 0});
        out << Kiv::Connection::Out::messageBegin;
        if constexpr (child_detail::HasTable<C>::value) {
            writeCreationBody(out, child, named);
        } else {
            (void)named;
            writeCreationBody(out, child);
        }
        out << childSa.entityId();
        out << Kiv::Connection::Out::messageEnd;
    };
    writeRecordOf<C>(write);
}

// The row of T's child attribute id: its child type and whether a library
// child's record names it (an owned child, or a member keyed by its name).
template <class T, Kiv::AttributeId id>
struct ChildRow {
    static constexpr auto row = [] {
        constexpr std::size_t at = [] {
            std::size_t i = 0, found = attributeCount<T>;
            forEachAttribute<T>([&](auto const& r) {
                if (r.id == id) found = i;
                ++i;
            });
            return found;
        }();
        static_assert(at < attributeCount<T>, "no such attribute");
        return std::get<at>(T::Attr::table);
    }();
    using Row = std::remove_cvref_t<decltype(row)>;
    static_assert(isChildKind(Row::kind), "a child attribute");
    using Child = typename child_detail::Pointee<typename Row::Value>::type;
    using ChildSa = typename Child::KivNboAttrLogSa;
    static constexpr bool named = std::is_void_v<typename Row::Key> || std::is_same_v<typename Row::Key, Kiv::Name>;
};

// The id of T's child attribute of that name (an owned child or a child
// collection); -1 for none.
template <class T>
constexpr Kiv::AttributeId childAttributeId(std::string_view name) {
    Kiv::AttributeId id = -1;
    forEachAttribute<T>([&](auto const& row) {
        if (isChildKind(std::remove_cvref_t<decltype(row)>::kind) && name == row.name) id = row.id;
    });
    return id;
}

// The bits that describe the parent's current message only: a child keeping
// them would swallow its next change or refuse the peer's next message.
inline constexpr std::uint32_t parentMessageBits =
    Kiv::StreamAdapterFlag::entityReactorActive | Kiv::StreamAdapterFlag::syncModePropagating;

// The state machine of the child on out, of the row's class; null for none
// (or one of another class). Whole-collection sends and resyncs ask once per
// member.
//
// The link from a parent's state machine to its child's is the child's own
// notifiee list, which already decides the child state machine's life on
// the entity: the adapter of the newest state machine is at its head, and
// the state machine's destructor, notification off and zombie marking take
// the adapter off the list (and break its back pointer), so the head never
// names a state machine that is gone or unheard. A library child whose head
// is its own class's adapter, of a state machine on out (with one
// connection, every child), answers with that state machine, without the
// hook: no call into the seam, no lookup, no cast. Any other (another
// output's newest, an adapter off the list, a neighbour's child) takes the
// hook, a library child's only where it may answer (hookMayAnswer).
template <class ChildSa, class Child>
[[gnu::noinline]] Kiv::Ptr<ChildSa> childStateMachineFromHook(Kiv::NboAttrLog::Out const* out, Child const& child) {
    Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> const held =
        child.kivNboAttrLogSa(Kiv::Ptr<Kiv::NboAttrLog::Out const>(out));
    return Kiv::Ptr<ChildSa>(Kiv::exactOrDynamicCast<ChildSa>(held.ptr()));
}
// The head's answer alone, uncounted: valid while the caller runs nothing
// that could let it go (a state machine that goes takes its adapter off the
// list first); null where the hook would have to be asked.
template <class ChildSa, class Child>
[[gnu::always_inline]] inline ChildSa* childStateMachineAtHead(Kiv::NboAttrLog::Out const* out, Child const& child) {
    if constexpr (requires { typename ChildSa::KivNboAttrLogSaAdapter_; child.notifiees().head(); }) {
        using Adapter = typename ChildSa::KivNboAttrLogSaAdapter_;
        // One type_info object per class in the process, as the library
        // exports them: its address answers; the names only where it differs.
        auto const isAdapter = [](std::type_info const& t) { return &t == &typeid(Adapter) || t == typeid(Adapter); };
        if (auto const* const head = child.notifiees().head(); head && out && isAdapter(typeid(*head))) {
            ChildSa* const s = static_cast<Adapter const*>(head)->stateMachine();
            if (s && s->nboAttrLogOut() == out) return s;
        }
    }
    return nullptr;
}
template <class T>
inline bool hookMayAnswer(T const& entity, Kiv::NboAttrLog::Out const* out);  // attrlog/StateMachine.h
// Held: the counted pointer it is returned in, a Kiv::Ptr<ChildSa> or one
// to a base of it, so that a caller that needs the base counts once.
template <class ChildSa, class Held = Kiv::Ptr<ChildSa>, class Child>
[[gnu::always_inline]] inline Held childStateMachineOn(Kiv::NboAttrLog::Out const* out, Child const& child) {
    if (ChildSa* const s = childStateMachineAtHead<ChildSa>(out, child)) return Held(s);
    // A library child's hook takes the same shortcut first; taken here, it
    // saves the call where the hook answers none (a member whose removal
    // released its state machine, asked again).
    if constexpr (requires { typename ChildSa::KivNboAttrLogSaAdapter_; }) {
        if (out && !hookMayAnswer(child, out)) return nullptr;
    }
    return Held(childStateMachineFromHook<ChildSa>(out, child));
}
template <class ChildSa, class Child>
[[gnu::always_inline]] inline Kiv::Ptr<ChildSa> childStateMachineOn(Kiv::StreamAdapter const& sa, Child const& child) {
    return childStateMachineOn<ChildSa>(sa.nboAttrLogOut(), child);
}

// Puts what a state machine's writer gates held while a resync transaction
// marked it (attrlog/Writers.h, Collections.h, LongString.h) into its record,
// asked of its demultiplexer, which schedules the drain; nothing while it is
// still marked or holds nothing. Typed, so that the common case, nothing
// held, costs neither a call nor a cast; the neighbours' state machines
// hold nothing; one known only by the framework's class is cast.
class HeldWhileMarked;  // attrlog/StateMachine.h
void releaseHeldWrites(HeldWhileMarked& held, Kiv::Entity::KivNboAttrLogSa& sa);
template <class Sa>
void releaseHeldWrites(Sa& sa) {
    if constexpr (std::is_base_of_v<HeldWhileMarked, Sa>) {
        if (!sa.holdsNothing()) releaseHeldWrites(sa, sa);
    } else if constexpr (std::is_same_v<Sa, Kiv::Entity::KivNboAttrLogSa>) {
        if (auto* const held = dynamic_cast<HeldWhileMarked*>(&sa)) releaseHeldWrites(*held, sa);
    }
}

// An existing state machine adopted (by its parent's, or by its entity's
// hook) takes the notification bits handed down in bits, but for its own
// message bits: those describe a message of its own being applied, which
// the caller's message does not end. A resync mark the new bits clear lets
// go what it held.
template <class Sa>
void adoptNotificationBits(Sa& sa, Kiv::PtrInterface::NotifieeConst::Kiv_BitSet bits) {
    using Bits = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;
    Bits word = sa.kiv_bitSet();
    word.notificationFlagsIs(bits);
    word = Bits((word.value() & ~parentMessageBits) | (sa.flags() & parentMessageBits));
    if (!(word == sa.kiv_bitSet())) sa.kiv_bitSetIs(word);
    releaseHeldWrites(sa);
}

// <attr>NboAttrLogAdapterIs: adopts the child's state machine on sa's output
// (its notification bits from bits; silent when they carry childAnnounced)
// or makes one (activated, kivOnInit), then writes the creation record. The
// output is always sa's own; out is not used. Null without an output or a
// child. The parent's message bits never reach the child: a new one made
// with entityReactorActive would take its constructor's resync for the
// peer's and delete its unannounced members unheard.
//
// childAdapterOn does the same on out, sa's output counted by the caller,
// without a count of its own, and returns the state machine in Held (as
// childStateMachineOn); childAdapterIs counts the output itself.
// The state machine childAdapterOn makes when the child has none on out
// (activated, kivOnInit), from the bits handed down, its u and its entry.
// Out of line: a whole send makes one only for a member new since the last.
// Those three go as one argument, so that no argument goes on the stack: a
// call that pushes one costs the whole send's loop, which inlines it, a
// frame pointer, and with it a register.
struct ChildMadeWith {
    Kiv::PtrInterface::NotifieeConst::Kiv_BitSet bits;
    unsigned u;
    Kiv::PtrInterface* entry;
};
template <class T, Kiv::AttributeId id>
[[gnu::noinline]] Kiv::Ptr<typename ChildRow<T, id>::ChildSa> childAdapterMade(
    Kiv::StreamAdapter const& sa, child_detail::Out const& out, Kiv::Ptr<typename ChildRow<T, id>::Child> const& child,
    ChildMadeWith const& with) {
    using R = ChildRow<T, id>;
    auto const [bits, u, entry] = with;
    if constexpr (bodyNamesEntity<typename R::Child>()) askReferencedIds(out, *child);
    Kiv::PtrInterface::NotifieeConst::Kiv_BitSet const own(bits.value() & ~parentMessageBits);
    Kiv::Ptr<typename R::ChildSa> csa = Kiv::newPtr<typename R::ChildSa>(own, child, u, out, entry);
    try {
        MadeDuringConstruction::madeFor(sa, Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa>(csa.ptr()));
    } catch (...) {
        csa->doRemountSelf(nullptr);
        throw;
    }
    csa->hasNotificationActiveIs(true);
    csa->kivOnInit();
    return csa;
}

// childAdapterOn for an output and a child both known to be there.
template <class T, Kiv::AttributeId id, class Held = Kiv::Ptr<typename ChildRow<T, id>::ChildSa>>
[[gnu::always_inline]] inline Held childAdapterOnBoth(Kiv::StreamAdapter const& sa, child_detail::Out const& out,
                                                      Kiv::PtrInterface::NotifieeConst::Kiv_BitSet bits,
                                                      Kiv::Ptr<typename ChildRow<T, id>::Child> const& child,
                                                      unsigned u, Kiv::PtrInterface* entry) {
    using R = ChildRow<T, id>;
    using ChildSa = typename R::ChildSa;
    Held held = childStateMachineOn<ChildSa, Held>(out.ptr(), *child);
    // held counts it, a ChildSa whatever Held's class.
    ChildSa* csa = static_cast<ChildSa*>(held.ptr());
    if (csa) {
        adoptNotificationBits(*csa, bits);
        if (csa->flag(Kiv::StreamAdapterFlag::childAnnounced)) return held;
    } else {
        held = childAdapterMade<T, id>(sa, out, child, ChildMadeWith{bits, u, entry});
        csa = static_cast<ChildSa*>(held.ptr());
    }
    writeCreationRecord(sa, out, id, *child, *csa, R::named);
    return held;
}
template <class T, Kiv::AttributeId id, class Held = Kiv::Ptr<typename ChildRow<T, id>::ChildSa>>
Held childAdapterOn(Kiv::StreamAdapter const& sa, child_detail::Out const& out,
                    Kiv::PtrInterface::NotifieeConst::Kiv_BitSet bits,
                    Kiv::Ptr<typename ChildRow<T, id>::Child> const& child, unsigned u, Kiv::PtrInterface* entry) {
    if (!out || !child) return nullptr;
    return childAdapterOnBoth<T, id, Held>(sa, out, bits, child, u, entry);
}
template <class T, Kiv::AttributeId id, class Held = Kiv::Ptr<typename ChildRow<T, id>::ChildSa>>
Held childAdapterIs(Kiv::StreamAdapter const& sa, Kiv::PtrInterface::NotifieeConst::Kiv_BitSet bits,
                    Kiv::Ptr<typename ChildRow<T, id>::Child> const& child, unsigned u, Kiv::PtrInterface* entry) {
    child_detail::Out const out(sa.nboAttrLogOut());
    return childAdapterOn<T, id, Held>(sa, out, bits, child, u, entry);
}

// <attr>NboAttrLogAdapterDel: takes the child's state machine off the
// output, sa's own unless one is given (the one a remount left), remounted on
// none, and returns it; null when there is none.
template <class T, Kiv::AttributeId id>
Kiv::Ptr<typename ChildRow<T, id>::ChildSa> childAdapterDel(Kiv::StreamAdapter const& sa,
                                                           Kiv::Ptr<typename ChildRow<T, id>::Child> const& child,
                                                           Kiv::NboAttrLog::Out const* out = nullptr) {
    if (!out) out = sa.nboAttrLogOut();
    if (!child || !out) return nullptr;
    Kiv::Ptr<typename ChildRow<T, id>::ChildSa> csa =  // not const: returned as it is, not copied
        childStateMachineOn<typename ChildRow<T, id>::ChildSa>(out, *child);
    if (csa) csa->doRemountSelf(nullptr);
    return csa;
}

// The child that is leaving e's attribute id in the removal being notified
// (model/LeavingChild.h) takes its state machine on sa's output, and its
// subtree's, off the output with it: nothing is owed for it any more but its
// removal, which is sa's own message (or its dirty key or bit), and nothing
// filed may keep it alive or send for it.
template <class T, Kiv::AttributeId id>
inline void releaseLeavingChild(Kiv::StreamAdapter const& sa, T const& e) {
    using Child = typename ChildRow<T, id>::Child;
    if (Kiv::Entity* const gone = LeavingChild::of(e, id)) {
        childAdapterDel<T, id>(sa, Kiv::Ptr<Child>(Kiv::exactOrDynamicCast<Child>(gone)));
    }
}

}  // namespace Hardware::PcieSwitch

// The family of a child attribute in its parent's state machine class
// (attrlog/StateMachine.h): <attr>NboAttrLogAdapterIs (out is not used: the
// state machine's own output is), <attr>NboAttrLogAdapterDel, and the two
// accessors, which report no stored state machine. Declared for every
// listed attribute; only a child attribute's can be called.
#define KORRIN_ATTR_LOG_CHILD_ID(attr) ::Hardware::PcieSwitch::childAttributeId<EntityType>(#attr)
#define KORRIN_ATTR_LOG_CHILD_ROW(attr) ::Hardware::PcieSwitch::ChildRow<typename Self::EntityType, KORRIN_ATTR_LOG_CHILD_ID(attr)>
#define KORRIN_ATTR_LOG_CHILD_FAMILY(attr)                                                                        \
    template <class Self = KivNboAttrLogSa>                                                                       \
        requires(KORRIN_ATTR_LOG_CHILD_ID(attr) >= 0)                                                            \
    ::Kiv::Ptr<typename KORRIN_ATTR_LOG_CHILD_ROW(attr)::ChildSa> attr##NboAttrLogAdapterIs(                     \
        Kiv_BitSet bits, ::Kiv::Ptr<typename KORRIN_ATTR_LOG_CHILD_ROW(attr)::Child> const& child, unsigned u,   \
        ::Kiv::Ptr<::Kiv::NboAttrLog::Out> const&, ::Kiv::PtrInterface* p) {                                      \
        return ::Hardware::PcieSwitch::childAdapterIs<EntityType, KORRIN_ATTR_LOG_CHILD_ID(attr)>(*this, bits,  \
                                                                                                 child, u, p);  \
    }                                                                                                             \
    template <class Self = KivNboAttrLogSa>                                                                       \
        requires(KORRIN_ATTR_LOG_CHILD_ID(attr) >= 0)                                                            \
    ::Kiv::Ptr<typename KORRIN_ATTR_LOG_CHILD_ROW(attr)::ChildSa> attr##NboAttrLogAdapterDel(                    \
        ::Kiv::Ptr<typename KORRIN_ATTR_LOG_CHILD_ROW(attr)::Child> const& child) {                              \
        return ::Hardware::PcieSwitch::childAdapterDel<EntityType, KORRIN_ATTR_LOG_CHILD_ID(attr)>(*this, child); \
    }                                                                                                             \
    template <class Self = KivNboAttrLogSa>                                                                       \
        requires(KORRIN_ATTR_LOG_CHILD_ID(attr) >= 0)                                                            \
    ::Kiv::Ptr<typename KORRIN_ATTR_LOG_CHILD_ROW(attr)::ChildSa> attr##NboAttrLogAdapter(                       \
        ::Kiv::Ptr<typename KORRIN_ATTR_LOG_CHILD_ROW(attr)::Child const> const&) {                               \
        return nullptr;                                                                                           \
    }                                                                                                             \
    template <class Self = KivNboAttrLogSa>                                                                       \
        requires(KORRIN_ATTR_LOG_CHILD_ID(attr) >= 0)                                                            \
    ::Kiv::Ptr<typename KORRIN_ATTR_LOG_CHILD_ROW(attr)::ChildSa> attr##NboAttrLogAdapter(                       \
        ::Kiv::Ptr<typename KORRIN_ATTR_LOG_CHILD_ROW(attr)::Child const> const& child) const {                   \
        return const_cast<Self*>(static_cast<Self const*>(this))->attr##NboAttrLogAdapter(child);                \
    }
