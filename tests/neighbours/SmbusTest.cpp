/*
 * Checks the SMBus id types, the enumerations and OhamDesc, which groups the settings for reaching
 * a device. The first tests cover which raw values are accepted, the later ones that the
 * descriptor holds a counted reference to its device and that its setters do not disturb one
 * another. Descriptors come from newDesc, whose fixed values are the baseline that the accessor
 * and setter tests compare with.
 */
#include "neighbours/OhamDesc.h"

#include <gtest/gtest.h>

#include <functional>

#include "Kiv/Exception.h"
#include "neighbours/Smbus.h"

namespace {

using namespace Hardware;
using SmbusOham::OhamDesc;

// The device may be null. The write and read delays have the same type but different values, so
// swapping them shows in the accessor test. The two flags are both false here, and it is the
// setter test that tells them apart.
Kiv::Ptr<OhamDesc> newDesc(Kiv::Ptr<SmbusDevice> const& device) {
    return Kiv::newPtr<OhamDesc>("oham", device, OvixAccelId(1), SmbusId(2), SmbusDeviceId(3),
                                 SmbusAddrSize::addrSize16, false, SmbusDelay::delay1ms, SmbusDelay::delay10ms, false,
                                 SmbusTimeout::timeout10ms, OvixAgentId(4));
}

TEST(SmbusTest, AccelAndBusIdsRefuseBytesAboveSevenBits) {
    EXPECT_EQ(OvixAccelId(0x7f).value(), 0x7f);
    EXPECT_EQ(SmbusId(0x7f).value(), 0x7f);
    struct Case {
        // Construction waits inside a function so that the exception is thrown within the try
        // block below. Building the ids directly in the table would throw while the table itself
        // is being initialised.
        std::function<void()> make;
        char const* message;
    } const cases[] = {
        {[] { OvixAccelId(0x80); }, "OvixAccelId::value > 0x7f not allowed"},
        {[] { SmbusId(0xff); }, "SmbusId::value > 0x7f not allowed"},
    };
    for (auto const& c : cases) {
        try {
            c.make();
            // ADD_FAILURE does not return from the test, so the remaining case still runs.
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (Kiv::RangeException const& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // These two id types take the whole byte range, so the 0x7f limit must not move into code
    // shared by all four.
    EXPECT_EQ(SmbusDeviceId(0xff).value(), 0xff);
    EXPECT_EQ(OvixAgentId(0xff).value(), 0xff);
}

TEST(SmbusTest, EnumerationInstancesTakeOnlyNamedValues) {
    EXPECT_EQ(SmbusAddrSizeInstance(2), SmbusAddrSize::addrSize32);
    EXPECT_EQ(SmbusDelayInstance(3), SmbusDelay::delay100ms);
    EXPECT_EQ(SmbusTimeoutInstance(0), SmbusTimeout::timeoutNone);
    // For the address size, 2 is accepted above and 3 refused here, and for the delay 3 is
    // accepted and 4 refused, so an upper bound that is off by one shows.
    EXPECT_THROW(SmbusAddrSizeInstance(3), Kiv::RangeException);
    EXPECT_THROW(SmbusDelayInstance(4), Kiv::RangeException);
    try {
        SmbusTimeoutInstance(4);
        FAIL() << "no exception";
    } catch (Kiv::RangeException const& e) {
        EXPECT_STREQ(e.what(), "Hardware::SmbusTimeout: 4 is not a value");
    }
}

TEST(SmbusTest, OhamDescKeepsItsConstructorValuesAndHoldsItsDevice) {
    auto device = Kiv::newPtr<SmbusDevice>("smbus0");
    auto desc = newDesc(device);
    // The local variable holds one reference and the descriptor the other.
    EXPECT_EQ(device->referenceWord() & Kiv::VFPtrInterface::countMask, 2u);
    EXPECT_EQ(desc->name(), "oham");
    EXPECT_EQ(desc->device(), device);
    EXPECT_EQ(desc->ovixAccelId(), OvixAccelId(1));
    EXPECT_EQ(desc->busId(), SmbusId(2));
    EXPECT_EQ(desc->deviceId(), SmbusDeviceId(3));
    EXPECT_EQ(desc->addrSize(), SmbusAddrSize::addrSize16);
    EXPECT_FALSE(desc->writeNoStopReadCurrent());
    EXPECT_EQ(desc->writeDelay(), SmbusDelay::delay1ms);
    EXPECT_EQ(desc->readDelay(), SmbusDelay::delay10ms);
    EXPECT_FALSE(desc->bug30005ExtraDelays());
    EXPECT_EQ(desc->busTimeout(), SmbusTimeout::timeout10ms);
    EXPECT_EQ(desc->smbusAgentId(), OvixAgentId(4));
    // This drops the only pointer to the descriptor, whose destruction must release the device:
    // the count goes from 2 to 1.
    desc = nullptr;
    EXPECT_EQ(device->referenceWord() & Kiv::VFPtrInterface::countMask, 1u);

    EXPECT_EQ(newDesc(nullptr)->device(), nullptr);
}

// Each setter stores its own value and leaves the nine others as they were.
TEST(SmbusTest, EachSetterStoresOnlyItsValue) {
    // A snapshot of the ten settable properties. The defaulted comparison covers every member, so
    // a property added here is compared without further code.
    struct Values {
        OvixAccelId ovixAccelId;
        SmbusId busId;
        SmbusDeviceId deviceId;
        SmbusAddrSize addrSize;
        bool writeNoStopReadCurrent;
        SmbusDelay writeDelay;
        SmbusDelay readDelay;
        bool bug30005ExtraDelays;
        SmbusTimeout busTimeout;
        OvixAgentId smbusAgentId;
        bool operator==(Values const&) const = default;
    };
    // The initialisers follow the declaration order of Values. The two flags and the two delays
    // share types, so swapping either pair would still compile.
    auto valuesOf = [](OhamDesc const& d) {
        return Values{d.ovixAccelId(), d.busId(), d.deviceId(), d.addrSize(),
                      d.writeNoStopReadCurrent(), d.writeDelay(), d.readDelay(), d.bug30005ExtraDelays(),
                      d.busTimeout(), d.smbusAgentId()};
    };
    // The set function changes the real descriptor and the expect function makes the same change
    // to a snapshot. Each new value differs from the one newDesc gives, otherwise a setter that
    // does nothing would pass.
    struct Case {
        char const* setter;
        std::function<void(OhamDesc&)> set;
        std::function<void(Values&)> expect;
    } const cases[] = {
        {"ovixAccelIdIs", [](OhamDesc& d) { d.ovixAccelIdIs(OvixAccelId(0x7f)); },
         [](Values& v) { v.ovixAccelId = OvixAccelId(0x7f); }},
        {"busIdIs", [](OhamDesc& d) { d.busIdIs(SmbusId(9)); }, [](Values& v) { v.busId = SmbusId(9); }},
        {"deviceIdIs", [](OhamDesc& d) { d.deviceIdIs(SmbusDeviceId(0xee)); },
         [](Values& v) { v.deviceId = SmbusDeviceId(0xee); }},
        {"addrSizeIs", [](OhamDesc& d) { d.addrSizeIs(SmbusAddrSize::addrSize32); },
         [](Values& v) { v.addrSize = SmbusAddrSize::addrSize32; }},
        {"writeNoStopReadCurrentIs", [](OhamDesc& d) { d.writeNoStopReadCurrentIs(true); },
         [](Values& v) { v.writeNoStopReadCurrent = true; }},
        {"writeDelayIs", [](OhamDesc& d) { d.writeDelayIs(SmbusDelay::delay100ms); },
         [](Values& v) { v.writeDelay = SmbusDelay::delay100ms; }},
        {"readDelayIs", [](OhamDesc& d) { d.readDelayIs(SmbusDelay::delayNone); },
         [](Values& v) { v.readDelay = SmbusDelay::delayNone; }},
        {"bug30005ExtraDelaysIs", [](OhamDesc& d) { d.bug30005ExtraDelaysIs(true); },
         [](Values& v) { v.bug30005ExtraDelays = true; }},
        {"busTimeoutIs", [](OhamDesc& d) { d.busTimeoutIs(SmbusTimeout::timeout1s); },
         [](Values& v) { v.busTimeout = SmbusTimeout::timeout1s; }},
        {"smbusAgentIdIs", [](OhamDesc& d) { d.smbusAgentIdIs(OvixAgentId(0x80)); },
         [](Values& v) { v.smbusAgentId = OvixAgentId(0x80); }},
    };
    for (auto const& c : cases) {
        // A fresh descriptor for each case keeps one setter's change out of the next.
        auto desc = newDesc(nullptr);
        // The snapshot must be taken before the setter runs. For writeDelayIs it starts with 1 ms
        // and 10 ms, and expect makes that 100 ms and 10 ms; a setter that wrote the read delay
        // instead would give 1 ms and 100 ms and fail.
        Values expected = valuesOf(*desc);
        c.expect(expected);
        c.set(*desc);
        EXPECT_TRUE(valuesOf(*desc) == expected) << c.setter;
    }
}

}  // namespace
