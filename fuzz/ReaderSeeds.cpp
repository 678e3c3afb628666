// Writes the seed corpora of the reader fuzz programs from what the writers
// send (fuzz/ReaderFuzz.h gives the chunk form):
//
//   build/fuzz/fuzz/ReaderSeeds fuzz/corpus
//
// For each family and scenario a sending peer holds the family's tree, its
// state machines under the ids the receiving peer's walk gives, and makes
// the scenario's changes; every frame its writers send becomes a chunk,
// which a receiving peer applies at once, so that a later frame for a child
// the receiver made finds its target. One seed file per scenario.
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fuzz/ReaderFuzz.h"

namespace {

using namespace reader_fuzz;
using Bytes = std::vector<std::uint8_t>;
using Roots = std::vector<Kiv::Ptr<Kiv::Entity>>;

// The chunk of a frame, addressed to its target on the receiver; none when
// the receiver has no state machine of that id or the payload is too long.
Bytes chunkOf(Receiver const& receiver, Kiv::NboAttrLog::DecodedFrame const& f) {
    bool const marker = f.kind == Kiv::NboAttrLog::In::markerFrame;
    // A marker frame carries its ids in f.marker, a message frame in f.header; after these two
    // lines both kinds are looked up alike.
    Kiv::EntityId const id = marker ? f.marker.entityId : f.header.entityId;
    Kiv::AttributeId const attr = marker ? f.marker.attrId : f.header.attrId;
    std::vector<Target> const targets = receiver.targets();
    std::size_t at = 0;
    while (at < targets.size() && targets[at].sa->entityId() != id) ++at;
    // Receiver::chunk masks the target byte with 0x7f and takes it modulo the number of targets,
    // so an index below both comes back unchanged. Staying under 0x7f also keeps bit 7 clear,
    // which means default rather than explicit mode, and the byte apart from the 0xff that opens a
    // marker. The payload length has to fit one byte.
    if (at == targets.size() || at >= 0x7f || f.payload.size() > 0xff) return {};
    std::vector<Kiv::AttributeId> const& ids = targets[at].ids;
    std::size_t pick = 0;
    while (pick < ids.size() && ids[pick] != attr) ++pick;
    Bytes chunk;
    if (marker) chunk.push_back(0xff);
    chunk.push_back(static_cast<std::uint8_t>(at));
    chunk.push_back(static_cast<std::uint8_t>(pick));
    // A pick equal to ids.size() is the escape value: chunk reduces it modulo ids.size() + 1,
    // finds it past the last candidate and reads the id from the next four bytes. They go high
    // byte first, as chunk shifts them in: 0x1234 is written 00 00 12 34.
    if (pick == ids.size()) {
        for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<std::uint8_t>(attr >> shift));
    }
    if (marker) {
        // A marker ends with its type and has no length or payload; chunk takes the type modulo 4,
        // so 0 to 3 survive as they are.
        chunk.push_back(f.marker.type);
    } else {
        chunk.push_back(static_cast<std::uint8_t>(f.payload.size()));
        chunk.insert(chunk.end(), f.payload.begin(), f.payload.end());
    }
    return chunk;
}

// The name becomes the end of the seed's file name. The change runs on the sender's tree only, and
// gets its roots in the order the tree function added them.
struct Scenario {
    char const* name;
    std::function<void(Roots const&)> change;
};

// The cast is unchecked: T must be the type the tree function added at that position.
template <class T>
Kiv::Ptr<T> as(Kiv::Ptr<Kiv::Entity> const& e) {
    return Kiv::Ptr<T>(static_cast<T*>(e.ptr()));
}

// Every scenario gets a new sender and receiver, so a seed starts from the same tree that run()
// builds and no scenario sees another's changes. Returns false at the first file that fails; those
// already written stay.
template <class Tree>
bool writeSeeds(std::string const& dir, Tree const& tree, std::vector<Scenario> const& scenarios) {
    for (auto const& s : scenarios) {
        Receiver sender(0);
        Receiver receiver;
        Roots roots;
        // The tree function runs once for each peer, giving two separate trees built alike. Both
        // peers number their state machines in walk order from 0x101, which is why an id in a
        // sender's frame finds its counterpart in the receiver.
        tree([&](auto const& root) {
            sender.rootIs(root);
            roots.push_back(Kiv::Ptr<Kiv::Entity>(root.ptr()));
        });
        tree([&](auto const& root) { receiver.rootIs(root); });
        s.change(roots);
        Bytes seed;
        for (auto const& f : Kiv::NboAttrLog::framesRead(sender.peerIn())) {
            // The target index is worked out against the receiver as the earlier chunks left it,
            // since an added or deleted child shifts the walk order. Replaying the seed gives the
            // same indexes only if each chunk kept here is also applied, in this order; a skipped
            // frame does neither.
            Bytes const chunk = chunkOf(receiver, f);
            if (chunk.empty()) continue;
            // The result is not looked at: a chunk the reader refuses still goes into the seed.
            receiver.chunk(chunk.data(), chunk.size());
            seed.insert(seed.end(), chunk.begin(), chunk.end());
        }
        // The stream creates no directories, so dir must exist; an older seed of that name is
        // overwritten.
        std::ofstream file(dir + "/writers-" + s.name, std::ios::binary);
        file.write(reinterpret_cast<char const*>(seed.data()), static_cast<std::streamsize>(seed.size()));
        if (!file) return false;
        std::printf("%s/writers-%s: %zu bytes\n", dir.c_str(), s.name, seed.size());
    }
    return true;
}

using Hardware::SmbusAddrSize;
using Hardware::SmbusDelay;
using Hardware::SmbusTimeout;
using Active = Hardware::Gpio::PinConfig::ActiveType;
using Direction = Hardware::Gpio::PinConfig::Direction;

std::vector<Scenario> const configScenarios = {
    {"values",
     [](Roots const& roots) {
         // The names looked up in these scenarios are the ones configTree gives; roots[0] is its
         // configuration directory, roots[1] the standalone bridge directory.
         auto const sw = as<PcieSwitchConfigDir>(roots[0])->pcieSwitchConfig("sw");
         auto const br = sw->bridge("br");
         auto const nt = sw->nonTransparentDevice("nt");
         sw->configReadyIs(true);
         sw->switchLocationIs(plxOnLinecard);
         sw->cardNameIs("card");
         br->enabledIs(false);
         br->resetBridgeIs(7);
         br->pciAddressIs(Inventory::PciAddress(0, 5, 0, 1));
         br->upstreamPort(1)->txDeEmphasisIs(5);
         br->upstreamPort(1)->upstreamBridgeIs("up");
         nt->windowIs(3);
         nt->typeIs(Inventory::NonTransparentDeviceType::ntLink);
         sw->isNondestructingIs(true);
         // Switched back so that sw ends the scenario as an ordinary entity; a nondestructing one
         // outlives its last reference.
         sw->isNondestructingIs(false);
     }},
    {"owned",
     [](Roots const& roots) {
         auto const sw = as<PcieSwitchConfigDir>(roots[0])->pcieSwitchConfig("sw");
         auto const br = sw->bridge("br");
         auto const nt = sw->nonTransparentDevice("nt");
         br->hamIs("ham2", 3, 4, "g", "dev2", "dir2", Inventory::PciAddress(0, 4, 0, 0), Inventory::PciId(3, 4), true);
         sw->ohamDescIs("oham", nullptr, Hardware::OvixAccelId(1), Hardware::SmbusId(2), Hardware::SmbusDeviceId(3),
                        SmbusAddrSize::addrSize16, true, SmbusDelay::delay10ms, SmbusDelay::delay1ms, false,
                        SmbusTimeout::timeout1s, Hardware::OvixAgentId(4));
         nt->deviceHamIs("dh", 1, 2, "f", "dev", "dir", Inventory::PciAddress(), Inventory::PciId(), false);
         // configTree makes no oham description and no device ham, so both have to be created
         // above before there is anything to delete.
         br->hamDel();
         sw->ohamDescDel();
         nt->deviceHamDel();
     }},
    {"collections",
     [](Roots const& roots) {
         auto const dir = as<PcieSwitchConfigDir>(roots[0]);
         auto const sw = dir->pcieSwitchConfig("sw");
         auto const br = sw->bridge("br");
         auto const nt = sw->nonTransparentDevice("nt");
         sw->bridgeIs("b2", true)->upstreamPortIs(2, 1, 2, 0, 0, 0);
         br->upstreamPortIs(5, 1, 2, 0, 0, 0);
         br->nonTransparentHamIs("h", 1, 2, "f", "dev", "dir", Inventory::PciAddress(), Inventory::PciId(), false);
         sw->pinIs("q", 6, 1, Active::activeHigh, Direction::output, 1);
         sw->unusedPortIs(7, 2);
         nt->commandSequenceIs(NonTransparentCommand(9, 8, 7, 6));
         sw->nonTransparentDeviceIs("nt2");
         // The deletions cover members made just above (b2 with its port, h) as well as ones the
         // receiver has from the start (upstream port 1, unused port 3).
         sw->bridgeDel("b2");
         br->upstreamPortDel(1);
         br->nonTransparentHamDel("h");
         sw->unusedPortDel(3);
         nt->commandSequenceDel(1);
         sw->pinDel(2);
         dir->pcieSwitchConfigIs("sw2", nullptr, true);
         as<StandalonePciBridgeConfigDir>(roots[1])->bridgeConfigIs("sb2", false);
     }},
};

std::vector<Scenario> const statusScenarios = {
    {"values",
     [](Roots const& roots) {
         auto const st = as<PcieSwitchStatusDir>(roots[0])->pcieSwitchStatus("st");
         st->inServiceIs(true);
         st->registerAccessErrorCounterIs(5);
         st->bridge("bs")->linkIs(true);
         st->bridge("bs")->generationIs(3);
     }},
    {"collections",
     [](Roots const& roots) {
         auto const dir = as<PcieSwitchStatusDir>(roots[0]);
         auto const st = dir->pcieSwitchStatus("st");
         st->bridgeIs("b2");
         st->pinIs("q", 6, 2);
         // Pin 4 and bridge bs come from statusTree; the new b2 and pin 6 remain.
         st->pinDel(4);
         st->bridgeDel("bs");
         dir->pcieSwitchStatusIs("st2");
         as<StandalonePciBridgeStatusDir>(roots[1])->bridgeStatusIs("y");
     }},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    std::string const corpus = argv[1];
    // Generic lambdas wrap the tree functions because a function template cannot itself be passed
    // as an argument. When the configuration seeds fail, the status seeds are not attempted and
    // the exit code is 1.
    bool const ok = writeSeeds(corpus + "/ConfigReaderFuzz", [](auto const& add) { configTree(add); }, configScenarios) &&
                    writeSeeds(corpus + "/StatusReaderFuzz", [](auto const& add) { statusTree(add); }, statusScenarios);
    return ok ? 0 : 1;
}
