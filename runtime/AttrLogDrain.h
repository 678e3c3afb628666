// The drain scheduler of the attribute-log runtime: works off the
// deferred-output records of one demultiplexer, one drain call per step.
//
// A record is scheduled when it is made and whenever it gains a mark
// (Kiv/FlowOut.h). A step takes the first scheduled record and calls its
// state machine's handleAttrFlowOut with the id the last call returned (0
// for a new run):
//   - a non-zero result is where the next step of this record resumes; one
//     that stopped on the pending bit (an entity the record names has no id
//     on the output yet) has nothing it can send now, and waits unscheduled:
//     it resumes there once the demultiplexer files an id (binds a state
//     machine, enters or hands out a reference id), and begins a new run
//     when it gains a mark;
//   - 0 ends the run. The record is dropped (its state machine's
//     freeResyncState first) only when the run began at 0, no mark was added
//     since it began, and nothing is still owed: no parked string, no held
//     bookmark, no pending bit or abort, no collection waiting for a whole
//     send, no element's key, no long string not yet sent to its end, and,
//     in immediate mode, no dirty attribute. Otherwise a new run
//     from 0 is scheduled, so that a mark set below a resumed run's id, or a
//     string the drain moved past, is not lost.
// An exception from a drain ends the step; it is kept as the demultiplexer's
// last drain failure and the record waits for its next mark.
//
// Tests run it step by step and change the output's room between steps:
//
//   Kiv::NboAttrLog::drainStep(*demux);          // one drain call
//   Kiv::NboAttrLog::drainAll(*demux);           // until nothing is scheduled
#pragma once

#include <string>

#include "Kiv/AttributeId.h"

namespace Kiv::NboAttrLog {

class Demuxer;

// Runs one drain call; false when nothing was scheduled.
bool drainStep(Demuxer& d);
// Runs steps until nothing is scheduled or maxSteps ran; the steps run.
unsigned drainAll(Demuxer& d, unsigned maxSteps = 10000);
// Records scheduled for a drain.
unsigned drainsScheduled(Demuxer const& d);
// The text of the last exception a drain raised, empty when none did.
std::string lastDrainFailure(Demuxer const& d);

}  // namespace Kiv::NboAttrLog
