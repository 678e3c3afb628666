/*
 * Carries a model of switch statuses and configurations over protobuf records, with a writing and
 * a reading side. Encoder::tree walks the library's two live directories and appends one record
 * after another to a batch; Tree::apply takes such records in order and builds a tree of plain
 * nodes from them. Both sides name entities by number: the encoder draws the numbers from a
 * counter, and the tree maps them to its nodes. A record may therefore name only a parent that an
 * earlier record created, and statuses go before the configurations that point at them. Attribute
 * numbers come from the model's attribute table on both sides.
 */
#include "bench/peer/ProtobufPeer.h"

#include <type_traits>

#include "model/AttributeTable.h"

namespace Peer {

namespace pb = korrin_bench;
namespace Model = Hardware::PcieSwitch;

Observer::~Observer() = default;
// Counts changes without looking at which entity or attribute changed. Tree::apply calls onChange
// once per record it applied, so markers count as well as values, while a record with no kind set
// does not.
void Observer::onChange(std::uint64_t, std::uint32_t) { ++changes; }
Node::~Node() = default;

namespace {

// Packs an address into one number, eight bits each for bus, device and function, with the domain
// above them: domain 0, bus 3, device 2, function 1 gives 0x030201, or 197121. The widening to 64
// bits comes before the shift, so a domain such as 0x1234 keeps its upper bits (0x1234000000).
// Nothing is masked, so a bus, device or function above 255 would run into its neighbour.
std::uint64_t addressNumber(Inventory::PciAddress const& a) {
    return std::uint64_t{a.domain()} << 24 | std::uint64_t{a.bus()} << 16 | std::uint64_t{a.device()} << 8 |
           a.function();
}

// Copies a record into the node's own form by position, so the order here has to follow Ham's
// declaration and not the order in which Encoder::ham sets the fields. Two neighbouring strings or
// numbers swapped by mistake would still compile.
Ham hamOf(pb::HamRecord const& r) {
    return Ham{r.name(), r.filename(), r.device_name(), r.pci_device_status_dir_name(), r.offset(), r.size(),
               r.pci_id(),  r.address(),  r.terminate_on_hardware_removal()};
}

// Turns a row of the attribute table into the plain number that records carry. It has to stay
// constexpr, because the valueIs switches below use it in their case labels.
template <class Row>
constexpr std::uint32_t attrId(Row const& row) {
    return static_cast<std::uint32_t>(row.id);
}

}  // namespace

// The creation record has already filled the three numeric parameters, so a value here overwrites
// them, while upstreamBridge is set by this route alone. An attribute without a case is ignored,
// and the port stays as it was; the other valueIs methods do the same.
void Port::valueIs(pb::Value const& v) {
    using A = Model::BridgePort::Attr;
    switch (v.attr()) {
    case attrId(A::serDesDriveLevel): serDesDriveLevel = v.number(); break;
    case attrId(A::txDeEmphasis): txDeEmphasis = v.number(); break;
    case attrId(A::rxEqualization): rxEqualization = v.number(); break;
    case attrId(A::upstreamBridge): upstreamBridge = v.text(); break;
    }
}

// The getter in each case must be the one that matches the setter Encoder::values picks by type:
// flag for bool, text for strings and names, wide for PCI addresses and references, number for the
// rest. A protobuf getter for a field that was not set returns its default, so a mismatch would
// store 0 or an empty text with no error.
void BridgeStatus::valueIs(pb::Value const& v) {
    using A = Model::BridgeStatus::Attr;
    switch (v.attr()) {
    case attrId(A::generation): generation = v.number(); break;
    case attrId(A::link): link = v.flag(); break;
    case attrId(A::resetBridge): resetBridge = v.number(); break;
    case attrId(A::disabledAtInit): disabledAtInit = v.flag(); break;
    case attrId(A::pciDevice): pciDevice = v.wide(); break;
    }
}

void Bridge::valueIs(pb::Value const& v) {
    using A = Model::BridgeConfig::Attr;
    switch (v.attr()) {
    case attrId(A::pciAddress): pciAddress = v.wide(); break;
    case attrId(A::enabled): enabled = v.flag(); break;
    case attrId(A::resetBridge): resetBridge = v.number(); break;
    case attrId(A::isNtPort): isNtPort = v.flag(); break;
    case attrId(A::isNtPortWhenEndpoint): isNtPortWhenEndpoint = v.flag(); break;
    }
}

// Enumerated values come through number() too, since Encoder::values casts whatever is not a bool,
// text, address or reference to 32 bits. The node keeps the bare number and does not turn it back
// into the model's type.
void Device::valueIs(pb::Value const& v) {
    using A = Model::NonTransparentDevice::Attr;
    switch (v.attr()) {
    case attrId(A::window): window = v.number(); break;
    case attrId(A::bar): bar = v.number(); break;
    case attrId(A::type): type = v.number(); break;
    }
}

void Status::valueIs(pb::Value const& v) {
    using A = Model::PcieSwitchStatus::Attr;
    switch (v.attr()) {
    case attrId(A::inService): inService = v.flag(); break;
    case attrId(A::registerAccessErrorCounter): registerAccessErrorCounter = v.number(); break;
    }
}

void Config::valueIs(pb::Value const& v) {
    using A = Model::PcieSwitchConfig::Attr;
    switch (v.attr()) {
    case attrId(A::upstreamBridge): upstreamBridge = v.text(); break;
    case attrId(A::switchFamily): switchFamily = v.number(); break;
    case attrId(A::switchLocation): switchLocation = v.number(); break;
    case attrId(A::cardName): cardName = v.text(); break;
    case attrId(A::switchModel): switchModel = v.number(); break;
    case attrId(A::configReady): configReady = v.flag(); break;
    case attrId(A::inReset): inReset = v.flag(); break;
    case attrId(A::diagsMode): diagsMode = v.flag(); break;
    }
}

// Gives null for an unknown id, which makes it the lookup for callers that can't be sure of one.
// Ids of hams, pins and oham descriptions also end here as null: apply stores those by value in
// their parent and doesn't index them.
Node* Tree::entity(std::uint64_t id) const {
    auto const found = entities_.find(id);
    return found == entities_.end() ? nullptr : found->second;
}

// The lookup for ids that must exist already, used for parents and targets while applying. The
// cast is unchecked: the caller names the node type from the kind of record, so the id has to
// belong to a node of that type.
template <class N>
N& Tree::at(std::uint64_t id) const {
    return static_cast<N&>(*entities_.at(id));
}

// Order matters, since a record may refer to nodes made by the ones before it. There is no
// rollback: if a record throws, those before it stay applied.
void Tree::apply(pb::Batch const& batch) {
    for (auto const& r : batch.record()) apply(r);
}

// Applies one record in two steps: the case changes the tree and notes which entity it concerned,
// then the observer is told at the end. attr stays 0 except for values and markers, so 0 tells the
// observer that a creation or an element was applied.
void Tree::apply(pb::Record const& r) {
    std::uint64_t entity = 0;
    std::uint32_t attr = 0;
    switch (r.kind_case()) {
    case pb::Record::kOrphan: {
        auto const& o = r.orphan();
        entity = o.entity();
        // These type numbers are the ones Encoder::tree passes to its orphan helper: 0 for the
        // status directory, 1 for the configuration directory. Anything other than 0 is taken as a
        // configuration directory.
        if (o.type() == 0) {
            statuses = std::make_unique<Directory<Status>>();
            index(entity, statuses.get());
        } else {
            configs = std::make_unique<Directory<Config>>();
            index(entity, configs.get());
        }
        break;
    }
    case pb::Record::kValue: {
        entity = r.value().entity();
        attr = r.value().attr();
        Node& node = at<Node>(entity);
        // isNondestructing is a member of Node itself and has no case in the valueIs switches
        // above, so it has to be caught here before the value goes to the node's own method.
        if (attr == static_cast<std::uint32_t>(Model::isNondestructingId)) {
            node.isNondestructing = r.value().flag();
        } else {
            node.valueIs(r.value());
        }
        break;
    }
    case pb::Record::kSwitchStatus: {
        auto const& c = r.switch_status();
        // made refers to the slot in the parent's map, so the assignment below puts the new node
        // straight under its name. The map owns the node and the id index gets a plain pointer.
        // The assignment to entity inside the index call also sets what the observer is told.
        auto& made = at<Directory<Status>>(c.parent()).children[c.name()];
        made = std::make_unique<Status>();
        index(entity = c.entity(), made.get());
        break;
    }
    case pb::Record::kSwitchConfig: {
        auto const& c = r.switch_config();
        auto& made = at<Directory<Config>>(c.parent()).children[c.name()];
        made = std::make_unique<Config>();
        // An id of 0 means the configuration has no status. Any other id is resolved to a pointer
        // at once, so the status must have been applied before this record.
        made->status = c.status() ? &at<Status>(c.status()) : nullptr;
        made->biosConfig = c.bios_config();
        index(entity = c.entity(), made.get());
        break;
    }
    case pb::Record::kBridgeStatus: {
        auto const& c = r.bridge_status();
        auto& made = at<Status>(c.parent()).bridge[c.name()];
        made = std::make_unique<BridgeStatus>();
        index(entity = c.entity(), made.get());
        break;
    }
    case pb::Record::kBridge: {
        auto const& c = r.bridge();
        auto& made = at<Config>(c.parent()).bridge[c.name()];
        made = std::make_unique<Bridge>();
        made->hotplug = c.hotplug();
        index(entity = c.entity(), made.get());
        break;
    }
    case pb::Record::kPort: {
        auto const& c = r.port();
        auto& made = at<Bridge>(c.parent()).upstreamPort[c.id()];
        made = std::make_unique<Port>();
        made->id = c.id();
        made->generation = c.generation();
        made->numLanes = c.num_lanes();
        made->serDesDriveLevel = c.ser_des_drive_level();
        made->txDeEmphasis = c.tx_de_emphasis();
        made->rxEqualization = c.rx_equalization();
        index(entity = c.entity(), made.get());
        break;
    }
    case pb::Record::kHam: {
        auto const& c = r.ham();
        // One record kind serves three places, and only the attribute number tells them apart: a
        // device's single ham, a bridge's single ham, or, for any other number, the bridge's hams
        // by name. The parent's type depends on that choice, so the test has to come before the
        // lookup.
        if (c.attr() == attrId(Model::NonTransparentDevice::Attr::deviceHam)) {
            at<Device>(c.parent()).deviceHam = hamOf(c);
        } else if (c.attr() == attrId(Model::BridgeConfig::Attr::ham)) {
            at<Bridge>(c.parent()).ham = hamOf(c);
        } else {
            at<Bridge>(c.parent()).nonTransparentHam[c.name()] = hamOf(c);
        }
        entity = c.entity();
        break;
    }
    case pb::Record::kPinStatus:
        // The message is copied whole as the pin's state, with no node of its own. A later record
        // with the same pin id overwrites it.
        at<Status>(r.pin_status().parent()).pin[r.pin_status().id()] = r.pin_status();
        entity = r.pin_status().entity();
        break;
    case pb::Record::kPinConfig:
        at<Config>(r.pin_config().parent()).pin[r.pin_config().id()] = r.pin_config();
        entity = r.pin_config().entity();
        break;
    case pb::Record::kOhamDesc:
        at<Config>(r.oham_desc().parent()).ohamDesc = r.oham_desc();
        entity = r.oham_desc().entity();
        break;
    case pb::Record::kDevice: {
        auto const& c = r.device();
        auto& made = at<Config>(c.parent()).nonTransparentDevice[c.name()];
        made = std::make_unique<Device>();
        index(entity = c.entity(), made.get());
        break;
    }
    case pb::Record::kCommand:
        // A command has no entity number of its own: the record carries the device's, which serves
        // both to find the device and to tell the observer. Unused ports below work the same way
        // with their configuration.
        entity = r.command().entity();
        at<Device>(entity).commandSequence[r.command().id()] = r.command();
        break;
    case pb::Record::kUnusedPort:
        entity = r.unused_port().entity();
        at<Config>(entity).unusedPort[r.unused_port().port()] = r.unused_port().value();
        break;
    case pb::Record::kMarker:
        entity = r.marker().entity();
        attr = r.marker().attr();
        break;
    // Nothing was applied, so this returns past the observer call. Protobuf also reports a kind
    // this build doesn't know as not set, so such a record is passed over here.
    case pb::Record::KIND_NOT_SET:
        return;
    }
    observer_.onChange(entity, attr);
}

// Takes a fresh number on each call, even for an entity that has one, and idOf then finds the
// newest. With next_ at 7 it returns 7 and leaves 8 for the next call. Use it where a record
// introduces an entity, and referenceId where one is only mentioned.
std::uint64_t Encoder::idFor(Kiv::Entity const* e) {
    std::uint64_t const id = next_++;
    ids_[e] = id;
    return id;
}

// Returns 0 for an entity without a number, which the reader takes as no entity, so 0 must not be
// handed out as a real id.
std::uint64_t Encoder::idOf(Kiv::Entity const* e) const {
    auto const found = ids_.find(e);
    return found == ids_.end() ? 0 : found->second;
}

// Unlike idOf, gives an entity not met so far a number of its own, so that 0 is left to mean a
// null reference. No record is written for that entity here; the number only tells one target from
// another.
std::uint64_t Encoder::referenceId(Kiv::Entity const* e) {
    if (!e) return 0;
    std::uint64_t const id = idOf(e);
    return id ? id : idFor(e);
}

// Every value that is sent on its own, as the library's drain sends them
// after the creation record: isNondestructing, then the singular values and
// references (a bridge port's parameters went with its creation record).
template <class T>
void Encoder::values(std::uint64_t id, T const& e) {
    // Each call appends a record with the entity and attribute filled in, so it must be followed
    // by setting exactly one value.
    auto const message = [&](Kiv::AttributeId attr) {
        pb::Value* v = batch_.add_record()->mutable_value();
        v->set_entity(id);
        v->set_attr(static_cast<std::uint32_t>(attr));
        return v;
    };
    message(Model::isNondestructingId)->set_flag(e.isNondestructing());
    Model::forEachAttribute<T>([&](auto const& row) {
        using Row = std::remove_cvref_t<decltype(row)>;
        using V = typename Row::Value;
        // Rows of other kinds, such as collections, fall through both tests and send nothing;
        // tree() writes those itself. The tests must be if constexpr, because each branch uses
        // calls that only its own value type has.
        if constexpr (Row::kind == Model::AttributeKind::reference) {
            message(row.id)->set_wide(referenceId((e.*row.accessor)().ptr()));
        } else if constexpr (Row::kind == Model::AttributeKind::value) {
            pb::Value* v = message(row.id);
            // Held in a local so that the characters charPtr() points to outlive the call that
            // copies them into the message.
            V const value = (e.*row.accessor)();
            if constexpr (std::is_same_v<V, bool>) {
                v->set_flag(value);
            } else if constexpr (std::is_same_v<V, Kiv::String8> || std::is_same_v<V, Kiv::Name>) {
                v->set_text(value.charPtr());
            } else if constexpr (std::is_same_v<V, Inventory::PciAddress>) {
                v->set_wide(addressNumber(value));
            } else {
                v->set_number(static_cast<std::uint32_t>(value));
            }
        }
    });
}

void Encoder::ham(std::uint64_t parent, std::uint32_t attr, Fru::PciHam const& h) {
    pb::HamRecord* r = batch_.add_record()->mutable_ham();
    r->set_parent(parent);
    r->set_attr(attr);
    r->set_name(h.fwkName().charPtr());
    r->set_offset(h.offset());
    r->set_size(h.size());
    r->set_filename(h.filename().charPtr());
    r->set_device_name(h.deviceName().charPtr());
    r->set_pci_device_status_dir_name(h.pciDeviceStatusDirName().charPtr());
    r->set_address(addressNumber(h.address()));
    // Vendor in the upper half, device in the lower: 0x1234 and 0x5678 give 0x12345678.
    r->set_pci_id(std::uint32_t{h.pciId().vendorId()} << 16 | h.pciId().deviceId());
    r->set_terminate_on_hardware_removal(h.terminateOnHardwareRemoval());
    r->set_entity(idFor(&h));
}

void Encoder::tree(Kiv::Ptr<Model::PcieSwitchStatusDir> const& statuses,
                   Kiv::Ptr<Model::PcieSwitchConfigDir> const& configs) {
    auto orphan = [&](std::uint32_t type, Kiv::Entity const& dir) {
        pb::Orphan* o = batch_.add_record()->mutable_orphan();
        o->set_type(type);
        o->set_name(dir.fwkName().charPtr());
        std::uint64_t const id = idFor(&dir);
        o->set_entity(id);
        return id;
    };
    auto marker = [&](std::uint64_t entity, Kiv::AttributeId attr, std::uint32_t type) {
        pb::Marker* m = batch_.add_record()->mutable_marker();
        m->set_entity(entity);
        m->set_attr(static_cast<std::uint32_t>(attr));
        m->set_type(type);
    };
    // A whole collection between its begin and end markers, as the library
    // frames every collection it sends whole.
    auto collection = [&](std::uint64_t entity, Kiv::AttributeId attr, auto&& members) {
        marker(entity, attr, 0);
        // An empty collection still sends both markers, so the reader's observer hears of it as
        // two changes.
        members();
        marker(entity, attr, 2);
    };
    using Config = Model::PcieSwitchConfig;
    using Status = Model::PcieSwitchStatus;

    // The statuses must be written first. Each configuration below names its status by id, and
    // that id exists only once the status has gone through idFor here.
    std::uint64_t const statusDir = orphan(0, *statuses);
    values(statusDir, *statuses);
    marker(statusDir, attrId(Model::PcieSwitchStatusDir::Attr::pcieSwitchStatus), 0);
    for (Model::PcieSwitchStatusDir::PcieSwitchStatusMap::IteratorConst it(&statuses->pcieSwitchStatusMap()); it;
         it.advance()) {
        Status const& s = *it.ptr();
        pb::SwitchStatusRecord* r = batch_.add_record()->mutable_switch_status();
        r->set_parent(statusDir);
        r->set_name(s.fwkName().charPtr());
        std::uint64_t const id = idFor(&s);
        // The id must be in the record before the collections start, as the pins and bridges name
        // it as their parent. A status with two pins and one bridge goes out as its own record,
        // marker, two pins, marker, marker, the bridge and its values, marker, then the status's
        // own values.
        r->set_entity(id);
        collection(id, Status::Attr::pin.id, [&] {
            for (Status::PinMap::IteratorConst p(&s.pinMap()); p; p.advance()) {
                auto const& pin = *p.ptr()->pin();
                pb::PinStatusRecord* pr = batch_.add_record()->mutable_pin_status();
                pr->set_parent(id);
                pr->set_pin_name(pin.pinName().charPtr());
                pr->set_id(pin.id().value());
                pr->set_count(pin.count());
                pr->set_entity(idFor(&pin));
            }
        });
        collection(id, Status::Attr::bridge.id, [&] {
            for (Status::BridgeMap::IteratorConst b(&s.bridgeMap()); b; b.advance()) {
                pb::BridgeStatusRecord* br = batch_.add_record()->mutable_bridge_status();
                br->set_parent(id);
                br->set_name(b.ptr()->fwkName().charPtr());
                std::uint64_t const bid = idFor(b.ptr());
                br->set_entity(bid);
                values(bid, *b.ptr());
            }
        });
        values(id, s);
    }
    marker(statusDir, attrId(Model::PcieSwitchStatusDir::Attr::pcieSwitchStatus), 2);

    std::uint64_t const configDir = orphan(1, *configs);
    values(configDir, *configs);
    marker(configDir, attrId(Model::PcieSwitchConfigDir::Attr::pcieSwitchConfig), 0);
    for (Model::PcieSwitchConfigDir::PcieSwitchConfigMap::IteratorConst it(&configs->pcieSwitchConfigMap()); it;
         it.advance()) {
        Config const& c = *it.ptr();
        pb::SwitchConfigRecord* r = batch_.add_record()->mutable_switch_config();
        r->set_parent(configDir);
        r->set_name(c.fwkName().charPtr());
        // idOf and not referenceId, because the reader looks this id up at once. A status outside
        // the directory written above goes out as 0, no status, where a fresh number would name a
        // node the reader doesn't have.
        r->set_status(idOf(c.status().ptr()));
        r->set_bios_config(c.biosConfig());
        std::uint64_t const id = idFor(&c);
        r->set_entity(id);
        // Sent only when there is one; without the record the reader's ohamDesc stays as the new
        // node had it.
        if (auto const d = c.ohamDesc()) {
            pb::OhamDescRecord* o = batch_.add_record()->mutable_oham_desc();
            o->set_parent(id);
            o->set_name(d->fwkName().charPtr());
            o->set_device(1);
            o->set_ovix_accel_id(d->ovixAccelId().value());
            o->set_bus_id(d->busId().value());
            o->set_device_id(d->deviceId().value());
            o->set_addr_size(static_cast<std::uint32_t>(d->addrSize()));
            o->set_write_no_stop_read_current(d->writeNoStopReadCurrent());
            o->set_write_delay(static_cast<std::uint32_t>(d->writeDelay()));
            o->set_read_delay(static_cast<std::uint32_t>(d->readDelay()));
            o->set_bug30005_extra_delays(d->bug30005ExtraDelays());
            o->set_bus_timeout(static_cast<std::uint32_t>(d->busTimeout()));
            o->set_smbus_agent_id(d->smbusAgentId().value());
            o->set_entity(idFor(d.ptr()));
        }
        marker(id, attrId(Config::Attr::pin), 0);
        for (Config::PinMap::IteratorConst p(&c.pinMap()); p; p.advance()) {
            auto const& pin = *p.ptr()->pin();
            pb::PinConfigRecord* pr = batch_.add_record()->mutable_pin_config();
            pr->set_parent(id);
            pr->set_pin_name(pin.pinName().charPtr());
            pr->set_id(pin.id().value());
            pr->set_count(pin.count());
            pr->set_active_type(static_cast<std::uint32_t>(pin.activeType()));
            pr->set_direction(static_cast<std::uint32_t>(pin.direction()));
            pr->set_default_val(pin.defaultVal());
            pr->set_entity(idFor(&pin));
        }
        marker(id, attrId(Config::Attr::pin), 2);
        marker(id, attrId(Config::Attr::bridge), 0);
        for (Config::BridgeMap::IteratorConst b(&c.bridgeMap()); b; b.advance()) {
            Model::BridgeConfig const& bridge = *b.ptr();
            pb::BridgeRecord* br = batch_.add_record()->mutable_bridge();
            br->set_parent(id);
            br->set_name(bridge.fwkName().charPtr());
            br->set_hotplug(bridge.hotplug());
            std::uint64_t const bid = idFor(&bridge);
            br->set_entity(bid);
            collection(bid, Model::BridgeConfig::Attr::upstreamPort.id, [&] {
                for (Model::BridgeConfig::UpstreamPortMap::IteratorConst p(&bridge.upstreamPortMap()); p;
                     p.advance()) {
                    Model::BridgePort const& port = *p.ptr();
                    pb::PortRecord* pr = batch_.add_record()->mutable_port();
                    pr->set_parent(bid);
                    pr->set_id(port.id());
                    pr->set_generation(port.generation());
                    pr->set_num_lanes(port.numLanes());
                    pr->set_ser_des_drive_level(port.serDesDriveLevel());
                    pr->set_tx_de_emphasis(port.txDeEmphasis());
                    pr->set_rx_equalization(port.rxEqualization());
                    std::uint64_t const pid = idFor(&port);
                    pr->set_entity(pid);
                    values(pid, port);
                }
            });
            // The single ham goes without markers and only if present. The attribute passed here
            // and in the loop below is what makes the reader file it as the bridge's own ham or
            // under its name.
            if (auto const h = bridge.ham()) ham(bid, attrId(Model::BridgeConfig::Attr::ham), *h);
            collection(bid, Model::BridgeConfig::Attr::nonTransparentHam.id, [&] {
                for (Model::BridgeConfig::NonTransparentHamMap::IteratorConst h(&bridge.nonTransparentHamMap()); h;
                     h.advance()) {
                    ham(bid, attrId(Model::BridgeConfig::Attr::nonTransparentHam), *h.ptr());
                }
            });
            values(bid, bridge);
        }
        marker(id, attrId(Config::Attr::bridge), 2);
        values(id, c);
        marker(id, attrId(Config::Attr::nonTransparentDevice), 0);
        for (Config::NonTransparentDeviceMap::IteratorConst d(&c.nonTransparentDeviceMap()); d; d.advance()) {
            Model::NonTransparentDevice const& device = *d.ptr();
            pb::DeviceRecord* dr = batch_.add_record()->mutable_device();
            dr->set_parent(id);
            dr->set_name(device.fwkName().charPtr());
            std::uint64_t const did = idFor(&device);
            dr->set_entity(did);
            if (auto const h = device.deviceHam()) ham(did, attrId(Model::NonTransparentDevice::Attr::deviceHam), *h);
            collection(did, Model::NonTransparentDevice::Attr::commandSequence.id, [&] {
                for (Model::NonTransparentDevice::CommandSequenceMap::IteratorConst s(&device.commandSequenceMap());
                     s.current(); s.advance()) {
                    auto const& command = s.current()->command();
                    pb::CommandElement* ce = batch_.add_record()->mutable_command();
                    // The element goes out under the device's id and its own sequence key, with no
                    // call to idFor, which is why the reader looks the device up by the record's
                    // entity.
                    ce->set_entity(did);
                    ce->set_id(command.id());
                    ce->set_address(command.address());
                    ce->set_reg_value(command.regValue());
                    ce->set_delay(command.delay());
                }
            });
            values(did, device);
        }
        marker(id, attrId(Config::Attr::nonTransparentDevice), 2);
        collection(id, Config::Attr::unusedPort.id, [&] {
            for (Config::UnusedPortMap::IteratorConst u(&c.unusedPortMap()); u; u.advance()) {
                pb::UnusedPortElement* ue = batch_.add_record()->mutable_unused_port();
                ue->set_entity(id);
                ue->set_port(u.ptr()->key());
                ue->set_value(u.ptr()->value());
            }
        });
    }
    marker(configDir, attrId(Model::PcieSwitchConfigDir::Attr::pcieSwitchConfig), 2);
}

}  // namespace Peer
