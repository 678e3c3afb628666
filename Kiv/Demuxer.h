// Demultiplexers: what an attribute-log connection's input dispatches by.
//
// Kiv::NboAttrLog::Demuxer belongs to one connection end. It keeps
//   - the reactor table: the state machine bound to each entity id, one per
//     id; a state machine holds at most one id here, and binding an id that
//     another state machine holds is refused (doEntityIdIs, Kiv/StreamAdapter.h);
//   - the flow-in table: the peer's unfinished transfer per entity id
//     (flowIn finds, flowInIs makes one only when none exists, flowInDel);
//   - the deferred-output records of its state machines (createFlowOut keeps
//     an existing record and makes one through the state machine's flowOutIs
//     otherwise), which the drain scheduler works off (runtime/AttrLogDrain.h);
//   - the ids it has handed out to entities referenced on the connection
//     (Kiv/EntityIdScheme.h has the rule);
//   - a state value (0 and 1: open for resync transactions) and the count of
//     enum numbers received that named no value.
// Both tables use the entity-id hash of Kiv/EntityIdTable.h.
//
// Kiv::NboAttrLog::DemuxerManager holds the process's demultiplexers of
// every kind by name; its nboDemuxerIterator() walks only the attribute-log
// ones, surviving removals between steps:
//
//   for (auto it = Kiv::globalNboAttrLogDemuxerManager()->nboDemuxerIterator(); it; it.nboAdvance())
//       use(static_cast<Kiv::NboAttrLog::Demuxer*>(it.ptr()));
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Kiv/AttributeId.h"
#include "Kiv/ConnectDesc.h"
#include "Kiv/EntityId.h"
#include "Kiv/EntityIdTable.h"
#include "Kiv/FlowOut.h"
#include "Kiv/HashMap.h"
#include "Kiv/NboAttrLogIn.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"

namespace Kiv {

class Connection;
class Entity;
class StreamAdapter;

// A demultiplexer of any kind, filed by name in a DemuxerManager.
class BaseDemuxer : public PtrInterface {
public:
    explicit BaseDemuxer(Name name) noexcept : name_(std::move(name)) {}

    Name const& name() const noexcept { return name_; }
    Name const& hashMapKey() const noexcept { return name_; }
    Ptr<BaseDemuxer> const& fwkHmNext() const noexcept { return fwkHmNext_; }

protected:
    ~BaseDemuxer() override;

private:
    friend struct HashMapMember<BaseDemuxer>;
    Name name_;
    Ptr<BaseDemuxer> fwkHmNext_;
};

namespace NboAttrLog {

class Demuxer;
bool drainStep(Demuxer& d);
unsigned drainsScheduled(Demuxer const& d);
std::string lastDrainFailure(Demuxer const& d);

class Demuxer : public BaseDemuxer {
public:
    // end: which end of its connection this is (0 or 1), the end bit of every
    // connection id it hands out.
    Demuxer(Name name, unsigned end);

    unsigned end() const noexcept { return end_; }
    // The connection whose input dispatches by this demultiplexer: demuxFor
    // of its input and the entity references read from it find this one.
    // While it has one, it is filed under its name in
    // globalNboAttrLogDemuxerManager().
    Connection* connection() const noexcept { return connection_; }
    void connectionIs(Ptr<Connection> const& c);
    unsigned state() const noexcept { return state_; }
    void stateIs(unsigned s) noexcept { state_ = s; }

    // Reactor table.
    Ptr<StreamAdapter> reactor(EntityId const& id) const { return reactors_.entry(id); }
    std::uint32_t reactorCount() const noexcept { return reactors_.count(); }
    // Changes whenever a state machine is filed or unfiled here.
    std::uint32_t reactorVersion() const noexcept { return reactors_.version(); }
    // Files sa under id; false, changing nothing, when id holds another
    // state machine. sa leaves the id it held here before.
    bool reactorIs(EntityId const& id, Ptr<StreamAdapter> const& sa);
    // Unfiles the state machine under id and returns it (null when none); its
    // deferred-output record is discarded (freeResyncState first) and it
    // keeps its id but no longer this demultiplexer.
    Ptr<StreamAdapter> reactorDel(EntityId const& id);
    // The same for sa alone, in one walk of the table: false, changing
    // nothing, when id holds no state machine or another one. The caller
    // holds sa.
    bool reactorDel(EntityId const& id, StreamAdapter* sa);

    // Flow-in table.
    Ptr<FlowIn> flowIn(EntityId const& id) const { return flowIns_.entry(id); }
    // The flow-in of id, made when there is none.
    Ptr<FlowIn> flowInIs(EntityId const& id);
    // Removes the flow-in of id, freeing a string parked in it.
    void flowInDel(EntityId const& id);
    std::uint32_t flowInCount() const noexcept { return flowIns_.count(); }

    // The record of sa: kept when it has one, else made by sa->flowOutIs(out,
    // desc, flag, start). Either way the scheduler is told of new work.
    Ptr<FlowOut> createFlowOut(Ptr<StreamAdapter> const& sa, ConnectDesc const& desc, bool flag, AttributeId start);
    // The record of sa, or null.
    Ptr<FlowOut> flowOutOf(StreamAdapter const* sa) const;
    // Discards sa's record (freeResyncState first); false when it had none.
    bool flowOutDel(StreamAdapter* sa);
    std::uint32_t flowOutCount() const noexcept;
    // Tells the scheduler that fo gained work (Kiv/FlowOut.h says which
    // setters count); it is drained again.
    void flowOutMarked(FlowOut* fo);

    // Whether the runtime may delete a child that a resync leaves unsent.
    bool checkEphemeralEntityDeletion(Entity* entity, EntityId const& eid, bool member);
    void unknownEnumsInc(unsigned n) noexcept { unknownEnums_ += n; }
    unsigned unknownEnums() const noexcept { return unknownEnums_; }

    // Entity ids handed out here (Kiv/EntityIdScheme.h).
    EntityId newConnectionId() noexcept;
    // The id recorded for an entity referenced on this connection, or null;
    // with assign, one is handed out and recorded when none is (unified when
    // the entity has a unified id). The entity is held counted from then on.
    EntityId referenceId(Entity* entity, bool assign);
    // Records id for entity (a test or a mount gives it either kind).
    void referenceIdIs(Entity* entity, EntityId const& id);
    // The entity bound to id here: a state machine's, else a referenced one.
    Ptr<Entity> entity(EntityId const& id) const;

    struct Records;  // the runtime's own state

protected:
    ~Demuxer() override;

private:
    friend bool drainStep(Demuxer& d);
    friend unsigned drainsScheduled(Demuxer const& d);
    friend std::string lastDrainFailure(Demuxer const& d);

    // What leaving the reactor table takes along: sa's record and id's flow-in.
    void unfiled(EntityId const& id, StreamAdapter& sa);

    unsigned end_;
    Ptr<Connection> connectionRef_;
    Connection* connection_ = nullptr;
    unsigned state_ = 0;
    unsigned unknownEnums_ = 0;
    std::uint64_t nextCounter_ = 1;
    EntityIdTable<StreamAdapter> reactors_;
    EntityIdTable<FlowIn> flowIns_;
    std::unique_ptr<Records> records_;
};

class DemuxerManager : public PtrInterface {
public:
    using Map = HashMap<BaseDemuxer, Name, BaseDemuxer>;
    class NboDemuxerIterator;

    DemuxerManager() = default;

    // Files d under its name, in place of one filed under it before.
    void demuxerIs(Ptr<BaseDemuxer> const& d);
    Ptr<BaseDemuxer> demuxerDel(Name const& name);
    Ptr<BaseDemuxer> demuxer(Name const& name) const;
    Map const& demuxers() const noexcept { return map_; }
    Map& demuxers() noexcept { return map_; }

    inline NboDemuxerIterator nboDemuxerIterator();

protected:
    ~DemuxerManager() override;

private:
    Map map_;
};

// Stands on an attribute-log demultiplexer of the manager's map, or at the
// end; holds the manager counted for the length of the walk.
class DemuxerManager::NboDemuxerIterator : public DemuxerManager::Map::Iterator {
public:
    explicit NboDemuxerIterator(Ptr<DemuxerManager> const& manager)
        : Map::Iterator(manager ? &manager->demuxers() : nullptr), manager_(manager) {
        skipOtherKinds();
    }
    ~NboDemuxerIterator() override = default;

    Demuxer* demuxer() const noexcept { return static_cast<Demuxer*>(ptr()); }
    // Advances to the next attribute-log demultiplexer, or to the end.
    void nboAdvance() {
        advance();
        skipOtherKinds();
    }

private:
    void skipOtherKinds() {
        while (ptr() && !dynamic_cast<Demuxer*>(ptr())) advance();
    }

    Ptr<DemuxerManager> manager_;
};

inline DemuxerManager::NboDemuxerIterator DemuxerManager::nboDemuxerIterator() {
    return NboDemuxerIterator(Ptr<DemuxerManager>(this));
}

}  // namespace NboAttrLog

namespace NboAttrLog {
// The demultiplexer of an output's or an input's connection, or null.
Ptr<Demuxer> demuxerOf(Connection const* c);
// The entity's unified id (Kiv/EntityIdScheme.h), or null when it has none.
EntityId unifiedEntityId(Entity const* entity);
// Gives the entity a unified id, once; its state machines then use it on
// every demultiplexer. The record goes with the entity.
EntityId unifiedEntityIdIs(Entity const* entity);
void unifiedEntityIdDel(Entity const* entity) noexcept;
}  // namespace NboAttrLog

// The process-wide manager of the attribute-log demultiplexers.
Ptr<NboAttrLog::DemuxerManager> globalNboAttrLogDemuxerManager();

// The demultiplexer that an input dispatches by (its connection's), or null.
Ptr<NboAttrLog::Demuxer> demuxFor(Ptr<NboAttrLog::In const> const& in);

}  // namespace Kiv
