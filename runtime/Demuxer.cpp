#include "Kiv/Demuxer.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Kiv/AttrLogException.h"
#include "Kiv/Connection.h"
#include "Kiv/NboAttrLogFlow.h"
#include "Kiv/NboAttrLogOut.h"
#include "Kiv/StreamAdapter.h"
#include "runtime/AttrLogDrain.h"
#include "runtime/AttrLogTesting.h"
#include "runtime/HexText.h"
#include "runtime/PointerTable.h"

namespace Kiv {

BaseDemuxer::~BaseDemuxer() = default;

namespace NboAttrLog {

namespace {

std::unordered_map<Connection const*, Demuxer*>& demuxers() {
    static auto* m = new std::unordered_map<Connection const*, Demuxer*>();  // lives until the process ends
    return *m;
}

// The entry of the map last found: a sync asks for the same connection at
// every state machine it files. One word, so that lookups in several
// threads read a whole entry; forgotten at every change of the map, which
// takes no more concurrent changes than before.
using DemuxerEntry = std::unordered_map<Connection const*, Demuxer*>::value_type;
constinit std::atomic<DemuxerEntry const*> demuxerFound{nullptr};

void demuxerFoundDel() noexcept { demuxerFound.store(nullptr, std::memory_order_relaxed); }

struct UnifiedIds {
    std::unordered_map<Entity const*, EntityId> ids;
    std::uint64_t next = 1;
    std::uint16_t node = 1;
};

UnifiedIds& unified() {
    static auto* u = new UnifiedIds();  // lives until the process ends
    return *u;
}

// The connection's entity-id table: what its entity references resolve by.
class DemuxerEntityIds : public Connection::EntityIds {
public:
    explicit DemuxerEntityIds(Demuxer* d) noexcept : demuxer_(d) {}
    Ptr<Entity> entity(EntityId const& id) const override { return demuxer_ ? demuxer_->entity(id) : nullptr; }
    EntityId entityId(Entity const* e) const override {
        return demuxer_ ? demuxer_->referenceId(const_cast<Entity*>(e), false) : EntityId();
    }
    void demuxerGone() noexcept { demuxer_ = nullptr; }

private:
    Demuxer* demuxer_;
};

}  // namespace

// Records are found by state machine and by record in constant time; the
// schedule and the order of creation are intrusive lists through them, so
// that scheduling, draining and discarding a record cost the same however
// many the connection holds. Entries come from blocks the demultiplexer
// keeps and reuses: a large initial sync makes and drops one per entity.
struct Demuxer::Records {
    struct Entry {
        Ptr<StreamAdapter> sa;
        Ptr<FlowOut> fo;
        AttributeId resume = 0;
        std::uint32_t marksAtRunStart = 0;
        bool runBeganAtZero = false;
        bool scheduled = false;
        bool waitingForId = false;  // on the waiting list, through the queue links
        Entry* queuePrev = nullptr;
        Entry* queueNext = nullptr;
        Entry* older = nullptr;
        Entry* newer = nullptr;  // on the free list: the next free entry
    };
    PointerTable<StreamAdapter, Entry*> bySa;
    PointerTable<FlowOut, Entry*> byFo;
    std::vector<std::unique_ptr<Entry[]>> blocks;
    Entry* freeEntries = nullptr;
    Entry* newest = nullptr;
    Entry* oldest = nullptr;
    Entry* queueHead = nullptr;
    Entry* queueTail = nullptr;
    std::size_t queued = 0;
    Entry* waitHead = nullptr;  // records whose drain stopped on the pending bit
    Entry* waitTail = nullptr;
    std::uint64_t takenOver = 0;  // records filed anew for another state machine
    std::vector<std::pair<Ptr<Entity>, EntityId>> references;
    Ptr<DemuxerEntityIds> entityIds;
    std::string lastDrainFailure;

    // The entry last found for a state machine: a drain asks for the
    // record of the one it drains at every write, and the table is large.
    // Reset when that entry is unfiled.
    StreamAdapter const* foundSa = nullptr;
    Entry* foundEntry = nullptr;
    // Counts the entries filed: none since a search that missed means the
    // state machine is still not filed.
    std::uint64_t filings = 0;

    Entry* find(StreamAdapter const* sa) {
        if (sa && sa == foundSa) return foundEntry;
        Entry** e = bySa.find(sa);
        if (!e) return nullptr;
        foundSa = sa;
        foundEntry = *e;
        return *e;
    }
    Entry* find(FlowOut const* fo) {
        Entry** e = byFo.find(fo);
        return e ? *e : nullptr;
    }
    // mayHold: sa may have been filed since it was last looked for.
    Entry& add(Ptr<StreamAdapter> const& sa, Ptr<FlowOut> const& fo, bool mayHold = true) {
        if (mayHold) {
            if (Entry* held = find(sa.ptr())) return *held;  // made while its record was being made
        }
        if (!freeEntries) {
            // Blocks double up to 256 entries.
            std::size_t const n = std::size_t{8} << std::min<std::size_t>(blocks.size(), 5);
            blocks.reserve(blocks.size() + 1);
            blocks.emplace_back(new Entry[n]);
            for (std::size_t i = n; i-- > 0;) {
                blocks.back()[i].newer = freeEntries;
                freeEntries = &blocks.back()[i];
            }
        }
        Entry& e = *freeEntries;
        // A record filed for another state machine is found through this one from now on.
        Entry** const byRecord = byFo.find(fo.ptr());
        Entry* const replaced = byRecord ? *byRecord : nullptr;
        if (byRecord) {
            *byRecord = &e;
            ++takenOver;
        } else {
            byFo.insert(fo.ptr(), &e);
        }
        try {
            bySa.insert(sa.ptr(), &e);
        } catch (...) {
            // nothing half-filed
            if (replaced) {
                *byFo.find(fo.ptr()) = replaced;
            } else {
                byFo.erase(fo.ptr());
            }
            throw;
        }
        freeEntries = e.newer;
        ++filings;
        e.sa = sa;
        e.fo = fo;
        e.newer = nullptr;
        e.older = newest;
        (newest ? newest->newer : oldest) = &e;
        newest = &e;
        return e;
    }
    // Unfiles e and hands back what it held.
    Entry remove(Entry& e) {
        unschedule(e);
        unwait(e);
        (e.older ? e.older->newer : oldest) = e.newer;
        (e.newer ? e.newer->older : newest) = e.older;
        byFo.erase(e.fo.ptr(), &e);
        bySa.erase(e.sa.ptr());
        if (foundEntry == &e) {
            foundSa = nullptr;
            foundEntry = nullptr;
        }
        Entry held = std::move(e);
        e = Entry{};
        e.newer = freeEntries;
        freeEntries = &e;
        return held;
    }
    void schedule(Entry& e) {
        if (e.scheduled) return;
        unwait(e);
        e.scheduled = true;
        e.queuePrev = queueTail;
        e.queueNext = nullptr;
        (queueTail ? queueTail->queueNext : queueHead) = &e;
        queueTail = &e;
        ++queued;
    }
    void unschedule(Entry& e) {
        if (!e.scheduled) return;
        e.scheduled = false;
        (e.queuePrev ? e.queuePrev->queueNext : queueHead) = e.queueNext;
        (e.queueNext ? e.queueNext->queuePrev : queueTail) = e.queuePrev;
        e.queuePrev = e.queueNext = nullptr;
        --queued;
    }
    // Takes e off the schedule until an id is filed or it gains a mark.
    void waitForId(Entry& e) {
        unschedule(e);
        if (e.waitingForId) return;
        e.waitingForId = true;
        e.queuePrev = waitTail;
        e.queueNext = nullptr;
        (waitTail ? waitTail->queueNext : waitHead) = &e;
        waitTail = &e;
    }
    void unwait(Entry& e) {
        if (!e.waitingForId) return;
        e.waitingForId = false;
        (e.queuePrev ? e.queuePrev->queueNext : waitHead) = e.queueNext;
        (e.queueNext ? e.queueNext->queuePrev : waitTail) = e.queuePrev;
        e.queuePrev = e.queueNext = nullptr;
    }
    // An id was filed: every record waiting for one resumes where it stopped.
    void idFiled() {
        while (waitHead) schedule(*waitHead);
    }
    // A record gained a mark. One waiting for an id begins a new run: what
    // was marked may come before the attribute that waits, and can go now.
    void marked(Entry& e) {
        if (e.waitingForId) e.resume = 0;
        schedule(e);
    }
};

Demuxer::Demuxer(Name name, unsigned end) : BaseDemuxer(std::move(name)), end_(end & 1u), records_(new Records) {}

Demuxer::~Demuxer() {
    // Discarding a record frees its resume state first, while its state
    // machine is still held.
    while (records_->newest) flowOutDel(records_->newest->sa.ptr());
    // Large arrays go before the many small blocks that the state machines
    // leave: freed after them, each would make the allocator sweep them all.
    records_->bySa.release();
    records_->byFo.release();
    records_->freeEntries = nullptr;  // every entry is free: their blocks go too
    records_->blocks.clear();
    // A large tree's state machines and entities lie far apart in memory
    // by now: each is fetched while the ones before it go. A state machine
    // that goes reaches in front of itself (the library's share their block
    // with parts there, and the allocator reads the block's header) and its
    // entity, which it unlinks itself from or takes along.
    reactors_.release([](Ptr<StreamAdapter> const& sa) { sa->demuxer_ = nullptr; },
                      [](StreamAdapter const* sa) {
                          if (!sa) return;
                          char const* const at = reinterpret_cast<char const*>(sa);
                          for (int line = -3; line < 3; ++line) __builtin_prefetch(at + 64 * line);
                      },
                      [](StreamAdapter const& sa) {
                          char const* const e = reinterpret_cast<char const*>(sa.notifier().ptr());
                          if (!e) return;
                          for (int line = 0; line < 4; ++line) __builtin_prefetch(e + 64 * line);
                      });
    flowIns_.release([](Ptr<FlowIn> const& fi) { kivFlowInIteratorDel<String8::Iterator>(fi.ptr(), 0); });
    if (records_->entityIds) records_->entityIds->demuxerGone();
    if (connection_) {
        auto it = demuxers().find(connection_);
        if (it != demuxers().end() && it->second == this) demuxers().erase(it);
        demuxerFoundDel();
    }
}

// A demultiplexer on a connection is filed in the process-wide manager, so
// that a sync-mode message reaches the entity's state machines on every one.
void Demuxer::connectionIs(Ptr<Connection> const& c) {
    if (connection_) {
        // Leaves the old connection only what is its own: a demultiplexer
        // filed there since, and an id table that is not this one's.
        auto it = demuxers().find(connection_);
        if (it != demuxers().end() && it->second == this) demuxers().erase(it);
        demuxerFoundDel();
        if (records_->entityIds && connection_->entityIds().ptr() == records_->entityIds.ptr()) {
            connection_->entityIdsIs(nullptr);
        }
    }
    connectionRef_ = c;
    connection_ = c.ptr();
    Ptr<DemuxerManager> const manager = globalNboAttrLogDemuxerManager();
    if (!c) {
        if (manager->demuxer(name()).ptr() == this) manager->demuxerDel(name());
        return;
    }
    manager->demuxerIs(Ptr<BaseDemuxer>(this));
    demuxers()[connection_] = this;
    demuxerFoundDel();
    if (!records_->entityIds) records_->entityIds = newPtr<DemuxerEntityIds>(this);
    c->entityIdsIs(records_->entityIds);
}

bool Demuxer::reactorIs(EntityId const& id, Ptr<StreamAdapter> const& sa) {
    // No state machine files nothing: true only where id holds none.
    if (!sa) return !reactors_.entry(id);
    // Filed under id at once unless id holds a state machine already.
    if (StreamAdapter const* const held = reactors_.entryOrIs(id, sa)) return held == sa.ptr();
    // A state machine is filed once: under its new id only, and only here.
    if (Demuxer* const other = sa->demuxer_;
        other && other != this && !sa->entityId_.isNull() && other->reactor(sa->entityId_) == sa) {
        other->reactorDel(sa->entityId_);
    }
    if (!sa->entityId_.isNull() && sa->entityId_ != id) reactors_.entryDel(sa->entityId_, sa.ptr());
    sa->entityId_ = id;
    sa->demuxer_ = this;
    records_->idFiled();
    return true;
}

Ptr<StreamAdapter> Demuxer::reactorDel(EntityId const& id) {
    Ptr<StreamAdapter> sa = reactors_.entryDel(id);
    if (sa) {
        flowOutDel(sa.ptr());
        flowInDel(id);  // the peer's unfinished transfer goes with its state machine
        if (sa->demuxer_ == this) sa->demuxer_ = nullptr;
    }
    return sa;
}

Ptr<FlowIn> Demuxer::flowInIs(EntityId const& id) {
    if (Ptr<FlowIn> fi = flowIns_.entry(id)) return fi;
    Ptr<FlowIn> fi = newPtr<FlowIn>(id);
    flowIns_.entryIs(id, fi);
    return fi;
}

void Demuxer::flowInDel(EntityId const& id) {
    if (Ptr<FlowIn> fi = flowIns_.entryDel(id)) kivFlowInIteratorDel<String8::Iterator>(fi.ptr(), 0);
}

Ptr<FlowOut> Demuxer::createFlowOut(Ptr<StreamAdapter> const& sa, ConnectDesc const& desc, bool flag,
                                    AttributeId start) {
    if (!sa) return nullptr;
    if (Records::Entry* e = records_->find(sa.ptr())) {
        e->fo->markAdded();
        records_->marked(*e);
        return e->fo;
    }
    // A state machine taken off this demultiplexer (kivNboAttrLogSaDel) keeps
    // its id but is no longer reached through it: a record would be held for
    // it until the connection goes, and never sent. One without an id yet is
    // waiting for its filing and may owe already. Asked only when a record is
    // to be made: the taking off dropped any record the state machine had.
    if (!sa->entityId_.isNull() && reactors_.entry(sa->entityId_) != sa) return nullptr;
    std::uint64_t const filings = records_->filings;
    Ptr<FlowOut> fo = sa->flowOutIs(Ptr<Out>(sa->nboAttrLogOut()), desc, flag, start);
    if (!fo) return nullptr;
    records_->schedule(records_->add(sa, fo, records_->filings != filings));
    return fo;
}

Ptr<FlowOut> Demuxer::flowOutOf(StreamAdapter const* sa) const {
    Records::Entry* e = records_->find(sa);
    return e ? e->fo : nullptr;
}

bool Demuxer::flowOutDel(StreamAdapter* sa) {
    Records::Entry* const e = records_->find(sa);
    if (!e) return false;
    Records::Entry const entry = records_->remove(*e);
    entry.sa->freeResyncState(entry.fo);
    return true;
}

std::uint32_t Demuxer::flowOutCount() const noexcept { return static_cast<std::uint32_t>(records_->bySa.size()); }

void Demuxer::flowOutMarked(FlowOut* fo) {
    if (Records::Entry* e = records_->find(fo)) records_->marked(*e);
}

bool Demuxer::checkEphemeralEntityDeletion(Entity* entity, EntityId const& eid, bool member) {
    bool const answer = Testing::attrLogPolicy().checkEphemeralEntityDeletion(*this, entity, eid, member);
    if (Testing::attrLogCallRecording()) {
        Testing::attrLogCallRecordAdd("checkEphemeralEntityDeletion " + hexText(eid.value()) +
                                      (member ? " member" : " owned") + (answer ? " -> true" : " -> false"));
    }
    return answer;
}

EntityId Demuxer::newConnectionId() noexcept { return EntityIds::connectionId(end_, nextCounter_++); }

EntityId Demuxer::referenceId(Entity* entity, bool assign) {
    if (!entity) return EntityId();
    for (auto const& [e, id] : records_->references) {
        if (e.ptr() == entity) return id;
    }
    if (!assign) return EntityId();
    EntityId id = unifiedEntityId(entity);
    if (id.isNull() || reactors_.entry(id) || this->entity(id)) id = newConnectionId();
    records_->references.emplace_back(Ptr<Entity>(entity), id);
    records_->idFiled();
    return id;
}

void Demuxer::referenceIdIs(Entity* entity, EntityId const& id) {
    for (auto& [e, held] : records_->references) {
        if (e.ptr() == entity) {
            held = id;
            records_->idFiled();
            return;
        }
    }
    records_->references.emplace_back(Ptr<Entity>(entity), id);
    records_->idFiled();
}

Ptr<Entity> Demuxer::entity(EntityId const& id) const {
    if (id.isNull()) return nullptr;
    if (Ptr<StreamAdapter> sa = reactors_.entry(id)) return sa->kivNotifierEntity();
    for (auto const& [e, held] : records_->references) {
        if (held == id) return e;
    }
    return nullptr;
}

Ptr<Demuxer> demuxerOf(Connection const* c) {
    if (!c) return nullptr;
    if (DemuxerEntry const* const found = demuxerFound.load(std::memory_order_relaxed); found && found->first == c) {
        return found->second;
    }
    auto it = demuxers().find(c);
    if (it == demuxers().end()) return nullptr;
    demuxerFound.store(&*it, std::memory_order_relaxed);
    return it->second;
}

EntityId unifiedEntityId(Entity const* entity) {
    auto it = unified().ids.find(entity);
    return it == unified().ids.end() ? EntityId() : it->second;
}

EntityId unifiedEntityIdIs(Entity const* entity) {
    EntityId& id = unified().ids[entity];
    if (id.isNull()) id = EntityIds::unifiedId(unified().node, unified().next++);
    return id;
}

void unifiedEntityIdDel(Entity const* entity) noexcept {
    if (!unified().ids.empty()) unified().ids.erase(entity);
}

// Drain scheduler.

bool drainStep(Demuxer& d) {
    Demuxer::Records& r = *d.records_;
    Demuxer::Records::Entry* e = r.queueHead;
    if (!e) return false;
    r.unschedule(*e);
    FlowOut* const fo = e->fo.ptr();
    Ptr<StreamAdapter> const sa = e->sa;
    Ptr<FlowOut> const held = e->fo;
    AttributeId const from = e->resume;
    std::uint64_t const takenOver = r.takenOver;
    if (from == 0) {
        e->runBeganAtZero = true;
        e->marksAtRunStart = fo->markCount();
    }
    AttributeId result = 0;
    try {
        fo->drainingIs(true);
        result = sa->handleAttrFlowOut(from);
        fo->drainingIs(false);
    } catch (std::exception const& x) {
        fo->drainingIs(false);
        r.lastDrainFailure = x.what();
        return true;
    }
    // The drain may have dropped or added records. An entry still holding
    // this state machine and record is the one filed for the record, unless
    // another state machine took a record over meanwhile (entries are reset
    // when dropped and stay allocated, so reading e is safe).
    if (e->fo.ptr() != fo || e->sa != sa || r.takenOver != takenOver) e = r.find(fo);
    if (!e) return true;
    if (result != 0) {
        e->resume = result;
        // Stopped for want of an id: nothing can be sent now. The drain
        // would stop there again; what follows the attribute waits behind it.
        if (fo->kivDataBits() & FlowOut::pendingBit) {
            r.waitForId(*e);
        } else {
            r.schedule(*e);
        }
        return true;
    }
    bool const owed = fo->markCount() != e->marksAtRunStart || fo->bookmark() || fo->valueIter() ||
                      (fo->kivDataBits() & FlowOut::pendingBit) || fo->pendingAbort().count() != 0 ||
                      fo->hasUnsyncedCollections() || fo->hasOwedValues() ||
                      (!sa->flag(StreamAdapterFlag::flowControlled) && fo->hasDirtyAttributes());
    if (e->runBeganAtZero && !owed) {
        d.flowOutDel(sa.ptr());
        return true;
    }
    e->resume = 0;
    e->runBeganAtZero = false;
    r.schedule(*e);
    return true;
}

unsigned drainAll(Demuxer& d, unsigned maxSteps) {
    unsigned steps = 0;
    while (steps < maxSteps && drainStep(d)) ++steps;
    return steps;
}

unsigned drainsScheduled(Demuxer const& d) { return static_cast<unsigned>(d.records_->queued); }

std::string lastDrainFailure(Demuxer const& d) { return d.records_->lastDrainFailure; }

DemuxerManager::~DemuxerManager() = default;

void DemuxerManager::demuxerIs(Ptr<BaseDemuxer> const& d) {
    if (!d) return;
    demuxerDel(d->name());
    map_.newMember(d, Map::keyHash(d->name()));
}

Ptr<BaseDemuxer> DemuxerManager::demuxerDel(Name const& name) {
    unsigned const rh = Map::keyHash(name);
    Ptr<BaseDemuxer> d = map_.memberWithKey(name, rh);
    if (d) map_.deleteMember(d, rh);
    return d;
}

Ptr<BaseDemuxer> DemuxerManager::demuxer(Name const& name) const { return map_.memberWithKey(name, Map::keyHash(name)); }

}  // namespace NboAttrLog

Ptr<NboAttrLog::DemuxerManager> globalNboAttrLogDemuxerManager() {
    static auto* manager = new Ptr<NboAttrLog::DemuxerManager>(newPtr<NboAttrLog::DemuxerManager>());
    return *manager;
}

Ptr<NboAttrLog::Demuxer> demuxFor(Ptr<NboAttrLog::In const> const& in) {
    return in ? NboAttrLog::demuxerOf(in->connection()) : nullptr;
}

}  // namespace Kiv

namespace Kiv::Testing {
void unifiedIdNodeIs(std::uint16_t node) noexcept { NboAttrLog::unified().node = node; }
}  // namespace Kiv::Testing
