#include <gtest/gtest.h>

#include "Kiv/NboAttrLogOut.h"
#include "runtime/Loopback.h"

namespace {

using Kiv::EntityId;
using Kiv::Ptr;
using Kiv::String8;
using Kiv::NboAttrLog::In;
using Kiv::NboAttrLog::LoopbackPair;
using Kiv::NboAttrLog::MsgHeader;
using Kiv::NboAttrLog::Out;
using Token = Kiv::Connection::Out::TransactToken;

MsgHeader variableHeader(EntityId id, Kiv::AttributeId attr) {
    MsgHeader h;
    h.entityId = id;
    h.attrId = attr;
    h.variableLength = 1;
    return h;
}

TEST(NboAttrLogTest, EveryTypedValueRoundTrips) {
    LoopbackPair pair;
    Ptr<Out> out = pair.outA();
    out->nextHeaderIs(variableHeader(EntityId(7, 1), 0x102));
    out << Token::messageBegin;
    out << static_cast<unsigned char>(0xab) << true << static_cast<unsigned short>(0x1234) << 0xdeadbeefu << -2
        << 0x0102030405060708ull << String8("bridge") << Kiv::TypeId("Hardware::PcieSwitch::BridgePort")
        << EntityId(3, 4);
    out << Token::messageEnd;

    Ptr<In> in = pair.inB();
    ASSERT_EQ(in->frameBegin(), In::messageFrame);
    EXPECT_EQ(in->header(), variableHeader(EntityId(7, 1), 0x102));
    EXPECT_EQ(in->nextU8(), 0xab);
    EXPECT_TRUE(in->nextbool());
    EXPECT_EQ(in->nextU16(), 0x1234);
    EXPECT_EQ(in->nextU32(), 0xdeadbeefu);
    EXPECT_EQ(in->nextint(), -2);
    EXPECT_EQ(in->nextU64(), 0x0102030405060708ull);
    EXPECT_EQ(in->nextString(), "bridge");
    EXPECT_EQ(in->nextTypeId().name(), "Hardware::PcieSwitch::BridgePort");
    EXPECT_EQ(in->nextEntityId(), EntityId(3, 4));
    EXPECT_EQ(in->bytesAvailable(), 0u);
    in->frameEnd();
    EXPECT_EQ(in->frameBegin(), In::noFrame);
}

}  // namespace
