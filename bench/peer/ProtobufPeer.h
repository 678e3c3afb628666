// The protobuf peer of the mirroring benchmarks: the same data the attribute
// log sends, as the records of bench/peer/SwitchTree.proto, applied to a
// plain tree of std containers.
//
//   korrin_bench::Batch batch;
//   Peer::Encoder(batch).tree(a.statuses, a.configs);   // the records of a whole tree
//   std::string wire = batch.SerializeAsString();
//   korrin_bench::Batch parsed;  parsed.ParseFromString(wire);
//   Peer::Tree b;  b.apply(parsed);                      // b.changes counts what it was told
//
// The encoder walks a library tree as the attribute log's writers do: each
// directory's orphan, then every child's creation record, its values (its
// isNondestructing, singular values and references) and its children,
// every whole collection between a begin and an end marker. The tree indexes its entities by the ids the records carry,
// as the attribute log's demultiplexer does, and tells its one observer of
// every record it applies (onChange, a virtual call from another unit).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "Kiv/Ptr.h"
#include "SwitchTree.pb.h"
#include "model/Model.h"

namespace Peer {

class Observer {
public:
    virtual ~Observer();
    virtual void onChange(std::uint64_t entity, std::uint32_t attr);
    unsigned long changes = 0;
};

struct Ham {
    std::string name, filename, deviceName, pciDeviceStatusDirName;
    std::uint32_t offset = 0, size = 0, pciId = 0;
    std::uint64_t address = 0;
    bool terminateOnHardwareRemoval = false;
};

// What every entity of the tree is: its values are set by attribute id.
struct Node {
    virtual ~Node();
    virtual void valueIs(korrin_bench::Value const&) {}
    bool isNondestructing = false;
};

struct Port : Node {
    std::uint32_t id = 0, generation = 0, numLanes = 0, serDesDriveLevel = 0, txDeEmphasis = 0, rxEqualization = 0;
    std::string upstreamBridge;
    void valueIs(korrin_bench::Value const& v) override;
};
struct BridgeStatus : Node {
    std::uint32_t generation = 0, resetBridge = 0;
    bool link = false, disabledAtInit = false;
    std::uint64_t pciDevice = 0;  // the referenced device's id
    void valueIs(korrin_bench::Value const& v) override;
};
struct Bridge : Node {
    bool hotplug = false, enabled = true, isNtPort = false, isNtPortWhenEndpoint = false;
    std::uint64_t pciAddress = 0;
    std::uint32_t resetBridge = 0;
    std::unordered_map<std::uint32_t, std::unique_ptr<Port>> upstreamPort;
    std::optional<Ham> ham;
    std::unordered_map<std::string, Ham> nonTransparentHam;
    void valueIs(korrin_bench::Value const& v) override;
};
struct Device : Node {
    std::uint32_t window = 0, bar = 0, type = 0;
    std::optional<Ham> deviceHam;
    std::map<std::uint32_t, korrin_bench::CommandElement> commandSequence;
    void valueIs(korrin_bench::Value const& v) override;
};
struct Status : Node {
    std::unordered_map<std::uint32_t, korrin_bench::PinStatusRecord> pin;
    std::unordered_map<std::string, std::unique_ptr<BridgeStatus>> bridge;
    bool inService = false;
    std::uint32_t registerAccessErrorCounter = 0;
    void valueIs(korrin_bench::Value const& v) override;
};
struct Config : Node {
    Status* status = nullptr;
    bool biosConfig = false, configReady = false, inReset = true, diagsMode = false;
    std::uint32_t switchFamily = 0, switchLocation = 0, switchModel = 0;
    std::string upstreamBridge, cardName;
    std::optional<korrin_bench::OhamDescRecord> ohamDesc;
    std::unordered_map<std::uint32_t, korrin_bench::PinConfigRecord> pin;
    std::unordered_map<std::string, std::unique_ptr<Bridge>> bridge;
    std::unordered_map<std::string, std::unique_ptr<Device>> nonTransparentDevice;
    std::unordered_map<std::uint32_t, std::uint32_t> unusedPort;
    void valueIs(korrin_bench::Value const& v) override;
};
template <class Child>
struct Directory : Node {
    std::unordered_map<std::string, std::unique_ptr<Child>> children;
};

class Tree {
public:
    explicit Tree(Observer& observer) : observer_(observer) {}
    void apply(korrin_bench::Batch const& batch);
    void apply(korrin_bench::Record const& record);
    Node* entity(std::uint64_t id) const;

    std::unique_ptr<Directory<Status>> statuses;
    std::unique_ptr<Directory<Config>> configs;

private:
    template <class N>
    N& at(std::uint64_t id) const;
    void index(std::uint64_t id, Node* n) { entities_[id] = n; }

    Observer& observer_;
    std::unordered_map<std::uint64_t, Node*> entities_;
};

// Records of a library tree, ids given in walk order from 2.
class Encoder {
public:
    explicit Encoder(korrin_bench::Batch& batch) : batch_(batch) {}
    void tree(Kiv::Ptr<Hardware::PcieSwitch::PcieSwitchStatusDir> const& statuses,
              Kiv::Ptr<Hardware::PcieSwitch::PcieSwitchConfigDir> const& configs);
    // The id the walk gave an entity.
    std::uint64_t idOf(Kiv::Entity const* e) const;

private:
    std::uint64_t idFor(Kiv::Entity const* e);
    // A referenced entity's id, given on first sight; 0 for none.
    std::uint64_t referenceId(Kiv::Entity const* e);
    template <class T>
    void values(std::uint64_t id, T const& e);
    void ham(std::uint64_t parent, std::uint32_t attr, Fru::PciHam const& h);

    korrin_bench::Batch& batch_;
    std::unordered_map<Kiv::Entity const*, std::uint64_t> ids_;
    std::uint64_t next_ = 2;
};

}  // namespace Peer
