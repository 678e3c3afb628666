// libFuzzer target over the dispatch driver, as a peer's bytes reach the
// state machines of a connection: frames for entity ids with state
// machines, for unknown ids, orphan messages that make entities, markers.
//
// Input: the bytes the peer sends, handed to the input as they fit, each
// batch dispatched. The two state machines filed under {4, 0} and {8, 0}
// read what their payload's first byte says (a count of typed reads, each
// chosen by the next byte). The oracles, beside the sanitizers:
//   - dispatch never throws: every refusal is recorded in its report;
//   - after dispatch the input is outside any frame, at a frame boundary.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "Kiv/Demuxer.h"
#include "Kiv/KivType.h"
#include "neighbours/AttrLogSa.h"
#include "runtime/AttrLogDispatch.h"
#include "runtime/Loopback.h"
#include "fuzz/Finding.h"

namespace {

using Kiv::Ptr;
using Kiv::NboAttrLog::In;

using fuzzing::finding;

class Gadget : public Neighbours::AttrLogEntity<Gadget> {
public:
    class KivNboAttrLogSa;
    explicit Gadget(Kiv::Name name) : AttrLogEntity(std::move(name)) {}
};

class Gadget::KivNboAttrLogSa : public Neighbours::EntityStateMachine<Gadget> {
public:
    using EntityStateMachine::EntityStateMachine;

    void handleAttrDeserialization(Kiv::AttributeId, DeserializationOptions, unsigned, Ptr<In> const&) override {
        Ptr<In> in = nboAttrLogOut()->reverseLog();
        unsigned reads = in->nextU8() % 8;
        while (reads--) {
            switch (in->nextU8() % 9) {
            case 0: in->nextU8(); break;
            case 1: in->nextU16(); break;
            case 2: in->nextU32(); break;
            case 3: in->nextint(); break;
            case 4: in->nextbool(); break;
            case 5: in->nextString(); break;
            case 6: in->nextEntityId(); break;
            case 7: in->nextEntity(); break;
            default: in->nextTypeId(); break;
            }
        }
    }
};

class GadgetType : public Kiv::KivType {
public:
    GadgetType() : KivType("Gadget", nullptr, nullptr, KivTypeFlags()) {}
    Ptr<Kiv::Entity> newEntity(Ptr<In> const& in, Kiv::PtrInterface::NotifieeConst::Kiv_BitSet, unsigned,
                               Kiv::PtrInterface*) const override {
        return Kiv::newPtr<Gadget>(Kiv::Name(in->nextString()));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    static GadgetType* const type = [] {
        auto* t = new GadgetType;  // registered for the process
        Kiv::KivType::typeNodeIs(t, "Fuzz::Gadget");
        return t;
    }();
    (void)type;
    using Bits = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;
    Kiv::NboAttrLog::LoopbackPair pair(4096, 1000);
    auto demux = Kiv::newPtr<Kiv::NboAttrLog::Demuxer>("fuzz", 1);
    demux->connectionIs(pair.b());
    Ptr<Gadget> const gadgets[] = {Kiv::newPtr<Gadget>("g4"), Kiv::newPtr<Gadget>("g8")};
    for (unsigned i = 0; i < 2; ++i) {
        auto sa = gadgets[i]->kivNboAttrLogSaIs(Bits(Kiv::StreamAdapterFlag::sendEnabled), 1, pair.outB(), nullptr);
        sa->doEntityIdIs(Kiv::EntityId(4 + 4 * i, 0), demux, true);
    }
    Ptr<In> const in = pair.inB();
    std::size_t sent = 0;
    while (true) {
        std::size_t const n = std::min<std::size_t>(in->bytesFree(), size - sent);
        in->bytesEnq(data + sent, static_cast<std::uint32_t>(n));
        sent += n;
        Kiv::NboAttrLog::DispatchReport report;
        try {
            report = Kiv::NboAttrLog::dispatchAll(*demux);
        } catch (...) {
            finding("dispatch threw");
        }
        if (in->isInFrame()) finding("dispatch left a frame open");
        if (report.stopped || sent == size || (n == 0 && report.frames == 0)) break;
    }
    demux->connectionIs(nullptr);
    return 0;
}
