#include "attrlog/Children.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Kiv/Demuxer.h"
#include "attrlog/StateMachines.h"
#include "model/Model.h"
#include "neighbours/Smbus.h"
#include "runtime/AttrLogTesting.h"
#include "runtime/Loopback.h"

namespace {

using namespace Hardware::PcieSwitch;
using Bits = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;
using Bytes = std::vector<unsigned char>;
using Kiv::NboAttrLog::MsgHeader;
namespace Flag = Kiv::StreamAdapterFlag;

constexpr std::uint32_t on = Flag::sendEnabled;

// Bytes in the wire's forms, built in order.
struct Wire {
    Bytes b;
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
};

// One end of a loopback pair with its demultiplexer; the parent's state
// machine has id 0x10.
struct End {
    Kiv::NboAttrLog::LoopbackPair pair;
    Kiv::Ptr<Kiv::NboAttrLog::Demuxer> demux = Kiv::newPtr<Kiv::NboAttrLog::Demuxer>(Kiv::Name("children"), 1);
    End() { demux->connectionIs(pair.a()); }
    ~End() { demux->connectionIs(nullptr); }

    template <class E>
    Kiv::Ptr<typename E::KivNboAttrLogSa> bind(Kiv::Ptr<E> const& e, std::uint32_t bits, std::uint32_t id) {
        auto made = e->kivNboAttrLogSaIs(Bits(bits), 1, pair.outA(), nullptr);
        made->doEntityIdIs(Kiv::EntityId(id, 0), demux, true);
        return Kiv::Ptr<typename E::KivNboAttrLogSa>(static_cast<typename E::KivNboAttrLogSa*>(made.ptr()));
    }
    std::vector<Kiv::NboAttrLog::DecodedFrame> frames() const { return Kiv::NboAttrLog::framesRead(pair.inB()); }
};

Kiv::Ptr<Fru::PciHam> ham(char const* name, char const* deviceName = "dev") {
    return Kiv::newPtr<Fru::PciHam>(name, 0x10u, 0x2000u, Kiv::String8("f"), Kiv::Name(deviceName),
                                    Kiv::String8("dir"), Inventory::PciAddress(0, 3, 0, 1),
                                    Inventory::PciId(0x10b5, 0x8608), true);
}
Wire hamBody(std::string const& name, std::string const& deviceName = "dev") {
    Wire w;
    w.str(name).u32(0x10).u32(0x2000).str("f").str(deviceName).str("dir");
    w.u32(0x00000300).u16(1).u16(0x10b5).u16(0x8608).u8(1);
    return w;
}

Kiv::Ptr<SmbusOham::OhamDesc> ohamDesc(Kiv::Ptr<Hardware::SmbusDevice> const& device) {
    return Kiv::newPtr<SmbusOham::OhamDesc>(
        "oham", device, Hardware::OvixAccelId(1), Hardware::SmbusId(2), Hardware::SmbusDeviceId(3),
        Hardware::SmbusAddrSize::addrSize16, true, Hardware::SmbusDelay::delay10ms, Hardware::SmbusDelay::delay1ms,
        false, Hardware::SmbusTimeout::timeout1s, Hardware::OvixAgentId(4));
}
Wire ohamBody(std::uint64_t device) {
    Wire w;
    w.str("oham").u64(device).u8(1).u8(2).u8(3).u32(1).u8(1).u32(2).u32(1).u8(0).u32(3).u8(4);
    return w;
}

// One case: make the child under its attribute of a fresh parent (id
// 0x10); give the body expected before the child state machine's id.
struct BodyCase {
    char const* name;
    Kiv::AttributeId attr;
    std::function<Kiv::EntityId(End&, Wire&)> run;
};

// Makes C's child under T's attribute id on end and returns the child state
// machine's id.
template <class T, Kiv::AttributeId id, class C>
Kiv::EntityId make(End& end, Kiv::Ptr<T> const& parent, Kiv::Ptr<C> const& child) {
    auto const sa = end.bind(parent, on, 0x10);
    auto const csa = childAdapterIs<T, id>(*sa, Bits(on), child, 1, sa->msgChannel());
    EXPECT_TRUE(csa);
    return csa ? csa->entityId() : Kiv::EntityId();
}

std::vector<BodyCase> const bodyCases = {
    {"port", 0x103,
     [](End& e, Wire& w) {
         w.u8(3).u8(2).u8(4).u8(5).u8(6).u8(7);
         return make<BridgeConfig, 0x103>(e, Kiv::newPtr<BridgeConfig>("b", false),
                                          Kiv::newPtr<BridgePort>("3", 3, 2, 4, 5, 6, 7));
     }},
    {"hardware access", 0x104,
     [](End& e, Wire& w) {
         w = hamBody("ham");
         return make<BridgeConfig, 0x104>(e, Kiv::newPtr<BridgeConfig>("b", false), ham("ham"));
     }},
    {"hardware access, empty names", 0x103,
     [](End& e, Wire& w) {
         w = hamBody("", "");
         return make<NonTransparentDevice, 0x103>(e, Kiv::newPtr<NonTransparentDevice>("nt"), ham("", ""));
     }},
    {"pin status", 0x102,
     [](End& e, Wire& w) {
         w.str("reset").u8(7).u8(1);
         return make<PcieSwitchStatus, 0x102>(
             e, Kiv::newPtr<PcieSwitchStatus>("s"),
             Kiv::newPtr<Hardware::Gpio::PinStatus>("7", Kiv::String8("reset"), Hardware::Gpio::PinId(7), 1));
     }},
    {"pin config", 0x104,
     [](End& e, Wire& w) {
         w.str("reset").u8(7).u8(2).u32(1).u32(1).u32(0xdeadbeef);
         return make<PcieSwitchConfig, 0x104>(
             e, Kiv::newPtr<PcieSwitchConfig>("s", nullptr, false),
             Kiv::newPtr<Hardware::Gpio::PinConfig>("7", Kiv::String8("reset"), Hardware::Gpio::PinId(7), 2,
                                                    Hardware::Gpio::PinConfig::ActiveType::activeHigh,
                                                    Hardware::Gpio::PinConfig::Direction::output, 0xdeadbeefu));
     }},
    {"access descriptor", 0x102,
     [](End& e, Wire& w) {
         auto const device = Kiv::newPtr<Hardware::SmbusDevice>("dev");
         e.bind(device, on, 0x30);
         w = ohamBody(0x30);
         return make<PcieSwitchConfig, 0x102>(e, Kiv::newPtr<PcieSwitchConfig>("s", nullptr, false),
                                              ohamDesc(device));
     }},
    {"access descriptor, null device", 0x102,
     [](End& e, Wire& w) {
         w = ohamBody(0);
         return make<PcieSwitchConfig, 0x102>(e, Kiv::newPtr<PcieSwitchConfig>("s", nullptr, false),
                                              ohamDesc(nullptr));
     }},
    {"bridge config", 0x105,
     [](End& e, Wire& w) {
         w.str("br1").u8(1);
         return make<PcieSwitchConfig, 0x105>(e, Kiv::newPtr<PcieSwitchConfig>("s", nullptr, false),
                                              Kiv::newPtr<BridgeConfig>("br1", true));
     }},
    {"switch config", 0x102,
     [](End& e, Wire& w) {
         auto const status = Kiv::newPtr<PcieSwitchStatus>("st");
         e.bind(status, on, 0x50);
         w.str("sw").u64(0x50).u8(1);
         return make<PcieSwitchConfigDir, 0x102>(e, Kiv::newPtr<PcieSwitchConfigDir>("d"),
                                                 Kiv::newPtr<PcieSwitchConfig>("sw", status, true));
     }},
    {"switch config, null status", 0x102,
     [](End& e, Wire& w) {
         w.str("sw").u64(0).u8(0);
         return make<PcieSwitchConfigDir, 0x102>(e, Kiv::newPtr<PcieSwitchConfigDir>("d"),
                                                 Kiv::newPtr<PcieSwitchConfig>("sw", nullptr, false));
     }},
    {"name", 0x10d,
     [](End& e, Wire& w) {
         w.str("nt1");
         return make<PcieSwitchConfig, 0x10d>(e, Kiv::newPtr<PcieSwitchConfig>("s", nullptr, false),
                                              Kiv::newPtr<NonTransparentDevice>("nt1"));
     }},
    {"name, empty", 0x102,
     [](End& e, Wire& w) {
         w.str("");
         return make<StandalonePciBridgeStatusDir, 0x102>(e, Kiv::newPtr<StandalonePciBridgeStatusDir>("d"),
                                                          Kiv::newPtr<BridgeStatus>(""));
     }},
};

TEST(CreationRecord, EachBodyDecodesAsTheChildsArgumentsThenItsStateMachinesId) {
    for (BodyCase const& c : bodyCases) {
        SCOPED_TRACE(c.name);
        End end;
        Wire body;
        Kiv::EntityId const childId = c.run(end, body);
        EXPECT_FALSE(childId.isNull());
        body.id(childId);
        auto const frames = end.frames();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].header, (MsgHeader{Kiv::EntityId(0x10, 0), c.attr, 1, 0, 0x97, 0}));
        EXPECT_EQ(frames[0].payload, body.b);
    }
}

}  // namespace
