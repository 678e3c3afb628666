// The attribute-log hooks of every entity type, through the seam
// (model/Seams.h): an entity reaches its state machines through the adapters
// at the head of its notifiee list, newest first, and the demultiplexers in
// which the framework files them.
#include "model/Seams.h"

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "Kiv/Demuxer.h"
#include "Kiv/Exception.h"
#include "Kiv/NboAttrLogIn.h"
#include "Kiv/NboAttrLogOut.h"
#include "attrlog/StateMachines.h"
#include "model/Model.h"

namespace Hardware::PcieSwitch::seam {

namespace {

using Sa = Kiv::Entity::KivNboAttrLogSa;

using hook_detail::stateMachineOf;

// The output's paired input takes unified entity ids.
bool unifiedInput(Kiv::NboAttrLog::Out const* out) {
    if (!out) return false;
    Kiv::Ptr<Kiv::NboAttrLog::In> const in = out->reverseLog();
    return in && in->unifiedEntityIds();
}

// Calls visit(s) on the state machine of every reactor of entity's list, from
// the head, then on each whose adapter is off the list, until it answers
// true; returns that state machine, or null. The one visited is held
// counted.
template <class T, class Visit>
Kiv::Ptr<Sa> firstStateMachine(T const& entity, Visit const& visit) {
    for (auto* n = entity.notifiees().head(); n; n = n->fwkNext()) {
        Kiv::Ptr<typename T::NotifieeConst> const hold(n);
        if (Sa* const s = stateMachineOf(*n)) {
            if (visit(*s)) return Kiv::Ptr<Sa>(s);
        }
    }
    for (Kiv::Ptr<Sa> const& s : unheard::of(entity)) {
        if (visit(*s)) return s;
    }
    return nullptr;
}

}  // namespace

namespace {
// No lock: the library runs in one thread, the one that changes entities and
// runs their state machines and notifiee lists (none of which is locked
// either). A state machine's last reference goes there too, since its
// destructor unlinks its adapter from its entity's list; so its entry, which
// that destructor takes out first, is never found once its count is zero.
// The thread-safe-pointer switch makes counts atomic, nothing more.
std::unordered_multimap<Kiv::Entity const*, Sa*>& unheardTable() {
    static auto* const table = new std::unordered_multimap<Kiv::Entity const*, Sa*>;  // outlives every entity
    return *table;
}
}  // namespace

}  // namespace Hardware::PcieSwitch::seam

namespace Hardware::PcieSwitch::unheard {

using seam::unheardTable;

namespace {
// How many are filed: the lookups ask filedBy of nearly every entity whose
// list has no state machine on their output, and mostly none is filed.
std::size_t filed = 0;
}  // namespace

void fileOn(Kiv::Entity const& entity, Kiv::Entity::KivNboAttrLogSa& sa) {
    unheardTable().emplace(&entity, &sa);
    ++filed;
}

void unfileOn(Kiv::Entity const& entity, Kiv::Entity::KivNboAttrLogSa& sa) noexcept {
    auto& table = unheardTable();
    for (auto [at, end] = table.equal_range(&entity); at != end; ++at) {
        if (at->second == &sa) {
            table.erase(at);
            --filed;
            return;
        }
    }
}

bool filedBy(Kiv::Entity const& entity) { return filed != 0 && unheardTable().contains(&entity); }

std::vector<Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa>> of(Kiv::Entity const& entity) {
    std::vector<Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa>> found;
    auto const& table = unheardTable();
    if (table.empty()) return found;
    for (auto [at, end] = table.equal_range(&entity); at != end; ++at) found.emplace_back(at->second);
    return found;
}

}  // namespace Hardware::PcieSwitch::unheard

namespace Hardware::PcieSwitch::seam {

// The walk goes on past a state machine on another output whatever out's
// connection has: ending it there, when out's input has no demultiplexer,
// would miss a later state machine that is on out, and the hook that makes
// state machines would then make a second one for the same output.
template <class T>
Kiv::Ptr<typename AttrLog<T>::Sa> AttrLog<T>::find(T const& entity, Kiv::Ptr<Kiv::NboAttrLog::Out const> const& out) {
    if (out) {
        bool mayAnswer = false;
        if (Sa* const s = hook_detail::firstOnOut(entity, out.ptr(), mayAnswer)) return Kiv::Ptr<Sa>(s);
        if (!mayAnswer) return nullptr;
    }
    Kiv::Ptr<Kiv::NboAttrLog::Demuxer> demux;
    bool demuxLooked = false;
    Kiv::Ptr<Sa> registered;
    Kiv::Ptr<Sa> found = firstStateMachine(entity, [&](Sa& s) {
        Kiv::NboAttrLog::Out const* const own = s.nboAttrLogOut();
        if (!out) return (s.hasUnifiedEntityId() && unifiedInput(own)) || !own;
        if (own == out.ptr()) return true;
        // Only a unified id can be filed on out's demultiplexer too: without
        // one there is nothing to look up (a state machine released to no
        // output, as a deleted member's is when its removal asks again).
        if (!s.hasUnifiedEntityId()) return false;
        if (!demuxLooked) {
            demuxLooked = true;
            demux = Kiv::demuxFor(Kiv::Ptr<Kiv::NboAttrLog::In const>(out->reverseLog().ptr()));
        }
        if (!demux) return false;
        Kiv::Ptr<Kiv::StreamAdapter> const r = demux->reactor(s.entityId());
        if (!r || r->notifier().ptr() != &entity) return false;
        registered = Kiv::Ptr<Sa>(dynamic_cast<Sa*>(r.ptr()));
        return registered != nullptr;
    });
    return registered ? registered : found;
}

template <class T>
Kiv::Ptr<typename AttrLog<T>::Sa> AttrLog<T>::findForMsgChannel(T const& entity, Kiv::Ptr<Sa> const& sa) {
    if (!sa) return nullptr;
    Kiv::MsgChannel::Constrainer::KivEntry* const k = sa->msgChannel();
    return firstStateMachine(entity, [&](Sa& s) {
        if (!s.hasUnifiedEntityId() || !unifiedInput(s.nboAttrLogOut()) || &s == sa.ptr()) return false;
        if (k) return s.msgChannel() == k;
        return s.hasUnifiedEntityId() || !s.msgChannel();
    });
}

template <class T>
Kiv::ValidPtr<typename AttrLog<T>::Sa> AttrLog<T>::findOrMake(T& entity, Kiv_BitSet bits, unsigned n,
                                                               Kiv::Ptr<Kiv::NboAttrLog::Out> const& out,
                                                               Kiv::PtrInterface* context) {
    if (!out) Kiv::throwRangeException("null ValidPtr");
    Kiv::Ptr<Kiv::NboAttrLog::Out const> const key(out.ptr());
    Kiv::Ptr<Sa> const existing = entity.kivNboAttrLogSa(key);
    // The bits of a message being applied (entityReactorActive, which opens
    // the constructor's resync, and syncModePropagating) describe the
    // caller's message, not the state machine: kept, they would swallow its
    // next change and refuse the peer's next message. A new state machine
    // has them for its constructor only; one re-flagged keeps its own.
    if (auto* const own = dynamic_cast<typename T::KivNboAttrLogSa*>(existing.ptr())) {
        adoptNotificationBits(*own, bits);
        return existing;
    }
    if (existing) entity.kivNboAttrLogSaDel(key);
    auto made = Kiv::newPtr<typename T::KivNboAttrLogSa>(bits, Kiv::Ptr<T>(&entity), n, out, context);
    made->flagIs(parentMessageBits, false);
    made->hasNotificationActiveIs(true);
    return Kiv::Ptr<Sa>(made.ptr());
}

template <class T>
Kiv::Ptr<typename AttrLog<T>::Sa> AttrLog<T>::del(T& entity, Kiv::Ptr<Kiv::NboAttrLog::Out const> const& out) {
    if (!out) return nullptr;
    Kiv::Ptr<Kiv::NboAttrLog::Demuxer> const demux =
        Kiv::demuxFor(Kiv::Ptr<Kiv::NboAttrLog::In const>(out->reverseLog().ptr()));
    if (!demux) return nullptr;
    Kiv::Ptr<Sa> s = entity.kivNboAttrLogSa(out);
    if (s) demux->reactorDel(s->entityId());
    return s;
}

#define KORRIN_ATTR_LOG_SEAM(T, member) template struct AttrLog<T>;
KORRIN_ENTITY_TYPES(KORRIN_ATTR_LOG_SEAM)
#undef KORRIN_ATTR_LOG_SEAM

}  // namespace Hardware::PcieSwitch::seam
