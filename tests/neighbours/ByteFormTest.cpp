/*
 * Checks the byte form of the neighbour value types by writing them into a message at one end of a
 * loopback pair and reading the payload at the other. The helper runs a writer and returns the
 * receiving input, from which the values are taken in the order they were written. A number
 * outside a type's range is refused with a RangeException when the value is built from it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "neighbours/Gpio.h"
#include "neighbours/Inventory.h"
#include "neighbours/Smbus.h"
#include "runtime/Loopback.h"

namespace {

using Kiv::Ptr;
using Kiv::NboAttrLog::In;
using Kiv::NboAttrLog::LoopbackPair;

// The payload of one message written by write, begun on B's input.
template <class Write>
Ptr<In> sent(LoopbackPair const& pair, Write write) {
    Ptr<In> const in = pair.messageAToB(Kiv::NboAttrLog::MsgHeader{Kiv::EntityId(1, 0), 0x102, 1, 0, 0, 0}, write);
    EXPECT_TRUE(in);
    return in;
}

TEST(ByteFormTest, InventoryValuesReadBackWhatTheirWritersWrote) {
    Inventory::PciAddress const addresses[] = {{}, {0, 3, 0, 1}, {0xffff, 0xff, 0x1f, 7}, {0x1234, 0x56, 0x78, 0xff}};
    Inventory::PciId const ids[] = {{}, {0x10b5, 0x8608}, {0xffff, 0x0001}};
    for (auto const& a : addresses) {
        for (auto const& id : ids) {
            LoopbackPair pair(64, 50);
            Ptr<In> in = sent(pair, [&](auto const& out) { out << a << id; });
            // Six bytes for the address, a 32-bit and a 16-bit word, and four for the id.
            EXPECT_EQ(in->bytesAvailable(), 10u);
            // Reading consumes the input, so the address has to be taken before the id.
            EXPECT_TRUE(Inventory::PciAddress(in.ptr(), Kiv::StreamBogon()) == a);
            EXPECT_FALSE(Inventory::PciId(in.ptr(), Kiv::StreamBogon()) != id);
        }
    }
}

TEST(ByteFormTest, APciAddressWhoseFunctionIsNotOneByteIsRefused) {
    LoopbackPair pair;
    // The 16-bit word holds the function. 0x100 is 256, one more than a byte can hold, and must be
    // refused, not cut down to 0.
    Ptr<In> in = sent(pair, [](auto const& out) { out << 0x00000300u << static_cast<unsigned short>(0x100); });
    EXPECT_THROW(Inventory::PciAddress(in.ptr(), Kiv::StreamBogon()), Kiv::RangeException);
}

TEST(ByteFormTest, TheOneByteIdentifiersAreOneByteAndRefuseAboveTheirRangeOnReading) {
    LoopbackPair pair;
    Ptr<In> in = sent(pair, [](auto const& out) {
        // The last byte is written as a plain number because an SmbusId refuses 0x80. With the
        // five identifiers it makes a payload of six bytes.
        out << Hardware::Gpio::PinId(200) << Hardware::OvixAccelId(0x7f) << Hardware::SmbusId(0x12)
            << Hardware::SmbusDeviceId(0xfe) << Hardware::OvixAgentId(0xff) << static_cast<unsigned char>(0x80);
    });
    EXPECT_EQ(in->payloadSize(), 6u);
    EXPECT_EQ(Hardware::Gpio::PinId(in->nextU8()), Hardware::Gpio::PinId(200));
    EXPECT_EQ(Hardware::OvixAccelId(in->nextU8()), Hardware::OvixAccelId(0x7f));
    EXPECT_EQ(Hardware::SmbusId(in->nextU8()), Hardware::SmbusId(0x12));
    EXPECT_EQ(Hardware::SmbusDeviceId(in->nextU8()), Hardware::SmbusDeviceId(0xfe));
    EXPECT_EQ(Hardware::OvixAgentId(in->nextU8()), Hardware::OvixAgentId(0xff));
    std::uint8_t const high = in->nextU8();
    // Caught by hand, because the wording is checked as well as the type.
    try {
        Hardware::SmbusId{high};
        ADD_FAILURE() << "not refused";
    } catch (Kiv::RangeException const& e) {
        EXPECT_EQ(e.message(), "SmbusId::value > 0x7f not allowed");
    }
}

TEST(ByteFormTest, AnEnumTravelsAsAnIntAndReadsBackAsAU32) {
    LoopbackPair pair;
    Ptr<In> in = sent(pair, [](auto const& out) {
        // The enumerator goes out as 2. The other number becomes -16 as an int, whose 32 bits read
        // back unsigned as 0xfffffff0.
        out << static_cast<int>(Inventory::NonTransparentDeviceType::ntLink) << static_cast<int>(0xfffffff0u);
    });
    EXPECT_EQ(in->nextU32(), 2u);
    EXPECT_EQ(in->nextU32(), 0xfffffff0u);  // a number outside the enum's list goes as it is
}

}  // namespace
