/*
 * Checks the switch configuration entity from outside: what it stores, which children it owns and
 * which notifications a change sends. The usual path is that the fixture makes a status and a
 * config, a Recorder is registered on the config and writes its calls into the shared log, and the
 * test compares that log with the entries it expects. A Recorder hears only what happens after its
 * registration, so the order of set-up, registration and clearing the log matters. The last tests
 * destroy a config and watch what its reactor and children see of it.
 */
#include "model/PcieSwitchConfig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Kiv/BitReverse.h"
#include "Kiv/Exception.h"
#include "neighbours/Testing.h"
#include "runtime/Testing.h"
#include "tests/support/CountingNew.h"
#include "tests/support/RecordingReactor.h"

namespace {

using Hardware::Gpio::PinConfig;
using Hardware::Gpio::PinId;
using namespace Hardware::PcieSwitch;
using Korrin::Testing::Log;

std::uint32_t count(Kiv::PtrInterface const& o) { return o.referenceWord() & Kiv::VFPtrInterface::countMask; }

// Logs "<handler>[:<key>]" for every call, then runs `does`; throws on request.
class Recorder : public Korrin::Testing::RecordingReactor<PcieSwitchConfig::Notifiee> {
public:
    using RecordingReactor::RecordingReactor;

    void onOhamDesc() override { heard("ohamDesc"); }
    void onStatus() override { heard("status"); }
    void onPin(PinId id) override { heard("pin:" + std::to_string(id.value())); }
    void onBridge(Kiv::Name name) override { heard(std::string("bridge:") + name.charPtr()); }
    void onUpstreamBridge() override { heard("upstreamBridge"); }
    void onSwitchFamily() override { heard("switchFamily"); }
    void onSwitchLocation() override { heard("switchLocation"); }
    void onCardName() override { heard("cardName"); }
    void onSwitchModel() override { heard("switchModel"); }
    void onConfigReady() override { heard("configReady"); }
    void onNonTransparentDevice(Kiv::Name name) override {
        heard(std::string("nonTransparentDevice:") + name.charPtr());
    }
    void onInReset() override { heard("inReset"); }
    void onDiagsMode() override { heard("diagsMode"); }
    // The port is an unsigned char, which to_string takes as an integer: port 3 gives unusedPort:3
    // rather than a control character.
    void onUnusedPort(unsigned char port) override { heard("unusedPort:" + std::to_string(port)); }
};

// The reactor starts hearing changes once notifierIs() links it, so calls made on the config
// earlier leave no trace in the log. The log is passed by address and has to outlive the reactor,
// and the returned pointer has to be held for as long as the test wants to listen.
Kiv::Ptr<Recorder> registeredOn(Kiv::Ptr<PcieSwitchConfig> const& config, Log* log) {
    auto r = Kiv::newPtr<Recorder>(log);
    r->isRegisteredNotifieeIs(true);
    r->notifierIs(config);
    return r;
}

constexpr auto activeLow = PinConfig::ActiveType::activeLow;
constexpr auto activeHigh = PinConfig::ActiveType::activeHigh;
constexpr auto input = PinConfig::Direction::input;
constexpr auto output = PinConfig::Direction::output;

// The twelve access arguments of ohamDescIs, with a few to vary.
struct Access {
    // Test cases fill the leading fields by aggregate initialisation, so the field order matters:
    // Access{"oham0", device} leaves accel at 1 and the timeout at 10 ms.
    Kiv::Name name = "oham0";
    Kiv::Ptr<Hardware::SmbusDevice> device;
    unsigned char accel = 1;
    Hardware::SmbusTimeout busTimeout = Hardware::SmbusTimeout::timeout10ms;

    // Four arguments come from the fields and the other eight are fixed here. settersApplied()
    // spells out the same fixed values, so a change to one needs the same change in the other.
    Kiv::ValidPtr<SmbusOham::OhamDesc> applyTo(PcieSwitchConfig& config) const {
        return config.ohamDescIs(name, device, Hardware::OvixAccelId(accel), Hardware::SmbusId(2),
                                 Hardware::SmbusDeviceId(3), Hardware::SmbusAddrSize::addrSize16, true,
                                 Hardware::SmbusDelay::delay1ms, Hardware::SmbusDelay::delay10ms, false, busTimeout,
                                 Hardware::OvixAgentId(4));
    }
};

// The setter record one ohamDescIs makes on the held child named `name`.
Log settersApplied(char const* name, unsigned accel, unsigned busTimeout) {
    std::string const n = name;
    // Enum values are recorded as numbers: addrSize16 reads 1, delay1ms 1 and delay10ms 2. The
    // list is compared as a whole, so a setter that runs twice, is skipped or moves shows up. Name
    // and device have no entry, as they are what decides between keeping and replacing.
    return {n + ".ovixAccelIdIs " + std::to_string(accel),
            n + ".busIdIs 2",
            n + ".deviceIdIs 3",
            n + ".addrSizeIs 1",
            n + ".writeNoStopReadCurrentIs 1",
            n + ".writeDelayIs 1",
            n + ".readDelayIs 2",
            n + ".bug30005ExtraDelaysIs 0",
            n + ".busTimeoutIs " + std::to_string(busTimeout),
            n + ".smbusAgentIdIs 4"};
}

class PcieSwitchConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The setter record lives outside the fixture, so recording is switched on with an empty
        // record before each test and off again after it.
        Neighbours::Testing::ohamDescSetterRecordClear();
        Neighbours::Testing::ohamDescSetterRecordingIs(true);
    }
    void TearDown() override { Neighbours::Testing::ohamDescSetterRecordingIs(false); }

    Kiv::Ptr<PcieSwitchStatus> status = Kiv::newPtr<PcieSwitchStatus>("sw0");
    // The status has to be declared first, as this initialiser passes it on. The last argument
    // becomes biosConfig.
    Kiv::Ptr<PcieSwitchConfig> config = Kiv::newPtr<PcieSwitchConfig>("sw0", status, true);
    Log log;
};

TEST_F(PcieSwitchConfigTest, NewConfigHoldsTheDefaultsAndItsArguments) {
    EXPECT_EQ(config->name(), "sw0");
    EXPECT_FALSE(config->ohamDesc());
    EXPECT_EQ(config->status().ptr(), status.ptr());
    EXPECT_EQ(count(*status), 2u);
    EXPECT_TRUE(config->biosConfig());
    EXPECT_TRUE(config->inReset());
    EXPECT_FALSE(config->configReady());
    EXPECT_FALSE(config->diagsMode());
    EXPECT_EQ(config->switchFamily(), plx8600);
    EXPECT_EQ(config->switchLocation(), plxOnUnknown);
    EXPECT_EQ(config->switchModel(), plx8604);
    EXPECT_EQ(config->upstreamBridge(), "");
    EXPECT_EQ(config->cardName(), "");
    // The maps have different types and are read through their common generic base. An empty map
    // already has one bucket.
    for (Kiv::HashMapGeneric const* map : {static_cast<Kiv::HashMapGeneric const*>(&config->pinMap()),
                                           static_cast<Kiv::HashMapGeneric const*>(&config->bridgeMap()),
                                           static_cast<Kiv::HashMapGeneric const*>(&config->nonTransparentDeviceMap()),
                                           static_cast<Kiv::HashMapGeneric const*>(&config->unusedPortMap())}) {
        EXPECT_EQ(map->count(), 0u);
        EXPECT_EQ(map->bucketCount(), 1u);
    }
    EXPECT_FALSE(config->fwkHmNext());
    EXPECT_FALSE(Kiv::newPtr<PcieSwitchConfig>("sw1", nullptr, false)->status());
}

TEST_F(PcieSwitchConfigTest, SingularValuesNotifyOnlyAChange) {
    // Each case pairs a setter call that must be silent with one that must notify. The first
    // passes the value a new config already holds, so it depends on the constructor's defaults:
    // inReset, which starts true, is silent for true, and the other two flags for false.
    struct Case {
        char const* handler;
        std::function<void(PcieSwitchConfig&)> setCurrent;  // the default, or the same text anew
        std::function<void(PcieSwitchConfig&)> setOther;
        std::function<bool(PcieSwitchConfig const&)> holdsOther;
    } const cases[] = {
        {"upstreamBridge", [](PcieSwitchConfig& c) { c.upstreamBridgeIs(Kiv::String8("")); },
         [](PcieSwitchConfig& c) { c.upstreamBridgeIs("br0"); },
         [](PcieSwitchConfig const& c) { return c.upstreamBridge() == "br0"; }},
        // An enum value outside the defined ones is stored and notified.
        {"switchFamily", [](PcieSwitchConfig& c) { c.switchFamilyIs(plx8600); },
         [](PcieSwitchConfig& c) { c.switchFamilyIs(static_cast<PcieSwitchFamily>(7)); },
         [](PcieSwitchConfig const& c) { return static_cast<int>(c.switchFamily()) == 7; }},
        {"switchLocation", [](PcieSwitchConfig& c) { c.switchLocationIs(plxOnUnknown); },
         [](PcieSwitchConfig& c) { c.switchLocationIs(plxOnFabriccard); },
         [](PcieSwitchConfig const& c) { return c.switchLocation() == plxOnFabriccard; }},
        {"cardName", [](PcieSwitchConfig& c) { c.cardNameIs(Kiv::String8()); },
         [](PcieSwitchConfig& c) { c.cardNameIs("lc3"); },
         [](PcieSwitchConfig const& c) { return c.cardName() == "lc3"; }},
        {"switchModel", [](PcieSwitchConfig& c) { c.switchModelIs(plx8604); },
         [](PcieSwitchConfig& c) { c.switchModelIs(static_cast<PcieSwitchModel>(-1)); },
         [](PcieSwitchConfig const& c) { return static_cast<int>(c.switchModel()) == -1; }},
        {"configReady", [](PcieSwitchConfig& c) { c.configReadyIs(false); },
         [](PcieSwitchConfig& c) { c.configReadyIs(true); },
         [](PcieSwitchConfig const& c) { return c.configReady(); }},
        {"inReset", [](PcieSwitchConfig& c) { c.inResetIs(true); }, [](PcieSwitchConfig& c) { c.inResetIs(false); },
         [](PcieSwitchConfig const& c) { return !c.inReset(); }},
        {"diagsMode", [](PcieSwitchConfig& c) { c.diagsModeIs(false); },
         [](PcieSwitchConfig& c) { c.diagsModeIs(true); }, [](PcieSwitchConfig const& c) { return c.diagsMode(); }},
    };
    for (auto const& c : cases) {
        // A fresh config per case brings back the defaults that setCurrent relies on; the log is
        // cleared as it is shared by all rounds.
        config = Kiv::newPtr<PcieSwitchConfig>("sw0", status, true);
        log.clear();
        auto r = registeredOn(config, &log);
        bool seen = false;
        r->does = [&] { seen = c.holdsOther(*config); };
        c.setCurrent(*config);
        EXPECT_TRUE(log.empty()) << c.handler;
        c.setOther(*config);
        EXPECT_EQ(log, Log{c.handler});
        EXPECT_TRUE(seen) << c.handler;  // stored before anyone hears it
        c.setOther(*config);
        EXPECT_EQ(log.size(), 1u) << c.handler;
    }
}

TEST_F(PcieSwitchConfigTest, CardNameWithTheSameTextFromAnotherStringNotifiesNothing) {
    config->cardNameIs(Kiv::String8("lc3"));
    auto r = registeredOn(config, &log);
    Kiv::String8 const again("lc3");  // another buffer, the same text
    // Read after `again` exists, so that its own buffer is not counted. From here on, passing the
    // string by value, comparing the texts and making an empty string must all do without an
    // allocation.
    long before = Kiv::Testing::globalNewCount();
    config->cardNameIs(again);
    config->upstreamBridgeIs(Kiv::String8());
    EXPECT_EQ(Kiv::Testing::globalNewCount(), before);
    EXPECT_TRUE(log.empty());
}

// The by-value argument is moved in: while the reactors run, the stored text
// is its data's only holder.
TEST_F(PcieSwitchConfigTest, ChangedStringValueIsMovedInNotCopied) {
    auto r = registeredOn(config, &log);
    std::uint32_t cardNameCount = 0;
    std::uint32_t upstreamBridgeCount = 0;
    // The counts are taken while the setter is still running: if its argument still shared the
    // text, they would read 2.
    r->does = [&] {
        if (log.back() == "cardName") cardNameCount = config->cardName().data()->count;
        if (log.back() == "upstreamBridge") upstreamBridgeCount = config->upstreamBridge().data()->count;
    };
    config->cardNameIs(Kiv::String8("lc4"));
    config->upstreamBridgeIs(Kiv::String8("br1"));
    EXPECT_EQ(log, (Log{"cardName", "upstreamBridge"}));
    EXPECT_EQ(cardNameCount, 1u);
    EXPECT_EQ(upstreamBridgeCount, 1u);
}

TEST_F(PcieSwitchConfigTest, StatusIsComparesByIdentityAndMovesTheReference) {
    auto twin = Kiv::newPtr<PcieSwitchStatus>("sw0");  // the same name, another entity
    auto r = registeredOn(config, &log);
    config->statusIs(status);
    EXPECT_TRUE(log.empty());
    config->statusIs(twin);
    // The config's reference moves from one status to the other: the old one keeps the fixture's
    // pointer, the new one has the local pointer and the config's.
    EXPECT_EQ(count(*status), 1u);
    EXPECT_EQ(count(*twin), 2u);
    config->statusIs(nullptr);
    EXPECT_EQ(count(*twin), 1u);
    config->statusIs(nullptr);
    EXPECT_EQ(log, (Log{"status", "status"}));
    EXPECT_FALSE(status->parent());  // a reference only: never parented
}

TEST_F(PcieSwitchConfigTest, ThrowingReactorsAreReportedWithTheAttributeId) {
    // Each case gives one change, the entry it must log and the attribute id in the exception
    // report. The ids run from 258, which is 0x102, to 272, which is 0x110. 268 has no case; the
    // last test shows it to be biosConfig, which the constructor sets.
    struct Case {
        std::function<void(PcieSwitchConfig&)> change;
        char const* heard;
        int id;
    } const cases[] = {
        {[&](PcieSwitchConfig& c) { Access{}.applyTo(c); }, "ohamDesc", 258},
        {[](PcieSwitchConfig& c) { c.statusIs(nullptr); }, "status", 259},
        {[](PcieSwitchConfig& c) { c.pinIs("p", PinId(4), 1, activeLow, input, 0); }, "pin:4", 260},
        {[](PcieSwitchConfig& c) { c.bridgeIs("br0", false); }, "bridge:br0", 261},
        {[](PcieSwitchConfig& c) { c.upstreamBridgeIs("br0"); }, "upstreamBridge", 262},
        {[](PcieSwitchConfig& c) { c.switchFamilyIs(plx8700); }, "switchFamily", 263},
        {[](PcieSwitchConfig& c) { c.switchLocationIs(plxOnLinecard); }, "switchLocation", 264},
        {[](PcieSwitchConfig& c) { c.cardNameIs("lc1"); }, "cardName", 265},
        {[](PcieSwitchConfig& c) { c.switchModelIs(plx8608); }, "switchModel", 266},
        {[](PcieSwitchConfig& c) { c.configReadyIs(true); }, "configReady", 267},
        {[](PcieSwitchConfig& c) { c.nonTransparentDeviceIs("nt0"); }, "nonTransparentDevice:nt0", 269},
        {[](PcieSwitchConfig& c) { c.inResetIs(false); }, "inReset", 270},
        {[](PcieSwitchConfig& c) { c.diagsModeIs(true); }, "diagsMode", 271},
        {[](PcieSwitchConfig& c) { c.unusedPortIs(3, 9); }, "unusedPort:3", 272},
    };
    for (auto const& c : cases) {
        config = Kiv::newPtr<PcieSwitchConfig>("sw0", status, true);
        log.clear();
        auto r1 = registeredOn(config, &log);
        auto r2 = registeredOn(config, &log);
        // r1 registered first and so is called first. It logs the call and throws, the exception
        // is reported, and r2 must still be called: for pinIs the log reads pin:4, exception 260,
        // pin:4.
        r1->throws = true;
        c.change(*config);
        EXPECT_EQ(log, (Log{c.heard, "exception " + std::to_string(c.id), c.heard}));
        r1->throws = false;
        r1 = nullptr;
        r2 = nullptr;
    }
}

TEST_F(PcieSwitchConfigTest, OhamDescIsCreatesAParentedChildAndNotifiesOnce) {
    auto r = registeredOn(config, &log);
    Access access;
    auto desc = access.applyTo(*config);
    EXPECT_EQ(config->ohamDesc().ptr(), desc.ptr());
    EXPECT_EQ(desc->parent().ptr(), config.ptr());
    EXPECT_EQ(desc->parentAttrId(), 0x102);
    EXPECT_EQ(desc->name(), "oham0");
    EXPECT_EQ(desc->busTimeout(), Hardware::SmbusTimeout::timeout10ms);
    EXPECT_EQ(log, Log{"ohamDesc"});
    EXPECT_TRUE(Neighbours::Testing::ohamDescSetterRecord().empty());  // built, not set
}

TEST_F(PcieSwitchConfigTest, OhamDescIsKeepsOnSameNameAndDeviceAndReplacesOtherwise) {
    auto device = Kiv::newPtr<Hardware::SmbusDevice>("smbus0");
    // The same name in another object shows that devices are compared by identity.
    auto twin = Kiv::newPtr<Hardware::SmbusDevice>("smbus0");
    // Name and device decide: while both match, the held child stays and takes the other values,
    // as with timeout1s in the first case. A different name, a different device or no device leads
    // to a new child.
    struct Case {
        char const* what;
        Access again;
        bool kept;
    } const cases[] = {
        {"another busTimeout", {"oham0", device, 1, Hardware::SmbusTimeout::timeout1s}, true},
        {"another accel id", {"oham0", device, 9, Hardware::SmbusTimeout::timeout10ms}, true},
        {"another name", {"oham1", device, 1, Hardware::SmbusTimeout::timeout1s}, false},
        {"another device of the same name", {"oham0", twin, 1, Hardware::SmbusTimeout::timeout1s}, false},
        {"no device", {"oham0", nullptr, 1, Hardware::SmbusTimeout::timeout1s}, false},
    };
    for (auto const& c : cases) {
        config = Kiv::newPtr<PcieSwitchConfig>("sw0", status, true);
        auto first = Access{"oham0", device}.applyTo(*config);
        log.clear();
        auto r = registeredOn(config, &log);
        // Starts as a non-null pointer, so the later check for null also fails when the handler
        // was not called. Inside the handler the old child must already have lost its parent.
        Kiv::Ptr<Kiv::Entity> oldParentWhenHeard = first;
        r->does = [&] { oldParentWhenHeard = first->parent(); };
        Neighbours::Testing::ohamDescSetterRecordClear();

        auto second = c.again.applyTo(*config);
        // The held child receives the ten values through its setters, in
        // constructor order, whether it stays or not.
        EXPECT_EQ(Neighbours::Testing::ohamDescSetterRecord(),
                  settersApplied("oham0", c.again.accel, static_cast<unsigned>(c.again.busTimeout)))
            << c.what;
        EXPECT_EQ(first->busTimeout(), c.again.busTimeout) << c.what;
        EXPECT_EQ(second.ptr() == first.ptr(), c.kept) << c.what;
        EXPECT_EQ(config->ohamDesc().ptr(), second.ptr()) << c.what;
        if (c.kept) {
            EXPECT_TRUE(log.empty()) << c.what;
            EXPECT_EQ(first->parent().ptr(), config.ptr()) << c.what;
        } else {
            EXPECT_EQ(log, Log{"ohamDesc"}) << c.what;
            EXPECT_FALSE(oldParentWhenHeard) << c.what;
            // Unparenting clears the parent but leaves the attribute id as it was.
            EXPECT_EQ(first->parentAttrId(), 0x102) << c.what;
            EXPECT_EQ(count(*first), 1u) << c.what;  // only this test holds it
            EXPECT_EQ(second->name(), c.again.name) << c.what;
            EXPECT_EQ(second->device().ptr(), c.again.device.ptr()) << c.what;
            EXPECT_EQ(second->parent().ptr(), config.ptr()) << c.what;
        }
    }
}

TEST_F(PcieSwitchConfigTest, OhamDescDelRemovesOnceAndNewOhamDescLeavesTheSlotAlone) {
    auto desc = Access{}.applyTo(*config);
    auto r = registeredOn(config, &log);
    EXPECT_EQ(config->ohamDescDel().ptr(), desc.ptr());
    EXPECT_FALSE(desc->parent());
    EXPECT_FALSE(config->ohamDescDel());
    EXPECT_EQ(log, Log{"ohamDesc"});

    // newOhamDesc() builds a child that has its parent and attribute id but is not stored in the
    // slot, and nobody is notified.
    auto made = config->newOhamDesc("oham2", nullptr, Hardware::OvixAccelId(1), Hardware::SmbusId(1),
                                    Hardware::SmbusDeviceId(1), Hardware::SmbusAddrSize::addrSize8, false,
                                    Hardware::SmbusDelay::delayNone, Hardware::SmbusDelay::delayNone, false,
                                    Hardware::SmbusTimeout::timeoutNone, Hardware::OvixAgentId(1));
    EXPECT_EQ(made->parent().ptr(), config.ptr());
    EXPECT_EQ(made->parentAttrId(), 0x102);
    EXPECT_FALSE(config->ohamDesc());
    EXPECT_EQ(log.size(), 1u);
    // The slot does not know this child, so the test clears its parent itself.
    made->parentIs(nullptr);
}

TEST_F(PcieSwitchConfigTest, PinIsReturnsAPresentPinUnchangedWithoutApplyingTheDirection) {
    auto r = registeredOn(config, &log);
    auto pin = config->pinIs("reset", PinId(5), 1, activeLow, input, 0);
    // The pin's entity name is its id as text, 5, while `reset` is kept apart as pinName.
    EXPECT_EQ(pin->name(), "5");
    EXPECT_EQ(pin->parent().ptr(), config.ptr());
    EXPECT_EQ(pin->parentAttrId(), 0x104);
    EXPECT_EQ(config->pin(PinId(5)).ptr(), pin.ptr());
    // Every argument but the id differs, yet the pin found under id 5 comes back as it was,
    // without a notification. The node's own pinIs(), tested below, does apply the direction.
    auto again = config->pinIs("other", PinId(5), 2, activeHigh, output, 1);
    EXPECT_EQ(again.ptr(), pin.ptr());
    EXPECT_EQ(pin->direction(), input);
    EXPECT_EQ(pin->pinName(), "reset");
    EXPECT_EQ(log, Log{"pin:5"});
    EXPECT_EQ(config->pinDel(PinId(5)).ptr(), pin.ptr());
    EXPECT_FALSE(pin->parent());
    EXPECT_FALSE(config->pinDel(PinId(5)));
    EXPECT_EQ(log, (Log{"pin:5", "pin:5"}));
}

// The node on its own, outside any collection.
TEST_F(PcieSwitchConfigTest, NodePinIsAppliesTheDirectionAndKeepsOnlyWhenTheOtherSixMatch) {
    // Each row changes at most one of the six compared values from those of the first pin, and the
    // second call passes output where the first passed input. The direction therefore differs in
    // each row and must not count as a reason to replace the pin.
    struct Case {
        char const* what;
        char const* name;
        char const* pinName;
        int id;
        int count;
        PinConfig::ActiveType activeType;
        unsigned defaultVal;
        bool kept;
    } const cases[] = {
        {"only the direction differs", "5", "A", 5, 1, activeLow, 0, true},
        {"name", "6", "A", 5, 1, activeLow, 0, false},
        {"pinName", "5", "B", 5, 1, activeLow, 0, false},
        {"id", "5", "A", 6, 1, activeLow, 0, false},
        {"count", "5", "A", 5, 2, activeLow, 0, false},
        {"activeType", "5", "A", 5, 1, activeHigh, 0, false},
        {"defaultVal", "5", "A", 5, 1, activeLow, 1, false},
    };
    for (auto const& c : cases) {
        auto node = Kiv::newPtr<PcieSwitchConfig::KivPin>();
        Kiv::Ptr<PinConfig> first = node->pinIs("5", "A", PinId(5), 1, activeLow, input, 0);
        // No collection is there to set the parent, so the test does it; this lets it see that a
        // replaced pin is unparented and a kept one is left alone.
        first->parentIs(config);
        auto second = node->pinIs(c.name, c.pinName, PinId(c.id), c.count, c.activeType, output, c.defaultVal);
        EXPECT_EQ(first->direction(), output) << c.what;  // applied to the held pin in every case
        EXPECT_EQ(second.ptr() == first.ptr(), c.kept) << c.what;
        EXPECT_EQ(node->pin().ptr(), second.ptr()) << c.what;
        EXPECT_EQ(first->parent().ptr(), c.kept ? config.ptr() : nullptr) << c.what;
        EXPECT_EQ(second->defaultVal(), c.defaultVal) << c.what;
        EXPECT_EQ(second->activeType(), c.activeType) << c.what;
        EXPECT_EQ(second->direction(), output) << c.what;
        first->parentIs(nullptr);
    }
}

// The map order of name keys: ascending bit-reversed hash, then name.
std::vector<std::string> inMapOrder(std::vector<std::string> names) {
    // Equal hashes reverse to equal values, so the name breaks the tie. The sort uses the hash of
    // Kiv::Name itself, so the expected order follows the keys and not the order in which they are
    // listed.
    std::sort(names.begin(), names.end(), [](std::string const& a, std::string const& b) {
        unsigned ra = Kiv::bitReverse(Kiv::Name(a.c_str()).hash());
        unsigned rb = Kiv::bitReverse(Kiv::Name(b.c_str()).hash());
        return ra != rb ? ra < rb : a < b;
    });
    return names;
}

std::vector<std::string> const someNames = {"br0", "br1", "br2", "br3", "pex", "a", "zz"};

Log heardAs(char const* handler, std::vector<std::string> const& keys) {
    Log heard;
    for (auto const& key : keys) heard.push_back(std::string(handler) + ":" + key);
    return heard;
}

TEST_F(PcieSwitchConfigTest, DelAllFollowsEachMapsOrderNotTheCreationOrder) {
    // Everything is created before the reactor is registered, so the log holds just the removals.
    for (int id : {3, 1, 2}) config->pinIs("p", PinId(id), 1, activeLow, input, 0);
    for (int port : {3, 1, 2}) config->unusedPortIs(port, 1);
    for (auto const& name : someNames) config->bridgeIs(name.c_str(), false);
    for (auto const& name : someNames) config->nonTransparentDeviceIs(name.c_str());
    auto r = registeredOn(config, &log);
    // These pointers keep the children alive past their removal, so their parents can be checked
    // afterwards.
    std::vector<Kiv::Ptr<Kiv::Entity>> children;
    for (auto const& name : someNames) children.push_back(config->bridge(name.c_str()));
    for (auto const& name : someNames) children.push_back(config->nonTransparentDevice(name.c_str()));

    config->pinDelAll();
    // With eight bits reversed, 2 becomes 64, 1 becomes 128 and 3 becomes 192, which gives the
    // order 2, 1, 3 for pins and for ports alike.
    EXPECT_EQ(log, (Log{"pin:2", "pin:1", "pin:3"}));
    log.clear();
    config->unusedPortDelAll();
    EXPECT_EQ(log, (Log{"unusedPort:2", "unusedPort:1", "unusedPort:3"}));
    log.clear();
    config->bridgeDelAll();
    EXPECT_EQ(log, heardAs("bridge", inMapOrder(someNames)));
    log.clear();
    config->nonTransparentDeviceDelAll();
    EXPECT_EQ(log, heardAs("nonTransparentDevice", inMapOrder(someNames)));
    for (auto const& child : children) EXPECT_FALSE(child->parent()) << child->name();
    EXPECT_EQ(config->unusedPortMap().count() + config->pinMap().count() + config->bridgeMap().count() +
                  config->nonTransparentDeviceMap().count(),
              0u);
}

TEST_F(PcieSwitchConfigTest, BridgeIsRefusesAnotherHotplugWithTheReinstantiationMessage) {
    auto bridge = config->bridgeIs("B", true);
    EXPECT_EQ(bridge->parent().ptr(), config.ptr());
    EXPECT_EQ(bridge->parentAttrId(), 0x105);
    EXPECT_TRUE(bridge->hotplug());
    auto r = registeredOn(config, &log);
    // The same hotplug value is no conflict: the present bridge is returned and nothing is heard.
    EXPECT_EQ(config->bridgeIs("B", true).ptr(), bridge.ptr());
    try {
        // A present bridge does not change its hotplug value, so asking for the same name with
        // another value throws.
        config->bridgeIs("B", false);
        FAIL() << "no reinstantiation error";
    } catch (Kiv::NameInUseException const& e) {
        // The refused value, false, comes first and the current value, true, second. Both go
        // through valueToStrep(), as the name does, so the check does not depend on how that
        // function writes them.
        EXPECT_EQ(std::string(e.what()),
                  std::string("Reinstantiating the entity with name ") + Kiv::valueToStrep(Kiv::Name("B")).charPtr() +
                      " where constructor parameter attribute _hotplug has a different value of " +
                      Kiv::valueToStrep(false).charPtr() + " than the current value of " +
                      Kiv::valueToStrep(true).charPtr() + " not allowed");
    }
    // The refused call must leave no mark: same bridge, same flag, one entry in the map and no
    // notification.
    EXPECT_EQ(config->bridge("B").ptr(), bridge.ptr());
    EXPECT_TRUE(bridge->hotplug());
    EXPECT_EQ(config->bridgeMap().count(), 1u);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(config->newBridge("C", false)->hotplug());
    EXPECT_TRUE(log.empty());
}

TEST_F(PcieSwitchConfigTest, NonTransparentDeviceIsCreatesOnceWithParentAttribute269) {
    auto r = registeredOn(config, &log);
    auto device = config->nonTransparentDeviceIs("nt0");
    // A device already present is returned without a notification, so the log ends with two
    // entries: one for the creation and one for the removal that found something.
    EXPECT_EQ(config->nonTransparentDeviceIs("nt0").ptr(), device.ptr());
    EXPECT_EQ(device->parent().ptr(), config.ptr());
    EXPECT_EQ(device->parentAttrId(), 0x10d);
    EXPECT_EQ(config->nonTransparentDeviceDel("nt0").ptr(), device.ptr());
    EXPECT_FALSE(device->parent());
    EXPECT_FALSE(config->nonTransparentDeviceDel("nt0"));
    EXPECT_EQ(log, (Log{"nonTransparentDevice:nt0", "nonTransparentDevice:nt0"}));
}

TEST_F(PcieSwitchConfigTest, UnusedPortAddsChangesInPlaceAndRemoves) {
    auto r = registeredOn(config, &log);
    unsigned seen = 0;
    // Reads the map from inside the handler, so each notification leaves in `seen` what a reactor
    // would find at that moment.
    r->does = [&] { seen = config->unusedPort(3); };
    config->unusedPortIs(3, 9);
    EXPECT_EQ(log, Log{"unusedPort:3"});
    EXPECT_EQ(seen, 9u);
    config->unusedPortIs(3, 9);
    EXPECT_EQ(log.size(), 1u);
    auto const* node = config->unusedPortMap()[3];
    config->unusedPortIs(3, 4);
    EXPECT_EQ(config->unusedPortMap()[3], node);  // the same node, changed in place
    EXPECT_EQ(seen, 4u);
    EXPECT_EQ(log, (Log{"unusedPort:3", "unusedPort:3"}));

    EXPECT_EQ(config->unusedPortDel(3), 4);
    EXPECT_EQ(seen, 0u);  // gone when the reactor hears it
    // Nothing is left under port 3, so 0 comes back and no fourth notification is sent; the three
    // so far are the addition, the change and the removal.
    EXPECT_EQ(config->unusedPortDel(3), 0);
    EXPECT_EQ(config->unusedPort(3), 0);
    EXPECT_EQ(log.size(), 3u);

    // A port stored with 0 reads as an absent one, but is there to remove.
    config->unusedPortIs(5, 0);
    EXPECT_EQ(config->unusedPort(5), 0);
    EXPECT_EQ(config->unusedPortMap().count(), 1u);
    EXPECT_EQ(config->unusedPortDel(5), 0);
    EXPECT_EQ(log.back(), "unusedPort:5");
    // Adding port 5 and removing it are two more notifications, 3 + 2 = 5: a stored 0 is an entry
    // like any other.
    EXPECT_EQ(log.size(), 5u);

    // newUnusedPort() stores the entry, as the next reads show, but notifies nobody, so the log
    // stays at five.
    auto made = config->newUnusedPort(7, 2);
    EXPECT_EQ(made->key(), 7);
    EXPECT_EQ(config->unusedPort(7), 2);
    EXPECT_EQ(log.size(), 5u);
    // Ports 3 and 5 are gone, so the iterator starts at port 7, the only entry.
    PcieSwitchConfig::UnusedPortMap::Iterator it(&config->unusedPortMap());
    EXPECT_EQ(config->unusedPortDel(it), 2);
    EXPECT_EQ(it.ptr(), made.ptr());  // the iterator still designates the node
    // Advancing from the removed node leads to the end, where a removal returns 0.
    it.advance();
    EXPECT_EQ(config->unusedPortDel(it), 0);  // at the end
    EXPECT_EQ(log.back(), "unusedPort:7");
}

// The iterator still designates a member that left the map (its own earlier
// Del(it), or a reactor's removal): deleting it again removes nothing.
TEST_F(PcieSwitchConfigTest, DelByIteratorOfAMemberNoLongerInTheMapRemovesAndNotifiesNothing) {
    auto r = registeredOn(config, &log);

    config->pinIs("reset", PinId(5), 1, activeLow, input, 0);
    PcieSwitchConfig::PinMap::Iterator pinIt(&config->pinMap());
    auto const removedPin = config->pinDel(pinIt);
    ASSERT_TRUE(removedPin);
    // A second pin now stands under the same id while the iterator still designates the first.
    // Removal must therefore go by the member itself: going by the key 5 would take out the new
    // pin.
    auto const readded = config->pinIs("reset", PinId(5), 1, activeLow, input, 0);
    log.clear();
    EXPECT_FALSE(config->pinDel(pinIt));
    EXPECT_EQ(log, Log{});
    EXPECT_EQ(config->pin(PinId(5)).ptr(), readded.ptr());
    EXPECT_EQ(readded->parent().ptr(), config.ptr());

    config->bridgeIs("br0", false);
    PcieSwitchConfig::BridgeMap::Iterator bridgeIt(&config->bridgeMap());
    ASSERT_TRUE(config->bridgeDel(bridgeIt));
    auto const bridge = config->bridgeIs("br0", false);
    log.clear();
    EXPECT_FALSE(config->bridgeDel(bridgeIt));
    EXPECT_EQ(log, Log{});
    EXPECT_EQ(bridge->parent().ptr(), config.ptr());

    config->unusedPortIs(3, 9);
    PcieSwitchConfig::UnusedPortMap::Iterator portIt(&config->unusedPortMap());
    log.clear();
    EXPECT_EQ(config->unusedPortDel(portIt), 9);
    EXPECT_EQ(config->unusedPortDel(portIt), 0);
    EXPECT_EQ(log, Log{"unusedPort:3"});
}

// Counts its calls without allocating.
class Counter : public PcieSwitchConfig::Notifiee {
public:
    void onUnusedPort(unsigned char) override { ++calls; }
    int calls = 0;
};

TEST_F(PcieSwitchConfigTest, UnchangedUnusedPortAllocatesNothingAndAChangeOnlyTheSnapshot) {
    config->unusedPortIs(3, 9);
    // The first unusedPortIs() made the node, so that allocation lies before this reading.
    long before = Kiv::Testing::globalNewCount();
    config->unusedPortIs(3, 4);  // no reactor: no snapshot either
    EXPECT_EQ(config->unusedPort(3), 4);
    EXPECT_EQ(Kiv::Testing::globalNewCount(), before);
    // A Recorder would build log strings and spoil the allocation count, so a Counter listens
    // here.
    auto r = Kiv::newPtr<Counter>();
    r->isRegisteredNotifieeIs(true);
    r->notifierIs(config);
    before = Kiv::Testing::globalNewCount();
    // The stored value is already 4, and port 8 does not exist: neither call has anything to tell
    // the reactor, so nothing is allocated.
    config->unusedPortIs(3, 4);
    EXPECT_EQ(config->unusedPortDel(8), 0);
    EXPECT_EQ(Kiv::Testing::globalNewCount(), before);
    config->unusedPortIs(3, 5);
    // The one allocation is the snapshot of the reactor list taken for the notification; the value
    // itself changes in place.
    EXPECT_EQ(Kiv::Testing::globalNewCount() - before, 1);
    EXPECT_EQ(r->calls, 1);
}

TEST_F(PcieSwitchConfigTest, DestructionNotifiesEachChildAttributeInIdOrderAndNoUnusedPort) {
    struct Case {
        char const* what;
        std::vector<int> pins;
        std::vector<std::string> bridges;
        std::vector<std::string> devices;
    } const cases[] = {
        {"one of each", {4}, {"br0"}, {"nt0"}},
        {"several of each", {1, 2, 3}, someNames, {"nt1", "nt0", "nt2"}},
    };
    // Read before the first round; when the loop is done, every config, child, device and reactor
    // made in it must be gone.
    long const live = Kiv::Testing::liveObjectCount();
    for (auto const& c : cases) {
        log.clear();
        auto doomed = Kiv::newPtr<PcieSwitchConfig>("sw1", status, false);
        auto device = Kiv::newPtr<Hardware::SmbusDevice>("smbus0");
        auto desc = Access{"oham0", device}.applyTo(*doomed);
        for (int id : c.pins) doomed->pinIs("p", PinId(id), 1, activeLow, input, 0);
        for (auto const& name : c.bridges) doomed->bridgeIs(name.c_str(), false);
        for (auto const& name : c.devices) doomed->nonTransparentDeviceIs(name.c_str());
        // Two ports are stored, yet the expected log has no entry for them, as destruction does
        // not notify about unused ports.
        doomed->unusedPortIs(1, 1);
        doomed->unusedPortIs(2, 2);
        auto r = registeredOn(doomed, &log);
        // A strong reactor would keep the config alive, and the next line would then destroy
        // nothing.
        r->isWeakReferenceIs(true);
        doomed = nullptr;

        // The order is that of the attribute ids: 258 for ohamDesc, 260 for pins, 261 for bridges
        // and 269 for non-transparent devices. Within one attribute the map order applies.
        Log expected{"ohamDesc"};
        std::vector<int> pins = c.pins;
        std::sort(pins.begin(), pins.end(),
                  [](int a, int b) { return Kiv::bitReverse(std::uint8_t(a)) < Kiv::bitReverse(std::uint8_t(b)); });
        for (int id : pins) expected.push_back("pin:" + std::to_string(id));
        for (auto const& l : heardAs("bridge", inMapOrder(c.bridges))) expected.push_back(l);
        for (auto const& l : heardAs("nonTransparentDevice", inMapOrder(c.devices))) expected.push_back(l);
        EXPECT_EQ(log, expected) << c.what;
        EXPECT_FALSE(desc->parent()) << c.what;
        EXPECT_FALSE(r->notifier()) << c.what;
        // What remains is the fixture's pointer and the reference of the fixture's config.
        EXPECT_EQ(count(*status), 2u) << c.what;  // the configuration let go of its status
    }
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
}

TEST_F(PcieSwitchConfigTest, ChildrenAddedByAReactorDuringTeardownAreLeftParentless) {
    auto doomed = Kiv::newPtr<PcieSwitchConfig>("sw1", nullptr, false);
    doomed->pinIs("p", PinId(1), 1, activeLow, input, 0);
    // A plain pointer holds no reference, so the reset below still destroys the config; the
    // handler uses it during that destruction.
    PcieSwitchConfig* raw = doomed.ptr();
    auto r = registeredOn(doomed, &log);
    r->isWeakReferenceIs(true);
    Kiv::Ptr<PinConfig> latePin;
    Kiv::Ptr<BridgeConfig> lateBridge;
    Kiv::Ptr<NonTransparentDevice> lateDevice;
    // The first call comes for pin 1, since there is no ohamDesc to remove. By then the ohamDesc
    // step is over, while bridges and non-transparent devices are still ahead, so the additions
    // fall on both sides of the point the teardown has reached.
    r->does = [&] {
        // Once latePin is set, further notifications add nothing more.
        if (latePin) return;
        // An attribute already emptied, and ones still to come.
        Access{}.applyTo(*raw);
        latePin = raw->pinIs("late", PinId(9), 1, activeLow, input, 0);
        lateBridge = raw->bridgeIs("late", false);
        lateDevice = raw->nonTransparentDeviceIs("late");
    };
    doomed = nullptr;
    // The test's pointers outlive the config, so a parent left set would refer to an object that
    // is gone.
    EXPECT_FALSE(latePin->parent());
    EXPECT_FALSE(lateBridge->parent());
    EXPECT_FALSE(lateDevice->parent());
}

TEST_F(PcieSwitchConfigTest, AttributeStringNamesTheOwnIds) {
    // Ids 0x102 to 0x110, in order.
    char const* const names[] = {"ohamDesc",     "status",         "pin",        "bridge",
                                 "upstreamBridge", "switchFamily", "switchLocation", "cardName",
                                 "switchModel",  "configReady",    "biosConfig", "nonTransparentDevice",
                                 "inReset",      "diagsMode",      "unusedPort"};
    Kiv::AttributeId id = 0x102;
    for (char const* name : names) EXPECT_EQ(config->attributeString(id++), name);
    // An id outside the own range goes to the base class: 0x111 is one past the last.
    EXPECT_EQ(config->attributeString(0x111), config->Kiv::Entity::attributeString(0x111));
    EXPECT_EQ(config->attributeString(6), "isNondestructing");
}

}  // namespace
