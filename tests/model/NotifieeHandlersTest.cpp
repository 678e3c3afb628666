// The handler table of each of the ten reactor interfaces: every handler
// exists with its key type (each recorder overrides them all), and a call
// through T::NotifieeConst reaches the override with its key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/BridgeConfig.h"
#include "model/BridgePort.h"
#include "model/BridgeStatus.h"
#include "model/NonTransparentDevice.h"
#include "model/PcieSwitchConfig.h"
#include "model/PcieSwitchConfigDir.h"
#include "model/PcieSwitchStatus.h"
#include "model/PcieSwitchStatusDir.h"
#include "model/StandalonePciBridgeConfigDir.h"
#include "model/StandalonePciBridgeStatusDir.h"
#include "tests/support/RecordingReactor.h"

namespace {

using namespace Hardware::PcieSwitch;
using Korrin::Testing::Log;

// Gives the text of a key as it appears between the parentheses of a log entry. An unsigned char
// key converts to unsigned here, so 7 is logged as the digit and not as a control character.
std::string text(unsigned key) { return std::to_string(key); }
std::string text(Hardware::Gpio::PinId key) { return std::to_string(key.value()); }
// The characters are copied into the returned string, so the log entry does not depend on how long
// the key lives.
std::string text(Kiv::Name const& key) { return key.charPtr(); }

// Carries what the ten recorders share: the reactor base for T's interface, a log, and access to
// `heard`. Each recorder then needs nothing but its overrides.
template <class T>
class Logging : public Korrin::Testing::RecordingReactor<typename T::Notifiee> {
public:
    // Bases are constructed before members, so `log` does not exist yet when its address is
    // passed. The base may store the pointer here but must not use it during construction.
    Logging() : Logging::RecordingReactor(&log) {}

    // Owned by the reactor, so a test needs no log of its own. It is destroyed before the base
    // class part, which therefore must not log from its destructor.
    Log log;

protected:
    using Logging::RecordingReactor::heard;
};

// Half of the check happens at compile time, here and in the recorders below: `override` rejects a
// handler whose name or parameter types do not match a virtual function of the interface.
class BridgePortRecorder : public Logging<BridgePort> {
public:
    // The logged text repeats the handler's own name, so a call that ends up in a different
    // override shows as a wrong entry.
    void onIsNondestructing() override { heard("onIsNondestructing()"); }
    void onSerDesDriveLevel() override { heard("onSerDesDriveLevel()"); }
    void onTxDeEmphasis() override { heard("onTxDeEmphasis()"); }
    void onRxEqualization() override { heard("onRxEqualization()"); }
    void onUpstreamBridge() override { heard("onUpstreamBridge()"); }
};

// A keyed attribute has three handlers: one with the key, one ending in kivImmediate and one
// without an argument. The first and last share a name, and the text in the parentheses tells them
// apart: "onUpstreamPort(7)" against "onUpstreamPort()".
class BridgeConfigRecorder : public Logging<BridgeConfig> {
public:
    void onIsNondestructing() override { heard("onIsNondestructing()"); }
    void onPciAddress() override { heard("onPciAddress()"); }
    void onUpstreamPort(unsigned char key) override { heard("onUpstreamPort(" + text(key) + ")"); }
    void onUpstreamPortkivImmediate() override { heard("onUpstreamPortkivImmediate()"); }
    void onUpstreamPort() override { heard("onUpstreamPort()"); }
    void onHam() override { heard("onHam()"); }
    // The Name arrives by value, and the override must declare it so; a reference parameter would
    // make it a different function and `override` would fail.
    void onNonTransparentHam(Kiv::Name key) override { heard("onNonTransparentHam(" + text(key) + ")"); }
    void onNonTransparentHamkivImmediate() override { heard("onNonTransparentHamkivImmediate()"); }
    void onNonTransparentHam() override { heard("onNonTransparentHam()"); }
    void onEnabled() override { heard("onEnabled()"); }
    void onResetBridge() override { heard("onResetBridge()"); }
    // This name is the beginning of the next one, so the log entries are compared whole and not by
    // prefix.
    void onIsNtPort() override { heard("onIsNtPort()"); }
    void onIsNtPortWhenEndpoint() override { heard("onIsNtPortWhenEndpoint()"); }
};

// None of these attributes is keyed, so there is one handler for each. onResetBridge also appears
// in BridgeConfig's table, but the two belong to separate interfaces and are checked separately.
class BridgeStatusRecorder : public Logging<BridgeStatus> {
public:
    void onIsNondestructing() override { heard("onIsNondestructing()"); }
    void onGeneration() override { heard("onGeneration()"); }
    void onLink() override { heard("onLink()"); }
    void onResetBridge() override { heard("onResetBridge()"); }
    void onDisabledAtInit() override { heard("onDisabledAtInit()"); }
    void onPciDevice() override { heard("onPciDevice()"); }
};

// Two keyed attributes with different key types: pins go by PinId, bridges by Name.
class PcieSwitchStatusRecorder : public Logging<PcieSwitchStatus> {
public:
    void onIsNondestructing() override { heard("onIsNondestructing()"); }
    // PinId is a class, so an override taking a plain integer would not match this handler.
    void onPin(Hardware::Gpio::PinId key) override { heard("onPin(" + text(key) + ")"); }
    void onPinkivImmediate() override { heard("onPinkivImmediate()"); }
    void onPin() override { heard("onPin()"); }
    void onBridge(Kiv::Name key) override { heard("onBridge(" + text(key) + ")"); }
    void onBridgekivImmediate() override { heard("onBridgekivImmediate()"); }
    void onBridge() override { heard("onBridge()"); }
    void onInService() override { heard("onInService()"); }
    void onRegisterAccessErrorCounter() override { heard("onRegisterAccessErrorCounter()"); }
};

class NonTransparentDeviceRecorder : public Logging<NonTransparentDevice> {
public:
    void onIsNondestructing() override { heard("onIsNondestructing()"); }
    void onWindow() override { heard("onWindow()"); }
    void onDeviceHam() override { heard("onDeviceHam()"); }
    void onBar() override { heard("onBar()"); }
    // The full 32-bit id is logged in unsigned decimal, so a key narrowed or made signed on the
    // way would show.
    void onCommandSequence(unsigned int key) override { heard("onCommandSequence(" + text(key) + ")"); }
    void onCommandSequencekivImmediate() override { heard("onCommandSequencekivImmediate()"); }
    void onCommandSequence() override { heard("onCommandSequence()"); }
    void onType() override { heard("onType()"); }
};

// The longest table, with four keyed attributes and three key types: PinId for pins, Name for
// bridges and non-transparent devices, unsigned char for unused ports. A new attribute needs its
// override here, its call in the test below and its entry in the expected list, in the same
// position.
class PcieSwitchConfigRecorder : public Logging<PcieSwitchConfig> {
public:
    void onIsNondestructing() override { heard("onIsNondestructing()"); }
    void onOhamDesc() override { heard("onOhamDesc()"); }
    void onStatus() override { heard("onStatus()"); }
    void onPin(Hardware::Gpio::PinId key) override { heard("onPin(" + text(key) + ")"); }
    void onPinkivImmediate() override { heard("onPinkivImmediate()"); }
    void onPin() override { heard("onPin()"); }
    void onBridge(Kiv::Name key) override { heard("onBridge(" + text(key) + ")"); }
    void onBridgekivImmediate() override { heard("onBridgekivImmediate()"); }
    void onBridge() override { heard("onBridge()"); }
    void onUpstreamBridge() override { heard("onUpstreamBridge()"); }
    void onSwitchFamily() override { heard("onSwitchFamily()"); }
    void onSwitchLocation() override { heard("onSwitchLocation()"); }
    void onCardName() override { heard("onCardName()"); }
    void onSwitchModel() override { heard("onSwitchModel()"); }
    void onConfigReady() override { heard("onConfigReady()"); }
    void onNonTransparentDevice(Kiv::Name key) override { heard("onNonTransparentDevice(" + text(key) + ")"); }
    void onNonTransparentDevicekivImmediate() override { heard("onNonTransparentDevicekivImmediate()"); }
    void onNonTransparentDevice() override { heard("onNonTransparentDevice()"); }
    void onInReset() override { heard("onInReset()"); }
    void onDiagsMode() override { heard("onDiagsMode()"); }
    // The same key type as the upstream port of BridgeConfig, so the unsigned overload of `text`
    // serves both.
    void onUnusedPort(unsigned char key) override { heard("onUnusedPort(" + text(key) + ")"); }
    void onUnusedPortkivImmediate() override { heard("onUnusedPortkivImmediate()"); }
    void onUnusedPort() override { heard("onUnusedPort()"); }
};

// The directory tables share one shape: onIsNondestructing and a single attribute keyed by Name.
// This recorder also serves the last test, which needs a reactor with a Name as its pending key.
class PcieSwitchConfigDirRecorder : public Logging<PcieSwitchConfigDir> {
public:
    void onIsNondestructing() override { heard("onIsNondestructing()"); }
    void onPcieSwitchConfig(Kiv::Name key) override { heard("onPcieSwitchConfig(" + text(key) + ")"); }
    void onPcieSwitchConfigkivImmediate() override { heard("onPcieSwitchConfigkivImmediate()"); }
    void onPcieSwitchConfig() override { heard("onPcieSwitchConfig()"); }
};

// Differs from the recorder above only in the attribute's name; a handler copied over with the old
// name would not compile, since this interface does not declare it.
class PcieSwitchStatusDirRecorder : public Logging<PcieSwitchStatusDir> {
public:
    void onIsNondestructing() override { heard("onIsNondestructing()"); }
    void onPcieSwitchStatus(Kiv::Name key) override { heard("onPcieSwitchStatus(" + text(key) + ")"); }
    void onPcieSwitchStatuskivImmediate() override { heard("onPcieSwitchStatuskivImmediate()"); }
    void onPcieSwitchStatus() override { heard("onPcieSwitchStatus()"); }
};

class StandalonePciBridgeConfigDirRecorder : public Logging<StandalonePciBridgeConfigDir> {
public:
    void onIsNondestructing() override { heard("onIsNondestructing()"); }
    void onBridgeConfig(Kiv::Name key) override { heard("onBridgeConfig(" + text(key) + ")"); }
    void onBridgeConfigkivImmediate() override { heard("onBridgeConfigkivImmediate()"); }
    void onBridgeConfig() override { heard("onBridgeConfig()"); }
};

// Its attribute is onBridgeStatus where the config directory has onBridgeConfig, so the two need
// separate recorders despite their equal shape.
class StandalonePciBridgeStatusDirRecorder : public Logging<StandalonePciBridgeStatusDir> {
public:
    void onIsNondestructing() override { heard("onIsNondestructing()"); }
    void onBridgeStatus(Kiv::Name key) override { heard("onBridgeStatus(" + text(key) + ")"); }
    void onBridgeStatuskivImmediate() override { heard("onBridgeStatuskivImmediate()"); }
    void onBridgeStatus() override { heard("onBridgeStatus()"); }
};

// Each block calls one table's handlers in declaration order and compares the whole log. An exact
// list catches a handler that reaches the wrong override, runs twice, loses its key or does not
// arrive at all.
TEST(NotifieeHandlersTest, EveryHandlerOfEachTableDispatchesToItsOverrideWithItsKey) {
    {
        // Every block has a scope of its own, so the names can be reused and each recorder starts
        // with an empty log.
        auto r = Kiv::newPtr<BridgePortRecorder>();
        // The static type is the interface, so a call gets to the recorder only by virtual
        // dispatch. Calling on *r directly would find the override without proving that. Despite
        // its name the type is not const: the handlers are non-const members.
        BridgePort::NotifieeConst& n = *r;
        n.onIsNondestructing();
        n.onSerDesDriveLevel();
        n.onTxDeEmphasis();
        n.onRxEqualization();
        n.onUpstreamBridge();
        // The extra parentheses keep the commas between the braces from being read as separators
        // of macro arguments.
        EXPECT_EQ(r->log, (Log{
            "onIsNondestructing()", "onSerDesDriveLevel()", "onTxDeEmphasis()", "onRxEqualization()",
            "onUpstreamBridge()"
        }));
    }
    {
        auto r = Kiv::newPtr<BridgeConfigRecorder>();
        BridgeConfig::NotifieeConst& n = *r;
        n.onIsNondestructing();
        n.onPciAddress();
        // The argument picks the overload: 7 goes to the keyed handler, while the call without an
        // argument two lines further down goes to the plain one.
        n.onUpstreamPort(7);
        n.onUpstreamPortkivImmediate();
        n.onUpstreamPort();
        n.onHam();
        // The key must come out of the override with the same characters, giving
        // "onNonTransparentHam(k1)".
        n.onNonTransparentHam(Kiv::Name("k1"));
        n.onNonTransparentHamkivImmediate();
        n.onNonTransparentHam();
        n.onEnabled();
        n.onResetBridge();
        n.onIsNtPort();
        n.onIsNtPortWhenEndpoint();
        EXPECT_EQ(r->log, (Log{
            "onIsNondestructing()", "onPciAddress()", "onUpstreamPort(7)", "onUpstreamPortkivImmediate()",
            "onUpstreamPort()", "onHam()", "onNonTransparentHam(k1)", "onNonTransparentHamkivImmediate()",
            "onNonTransparentHam()", "onEnabled()", "onResetBridge()", "onIsNtPort()",
            "onIsNtPortWhenEndpoint()"
        }));
    }
    {
        auto r = Kiv::newPtr<BridgeStatusRecorder>();
        BridgeStatus::NotifieeConst& n = *r;
        n.onIsNondestructing();
        n.onGeneration();
        n.onLink();
        n.onResetBridge();
        n.onDisabledAtInit();
        n.onPciDevice();
        EXPECT_EQ(r->log, (Log{
            "onIsNondestructing()", "onGeneration()", "onLink()", "onResetBridge()", "onDisabledAtInit()",
            "onPciDevice()"
        }));
    }
    {
        auto r = Kiv::newPtr<PcieSwitchStatusRecorder>();
        PcieSwitchStatus::NotifieeConst& n = *r;
        n.onIsNondestructing();
        // Built explicitly as a PinId; `text` unwraps it again with value(), so the log shows 3.
        n.onPin(Hardware::Gpio::PinId(3));
        n.onPinkivImmediate();
        n.onPin();
        n.onBridge(Kiv::Name("k1"));
        n.onBridgekivImmediate();
        n.onBridge();
        n.onInService();
        n.onRegisterAccessErrorCounter();
        EXPECT_EQ(r->log, (Log{
            "onIsNondestructing()", "onPin(3)", "onPinkivImmediate()", "onPin()", "onBridge(k1)",
            "onBridgekivImmediate()", "onBridge()", "onInService()", "onRegisterAccessErrorCounter()"
        }));
    }
    {
        auto r = Kiv::newPtr<NonTransparentDeviceRecorder>();
        NonTransparentDevice::NotifieeConst& n = *r;
        n.onIsNondestructing();
        n.onWindow();
        n.onDeviceHam();
        n.onBar();
        // 0x80000001 is 2147483649. A signed key would be logged as a negative number, and one cut
        // to 8 or 16 bits as 1, so both mistakes would fail the comparison.
        n.onCommandSequence(0x80000001u);
        n.onCommandSequencekivImmediate();
        n.onCommandSequence();
        n.onType();
        EXPECT_EQ(r->log, (Log{
            "onIsNondestructing()", "onWindow()", "onDeviceHam()", "onBar()", "onCommandSequence(2147483649)",
            "onCommandSequencekivImmediate()", "onCommandSequence()", "onType()"
        }));
    }
    {
        auto r = Kiv::newPtr<PcieSwitchConfigRecorder>();
        PcieSwitchConfig::NotifieeConst& n = *r;
        n.onIsNondestructing();
        n.onOhamDesc();
        n.onStatus();
        // Pins use the key 3, unused ports 7, and bridges and devices "k1". The last two share a
        // key, so only the handler's name in the log separates them.
        n.onPin(Hardware::Gpio::PinId(3));
        n.onPinkivImmediate();
        n.onPin();
        n.onBridge(Kiv::Name("k1"));
        n.onBridgekivImmediate();
        n.onBridge();
        n.onUpstreamBridge();
        n.onSwitchFamily();
        n.onSwitchLocation();
        n.onCardName();
        n.onSwitchModel();
        n.onConfigReady();
        n.onNonTransparentDevice(Kiv::Name("k1"));
        n.onNonTransparentDevicekivImmediate();
        n.onNonTransparentDevice();
        n.onInReset();
        n.onDiagsMode();
        n.onUnusedPort(7);
        n.onUnusedPortkivImmediate();
        n.onUnusedPort();
        // The order counts as well as the content: these entries must follow the calls above one
        // for one.
        EXPECT_EQ(r->log, (Log{
            "onIsNondestructing()", "onOhamDesc()", "onStatus()", "onPin(3)", "onPinkivImmediate()", "onPin()",
            "onBridge(k1)", "onBridgekivImmediate()", "onBridge()", "onUpstreamBridge()", "onSwitchFamily()",
            "onSwitchLocation()", "onCardName()", "onSwitchModel()", "onConfigReady()",
            "onNonTransparentDevice(k1)", "onNonTransparentDevicekivImmediate()", "onNonTransparentDevice()",
            "onInReset()", "onDiagsMode()", "onUnusedPort(7)", "onUnusedPortkivImmediate()", "onUnusedPort()"
        }));
    }
    {
        // From here on the blocks repeat one pattern, three forms of a single Name-keyed attribute
        // after onIsNondestructing.
        auto r = Kiv::newPtr<PcieSwitchConfigDirRecorder>();
        PcieSwitchConfigDir::NotifieeConst& n = *r;
        n.onIsNondestructing();
        n.onPcieSwitchConfig(Kiv::Name("k1"));
        n.onPcieSwitchConfigkivImmediate();
        n.onPcieSwitchConfig();
        EXPECT_EQ(r->log, (Log{
            "onIsNondestructing()", "onPcieSwitchConfig(k1)", "onPcieSwitchConfigkivImmediate()",
            "onPcieSwitchConfig()"
        }));
    }
    {
        auto r = Kiv::newPtr<PcieSwitchStatusDirRecorder>();
        PcieSwitchStatusDir::NotifieeConst& n = *r;
        n.onIsNondestructing();
        n.onPcieSwitchStatus(Kiv::Name("k1"));
        n.onPcieSwitchStatuskivImmediate();
        n.onPcieSwitchStatus();
        EXPECT_EQ(r->log, (Log{
            "onIsNondestructing()", "onPcieSwitchStatus(k1)", "onPcieSwitchStatuskivImmediate()",
            "onPcieSwitchStatus()"
        }));
    }
    {
        // The handler names here differ from those of BridgeConfig itself: this table tells which
        // entry of the directory changed, by its name.
        auto r = Kiv::newPtr<StandalonePciBridgeConfigDirRecorder>();
        StandalonePciBridgeConfigDir::NotifieeConst& n = *r;
        n.onIsNondestructing();
        n.onBridgeConfig(Kiv::Name("k1"));
        n.onBridgeConfigkivImmediate();
        n.onBridgeConfig();
        EXPECT_EQ(r->log, (Log{
            "onIsNondestructing()", "onBridgeConfig(k1)", "onBridgeConfigkivImmediate()", "onBridgeConfig()"
        }));
    }
    {
        auto r = Kiv::newPtr<StandalonePciBridgeStatusDirRecorder>();
        StandalonePciBridgeStatusDir::NotifieeConst& n = *r;
        n.onIsNondestructing();
        n.onBridgeStatus(Kiv::Name("k1"));
        n.onBridgeStatuskivImmediate();
        n.onBridgeStatus();
        EXPECT_EQ(r->log, (Log{
            "onIsNondestructing()", "onBridgeStatus(k1)", "onBridgeStatuskivImmediate()", "onBridgeStatus()"
        }));
    }
}

// Reads the fields right after construction, before any notifier is set, so the values can only
// come from the reactor's own initialisation. Without it, the numeric keys and counts would hold
// indeterminate values.
TEST(NotifieeHandlersTest, NewReactorHasNoPendingKeyOrCount) {
    auto config = Kiv::newPtr<PcieSwitchConfigRecorder>();
    // The starting value depends on the key type: zero for numbers and PinId, empty for a Name.
    EXPECT_EQ(config->pinPendingKey, Hardware::Gpio::PinId(0));
    EXPECT_TRUE(config->bridgePendingKey.empty());
    EXPECT_TRUE(config->nonTransparentDevicePendingKey.empty());
    EXPECT_EQ(config->unusedPortPendingKey, 0);
    // The braced list compiles only while all four counts have one common type. A failure prints
    // the value but not which of the four it was.
    for (unsigned char n : {config->pinPendingCount, config->bridgePendingCount,
                            config->nonTransparentDevicePendingCount, config->unusedPortPendingCount}) {
        EXPECT_EQ(n, 0);
    }
    // For these recorders only the keys are read; the counts are checked on the switch config
    // alone.
    auto bridge = Kiv::newPtr<BridgeConfigRecorder>();
    EXPECT_EQ(bridge->upstreamPortPendingKey, 0);
    EXPECT_TRUE(bridge->nonTransparentHamPendingKey.empty());
    auto status = Kiv::newPtr<PcieSwitchStatusRecorder>();
    EXPECT_EQ(status->pinPendingKey, Hardware::Gpio::PinId(0));
    EXPECT_TRUE(status->bridgePendingKey.empty());
    // The temporary pointer lives until the end of the full expression, so the reactor still
    // exists while its field is compared.
    EXPECT_EQ(Kiv::newPtr<NonTransparentDeviceRecorder>()->commandSequencePendingKey, 0u);
    EXPECT_TRUE(Kiv::newPtr<PcieSwitchConfigDirRecorder>()->pcieSwitchConfigPendingKey.empty());
    EXPECT_TRUE(Kiv::newPtr<PcieSwitchStatusDirRecorder>()->pcieSwitchStatusPendingKey.empty());
    EXPECT_TRUE(Kiv::newPtr<StandalonePciBridgeConfigDirRecorder>()->bridgeConfigPendingKey.empty());
    EXPECT_TRUE(Kiv::newPtr<StandalonePciBridgeStatusDirRecorder>()->bridgeStatusPendingKey.empty());
}

// A Name key is released with the reactor.
TEST(NotifieeHandlersTest, PendingNameKeyIsReleasedWithTheReactor) {
    // The text is reference counted, and at this point `key` is its only holder. The count is what
    // makes the release visible below.
    Kiv::Name key = Kiv::String8("sw1");
    auto r = Kiv::newPtr<PcieSwitchConfigDirRecorder>();
    // The assignment shares the counted text instead of copying it, which raises the count from 1
    // to 2.
    r->pcieSwitchConfigPendingKey = key;
    // An ASSERT, because without a second reference the final count of 1 would prove nothing about
    // the reactor.
    ASSERT_EQ(key.data()->count, 2u);
    // Drops the only reference to the reactor, so it is destroyed here along with its pending key.
    r = nullptr;
    // Back to the one reference of `key`, which also keeps the counted data valid for this read. A
    // reactor that did not release its field would leave 2.
    EXPECT_EQ(key.data()->count, 1u);
}

}  // namespace
