/*
 * Checks that a BridgePort keeps the values its constructor was given, tells a registered reactor
 * about a change of value and about nothing else, and maps attribute ids to names. The fixture
 * registers one Recorder on a new port for each test. The Recorder's handlers write their
 * attribute's name to the shared log, which the tests compare as a whole, so the number and order
 * of calls count as well as their kind.
 */
#include "model/BridgePort.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/RecordingReactor.h"

namespace {

using Hardware::PcieSwitch::BridgePort;
using Korrin::Testing::Log;

class Recorder : public Korrin::Testing::RecordingReactor<BridgePort::Notifiee> {
public:
    using RecordingReactor::RecordingReactor;

    void onSerDesDriveLevel() override { heard("serDesDriveLevel"); }
    void onTxDeEmphasis() override { heard("txDeEmphasis"); }
    void onRxEqualization() override { heard("rxEqualization"); }
    void onUpstreamBridge() override { heard("upstreamBridge"); }
};

class BridgePortTest : public ::testing::Test {
protected:
    // The log is declared before the reactor, which is given its address and is therefore released
    // first.
    BridgePortTest() {
        reactor->isRegisteredNotifieeIs(true);
        reactor->notifierIs(port);
    }

    Kiv::Ptr<BridgePort> port = Kiv::newPtr<BridgePort>("7", 7, 3, 4, 10, 2, 5);
    Log log;
    Kiv::Ptr<Recorder> reactor = Kiv::newPtr<Recorder>(&log);
};

TEST_F(BridgePortTest, KeepsItsConstructorValuesUnchecked) {
    EXPECT_EQ(port->name(), "7");
    EXPECT_EQ(port->id(), 7);
    EXPECT_EQ(port->generation(), 3);
    EXPECT_EQ(port->numLanes(), 4);
    EXPECT_EQ(port->serDesDriveLevel(), 10);
    EXPECT_EQ(port->txDeEmphasis(), 2);
    EXPECT_EQ(port->rxEqualization(), 5);
    EXPECT_TRUE(port->upstreamBridge().empty());
    EXPECT_FALSE(port->fwkHmNext());

    // The name need not match the id, and 255 and zero lanes are kept as given.
    auto odd = Kiv::newPtr<BridgePort>("not the id", 255, 0, 0, 255, 0, 0);
    EXPECT_EQ(odd->id(), 255);
    EXPECT_EQ(odd->numLanes(), 0);
    EXPECT_EQ(odd->name(), "not the id");
}

TEST_F(BridgePortTest, MutableParameterNotifiesOnlyAChange) {
    struct Case {
        char const* handler;
        std::function<void(BridgePort&, unsigned char)> set;
        unsigned char constructed;
    } const cases[] = {
        {"serDesDriveLevel", [](BridgePort& p, unsigned char v) { p.serDesDriveLevelIs(v); }, 10},
        {"txDeEmphasis", [](BridgePort& p, unsigned char v) { p.txDeEmphasisIs(v); }, 2},
        {"rxEqualization", [](BridgePort& p, unsigned char v) { p.rxEqualizationIs(v); }, 5},
    };
    for (auto const& c : cases) {
        // The rows share one port and one log, so entries of the previous row must go first.
        log.clear();
        c.set(*port, c.constructed);
        EXPECT_TRUE(log.empty()) << c.handler;
        // For serDesDriveLevel, setting 10 again stays silent and 11 gives one entry. The sums 11,
        // 3 and 6 are checked after the loop.
        c.set(*port, c.constructed + 1);
        EXPECT_EQ(log, Log{c.handler});
    }
    EXPECT_EQ(port->serDesDriveLevel(), 11);
    EXPECT_EQ(port->txDeEmphasis(), 3);
    EXPECT_EQ(port->rxEqualization(), 6);
}

TEST_F(BridgePortTest, UpstreamBridgeComparesByText) {
    port->upstreamBridgeIs(Kiv::Name("up0"));
    port->upstreamBridgeIs(Kiv::Name(Kiv::String8("up") + "0"));  // another object, the same text
    EXPECT_EQ(log, Log{"upstreamBridge"});
    port->upstreamBridgeIs(Kiv::Name());
    EXPECT_TRUE(port->upstreamBridge().empty());
    EXPECT_EQ(log, (Log{"upstreamBridge", "upstreamBridge"}));
}

TEST_F(BridgePortTest, ThrowingHandlerIsReportedWithTheAttributesId) {
    reactor->throws = true;
    port->txDeEmphasisIs(9);
    port->upstreamBridgeIs("up");
    // 262 is 0x106 and 264 is 0x108, the ids of the two attributes. The new value stays although
    // the handler threw.
    EXPECT_EQ(log, (Log{"txDeEmphasis", "exception 262", "upstreamBridge", "exception 264"}));
    EXPECT_EQ(port->txDeEmphasis(), 9);
}

TEST_F(BridgePortTest, AttributeStringNamesOwnIdsAndLeavesOthersToTheBase) {
    char const* const names[] = {"id", "generation", "numLanes", "serDesDriveLevel", "txDeEmphasis",
                                 "rxEqualization", "upstreamBridge"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(port->attributeString(0x102 + i), names[i]);
    // 0x109 is the first id past the port's own; the qualified call bypasses the override to get
    // the base's answer.
    EXPECT_EQ(port->attributeString(0x109), port->Kiv::Entity::attributeString(0x109));
    EXPECT_EQ(port->attributeString(0), "fwkKey");
}

}  // namespace
