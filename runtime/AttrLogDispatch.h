// The dispatch driver of the attribute-log runtime: hands the frames that a
// connection's input has received to the state machines of its demultiplexer.
//
// For each committed frame, in order:
//   - a message to the orphan channel (entity id 1, attribute 0x88) makes the
//     entity: its type by the qualified name in section 1, the entity from
//     section 3 through the type's newEntity, then its state machine on the
//     connection's output (the entity's kivNboAttrLogSaIs with sendEnabled)
//     bound to the id in section 4. An id that an earlier orphan message
//     bound announces that root again: an entity of the same type, name and
//     constructor arguments there stays bound and the new one is dropped; one
//     of the same type and name with other arguments is refused, left as it
//     was; another gives the id up (remounted on none) for the new one. An id
//     bound otherwise is refused;
//   - any other message goes to the state machine filed under its entity id:
//     handleAttrDeserialization(attr, default options, payload length, null),
//     which reads the payload through its output's reverseLog(), this input,
//     with the read limit at the payload's end;
//   - a transaction marker goes to that state machine's handleAttrTransaction;
//   - a frame for an entity id that nothing is filed under is skipped whole.
// Whatever a reader consumed or threw, the next frame is read from the end
// of this one: a framework exception is recorded in the report and what was
// applied before it stays applied. A frame the decoder refuses is passed
// over when its length can be trusted; otherwise the input cannot be read
// further and dispatch stops there, the refusal recorded.
//
//   Kiv::NboAttrLog::DispatchReport r = Kiv::NboAttrLog::dispatchAll(*demux);
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Kiv/AttributeId.h"
#include "Kiv/EntityId.h"

namespace Kiv::NboAttrLog {

class Demuxer;

struct DispatchReport {
    unsigned frames = 0;      // frames taken from the input
    unsigned delivered = 0;   // handed to a state machine or an orphan made
    unsigned skipped = 0;     // for no state machine, or refused by the decoder
    std::vector<EntityId> skippedFor;  // the ids of those for no state machine, in order
    std::vector<std::string> failures;  // the texts of the exceptions recorded
    unsigned messageFrames = 0;  // frames that were messages (the rest markers)
    bool stopped = false;     // the input could not be read further
};

// Each message's entity id and attribute, in the order taken.
using DispatchedMessages = std::vector<std::pair<EntityId, AttributeId>>;

// Dispatches at most maxFrames frames waiting in the input of d's connection;
// each message taken joins messages when given (a test's record: the drain
// itself allocates nothing for it).
DispatchReport dispatchAll(Demuxer& d, unsigned maxFrames = 100000, DispatchedMessages* messages = nullptr);

}  // namespace Kiv::NboAttrLog
