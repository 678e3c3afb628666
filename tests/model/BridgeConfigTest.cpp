/*
 * Drives a bridge configuration through its plain values, its ports, its single owned ham and its
 * collection of non-transparent hams, and compares what a recording reactor heard with an exact
 * log. The fixture links the reactor weakly, so a test can destroy the configuration by dropping
 * its own pointer. Requests that repeat the current values must be silent. A request with
 * different constructor values replaces the single ham but is refused with an exception in the
 * collections. Many tests clear the log after their setup, so that it holds just the calls under
 * test.
 */
#include "model/BridgeConfig.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Kiv/Exception.h"
#include "runtime/Testing.h"
#include "tests/support/CountingNew.h"
#include "tests/support/RecordingReactor.h"

namespace {

using Hardware::PcieSwitch::BridgeConfig;
using Hardware::PcieSwitch::BridgePort;
using Fru::PciHam;
using Korrin::Testing::Log;

// Logs every handler the configuration calls, as "<handler>" or
// "<handler> <key>", then runs `does`.
class Recorder : public Korrin::Testing::RecordingReactor<BridgeConfig::Notifiee> {
public:
    using RecordingReactor::RecordingReactor;

    void onPciAddress() override { heard("pciAddress"); }
    // The keyed, immediate and plain overloads log different texts, so a call to the wrong one
    // breaks the exact log comparisons. std::to_string takes the id as an integer and gives "7",
    // not the character with that code.
    void onUpstreamPort(unsigned char id) override { heard("upstreamPort " + std::to_string(id)); }
    void onUpstreamPortkivImmediate() override { heard("upstreamPortkivImmediate"); }
    void onUpstreamPort() override { heard("upstreamPort"); }
    void onHam() override { heard("ham"); }
    void onNonTransparentHam(Kiv::Name name) override { heard(std::string("nonTransparentHam ") + name.charPtr()); }
    void onNonTransparentHamkivImmediate() override { heard("nonTransparentHamkivImmediate"); }
    void onNonTransparentHam() override { heard("nonTransparentHam"); }
    void onEnabled() override { heard("enabled"); }
    void onResetBridge() override { heard("resetBridge"); }
    void onIsNtPort() override { heard("isNtPort"); }
    void onIsNtPortWhenEndpoint() override { heard("isNtPortWhenEndpoint"); }
};

// The "port " prefix tells a port's own notifications from those of the configuration's
// collection.
class PortRecorder : public Korrin::Testing::RecordingReactor<BridgePort::Notifiee> {
public:
    using RecordingReactor::RecordingReactor;
    void onSerDesDriveLevel() override { heard("port serDesDriveLevel"); }
    void onTxDeEmphasis() override { heard("port txDeEmphasis"); }
    void onRxEqualization() override { heard("port rxEqualization"); }
};

// The nine hardware-access arguments; each case changes one of them.
struct HamArgs {
    // The clash messages print the numbers in decimal and the address in bus notation: 0x40
    // appears as 64, 0x1000 as 4096, and {0, 3, 0, 1} as 0000:03:00.1. Changing a default here
    // means changing the expected texts in valueChanges too.
    Kiv::Name name = "ham0";
    unsigned offset = 0x40;
    unsigned size = 0x1000;
    Kiv::String8 filename = "/dev/mem";
    Kiv::Name deviceName = "br0";
    Kiv::String8 pciDeviceStatusDirName = "pciStatus";
    Inventory::PciAddress address{0, 3, 0, 1};
    Inventory::PciId pciId{0x10b5, 0x8608};
    bool terminate = true;

    // Passes the same nine values as nonTransparentHamIs below, so one table of changes serves
    // both the replacing child and the refusing collection.
    Kiv::ValidPtr<PciHam> hamIs(BridgeConfig& c) const {
        return c.hamIs(name, offset, size, filename, deviceName, pciDeviceStatusDirName, address, pciId, terminate);
    }
    Kiv::ValidPtr<PciHam> nonTransparentHamIs(BridgeConfig& c) const {
        return c.nonTransparentHamIs(name, offset, size, filename, deviceName, pciDeviceStatusDirName, address,
                                     pciId, terminate);
    }
};

// The change is applied to otherwise default arguments, so a single value differs from the
// existing child.
struct ArgChange {
    char const* parameter;  // as the clash message names it
    std::function<void(HamArgs&)> change;
    char const* values;     // the clash message's "<new> than the current value of <current>"
};

// One change per constructor value after the name, in constructor order.
std::vector<ArgChange> const valueChanges = {
    {"offset", [](HamArgs& a) { a.offset = 0x44; }, "68 than the current value of 64"},
    {"size", [](HamArgs& a) { a.size = 0x2000; }, "8192 than the current value of 4096"},
    {"filename", [](HamArgs& a) { a.filename = "/dev/other"; }, "'/dev/other' than the current value of '/dev/mem'"},
    {"deviceName", [](HamArgs& a) { a.deviceName = "br1"; }, "'br1' than the current value of 'br0'"},
    {"pciDeviceStatusDirName", [](HamArgs& a) { a.pciDeviceStatusDirName = ""; },
     "'' than the current value of 'pciStatus'"},
    {"address", [](HamArgs& a) { a.address = Inventory::PciAddress(0, 3, 0, 2); },
     "0000:03:00.2 than the current value of 0000:03:00.1"},
    {"pciId", [](HamArgs& a) { a.pciId = Inventory::PciId(0x10b5, 0x8604); },
     "10b5:8604 than the current value of 10b5:8608"},
    {"terminateOnHardwareRemoval", [](HamArgs& a) { a.terminate = false; }, "false than the current value of true"},
};

// Gives the middle of a clash message. For "size" it yields " where constructor parameter
// attribute _size has a different value of ", to which the caller adds "8192 than the current
// value of 4096" and " not allowed".
std::string piece(char const* parameter) {
    return std::string(" where constructor parameter attribute _") + parameter + " has a different value of ";
}

// The message of the reinstantiation error that f raises, or "" for none.
std::string clashMessage(std::function<void()> const& f) {
    // Another kind of exception is not caught and fails the test. A request that is wrongly
    // accepted gives "", which matches none of the expected messages.
    try {
        f();
    } catch (Kiv::NameInUseException const& e) {
        return e.message().charPtr();
    }
    return "";
}

class BridgeConfigTest : public ::testing::Test {
protected:
    BridgeConfigTest() {
        reactor->isRegisteredNotifieeIs(true);
        reactor->notifierIs(config);
        // With a weak reference the reactor does not keep the configuration alive. The destructor
        // tests depend on this: setting config to null must drop the last reference.
        reactor->isWeakReferenceIs(true);
    }

    Kiv::Ptr<BridgeConfig> config = Kiv::newPtr<BridgeConfig>("bridge0", true);
    // Declared before the reactor, which is given its address, so that the log is destroyed after
    // the reactor.
    Log log;
    Kiv::Ptr<Recorder> reactor = Kiv::newPtr<Recorder>(&log);
};

TEST_F(BridgeConfigTest, NewConfigHoldsTheDefaults) {
    EXPECT_EQ(config->name(), "bridge0");
    EXPECT_TRUE(config->hotplug());
    EXPECT_TRUE(config->enabled());
    EXPECT_EQ(config->resetBridge(), 0u);
    EXPECT_FALSE(config->isNtPort());
    EXPECT_FALSE(config->isNtPortWhenEndpoint());
    EXPECT_EQ(config->pciAddress(), Inventory::PciAddress());
    EXPECT_FALSE(config->ham());
    EXPECT_EQ(config->upstreamPortMap().count(), 0u);
    EXPECT_EQ(config->nonTransparentHamMap().count(), 0u);
    // Hotplug comes from the second constructor argument, so false is tried as well as the
    // fixture's true.
    EXPECT_FALSE(Kiv::newPtr<BridgeConfig>("b", false)->hotplug());
}

TEST_F(BridgeConfigTest, SingularValueNotifiesOnlyAChangeAndReportsItsId) {
    struct Case {
        char const* handler;
        std::function<void(BridgeConfig&)> setDefault;
        std::function<void(BridgeConfig&)> setOther;
        int id;
    } const cases[] = {
        {"pciAddress", [](BridgeConfig& c) { c.pciAddressIs(Inventory::PciAddress()); },
         [](BridgeConfig& c) { c.pciAddressIs(Inventory::PciAddress(1, 2, 3, 4)); }, 258},
        {"enabled", [](BridgeConfig& c) { c.enabledIs(true); }, [](BridgeConfig& c) { c.enabledIs(false); }, 262},
        {"resetBridge", [](BridgeConfig& c) { c.resetBridgeIs(0); }, [](BridgeConfig& c) { c.resetBridgeIs(9); },
         264},
        {"isNtPort", [](BridgeConfig& c) { c.isNtPortIs(false); }, [](BridgeConfig& c) { c.isNtPortIs(true); }, 265},
        {"isNtPortWhenEndpoint", [](BridgeConfig& c) { c.isNtPortWhenEndpointIs(false); },
         [](BridgeConfig& c) { c.isNtPortWhenEndpointIs(true); }, 266},
    };
    // Makes the handlers throw, so that the attribute id passed along with the exception is logged
    // too. Setting pciAddress must give "pciAddress" and then "exception 258".
    reactor->throws = true;
    for (auto const& c : cases) {
        log.clear();
        c.setDefault(*config);
        EXPECT_TRUE(log.empty()) << c.handler;
        c.setOther(*config);
        // The second call finds the value already set and must add nothing to the log.
        c.setOther(*config);
        EXPECT_EQ(log, (Log{c.handler, "exception " + std::to_string(c.id)}));
    }
    // The new values stay although the reactor threw while being told of them.
    EXPECT_EQ(config->pciAddress(), Inventory::PciAddress(1, 2, 3, 4));
    EXPECT_FALSE(config->enabled());
}

TEST_F(BridgeConfigTest, ResetBridgeIncAddsModulo2To32AndNotifiesANonZeroIncrement) {
    EXPECT_EQ(config->resetBridgeInc(0), 0u);
    EXPECT_TRUE(log.empty());
    config->resetBridgeIs(10);
    log.clear();
    EXPECT_EQ(config->resetBridgeInc(5), 15u);
    // Adding zero returns the current 15 without a notification, so the log below holds one entry
    // for the two calls.
    EXPECT_EQ(config->resetBridgeInc(0), 15u);
    EXPECT_EQ(log, Log{"resetBridge"});

    config->resetBridgeIs(0xFFFFFFFFu);
    log.clear();
    // 0xFFFFFFFF + 1 wraps to 0. That is still a change and must be notified.
    EXPECT_EQ(config->resetBridgeInc(1), 0u);
    EXPECT_EQ(config->resetBridge(), 0u);
    EXPECT_EQ(log, Log{"resetBridge"});

    // The new value is returned even when a reactor changes it meanwhile.
    reactor->does = [&] { config->resetBridgeIs(100); };
    // The value goes from 0 to 3 and the reactor then sets 100, yet the call returns its own sum.
    // The nested notification sets 100 again, which is no change, so the recursion ends there.
    EXPECT_EQ(config->resetBridgeInc(3), 3u);
    EXPECT_EQ(config->resetBridge(), 100u);
}

TEST_F(BridgeConfigTest, PortIsNamedByItsIdKeyedByItAndNotifiedOnceOnCreation) {
    auto port = config->upstreamPortIs(7, 3, 4, 10, 2, 5);
    EXPECT_EQ(port->name(), "7");
    EXPECT_EQ(config->upstreamPort(7).ptr(), port.ptr());
    EXPECT_FALSE(config->upstreamPort(8));
    EXPECT_EQ(port->parent().ptr(), config.ptr());
    EXPECT_EQ(port->parentAttrId(), 259);
    // The name is the id in decimal, tried at 200, which would be negative as a signed char, and
    // at 0, which is an ordinary id.
    EXPECT_EQ(config->upstreamPortIs(200, 1, 1, 0, 0, 0)->name(), "200");
    EXPECT_EQ(config->upstreamPortIs(0, 1, 1, 0, 0, 0)->name(), "0");

    log.clear();
    Log portLog;
    auto portReactor = Kiv::newPtr<PortRecorder>(&portLog);
    portReactor->isRegisteredNotifieeIs(true);
    portReactor->notifierIs(port);
    // A request equal in all values returns the existing port and reaches neither log.
    EXPECT_EQ(config->upstreamPortIs(7, 3, 4, 10, 2, 5).ptr(), port.ptr());
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(portLog.empty());

    // Mutable values go to the port, whose reactors alone hear them.
    EXPECT_EQ(config->upstreamPortIs(7, 3, 4, 11, 2, 6).ptr(), port.ptr());
    // Drive level goes from 10 to 11 and equalization from 5 to 6, while de-emphasis stays 2 and
    // is therefore not heard. Generation and lanes have to repeat the old values, or the call
    // would be refused.
    EXPECT_EQ(portLog, (Log{"port serDesDriveLevel", "port rxEqualization"}));
    EXPECT_EQ(port->serDesDriveLevel(), 11);
    EXPECT_EQ(port->rxEqualization(), 6);
    EXPECT_TRUE(log.empty());
}

TEST_F(BridgeConfigTest, PortClashNamesGenerationBeforeNumLanesAndChangesNothing) {
    auto port = config->upstreamPortIs(3, 2, 4, 10, 2, 5);
    log.clear();
    std::string const name = "Reinstantiating the entity with name '3'";
    struct Case {
        unsigned char generation, numLanes;
        std::string expected;
    } const cases[] = {
        {1, 8, name + piece("generation") + "1 than the current value of 2 not allowed"},
        {1, 4, name + piece("generation") + "1 than the current value of 2 not allowed"},
        {2, 8, name + piece("numLanes") + "8 than the current value of 4 not allowed"},
    };
    for (auto const& c : cases) {
        // The 99s differ from the port's mutable values, so the checks after the loop would show
        // whether a refused call had stored any of them. The constructor values must be compared
        // before anything is set.
        EXPECT_EQ(clashMessage([&] { config->upstreamPortIs(3, c.generation, c.numLanes, 99, 99, 99); }),
                  c.expected);
    }
    EXPECT_EQ(port->serDesDriveLevel(), 10);
    EXPECT_EQ(port->txDeEmphasis(), 2);
    EXPECT_EQ(port->rxEqualization(), 5);
    EXPECT_EQ(config->upstreamPortMap().count(), 1u);
    EXPECT_TRUE(log.empty());
}

TEST_F(BridgeConfigTest, PortsWalkAndDeleteInBitReversedIdOrder) {
    for (unsigned char id : {1, 2, 3}) config->upstreamPortIs(id, 1, 1, 0, 0, 0);
    std::string walked;
    for (BridgeConfig::UpstreamPortMap::IteratorConst it(&config->upstreamPortMap()); it; it.advance()) {
        walked += std::to_string(it->id());
    }
    // With the eight bits of the id reversed, 1 becomes 128, 2 becomes 64 and 3 becomes 192, so
    // the ascending order is 2, 1, 3.
    EXPECT_EQ(walked, "213");
    // Keeps port 2 alive past its deletion, so that its cleared parent can be checked.
    auto two = config->upstreamPort(2);
    log.clear();
    config->upstreamPortDelAll();
    EXPECT_EQ(log, (Log{"upstreamPort 2", "upstreamPort 1", "upstreamPort 3"}));
    EXPECT_FALSE(two->parent());
    EXPECT_EQ(config->upstreamPortMap().count(), 0u);
}

TEST_F(BridgeConfigTest, PortDeletionNotifiesWithTheKeyOnlyWhenSomethingGoes) {
    auto port = config->upstreamPortIs(5, 1, 1, 0, 0, 0);
    log.clear();
    EXPECT_FALSE(config->upstreamPortDel(6));
    EXPECT_TRUE(log.empty());
    bool goneDuringNotification = false;
    // By the time the reactor hears of the deletion, the port must have left the collection and
    // lost its parent; a handler that looks the key up finds nothing.
    reactor->does = [&] { goneDuringNotification = !config->upstreamPort(5) && !port->parent(); };
    EXPECT_EQ(config->upstreamPortDel(5).ptr(), port.ptr());
    EXPECT_TRUE(goneDuringNotification);
    EXPECT_EQ(log, Log{"upstreamPort 5"});
    // Unlike newHam, which leaves the child uninstalled, this puts the port into the collection.
    auto added = config->newUpstreamPort(9, 1, 1, 0, 0, 0);
    EXPECT_EQ(config->upstreamPort(9).ptr(), added.ptr());
    EXPECT_EQ(log.size(), 1u);  // new<Coll> notifies nothing
}

// A port reactor that deletes its port from the collection while the port
// takes the request's mutable values.
class PortRemover : public BridgePort::Notifiee {
public:
    // Keeps a plain pointer, so the configuration must outlive this reactor.
    PortRemover(BridgeConfig* config, unsigned char id) : config_(config), id_(id) {}
    void onSerDesDriveLevel() override { config_->upstreamPortDel(id_); }

private:
    BridgeConfig* config_;
    unsigned char id_;
};

TEST_F(BridgeConfigTest, PortRemovedByItsReactorDuringUpstreamPortIsLivesThroughTheCall) {
    config->upstreamPortIs(4, 1, 1, 0, 0, 0);
    auto remover = Kiv::newPtr<PortRemover>(config.ptr(), 4);
    remover->isRegisteredNotifieeIs(true);
    remover->notifierIs(config->upstreamPort(4));
    remover->isWeakReferenceIs(true);  // the collection holds the only reference
    log.clear();
    // Setting the drive level from 0 to 9 calls the remover, which takes the port out of the
    // collection. The two remaining values are still written to the port afterwards, so the call
    // must hold a reference of its own or it would write to a destroyed object.
    auto port = config->upstreamPortIs(4, 1, 1, 9, 8, 7);
    EXPECT_EQ(log, Log{"upstreamPort 4"});
    EXPECT_FALSE(config->upstreamPort(4));
    EXPECT_FALSE(port->parent());
    EXPECT_EQ(port->serDesDriveLevel(), 9);
    EXPECT_EQ(port->txDeEmphasis(), 8);
    EXPECT_EQ(port->rxEqualization(), 7);
}

TEST_F(BridgeConfigTest, PortLookupAndUnchangedPortAllocateNothing) {
    config->upstreamPortIs(3, 1, 1, 0, 0, 0);
    // Counted after the port is made, since creation may allocate. A lookup and an unchanged
    // request must leave the count as it is.
    long before = Kiv::Testing::globalNewCount();
    EXPECT_TRUE(config->upstreamPort(3));
    EXPECT_TRUE(config->upstreamPortIs(3, 1, 1, 0, 0, 0));
    EXPECT_EQ(Kiv::Testing::globalNewCount(), before);
}

TEST_F(BridgeConfigTest, HamIsKeepsAnEqualChildAndNotifiesOnce) {
    HamArgs const args;
    auto ham = args.hamIs(*config);
    EXPECT_EQ(ham->parent().ptr(), config.ptr());
    EXPECT_EQ(ham->parentAttrId(), 260);
    // Made before the allocation count is read, because building the strings may allocate. The
    // comparison with the existing child has to go by text, not by the identity of the string
    // objects.
    HamArgs const sameText;  // new objects with the same texts
    long before = Kiv::Testing::globalNewCount();
    EXPECT_EQ(sameText.hamIs(*config).ptr(), ham.ptr());
    EXPECT_EQ(Kiv::Testing::globalNewCount(), before);
    EXPECT_EQ(log, Log{"ham"});
}

TEST_F(BridgeConfigTest, HamIsReplacesOnAnyDifferenceLeavingTheOldChildParentless) {
    std::vector<ArgChange> changes = valueChanges;
    // In the collection the name is the key, so valueChanges leaves it out. For the single child
    // it is one more value whose difference leads to replacement.
    changes.insert(changes.begin(), {"name", [](HamArgs& a) { a.name = "ham1"; }, ""});
    for (auto const& c : changes) {
        config->hamDel();
        HamArgs args;
        auto old = args.hamIs(*config);
        log.clear();
        c.change(args);
        auto replaced = args.hamIs(*config);
        EXPECT_NE(replaced.ptr(), old.ptr()) << c.parameter;
        EXPECT_FALSE(old->parent()) << c.parameter;
        // Removal clears the parent but leaves the attribute id at 260, so the id alone does not
        // show that a child is still owned.
        EXPECT_EQ(old->parentAttrId(), 260) << c.parameter;
        EXPECT_EQ(replaced->parent().ptr(), config.ptr()) << c.parameter;
        EXPECT_EQ(config->ham().ptr(), replaced.ptr()) << c.parameter;
        // Taking out the old child and putting in the new one counts as one change, so there is
        // one notification, not two.
        EXPECT_EQ(log, Log{"ham"}) << c.parameter;
    }
}

TEST_F(BridgeConfigTest, HamDelAndNewHam) {
    EXPECT_FALSE(config->hamDel());
    EXPECT_TRUE(log.empty());
    HamArgs const args;
    auto ham = args.hamIs(*config);
    log.clear();
    bool parentlessDuringNotification = false;
    // The ham must be gone from the configuration and parentless before the handler runs. The
    // test's own pointer keeps it alive for the check.
    reactor->does = [&] { parentlessDuringNotification = !config->ham() && !ham->parent(); };
    EXPECT_EQ(config->hamDel().ptr(), ham.ptr());
    EXPECT_TRUE(parentlessDuringNotification);
    EXPECT_EQ(log, Log{"ham"});
    EXPECT_FALSE(config->hamDel());
    EXPECT_EQ(log.size(), 1u);

    // The child gets its parent and attribute id but is not installed: ham() stays null and
    // nothing is notified.
    auto made = config->newHam("n", 1, 2, "f", "d", "s", Inventory::PciAddress(), Inventory::PciId(), false);
    EXPECT_EQ(made->parent().ptr(), config.ptr());
    EXPECT_EQ(made->parentAttrId(), 260);
    EXPECT_FALSE(config->ham());
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(BridgeConfigTest, NonTransparentHamIsCreatesOnceAndKeepsAnEqualChild) {
    HamArgs const args;
    auto child = args.nonTransparentHamIs(*config);
    EXPECT_EQ(child->parent().ptr(), config.ptr());
    EXPECT_EQ(child->parentAttrId(), 261);
    EXPECT_EQ(config->nonTransparentHam("ham0").ptr(), child.ptr());
    // A new set of equal arguments finds the existing child by its name and returns it, without a
    // second log entry.
    EXPECT_EQ(HamArgs().nonTransparentHamIs(*config).ptr(), child.ptr());
    EXPECT_EQ(log, Log{"nonTransparentHam ham0"});
    EXPECT_EQ(config->nonTransparentHamDel("ham0").ptr(), child.ptr());
    EXPECT_FALSE(child->parent());
    EXPECT_FALSE(config->nonTransparentHamDel("ham0"));
    // One entry is for the creation and one for the deletion; both carry just the key, so a
    // handler has to look it up to tell them apart. The second deletion found nothing and adds
    // none.
    EXPECT_EQ(log, (Log{"nonTransparentHam ham0", "nonTransparentHam ham0"}));
}

TEST_F(BridgeConfigTest, NonTransparentHamClashNamesTheFirstDifferingValue) {
    HamArgs const original;
    auto child = original.nonTransparentHamIs(*config);
    log.clear();
    std::string const name = "Reinstantiating the entity with name 'ham0'";
    for (auto const& c : valueChanges) {
        // Fresh arguments keep the name "ham0", so the request meets the existing child, and they
        // drop the change of the previous round.
        HamArgs args;
        c.change(args);
        EXPECT_EQ(clashMessage([&] { args.nonTransparentHamIs(*config); }),
                  name + piece(c.parameter) + c.values + " not allowed");
    }
    // size comes before filename
    HamArgs both;
    // Both values differ from the child's, but the message names one: the values are compared in
    // constructor order and the first difference ends the call.
    both.size = 1;
    both.filename = "x";
    EXPECT_EQ(clashMessage([&] { both.nonTransparentHamIs(*config); }),
              name + piece("size") + "1 than the current value of 4096 not allowed");
    EXPECT_EQ(config->nonTransparentHam("ham0").ptr(), child.ptr());
    EXPECT_EQ(config->nonTransparentHamMap().count(), 1u);
    EXPECT_TRUE(log.empty());
}

TEST_F(BridgeConfigTest, DestructorEmptiesPortsThenHamThenNonTransparentHamsBeforeUnlinking) {
    for (unsigned char id : {1, 2}) config->upstreamPortIs(id, 1, 1, 0, 0, 0);
    HamArgs().hamIs(*config);
    HamArgs nt;
    nt.name = "nt0";
    nt.nonTransparentHamIs(*config);
    // These two pointers keep the ham and port 1 alive after the configuration, so that their
    // cleared parents can be checked.
    auto ham = config->ham();
    auto port = config->upstreamPort(1);
    log.clear();
    long live = Kiv::Testing::liveObjectCount();
    config = nullptr;
    // Port 2 goes before port 1 by the bit-reversed order. The reactor hears all four removals, so
    // the destructor must empty its children while the reactor is still linked and unlink it
    // afterwards.
    EXPECT_EQ(log, (Log{"upstreamPort 2", "upstreamPort 1", "ham", "nonTransparentHam nt0"}));
    EXPECT_FALSE(ham->parent());
    EXPECT_FALSE(port->parent());
    EXPECT_FALSE(reactor->notifier());
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live - 3);  // the config, port 2 and nt0
}

TEST_F(BridgeConfigTest, ChildrenAddedDuringTheDestructorsNotificationsOutliveItParentless) {
    HamArgs().hamIs(*config);
    Kiv::Ptr<BridgePort> port;
    Kiv::Ptr<PciHam> ham;
    // The handler runs while config is being set to null, so it reaches the object through this
    // plain pointer, which is valid until the destructor ends.
    BridgeConfig* dying = config.ptr();
    // There are no ports to delete, so the first notification comes from the ham, after the stage
    // that empties the ports has passed.
    reactor->does = [&] {
        // The handler's own changes notify it again; once port is set, it has nothing more to do.
        if (port) return;
        port = dying->upstreamPortIs(1, 1, 1, 0, 0, 0);  // into a collection already emptied
        HamArgs other;
        other.size = 1;
        ham = other.hamIs(*dying);  // replaces the ham while it is being removed
    };
    config = nullptr;
    ASSERT_TRUE(port && ham);
    // The test still holds both late children. Had they kept their parent, they would point to a
    // destroyed configuration.
    EXPECT_FALSE(port->parent());
    EXPECT_FALSE(ham->parent());
}

TEST_F(BridgeConfigTest, AttributeStringNamesOwnIdsAndLeavesOthersToTheBase) {
    char const* const names[] = {"pciAddress", "upstreamPort", "ham", "nonTransparentHam", "enabled",
                                 "hotplug", "resetBridge", "isNtPort", "isNtPortWhenEndpoint"};
    // The nine ids run without a gap from 0x102 to 0x10a in the order of names; i = 2 gives 0x104,
    // which is the 260 that the ham reports as its parentAttrId.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(config->attributeString(0x102 + i), names[i]);
    // The qualified call goes straight to the base version, so this shows that 0x10b, the first id
    // past the range, gets the base's answer.
    EXPECT_EQ(config->attributeString(0x10b), config->Kiv::Entity::attributeString(0x10b));
}

TEST(PciHamIsTest, BuildsANewParentlessChildFromTheNineArguments) {
    auto ham = PciHam::PciHamIs("h", 1, 2, "f", "d", "s", Inventory::PciAddress(0, 1, 2, 3),
                                Inventory::PciId(4, 5), true);
    // The count held in the reference word is 1: the returned pointer is the sole owner, and an
    // extra reference left by the factory would keep the ham from being destroyed.
    EXPECT_EQ(ham->referenceWord() & Kiv::VFPtrInterface::countMask, 1u);
    EXPECT_EQ(ham->name(), "h");
    EXPECT_EQ(ham->offset(), 1u);
    EXPECT_EQ(ham->size(), 2u);
    EXPECT_EQ(ham->filename(), "f");
    EXPECT_EQ(ham->deviceName(), "d");
    EXPECT_EQ(ham->pciDeviceStatusDirName(), "s");
    EXPECT_EQ(ham->address(), Inventory::PciAddress(0, 1, 2, 3));
    EXPECT_FALSE(ham->pciId() != Inventory::PciId(4, 5));
    EXPECT_TRUE(ham->terminateOnHardwareRemoval());
    // PciHamIs sets no parent; a ham gets one when it is made through a configuration, as the
    // tests above show.
    EXPECT_FALSE(ham->parent());
}

}  // namespace
