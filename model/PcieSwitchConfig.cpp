/*
 * Changes the configuration of a PCIe switch and tells its reactors what changed. Single values go
 * through setAndNotify, while child objects go through short-lived helpers that tie a member, the
 * reactor list, an attribute id and a handler together. The public methods therefore add little
 * beyond the rules for comparing arguments and building a child. Unused ports are plain bytes, so
 * their lookup, linking and notification are written out by hand. Reactors run inside the call
 * that made the change and may alter the same data, which is why counted pointers are held across
 * notifications and the destructor sweeps its children twice.
 */
#include "model/PcieSwitchConfig.h"

#include "model/ChildCollection.h"
#include "model/EntityPattern.h"
#include "model/OwnedChild.h"

namespace Hardware::PcieSwitch {

using Hardware::Gpio::PinConfig;
using Hardware::Gpio::PinId;

// The bindings of the child attributes to the shared mechanisms.

auto PcieSwitchConfig::ohamDescChild() {
    // The return type is deduced, so this definition and the three after it must stay above their
    // first use, the destructor included.
    return OwnedChild(*this, ohamDesc_, notifiees_, Attr::ohamDesc.id, [](NotifieeConst& r) { r.onOhamDesc(); });
}

// Pins sit in separate KivPin nodes, while bridges and non-transparent devices are themselves the
// nodes of their maps; hence PinCollection here and ChildCollection for the other two.
auto PcieSwitchConfig::pinCollection() {
    return PinCollection(*this, pin_, notifiees_, Attr::pin.id, [](NotifieeConst& r, PinId id) { r.onPin(id); });
}

auto PcieSwitchConfig::bridgeCollection() {
    return ChildCollection(*this, bridge_, notifiees_, Attr::bridge.id,
                           [](NotifieeConst& r, Kiv::Name const& name) { r.onBridge(name); });
}

auto PcieSwitchConfig::nonTransparentDeviceCollection() {
    return ChildCollection(*this, nonTransparentDevice_, notifiees_, Attr::nonTransparentDevice.id,
                           [](NotifieeConst& r, Kiv::Name const& name) { r.onNonTransparentDevice(name); });
}

// Both values go straight into their members and nothing is notified. statusIs() can change the
// status later, but biosConfig_ is const and keeps this value for the object's life.
PcieSwitchConfig::PcieSwitchConfig(Kiv::Name name, Kiv::Ptr<PcieSwitchStatus> const& status, bool biosConfig)
    : ModelEntity(std::move(name)), status_(status), biosConfig_(biosConfig) {}

PcieSwitchConfig::~PcieSwitchConfig() {
    // The child attributes in id order, each removal notified; the unused
    // ports go with their map, unnotified.
    ohamDescDel();
    // The ids run 0x102, 0x104, 0x105, 0x10d. The gap at 0x103 is status, which is a reference and
    // not a child, so it is simply released with the members.
    pinDelAll();
    bridgeDelAll();
    nonTransparentDeviceDelAll();
    // What reactors added during those notifications goes with the members.
    ohamDescChild().orphan();
    // This second pass waits for all four removals: a reactor that hears of a bridge going may add
    // a pin to the collection already emptied above.
    pinCollection().orphanAll();
    bridgeCollection().orphanAll();
    nonTransparentDeviceCollection().orphanAll();
    // Comes last because the removals above are announced through this same list. A reactor may
    // outlive the configuration, so it must not stay linked to a destroyed object.
    NotifieeConst::unlinkAllFrom(*this);
}

// ohamDesc

Kiv::ValidPtr<SmbusOham::OhamDesc> PcieSwitchConfig::ohamDescIs(
    Kiv::Name name, Kiv::Ptr<Hardware::SmbusDevice> const& device, Hardware::OvixAccelId ovixAccelId,
    Hardware::SmbusId busId, Hardware::SmbusDeviceId deviceId, Hardware::SmbusAddrSize addrSize,
    bool writeNoStopReadCurrent, Hardware::SmbusDelay writeDelay, Hardware::SmbusDelay readDelay,
    bool bug30005ExtraDelays, Hardware::SmbusTimeout busTimeout, Hardware::OvixAgentId smbusAgentId) {
    // Decides whether the held child survives. Both comparisons are stored before the setters run,
    // so nothing those setters set off can alter the verdict. With the same name but another
    // device, the old child still takes the ten values and is then replaced.
    auto const keep = [&](SmbusOham::OhamDesc& held) {
        bool const sameName = held.name() == name;
        bool const sameDevice = held.device() == device;
        // Applied whatever the comparisons gave: a child about to be replaced
        // still receives them.
        held.ovixAccelIdIs(ovixAccelId);
        held.busIdIs(busId);
        held.deviceIdIs(deviceId);
        held.addrSizeIs(addrSize);
        held.writeNoStopReadCurrentIs(writeNoStopReadCurrent);
        held.writeDelayIs(writeDelay);
        held.readDelayIs(readDelay);
        held.bug30005ExtraDelaysIs(bug30005ExtraDelays);
        held.busTimeoutIs(busTimeout);
        held.smbusAgentIdIs(smbusAgentId);
        return sameName && sameDevice;
    };
    return ohamDescChild().keepOrReplace(keep, [&] {
        // The name is copied and not moved, because the keep lambda refers to the same parameter.
        return Kiv::newPtr<SmbusOham::OhamDesc>(name, device, ovixAccelId, busId, deviceId, addrSize,
                                                writeNoStopReadCurrent, writeDelay, readDelay, bug30005ExtraDelays,
                                                busTimeout, smbusAgentId);
    });
}

Kiv::Ptr<SmbusOham::OhamDesc> PcieSwitchConfig::newOhamDesc(
    Kiv::Name name, Kiv::Ptr<Hardware::SmbusDevice> const& device, Hardware::OvixAccelId ovixAccelId,
    Hardware::SmbusId busId, Hardware::SmbusDeviceId deviceId, Hardware::SmbusAddrSize addrSize,
    bool writeNoStopReadCurrent, Hardware::SmbusDelay writeDelay, Hardware::SmbusDelay readDelay,
    bool bug30005ExtraDelays, Hardware::SmbusTimeout busTimeout, Hardware::OvixAgentId smbusAgentId) {
    return ohamDescChild().add([&] {
        return Kiv::newPtr<SmbusOham::OhamDesc>(std::move(name), device, ovixAccelId, busId, deviceId, addrSize,
                                                writeNoStopReadCurrent, writeDelay, readDelay, bug30005ExtraDelays,
                                                busTimeout, smbusAgentId);
    });
}

Kiv::Ptr<SmbusOham::OhamDesc> PcieSwitchConfig::ohamDescDel() { return ohamDescChild().del(); }

// status and the singular values

void PcieSwitchConfig::statusIs(Kiv::Ptr<PcieSwitchStatus> const& s) {
    // Compared by identity: another status object with equal contents still counts as a change and
    // is notified.
    setAndNotify(status_, s, notifiees_, Attr::status.id, [](NotifieeConst& r) { r.onStatus(); });
}

void PcieSwitchConfig::upstreamBridgeIs(Kiv::String8 v) {
    setAndNotify(upstreamBridge_, std::move(v), notifiees_, Attr::upstreamBridge.id,
                 [](NotifieeConst& r) { r.onUpstreamBridge(); });
}

void PcieSwitchConfig::switchFamilyIs(PcieSwitchFamily v) {
    // The member starts as plx8600, so setting that value first is silent. A reactor cannot rely
    // on hearing each attribute once. Family and model are not checked against each other.
    setAndNotify(switchFamily_, v, notifiees_, Attr::switchFamily.id, [](NotifieeConst& r) { r.onSwitchFamily(); });
}

void PcieSwitchConfig::switchLocationIs(PcieSwitchLocation v) {
    setAndNotify(switchLocation_, v, notifiees_, Attr::switchLocation.id,
                 [](NotifieeConst& r) { r.onSwitchLocation(); });
}

void PcieSwitchConfig::cardNameIs(Kiv::String8 v) {
    setAndNotify(cardName_, std::move(v), notifiees_, Attr::cardName.id, [](NotifieeConst& r) { r.onCardName(); });
}

void PcieSwitchConfig::switchModelIs(PcieSwitchModel v) {
    setAndNotify(switchModel_, v, notifiees_, Attr::switchModel.id, [](NotifieeConst& r) { r.onSwitchModel(); });
}

void PcieSwitchConfig::configReadyIs(bool v) {
    // The flag gates nothing in this class: the other setters still work once it is true. A
    // reactor that reads values from onConfigReady() sees only what was set before this call.
    setAndNotify(configReady_, v, notifiees_, Attr::configReady.id, [](NotifieeConst& r) { r.onConfigReady(); });
}

void PcieSwitchConfig::inResetIs(bool v) {
    // The member starts true, so on a new configuration inResetIs(true) notifies nobody and
    // inResetIs(false) is the first change heard.
    setAndNotify(inReset_, v, notifiees_, Attr::inReset.id, [](NotifieeConst& r) { r.onInReset(); });
}

void PcieSwitchConfig::diagsModeIs(bool v) {
    setAndNotify(diagsMode_, v, notifiees_, Attr::diagsMode.id, [](NotifieeConst& r) { r.onDiagsMode(); });
}

// pin

Kiv::ValidPtr<PinConfig> PcieSwitchConfig::pinIs(Kiv::String8 pinName, PinId id, unsigned char count,
                                                 PinConfig::ActiveType activeType, PinConfig::Direction direction,
                                                 unsigned int defaultVal) {
    // Runs only for an absent id, on a fresh node that must get its pin before being linked, since
    // the map takes the key from the pin. The entity name comes from the collection and is
    // distinct from the caller's pinName.
    return pinCollection().instantiate(id, [&](KivPin& node, Kiv::Name const& name) {
        return node.pinIs(name, pinName, id, count, activeType, direction, defaultVal);
    });
}

Kiv::Ptr<PcieSwitchConfig::KivPin> PcieSwitchConfig::newPin(Kiv::String8 pinName, PinId id, unsigned char count,
                                                            PinConfig::ActiveType activeType,
                                                            PinConfig::Direction direction, unsigned int defaultVal) {
    // Hands back the node that holds the pin, where pinIs() hands back the pin itself.
    return pinCollection().add(id, [&](KivPin& node, Kiv::Name const& name) {
        return node.pinIs(name, pinName, id, count, activeType, direction, defaultVal);
    });
}

Kiv::Ptr<PinConfig> PcieSwitchConfig::pinDel(PinId id) { return pinCollection().del(id); }

Kiv::Ptr<PinConfig> PcieSwitchConfig::pinDel(PinMap::Iterator& it) { return pinCollection().del(it); }

void PcieSwitchConfig::pinDelAll() { pinCollection().delAll(); }

void PcieSwitchConfig::pinNotify(PinId id) { pinCollection().notify(id); }

PcieSwitchConfig::KivPin::~KivPin() = default;

Kiv::ValidPtr<PinConfig> PcieSwitchConfig::KivPin::pinIs(Kiv::Name name, Kiv::String8 pinName, PinId id,
                                                         unsigned char count, PinConfig::ActiveType activeType,
                                                         PinConfig::Direction direction, unsigned int defaultVal) {
    // Counted across directionIs(): the pin's reactors may delete it meanwhile.
    if (Kiv::Ptr<PinConfig> held = pin()) {
        // Stored before directionIs() runs, whereas defaultVal is read after it. Example: the held
        // pin has count 1 and defaultVal 0, and the call differs only in defaultVal 1. Then same
        // is true, the direction is applied to the old pin, 0 differs from 1, and the pin is
        // replaced.
        bool const same = held->name() == name && held->pinName() == pinName && held->id() == id &&
                          held->count() == count && held->activeType() == activeType;
        held->directionIs(direction);  // never decides whether the pin stays
        // A reactor took the pin out of the node: the node is left alone.
        if (pin().ptr() != held.ptr() || (same && held->defaultVal() == defaultVal)) return held;
    }
    // Reached when the node is empty or a compared field differs. The comparisons are finished, so
    // name and pinName can be moved into the new pin.
    return replacePin([&] {
        return newPin(std::move(name), std::move(pinName), id, count, activeType, direction, defaultVal);
    });
}

Kiv::Ptr<PinConfig> PcieSwitchConfig::KivPin::newPin(Kiv::Name name, Kiv::String8 pinName, PinId id,
                                                     unsigned char count, PinConfig::ActiveType activeType,
                                                     PinConfig::Direction direction, unsigned int defaultVal) {
    return Kiv::newPtr<PinConfig>(std::move(name), std::move(pinName), id, count, activeType, direction, defaultVal);
}

// bridge

Kiv::ValidPtr<BridgeConfig> PcieSwitchConfig::bridgeIs(Kiv::Name name, bool hotplug) {
    // Hotplug is fixed once a bridge exists. If "b1" was made with false, bridgeIs("b1", true)
    // ends in the error and does not update it; changing it takes a delete and a new bridge.
    auto const existing = [&](BridgeConfig& bridge) { bridge.refuseOtherHotplug(hotplug); };
    return bridgeCollection().instantiate(name, existing, [&] { return Kiv::newPtr<BridgeConfig>(name, hotplug); });
}

Kiv::Ptr<BridgeConfig> PcieSwitchConfig::newBridge(Kiv::Name name, bool hotplug) {
    return bridgeCollection().add([&] { return Kiv::newPtr<BridgeConfig>(std::move(name), hotplug); });
}

Kiv::Ptr<BridgeConfig> PcieSwitchConfig::bridgeDel(Kiv::Name name) { return bridgeCollection().del(name); }

Kiv::Ptr<BridgeConfig> PcieSwitchConfig::bridgeDel(BridgeMap::Iterator& it) { return bridgeCollection().del(it); }

void PcieSwitchConfig::bridgeDelAll() { bridgeCollection().delAll(); }

void PcieSwitchConfig::bridgeNotify(Kiv::Name name) { bridgeCollection().notify(name); }

// nonTransparentDevice

Kiv::ValidPtr<NonTransparentDevice> PcieSwitchConfig::nonTransparentDeviceIs(Kiv::Name name) {
    // The name is the only constructor argument and also the key, so a present device has nothing
    // left that could conflict.
    return nonTransparentDeviceCollection().instantiate(name, noConstructorParameters,
                                                        [&] { return Kiv::newPtr<NonTransparentDevice>(name); });
}

Kiv::Ptr<NonTransparentDevice> PcieSwitchConfig::newNonTransparentDevice(Kiv::Name name) {
    return nonTransparentDeviceCollection().add([&] { return Kiv::newPtr<NonTransparentDevice>(std::move(name)); });
}

Kiv::Ptr<NonTransparentDevice> PcieSwitchConfig::nonTransparentDeviceDel(Kiv::Name name) {
    return nonTransparentDeviceCollection().del(name);
}

Kiv::Ptr<NonTransparentDevice> PcieSwitchConfig::nonTransparentDeviceDel(NonTransparentDeviceMap::Iterator& it) {
    return nonTransparentDeviceCollection().del(it);
}

void PcieSwitchConfig::nonTransparentDeviceDelAll() { nonTransparentDeviceCollection().delAll(); }

void PcieSwitchConfig::nonTransparentDeviceNotify(Kiv::Name name) { nonTransparentDeviceCollection().notify(name); }

// unusedPort: a value map of its own; each operation hashes the port once.

unsigned char PcieSwitchConfig::unusedPort(unsigned char port) const noexcept {
    // A stored 0 and an absent port read alike here; only a look at the map itself tells them
    // apart.
    KivUnusedPort const* node = unusedPort_[port];
    return node ? node->value() : 0;
}

// Hashes once and uses the result for both lookup and insertion. Setting 0 on an absent port still
// links a node and notifies, although unusedPort() returns 0 before and after.
void PcieSwitchConfig::unusedPortIs(unsigned char port, unsigned char value) {
    unsigned rh = UnusedPortMap::keyHash(port);
    if (KivUnusedPort* node = unusedPort_.memberWithKey(port, rh)) {
        if (node->value_ == value) return;
        node->value_ = value;  // in place: the node keeps its position
    } else {
        linkUnusedPort(port, value, rh);
    }
    // Sent after the map is updated, so a handler reads the new value. The raw node pointer is not
    // used beyond this point, as a reactor may delete the port.
    unusedPortNotify(port);
}

Kiv::Ptr<PcieSwitchConfig::KivUnusedPort> PcieSwitchConfig::newUnusedPort(unsigned char port, unsigned char value) {
    // Nothing is notified from here; unusedPortIs() links through the same helper and then
    // notifies by itself.
    return linkUnusedPort(port, value, UnusedPortMap::keyHash(port));
}

unsigned char PcieSwitchConfig::unusedPortDel(unsigned char port) {
    unsigned rh = UnusedPortMap::keyHash(port);
    // The counted pointer keeps the node alive after unlinking. The value returned at the end is
    // the removed one, even if a reactor has meanwhile added the port again. A result of 0 can
    // also mean that 0 was stored.
    Kiv::Ptr<KivUnusedPort> node = unusedPort_.memberWithKey(port, rh);
    if (!node) return 0;
    unlinkUnusedPort(node, rh);
    unusedPortNotify(port);
    return node->value();
}

unsigned char PcieSwitchConfig::unusedPortDel(UnusedPortMap::Iterator& it) {
    Kiv::Ptr<KivUnusedPort> node = it.ptr();
    if (!node) return 0;
    unsigned char const port = node->key();
    // 0, and nothing notified, for a node no longer in the map: a second
    // unusedPortDel(it) on it, or a reactor removed it first.
    if (!unlinkUnusedPort(node, UnusedPortMap::keyHash(port))) return 0;
    unusedPortNotify(port);
    return node->value();
}

void PcieSwitchConfig::unusedPortDelAll() {
    // Ports go one at a time, each with its own notification: with two stored, a reactor hearing
    // the first go can still find the second. The iterator has to remain able to advance after its
    // node is unlinked.
    for (UnusedPortMap::Iterator it(&unusedPort_); it; it.advance()) unusedPortDel(it);
}

void PcieSwitchConfig::unusedPortNotify(unsigned char port) {
    // Sends whether or not anything changed; the check is up to the callers. Handlers receive only
    // the port and must look up the value, which reads 0 after a removal.
    notifyAll(notifiees_, Attr::unusedPort.id, [port](NotifieeConst& r) { r.onUnusedPort(port); });
}

Kiv::Ptr<PcieSwitchConfig::KivUnusedPort> PcieSwitchConfig::linkUnusedPort(unsigned char port, unsigned char value,
                                                                          unsigned rh) {
    Kiv::Ptr<KivUnusedPort> node = Kiv::newPtr<KivUnusedPort>(port, value);
    // rh must be keyHash(port), otherwise later lookups would search a different chain from the
    // one holding the node.
    unusedPort_.newMember(node, rh);
    return node;
}

bool PcieSwitchConfig::unlinkUnusedPort(Kiv::Ptr<KivUnusedPort> const& node, unsigned rh) {
    // The result tells whether the node was still in the map, which the iterator form of
    // unusedPortDel() uses to avoid a second notification.
    return unusedPort_.deleteMember(node, rh);
}

PcieSwitchConfig::KivUnusedPort::~KivUnusedPort() = default;

Kiv::String8 PcieSwitchConfig::attributeString(Kiv::AttributeId id) const {
    return ownAttributeString(*this, id);
}

// Runs after the destructor of any derived reactor, so a handler called from here would be the
// empty one of this class and not an override. The pending keys and counts still exist at this
// point.
PcieSwitchConfig::NotifieeConst::~NotifieeConst() { leaveNotifier(); }

PcieSwitchConfig::Notifiee::~Notifiee() = default;

}  // namespace Hardware::PcieSwitch
