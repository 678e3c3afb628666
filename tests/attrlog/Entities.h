// What the attribute-log tests share: one entity of each type, the list of
// the types for typed tests, one end of a loopback pair, the wire vectors, a
// builder of the wire's bytes, a scripted record restart and the writer probe.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Kiv/Demuxer.h"
#include "Kiv/Exception.h"
#include "Kiv/Ptr.h"
#include "attrlog/Testing.h"
#include "model/Model.h"
#include "runtime/AttrLogTesting.h"
#include "runtime/Loopback.h"

namespace AttrLogEntities {

using namespace Hardware::PcieSwitch;

template <class T>
Kiv::Ptr<T> make() {
    if constexpr (std::is_same_v<T, BridgePort>) {
        return Kiv::newPtr<T>("p", 1, 2, 4, 0, 0, 0);
    } else if constexpr (std::is_same_v<T, BridgeConfig>) {
        return Kiv::newPtr<T>("b", false);
    } else if constexpr (std::is_same_v<T, PcieSwitchConfig>) {
        return Kiv::newPtr<T>("s", nullptr, false);
    } else {
        return Kiv::newPtr<T>("e");
    }
}

using Bits = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;

// The text of the framework exception f raises; empty when it raises none.
inline std::string failure(std::function<void()> const& f) {
    try {
        f();
    } catch (Kiv::Exception const& e) {
        return e.what();
    }
    return "";
}

// The named hex block of docs/wire-format.md.
inline std::vector<unsigned char> wireVector(std::string const& name) {
    std::ifstream file(KORRIN_SOURCE_DIR "/docs/wire-format.md");
    std::stringstream text;
    text << file.rdbuf();
    std::string const doc = text.str();
    std::smatch m;
    std::regex const block("```hex\\n# " + name + "\\n([^`]*)```");
    if (!std::regex_search(doc, m, block)) ADD_FAILURE() << "no vector " << name;
    std::istringstream hex(m.size() > 1 ? m[1].str() : "");
    std::vector<unsigned char> bytes;
    for (std::string b; hex >> b;) bytes.push_back(static_cast<unsigned char>(std::stoul(b, nullptr, 16)));
    return bytes;
}

constexpr std::uint32_t messageBits =
    Kiv::StreamAdapterFlag::entityReactorActive | Kiv::StreamAdapterFlag::syncModePropagating;

// An end (1) of a loopback pair with its demultiplexer; the state machines
// here take ids of the other end, as a peer's records give them.
struct End {
    Kiv::NboAttrLog::LoopbackPair pair;
    Kiv::Ptr<Kiv::NboAttrLog::Demuxer> demux;
    explicit End(char const* name) : demux(Kiv::newPtr<Kiv::NboAttrLog::Demuxer>(Kiv::Name(name), 1)) {
        demux->connectionIs(pair.a());
    }
    ~End() { demux->connectionIs(nullptr); }

    template <class T>
    Kiv::Ptr<typename T::KivNboAttrLogSa> bind(Kiv::Ptr<T> const& e, std::uint32_t bits, std::uint32_t id) {
        auto made = e->kivNboAttrLogSaIs(Bits(bits), 1, pair.outA(), nullptr);
        made->doEntityIdIs(Kiv::EntityId(id, 0), demux, true);
        // The hook keeps the bits of a message being applied for the
        // constructor only; a test asking for them means the state in which
        // the state machine applies one.
        made->flagIs(bits & messageBits, true);
        return Kiv::Ptr<typename T::KivNboAttrLogSa>(static_cast<typename T::KivNboAttrLogSa*>(made.ptr()));
    }
    std::vector<Kiv::NboAttrLog::DecodedFrame> frames() const { return Kiv::NboAttrLog::framesRead(pair.inB()); }
    void roomIs(bool room) const {
        if (room) {
            pair.outA()->freeSpaceUnset();
        } else {
            pair.outA()->freeSpaceIs(0);
        }
    }
};

// Bytes in the wire's forms, built in order.
struct Wire {
    std::vector<unsigned char> b;
    Wire& u8(unsigned v) {
        b.push_back(static_cast<unsigned char>(v));
        return *this;
    }
    Wire& u16(unsigned v) { return u8(v >> 8).u8(v); }
    Wire& u32(std::uint32_t v) { return u16(v >> 16).u16(v & 0xffff); }
    Wire& u64(std::uint64_t v) { return u32(static_cast<std::uint32_t>(v >> 32)).u32(static_cast<std::uint32_t>(v)); }
    Wire& str(std::string const& s) {
        u32(static_cast<std::uint32_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Wire& id(Kiv::EntityId const& e) {
        for (std::uint32_t w : {e.low(), e.high()}) {
            for (int i = 0; i < 4; ++i) u8(w >> (8 * i));
        }
        return *this;
    }
    // A payload section: its number, its length, its bytes.
    Wire& section(unsigned n, Wire const& body) {
        u8(n).u32(static_cast<std::uint32_t>(body.b.size()));
        b.insert(b.end(), body.b.begin(), body.b.end());
        return *this;
    }
};

// The runtime's record-restart answer, scripted.
struct Restarts : Kiv::Testing::AttrLogPolicy {
    int restarts = 0;
    int asks = 0;
    bool restartsRecord(Kiv::NboAttrLog::Out const&, Kiv::NboAttrLog::MsgHeader const&) override {
        ++asks;
        return restarts-- > 0;
    }
};

// Every writer reached, as (state machine, id).
struct WriterCalls {
    static inline std::vector<std::pair<Kiv::Entity::KivNboAttrLogSa const*, Kiv::AttributeId>> calls;
    WriterCalls() {
        calls.clear();
        Hardware::PcieSwitch::Testing::writerProbeIs(
            [](Kiv::Entity::KivNboAttrLogSa const& sa, Kiv::AttributeId id) { calls.emplace_back(&sa, id); });
    }
    ~WriterCalls() { Hardware::PcieSwitch::Testing::writerProbeIs(nullptr); }
    std::vector<Kiv::AttributeId> ids() const {
        std::vector<Kiv::AttributeId> out;
        for (auto const& c : calls) out.push_back(c.second);
        return out;
    }
};

#define KORRIN_TEST_TYPE(T, member) , T
template <class First, class... Rest>
using AllButFirst = ::testing::Types<Rest...>;
using EntityTypes = AllButFirst<void KORRIN_ENTITY_TYPES(KORRIN_TEST_TYPE)>;
#undef KORRIN_TEST_TYPE

}  // namespace AttrLogEntities
