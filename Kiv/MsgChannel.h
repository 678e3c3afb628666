// The message channel: the process-wide constrainer that is told which
// entity a reader is creating, and the entries through which a state machine
// reports what its channel carried.
//
// A state machine's message-channel entry (Constrainer::KivEntry, may be
// absent) is handed to it at construction and handed on to its children's
// state machines. Readers set its mode: 1 after applying an entity
// reference, 3 after a sync-mode message.
//
// The constrainer exists only once something installs it (constrainerIs);
// without one, the anchor below saves zeros and sets nothing:
//
//   {
//       Kiv::MsgChannel::DeserializingEidAnchor anchor(childId, parent);
//       child = parent->bridgeIs(name);       // the constrainer knows childId
//   }                                         // the earlier values are back
#pragma once

#include <cstdint>

#include "Kiv/EntityId.h"
#include "Kiv/Ptr.h"

namespace Kiv {

class Entity;

namespace MsgChannel {

enum Mode : std::uint32_t {
    modeIdle = 0,
    modeReferenceApplied = 1,
    modeCreated = 2,
    modeSynced = 3,
};

class Constrainer : public PtrInterface {
public:
    class KivEntry;

    Constrainer() noexcept = default;

    EntityId deserializingEid() const noexcept { return deserializingEid_; }
    void deserializingEidIs(EntityId const& eid) noexcept { deserializingEid_ = eid; }
    Entity* deserializingInParent() const noexcept { return deserializingInParent_; }
    void deserializingInParentIs(Entity* parent) noexcept { deserializingInParent_ = parent; }

protected:
    ~Constrainer() override;

private:
    EntityId deserializingEid_;
    Entity* deserializingInParent_ = nullptr;  // not counted: set only for the length of an anchor
};

// One state machine's place in the channel; its mode is the last one set.
class Constrainer::KivEntry : public PtrInterface {
public:
    KivEntry() noexcept = default;

    Mode mode() const noexcept { return mode_; }
    void modeIs(Mode mode) noexcept { mode_ = mode; }

protected:
    ~KivEntry() override;

private:
    Mode mode_ = modeIdle;
};

// The process-wide constrainer, or null when none is installed.
Ptr<Constrainer> constrainer();
// Installs c (null removes it).
void constrainerIs(Ptr<Constrainer> const& c);

// For the length of a reader's child creation, the constrainer holds the
// child's entity id and parent; the destructor puts the earlier ones back.
class DeserializingEidAnchor {
public:
    DeserializingEidAnchor(EntityId const& eid, Entity* parent) {
        if (Ptr<Constrainer> c = constrainer()) savedEid_ = c->deserializingEid();
        if (Ptr<Constrainer> c = constrainer()) c->deserializingEidIs(eid);
        if (Ptr<Constrainer> c = constrainer()) savedParent_ = c->deserializingInParent();
        if (Ptr<Constrainer> c = constrainer()) c->deserializingInParentIs(parent);
    }
    ~DeserializingEidAnchor() {
        if (Ptr<Constrainer> c = constrainer()) {
            c->deserializingEidIs(savedEid_);
            c->deserializingInParentIs(savedParent_);
        }
    }
    DeserializingEidAnchor(DeserializingEidAnchor const&) = delete;
    DeserializingEidAnchor& operator=(DeserializingEidAnchor const&) = delete;

    EntityId savedEid() const noexcept { return savedEid_; }
    Entity* savedParent() const noexcept { return savedParent_; }

private:
    EntityId savedEid_;
    Entity* savedParent_ = nullptr;
};

}  // namespace MsgChannel

}  // namespace Kiv
