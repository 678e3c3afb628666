// libKorrin demo: the model registered with the framework at load, a tree of
// switch configurations built, observed, changed and torn down, two peers in
// one process (a tree built on one appearing on the other over an
// attribute-log connection, changes mirrored both ways), a generic client
// reading and writing a switch configuration by attribute number, and an
// entity made through its type's descriptor.
#include <cstdio>

#include "Kiv/Demuxer.h"
#include "Kiv/GenericIf.h"
#include "Kiv/KivType.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"
#include "model/BridgeStatus.h"
#include "model/PcieSwitchConfigDir.h"
#include "model/PcieSwitchStatusDir.h"
#include "runtime/AttrLogDispatch.h"
#include "runtime/AttrLogDrain.h"
#include "runtime/AttrLogMount.h"
#include "runtime/Loopback.h"
#include "runtime/Testing.h"

namespace {

using namespace Hardware::PcieSwitch;
using Hardware::Gpio::PinConfig;
using Hardware::Gpio::PinId;

// A program's reactor on the configuration directory.
class DirectoryPrinter : public PcieSwitchConfigDir::Notifiee {
public:
    void onPcieSwitchConfig(Kiv::Name name) override {
        auto const& dir = static_cast<PcieSwitchConfigDir const&>(*notifier());
        std::printf("  %s: pcieSwitchConfig %s %s\n", dir.name().charPtr(), name.charPtr(),
                    dir.pcieSwitchConfig(name) ? "added" : "removed");
    }
};

// A program's reactor on one switch configuration: prints what it hears,
// reading the new state from the configuration.
class ConfigPrinter : public PcieSwitchConfig::Notifiee {
public:
    void onOhamDesc() override {
        auto desc = config().ohamDesc();
        say("ohamDesc %s", desc ? desc->name().charPtr() : "none");
    }
    void onStatus() override {
        auto status = config().status();
        say("status %s", status ? status->name().charPtr() : "none");
    }
    void onPin(PinId id) override { say("pin %u %s", id.value(), config().pin(id) ? "added" : "removed"); }
    void onBridge(Kiv::Name name) override {
        say("bridge %s %s", name.charPtr(), config().bridge(name) ? "added" : "removed");
    }
    void onUpstreamBridge() override { say("upstreamBridge %s", config().upstreamBridge().charPtr()); }
    void onSwitchFamily() override { say("switchFamily %s", stringValue(config().switchFamily()).charPtr()); }
    void onSwitchLocation() override {
        say("switchLocation %s", stringValue(config().switchLocation()).charPtr());
    }
    void onCardName() override { say("cardName %s", config().cardName().charPtr()); }
    void onSwitchModel() override { say("switchModel %s", stringValue(config().switchModel()).charPtr()); }
    void onConfigReady() override { say("configReady %s", config().configReady() ? "true" : "false"); }
    void onNonTransparentDevice(Kiv::Name name) override {
        say("nonTransparentDevice %s %s", name.charPtr(), config().nonTransparentDevice(name) ? "added" : "removed");
    }
    void onInReset() override { say("inReset %s", config().inReset() ? "true" : "false"); }
    void onDiagsMode() override { say("diagsMode %s", config().diagsMode() ? "true" : "false"); }
    void onUnusedPort(unsigned char port) override { say("unusedPort %u = %u", port, config().unusedPort(port)); }

    char const* side = "";  // which peer's, when there are two

private:
    PcieSwitchConfig const& config() const { return static_cast<PcieSwitchConfig const&>(*notifier()); }
    template <class... Args>
    void say(char const* format, Args... args) const {
        std::printf("  %s%s: ", side, config().name().charPtr());
        std::printf(format, args...);
        std::printf("\n");
    }
};

// Registers a weak reactor, as the library's adapters are: it lets the
// observed entity go when its holders do, and hears the teardown.
template <class R, class E>
Kiv::Ptr<R> observe(Kiv::Ptr<E> const& entity) {
    auto r = Kiv::newPtr<R>();
    r->isRegisteredNotifieeIs(true);
    r->notifierIs(entity);
    r->isWeakReferenceIs(true);
    return r;
}

// A directory of switch configurations with everything a switch holds,
// changed and torn down under observation.
bool switchTree() {
    long const live = Kiv::Testing::liveObjectCount();
    {
        auto statuses = Kiv::newPtr<PcieSwitchStatusDir>("status");
        auto configs = Kiv::newPtr<PcieSwitchConfigDir>("config");
        auto dirPrinter = observe<DirectoryPrinter>(configs);
        Kiv::Ptr<PcieSwitchStatus> status = statuses->pcieSwitchStatusIs("sw0");
        Kiv::Ptr<PcieSwitchConfig> config = configs->pcieSwitchConfigIs("sw0", status, false);
        auto printer = observe<ConfigPrinter>(config);

        auto smbus = Kiv::newPtr<Hardware::SmbusDevice>("smbus-3");
        config->ohamDescIs("oham", smbus, Hardware::OvixAccelId(1), Hardware::SmbusId(3), Hardware::SmbusDeviceId(0x38),
                           Hardware::SmbusAddrSize::addrSize8, false, Hardware::SmbusDelay::delayNone,
                           Hardware::SmbusDelay::delay1ms, false, Hardware::SmbusTimeout::timeout100ms,
                           Hardware::OvixAgentId(2));
        config->pinIs("perst", PinId(1), 1, PinConfig::ActiveType::activeLow, PinConfig::Direction::output, 1);
        config->pinIs("present", PinId(2), 1, PinConfig::ActiveType::activeHigh, PinConfig::Direction::input, 0);
        for (char const* name : {"up", "down0", "down1"}) {
            auto bridge = config->bridgeIs(name, name[0] == 'd');
            bridge->upstreamPortIs(0, 3, 4, 0, 0, 0);
            bridge->hamIs(Kiv::String8(name) + "-ham", 0, 0x1000, "/dev/mem", "pex", "pciStatus",
                          Inventory::PciAddress(0, 3, 0, 0), Inventory::PciId(0x10b5, 0x8608), true);
        }
        Kiv::Ptr<NonTransparentDevice> nt = config->nonTransparentDeviceIs("nt0");
        nt->commandSequenceIs(NonTransparentCommand(1, 0x10, 0xff, 0));
        nt->commandSequenceIs(NonTransparentCommand(2, 0x14, 0x01, 10));
        config->unusedPortIs(5, 1);
        config->unusedPortIs(7, 1);

        std::printf("changing it\n");
        config->cardNameIs("linecard-3");
        config->switchModelIs(plx8608);
        config->switchLocationIs(plxOnLinecard);
        config->inResetIs(false);
        config->configReadyIs(true);
        config->unusedPortIs(5, 0);
        config->pinDel(PinId(2));
        config->bridgeDel("down1");
        std::printf("tearing it down\n");
        nt = nullptr;
        config = nullptr;
        status = nullptr;
        configs = nullptr;  // the observers hear every child go
        statuses = nullptr;
    }
    long const left = Kiv::Testing::liveObjectCount();
    std::printf("live counted objects: %ld before the tree, %ld after it\n", live, left);
    return left == live;
}

// Two peers in one process, A and B, joined by an attribute-log connection.
// A's directory of switch configurations is mounted on the connection: its
// orphan message makes the directory on B, then the drain of A's deferred
// output sends every configuration, bridge and value, which B builds as it
// reads them. A change on either side is then sent, applied on the other
// through the same mutators, heard by the other side's observers, and not
// sent back.
bool twoPeers() {
    long const live = Kiv::Testing::liveObjectCount();
    bool same = false;
    {
        Kiv::NboAttrLog::LoopbackPair connection;
        auto demuxA = Kiv::newPtr<Kiv::NboAttrLog::Demuxer>(Kiv::Name("a"), 0);
        auto demuxB = Kiv::newPtr<Kiv::NboAttrLog::Demuxer>(Kiv::Name("b"), 1);
        demuxA->connectionIs(connection.a());
        demuxB->connectionIs(connection.b());

        auto dirA = Kiv::newPtr<PcieSwitchConfigDir>("config");
        Kiv::Ptr<PcieSwitchConfig> onA = dirA->pcieSwitchConfigIs("sw0", nullptr, false);
        for (char const* name : {"up", "down0"}) onA->bridgeIs(name, name[0] == 'd');
        onA->cardNameIs("linecard-3");
        std::printf("  A built config/sw0 with bridges up and down0\n");
        Kiv::Ptr<Kiv::Entity::KivNboAttrLogSa> const mounted = Kiv::NboAttrLog::mountOn(dirA, connection.outA());
        Kiv::NboAttrLog::dispatchAll(*demuxB, 1);  // the orphan message: B's directory
        Kiv::Ptr<PcieSwitchConfigDir> dirB(dynamic_cast<PcieSwitchConfigDir*>(demuxB->entity(mounted->entityId()).ptr()));
        if (!dirB) return false;
        auto dirPrinterB = observe<DirectoryPrinter>(dirB);
        std::printf("  B heard of A's directory %s\n", dirB->name().charPtr());
        while (Kiv::NboAttrLog::drainStep(*demuxA)) Kiv::NboAttrLog::dispatchAll(*demuxB);
        Kiv::Ptr<PcieSwitchConfig> onB = dirB->pcieSwitchConfig("sw0");
        if (!onB) return false;
        std::printf("  B has sw0 with %s bridges and cardName %s\n", onB->bridge("down0") ? "both" : "not all",
                    onB->cardName().charPtr());
        auto printerA = observe<ConfigPrinter>(onA);
        auto printerB = observe<ConfigPrinter>(onB);
        printerA->side = "A ";
        printerB->side = "B ";

        std::printf("a change on A\n");
        onA->switchModelIs(plx8608);
        onA->inResetIs(false);
        Kiv::NboAttrLog::dispatchAll(*demuxB);
        std::printf("a change on B, back to A\n");
        onB->diagsModeIs(true);
        Kiv::NboAttrLog::DispatchReport const fromB = Kiv::NboAttrLog::dispatchAll(*demuxA);
        Kiv::NboAttrLog::DispatchReport const echo = Kiv::NboAttrLog::dispatchAll(*demuxB);
        same = onA->switchModel() == onB->switchModel() && onA->inReset() == onB->inReset() &&
               onA->diagsMode() == onB->diagsMode() && onA->cardName() == onB->cardName();
        std::printf("  A and B %s; A received %u messages, B got %u back\n", same ? "agree" : "differ", fromB.frames,
                    echo.frames);
        same = same && fromB.frames == 1 && echo.frames == 0;  // B's one change, and nothing sent back

        dirA->kivNboAttrLogSaDel(Kiv::Ptr<Kiv::NboAttrLog::Out const>(connection.outA()));
        demuxA->connectionIs(nullptr);
        demuxB->connectionIs(nullptr);
    }
    long const left = Kiv::Testing::liveObjectCount();
    std::printf("live counted objects: %ld before the peers, %ld after them\n", live, left);
    return same && left == live;
}

// A generic client: knows the switch configuration only through its wrapper,
// reaches every attribute by the number its name gives, reads values as
// text, writes them from generic values and walks a collection.
bool genericClient() {
    using Kiv::GenericIf;
    using Op = GenericIf::AttributeOp;
    long const live = Kiv::Testing::liveObjectCount();
    {
        auto statuses = Kiv::newPtr<PcieSwitchStatusDir>("status");
        auto configs = Kiv::newPtr<PcieSwitchConfigDir>("config");
        Kiv::Ptr<PcieSwitchConfig> config = configs->pcieSwitchConfigIs("sw1", statuses->pcieSwitchStatusIs("sw1"), true);
        for (char const* name : {"up", "down0", "down1"}) config->bridgeIs(name, name[0] == 'd');
        auto printer = observe<ConfigPrinter>(config);

        Kiv::Ptr<GenericIf> generic = Kiv::KivType::genericIf(config.ptr(), false);
        auto read = [&](char const* attr) {
            Kiv::Ptr<GenericIf> v = generic->attributeOp(Op(generic->attributeId(attr), Op::opRead), nullptr, nullptr);
            std::printf("  read %s (0x%x): %s\n", attr, static_cast<unsigned>(generic->attributeId(attr)),
                        v ? v->strRep().charPtr() : "none");
        };
        for (char const* attr : {"biosConfig", "cardName", "switchFamily"}) read(attr);

        Kiv::String8 const card("fabric-1");
        generic->attributeOp(Op(generic->attributeId("cardName"), Op::opWrite), nullptr,
                             Kiv::Builtin<Kiv::String8>::_fwkType()->genericIf(&card, false));
        generic->attributeOp(Op(generic->attributeId("switchFamily"), Op::opWrite), nullptr,
                             _fwkType_PcieSwitchFamily()->genericIf(Kiv::String8("'plx8700'"), false));
        for (char const* attr : {"cardName", "switchFamily"}) read(attr);

        std::printf("  bridges:");
        for (auto it = generic->attributeIteratorConst(generic->attributeId("bridge")); it.nonNull(); ++it) {
            std::printf(" %s", it.key()->strRep().charPtr());
        }
        std::printf("\n");
    }
    long const left = Kiv::Testing::liveObjectCount();
    std::printf("live counted objects: %ld before the client, %ld after it\n", live, left);
    return left == live;
}

// The model as loading the library registered it: each type found by its
// qualified name, with its attributes and their ids in registration order.
void showModel() {
    char const* const types[] = {
        "PcieSwitchFamily", "PcieSwitchModel", "PcieSwitchLocation", "BridgePort", "BridgeConfig", "BridgeStatus",
        "PcieSwitchStatus", "NonTransparentCommand", "NonTransparentDevice", "PcieSwitchConfig",
        "PcieSwitchConfigDir", "PcieSwitchStatusDir", "StandalonePciBridgeConfigDir", "StandalonePciBridgeStatusDir",
    };
    for (char const* name : types) {
        Kiv::KivType const* type = Kiv::KivType::typeNode(Kiv::String8("Hardware::PcieSwitch::") + name);
        if (!type) {
            std::printf("  %s: not registered\n", name);
            continue;
        }
        std::printf("  %s:", type->qualifiedName().charPtr());
        char const* separator = " ";
        for (Kiv::KivType::AttributeQueue::IteratorConst it(&type->attributeQ()); it.ptr(); it.advance()) {
            std::printf("%s%s 0x%x", separator, it.ptr()->name().charPtr(), static_cast<unsigned>(it.ptr()->id()));
            separator = ", ";
        }
        std::printf("\n");
    }
}

}  // namespace

int main() {
    // Type descriptors and their attributes live as long as the process, and
    // so does its demultiplexer manager.
    Kiv::globalNboAttrLogDemuxerManager();
    long const liveAtStart = Kiv::Testing::liveObjectCount();
    std::printf("the model's types in the framework's registry\n");
    showModel();
    std::printf("a directory of switch configurations and observers on it\n");
    bool const treeGone = switchTree();
    std::printf("two peers mirroring a directory of switch configurations\n");
    bool const peersGone = twoPeers();
    std::printf("a generic client on a switch configuration\n");
    bool const clientGone = genericClient();
    std::printf("a bridge status made through its type's descriptor\n");
    {
        Kiv::KivType const* type = Kiv::KivType::typeNode("Hardware::PcieSwitch::BridgeStatus");
        Kiv::Ptr<Kiv::Entity> entity = type->newEntity(Kiv::Name("br1"), nullptr);
        std::printf("  %s of type %s\n", entity->name().charPtr(), entity->fwkType()->qualifiedName().charPtr());
        auto status = Kiv::Ptr<BridgeStatus>(static_cast<BridgeStatus*>(entity.ptr()));
        status->generationIs(4);
        std::printf("  generation %u\n", status->generation());
    }
    long const left = Kiv::Testing::liveObjectCount() - liveAtStart;
    std::printf("counted objects left over: %ld\n", left);
    return treeGone && peersGone && clientGone && left == 0 ? 0 : 1;
}
