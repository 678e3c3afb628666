// Hardware::PcieSwitch::NonTransparentDevice: one non-transparent device of a
// switch, its command-sequence node NonTransparentDevice::KivCommandSequence,
// and its reactor interfaces NonTransparentDevice::NotifieeConst and
// NonTransparentDevice::Notifiee.
//
// Its attributes are the rows of NonTransparentDevice::Attr, at the end of
// this header: id, name, kind, default, accessor, mutator and handler of each.
//
// The singular values follow the entity pattern (model/EntityPattern.h): an
// unchanged value does nothing, a change is stored and then notified. type is
// stored and compared as a whole 32-bit number, named or not.
//
// commandSequence is an ordered value map: one command per id, walked in
// ascending id, compared unsigned (0 first, 2^31 after 1).
//   commandSequenceIs(c)    stores c under c.id(); an equal stored command
//                           does nothing; a differing one is overwritten in
//                           place (same node, no allocation); then notifies
//   commandSequenceDel(id)  the removed command, or the all-zero command when
//                           absent (nothing notified)
//   commandSequenceDelAll() removes every command, notifying each in id order;
//                           a reactor may change the map meanwhile
// A reactor hears onCommandSequence(id) with the map already changed: after a
// removal, a lookup of id finds nothing. The device never calls
// onCommandSequencekivImmediate() or the keyless onCommandSequence().
//
// deviceHam is an OwnedPciHam (model/PciHamChild.h, model/OwnedChild.h):
// deviceHamIs keeps the held child when all nine arguments match it, else the
// old child loses its parent and a new one, parented here under 0x103, takes
// its place, never raising; onDeviceHam() is heard once per new child and once
// per deviceHamDel that removes one.
//
//   auto device = Kiv::newPtr<NonTransparentDevice>("nt0");
//   device->commandSequenceIs(NonTransparentCommand(5, 0x10, 1, 0));
//   device->commandSequenceIs(NonTransparentCommand(1, 0x14, 2, 0));
//   using Map = NonTransparentDevice::CommandSequenceMap;
//   for (Map::IteratorConst it(&device->commandSequenceMap()); it.current(); it.advance())
//       use(it.current()->command());     // id 1, then id 5
//
// Teardown: the destructor first removes the deviceHam child through
// deviceHamDel (notified); a child that a reactor stores meanwhile goes with
// the device, unnotified and parentless. Then it unlinks its reactors, calling
// none, and each forgets the device (model/EntityNotifiee.h); the commands go
// with the map, unnotified.
#pragma once

#include "Kiv/Entity.h"
#include "Kiv/HashMap.h"
#include "Kiv/ListRaw.h"
#include "Kiv/Ptr.h"
#include "Kiv/RbTreeMap.h"
#include "Kiv/String.h"
#include "model/AttributeTable.h"
#include "model/EntityNotifiee.h"
#include "model/ModelEntity.h"
#include "model/NonTransparentCommand.h"
#include "neighbours/Inventory.h"
#include "neighbours/PciHam.h"

namespace Hardware::PcieSwitch {

class NonTransparentDevice : public ModelEntity<NonTransparentDevice> {
public:
    class KivCommandSequence;
    class NotifieeConst;
    class Notifiee;
    class KivNboAttrLogSa;  // the attribute-log state machine, attrlog/NonTransparentDevice.h
    struct Attr;  // the attribute table, below
    class _Type;  // the type descriptor, types/Descriptors.h
    class GenericIf_;  // the generic wrapper, genericif/NonTransparentDevice.h
    // The type's descriptor, made on first use (types/Startup.cpp).
    static Kiv::KivType* _fwkType();
    Kiv::KivType* fwkType() const override;
    using NotifieeList = Kiv::ListRaw<NotifieeConst>;
    using CommandSequenceMap = Kiv::RbTreeMap<KivCommandSequence, unsigned int, NonTransparentCommand>;

    explicit NonTransparentDevice(Kiv::Name name);
    ~NonTransparentDevice() override;

    unsigned char window() const noexcept { return window_; }
    unsigned char bar() const noexcept { return bar_; }
    Inventory::NonTransparentDeviceType type() const noexcept { return type_; }

    void windowIs(unsigned char v);
    void barIs(unsigned char v);
    void typeIs(Inventory::NonTransparentDeviceType v);

    Kiv::Ptr<Fru::PciHam> deviceHam() const noexcept { return deviceHam_; }
    Kiv::ValidPtr<Fru::PciHam> deviceHamIs(Kiv::Name name, unsigned int offset, unsigned int size,
                                           Kiv::String8 filename, Kiv::Name deviceName,
                                           Kiv::String8 pciDeviceStatusDirName, Inventory::PciAddress const& address,
                                           Inventory::PciId pciId, bool terminateOnHardwareRemoval);
    Kiv::Ptr<Fru::PciHam> newDeviceHam(Kiv::Name name, unsigned int offset, unsigned int size, Kiv::String8 filename,
                                       Kiv::Name deviceName, Kiv::String8 pciDeviceStatusDirName,
                                       Inventory::PciAddress const& address, Inventory::PciId pciId,
                                       bool terminateOnHardwareRemoval);
    Kiv::Ptr<Fru::PciHam> deviceHamDel();

    // The node holding the command with that id, or null.
    Kiv::Ptr<KivCommandSequence> commandSequence(unsigned int id) const noexcept;
    void commandSequenceIs(NonTransparentCommand const& command);
    // Inserts a new node holding command; a node with its id leaves the map.
    // Notifies nothing.
    Kiv::Ptr<KivCommandSequence> newCommandSequence(NonTransparentCommand const& command);
    NonTransparentCommand commandSequenceDel(unsigned int id);
    // Removes the iterator's current command; the iterator keeps its node and
    // is not moved. At the end, or on a node that has left the map already:
    // the all-zero command, nothing notified.
    NonTransparentCommand commandSequenceDel(CommandSequenceMap::Iterator& it);
    void commandSequenceDelAll();
    void commandSequenceNotify(unsigned int id);
    // The map itself, for walks in ascending id: Iterator(&commandSequenceMap())
    // may delete as it goes, through commandSequenceDel(it).
    CommandSequenceMap& commandSequenceMap() noexcept { return commandSequence_; }
    CommandSequenceMap const& commandSequenceMap() const noexcept { return commandSequence_; }

    Kiv::String8 attributeString(Kiv::AttributeId id) const override;

    // The chain link of the name-keyed collection that holds the device.
    NonTransparentDevice* fwkHmNext() const noexcept { return fwkHmNext_.ptr(); }

    NotifieeList const& notifiees() const noexcept { return notifiees_; }

private:
    friend class EntityNotifieeConst<NonTransparentDevice>;
    friend class ModelEntity<NonTransparentDevice>;
    friend struct Kiv::HashMapMember<NonTransparentDevice>;  // the collection reaches the chain link

    auto deviceHamChild();

    unsigned char window_ = 0;
    Kiv::Ptr<Fru::PciHam> deviceHam_;
    unsigned char bar_ = 0;
    CommandSequenceMap commandSequence_;
    Inventory::NonTransparentDeviceType type_{};
    Kiv::Ptr<NonTransparentDevice> fwkHmNext_;
    mutable NotifieeList notifiees_;  // last: emptied before the members go
};

// One stored command: the command, whose id is the node's key, then the
// ordered map's links. Only the device changes the command, in place.
class NonTransparentDevice::KivCommandSequence : public Kiv::PtrInterface {
public:
    explicit KivCommandSequence(NonTransparentCommand const& command) noexcept : command_(command) {}

    NonTransparentCommand const& command() const noexcept { return command_; }
    unsigned int fwkKey() const noexcept { return command_.id(); }

    Kiv::RbTreeMapGeneric::Links fwkRbLinks;  // releases right, then left, when the node goes

private:
    friend class NonTransparentDevice;

    NonTransparentCommand command_;
};

class NonTransparentDevice::NotifieeConst : public EntityNotifieeConst<NonTransparentDevice> {
public:
    ~NotifieeConst() override;

    virtual void onWindow() {}
    virtual void onDeviceHam() {}
    virtual void onBar() {}
    virtual void onCommandSequence(unsigned int) {}
    virtual void onCommandSequencekivImmediate() {}
    virtual void onCommandSequence() {}
    virtual void onType() {}

    unsigned int commandSequencePendingKey = 0;
    unsigned char commandSequencePendingCount = 0;

protected:
    NotifieeConst() noexcept = default;
};

class NonTransparentDevice::Notifiee : public NonTransparentDevice::NotifieeConst {
public:
    ~Notifiee() override;

protected:
    Notifiee() noexcept = default;
};

// The attributes, one row each (model/AttributeTable.h).
struct NonTransparentDevice::Attr {
    using T = NonTransparentDevice;
    using N = NotifieeConst;
    static constexpr auto window = value(0x102, "window", &T::window, &T::windowIs, &N::onWindow, "0");
    static constexpr auto deviceHam = ownedChild(0x103, "deviceHam", &T::deviceHam, &T::deviceHamIs, &N::onDeviceHam);
    static constexpr auto bar = value(0x104, "bar", &T::bar, &T::barIs, &N::onBar, "0");
    static constexpr auto commandSequence = orderedMap(0x105, "commandSequence", &T::commandSequence,
                                                       &T::commandSequenceIs, &N::onCommandSequence);
    static constexpr auto type = value(0x106, "type", &T::type, &T::typeIs, &N::onType, "0");
    static constexpr auto table = std::tie(window, deviceHam, bar, commandSequence, type);

    // The type's slots in the descriptor cache (types/DescriptorCache.h):
    // isNondestructing, then every row sent on its own, in table order.
    struct CacheSlots {
        using Slot = Kiv::KivAttr const*;
        Slot isNondestructing, window, deviceHam, bar, commandSequence, type;
    };
};

}  // namespace Hardware::PcieSwitch
