#include "model/NonTransparentDevice.h"

#include "model/EntityPattern.h"
#include "model/PciHamChild.h"

namespace Hardware::PcieSwitch {

// The binding of the owned child to the shared mechanism.
auto NonTransparentDevice::deviceHamChild() {
    return OwnedPciHam(*this, deviceHam_, notifiees_, Attr::deviceHam.id, [](NotifieeConst& r) { r.onDeviceHam(); });
}

NonTransparentDevice::NonTransparentDevice(Kiv::Name name) : ModelEntity(std::move(name)) {}

// The commands go with the map, which releases its root: no notification per
// command.
NonTransparentDevice::~NonTransparentDevice() {
    deviceHamDel();
    // What a reactor stored during that notification goes with the member.
    deviceHamChild().orphan();
    NotifieeConst::unlinkAllFrom(*this);
}

void NonTransparentDevice::windowIs(unsigned char v) {
    setAndNotify(window_, v, notifiees_, Attr::window.id, [](NotifieeConst& r) { r.onWindow(); });
}

void NonTransparentDevice::barIs(unsigned char v) {
    setAndNotify(bar_, v, notifiees_, Attr::bar.id, [](NotifieeConst& r) { r.onBar(); });
}

void NonTransparentDevice::typeIs(Inventory::NonTransparentDeviceType v) {
    setAndNotify(type_, v, notifiees_, Attr::type.id, [](NotifieeConst& r) { r.onType(); });
}

// deviceHam: kept while all nine arguments match it, else replaced.

Kiv::ValidPtr<Fru::PciHam> NonTransparentDevice::deviceHamIs(Kiv::Name name, unsigned int offset, unsigned int size,
                                                             Kiv::String8 filename, Kiv::Name deviceName,
                                                             Kiv::String8 pciDeviceStatusDirName,
                                                             Inventory::PciAddress const& address,
                                                             Inventory::PciId pciId, bool terminateOnHardwareRemoval) {
    return deviceHamChild().keepOrReplace({name, offset, size, filename, deviceName, pciDeviceStatusDirName, address,
                                           pciId, terminateOnHardwareRemoval});
}

Kiv::Ptr<Fru::PciHam> NonTransparentDevice::newDeviceHam(Kiv::Name name, unsigned int offset, unsigned int size,
                                                         Kiv::String8 filename, Kiv::Name deviceName,
                                                         Kiv::String8 pciDeviceStatusDirName,
                                                         Inventory::PciAddress const& address, Inventory::PciId pciId,
                                                         bool terminateOnHardwareRemoval) {
    return deviceHamChild().add({name, offset, size, filename, deviceName, pciDeviceStatusDirName, address, pciId,
                                 terminateOnHardwareRemoval});
}

Kiv::Ptr<Fru::PciHam> NonTransparentDevice::deviceHamDel() { return deviceHamChild().del(); }

// commandSequence: one command per id, in ascending id.

Kiv::Ptr<NonTransparentDevice::KivCommandSequence> NonTransparentDevice::commandSequence(
    unsigned int id) const noexcept {
    return commandSequence_[id];
}

void NonTransparentDevice::commandSequenceIs(NonTransparentCommand const& command) {
    unsigned int const id = command.id();
    if (KivCommandSequence* node = commandSequence_[id]) {
        if (node->command_ == command) return;
        // In place: the node, its place in the tree and the map's version stay.
        node->command_ = command;
    } else {
        newCommandSequence(command);
    }
    commandSequenceNotify(id);
}

Kiv::Ptr<NonTransparentDevice::KivCommandSequence> NonTransparentDevice::newCommandSequence(
    NonTransparentCommand const& command) {
    Kiv::Ptr<KivCommandSequence> node = Kiv::newPtr<KivCommandSequence>(command);
    commandSequence_.newMember(node);
    return node;
}

NonTransparentCommand NonTransparentDevice::commandSequenceDel(unsigned int id) {
    Kiv::Ptr<KivCommandSequence> const node = commandSequence_.memberDel(id);
    if (!node) return NonTransparentCommand();
    commandSequenceNotify(id);
    return node->command_;
}

NonTransparentCommand NonTransparentDevice::commandSequenceDel(CommandSequenceMap::Iterator& it) {
    // Null also for a node that a reactor removed already: telling its id
    // again would report a removal that did not happen.
    Kiv::Ptr<KivCommandSequence> const node = commandSequence_.memberDel(it);
    if (!node) return NonTransparentCommand();
    commandSequenceNotify(node->fwkKey());
    return node->command_;
}

void NonTransparentDevice::commandSequenceDelAll() {
    // After each removal the iterator's step re-finds the smallest id above
    // the one removed, whatever the reactors did to the map meanwhile.
    for (CommandSequenceMap::Iterator it(&commandSequence_); it.current(); it.advance()) commandSequenceDel(it);
}

void NonTransparentDevice::commandSequenceNotify(unsigned int id) {
    notifyAll(notifiees_, Attr::commandSequence.id, [id](NotifieeConst& r) { r.onCommandSequence(id); });
}

Kiv::String8 NonTransparentDevice::attributeString(Kiv::AttributeId id) const {
    return ownAttributeString(*this, id);
}

NonTransparentDevice::NotifieeConst::~NotifieeConst() { leaveNotifier(); }

NonTransparentDevice::Notifiee::~Notifiee() = default;

}  // namespace Hardware::PcieSwitch
