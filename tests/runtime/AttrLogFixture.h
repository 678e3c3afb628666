// A small entity and a state machine that scripts its drain, on the two ends
// of a loopback pair with a demultiplexer each: what the attribute-log
// runtime's tests stand on.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "Kiv/Demuxer.h"
#include "Kiv/Entity.h"
#include "Kiv/NboAttrLogOut.h"
#include "Kiv/StreamAdapter.h"
#include "neighbours/AttrLogSa.h"
#include "runtime/AttrLogTesting.h"
#include "runtime/Loopback.h"

namespace attrlogtest {

class Thing : public Kiv::Entity {
public:
    explicit Thing(Kiv::Name name) : Entity(std::move(name)) {}
};

// An entity with hooks: its state machines are found and made by output.
class Gizmo : public Neighbours::AttrLogEntity<Gizmo> {
public:
    class KivNboAttrLogSa : public Neighbours::EntityStateMachine<Gizmo> {
    public:
        using EntityStateMachine::EntityStateMachine;
    };
    explicit Gizmo(Kiv::Name name) : AttrLogEntity(std::move(name)) {}
};

class ScriptedSa : public Kiv::Entity::KivNboAttrLogSa {
public:
    ScriptedSa(Kiv::Ptr<Kiv::Entity> const& entity, Kiv::Ptr<Kiv::NboAttrLog::Out> const& out,
               std::uint32_t bits = Kiv::StreamAdapterFlag::sendEnabled)
        : KivNboAttrLogSa(Kiv_BitSet(bits), 1, out, nullptr) {
        isRegisteredNotifieeIs(false);
        notifierIs(entity);
    }

    Kiv::AttributeId handleAttrFlowOut(Kiv::AttributeId from) override {
        drainCalls.push_back(from);
        return drain ? drain(from) : 0;
    }
    void freeResyncState(Kiv::Ptr<Kiv::NboAttrLog::FlowOut> const&) override { ++resyncStatesFreed; }

    std::function<Kiv::AttributeId(Kiv::AttributeId)> drain;
    std::vector<Kiv::AttributeId> drainCalls;
    int resyncStatesFreed = 0;
};

// Two connections back to back, each with its demultiplexer (end 0 and 1).
struct Link {
    Kiv::NboAttrLog::LoopbackPair pair;
    Kiv::Ptr<Kiv::NboAttrLog::Demuxer> demuxA = Kiv::newPtr<Kiv::NboAttrLog::Demuxer>("a", 0);
    Kiv::Ptr<Kiv::NboAttrLog::Demuxer> demuxB = Kiv::newPtr<Kiv::NboAttrLog::Demuxer>("b", 1);

    Link() {
        demuxA->connectionIs(pair.a());
        demuxB->connectionIs(pair.b());
    }
    ~Link() {
        demuxA->connectionIs(nullptr);
        demuxB->connectionIs(nullptr);
    }
};

// Records the runtime's calls for the length of a scope.
struct CallRecording {
    CallRecording() {
        Kiv::Testing::attrLogCallRecordClear();
        Kiv::Testing::attrLogCallRecordingIs(true);
    }
    ~CallRecording() {
        Kiv::Testing::attrLogCallRecordingIs(false);
        Kiv::Testing::attrLogCallRecordClear();
    }
};

}  // namespace attrlogtest
