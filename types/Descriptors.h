// The type descriptors of Hardware::PcieSwitch: one class per model type,
// each derived from Kiv::KivType alone and holding nothing of its own.
//
//   entity types    T::_Type for BridgePort, BridgeConfig, BridgeStatus,
//                   PcieSwitchStatus, NonTransparentDevice, PcieSwitchConfig
//                   and the four directories; base type Kiv::Entity's
//   value type      NonTransparentCommand::_Type; no base type
//   enums           PcieSwitchFamily__Type, PcieSwitchModel__Type,
//                   PcieSwitchLocation__Type; no base type
//
// A descriptor is built with no arguments: its short name ("BridgePort"), no
// scope, its base type and no flags. The model description gives it its
// namespace, size, flags, constructor arguments and attributes later. Each is
// made once, by its type's accessor, marked nondestructing and never freed;
// other code sees it only as a Kiv::KivType:
//
//   Kiv::KivType* t = BridgeConfig::_fwkType();
//   Kiv::Ptr<Kiv::Entity> e = t->newEntity(in, bits, 0, nullptr);   // a BridgeConfig
//
// Entity creation, where a type overrides it (a blank keeps Kiv::KivType's,
// which makes nothing):
//
//   descriptor                         by name   from an attribute-log input
//   BridgePort, BridgeConfig,                    x
//   NonTransparentDevice,
//   PcieSwitchConfig
//   BridgeStatus, PcieSwitchStatus,    x         x
//   the four directories
//   the value type and the enums
//
// From an input the constructor arguments are read in constructor order, the
// name first. Either way the new entity has no parent and the returned
// pointer holds its only reference; the directory given by name is not read.
//
// Generic wrappers: the value type and the enums make theirs from a value
// and from text, the value type and the eight entity types with a free
// factory from an argument list (genericif/). The child state machines come
// with the attribute log; until then those operations are Kiv::KivType's.
#pragma once

#include "Kiv/Entity.h"
#include "Kiv/KivType.h"
#include "Kiv/NboAttrLogIn.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"
#include "model/BridgeConfig.h"
#include "model/BridgePort.h"
#include "model/BridgeStatus.h"
#include "model/NonTransparentCommand.h"
#include "model/NonTransparentDevice.h"
#include "model/PcieSwitchConfig.h"
#include "model/PcieSwitchConfigDir.h"
#include "model/PcieSwitchEnums.h"
#include "model/PcieSwitchStatus.h"
#include "model/PcieSwitchStatusDir.h"
#include "model/StandalonePciBridgeConfigDir.h"
#include "model/StandalonePciBridgeStatusDir.h"

namespace Hardware::PcieSwitch {

// The enums' and the value type's descriptors: no entity creation.
class PcieSwitchFamily__Type : public Kiv::KivType {
public:
    PcieSwitchFamily__Type();

    // From a value (null: 0) and from the text form.
    Kiv::Ptr<Kiv::GenericIf> genericIf(void const* value, bool isConst) const override;
    Kiv::Ptr<Kiv::GenericIf> genericIf(Kiv::String8 const& text, bool isConst) const override;
    using Kiv::KivType::genericIf;

protected:
    ~PcieSwitchFamily__Type() override;
};

class PcieSwitchModel__Type : public Kiv::KivType {
public:
    PcieSwitchModel__Type();

    // From a value (null: 0) and from the text form.
    Kiv::Ptr<Kiv::GenericIf> genericIf(void const* value, bool isConst) const override;
    Kiv::Ptr<Kiv::GenericIf> genericIf(Kiv::String8 const& text, bool isConst) const override;
    using Kiv::KivType::genericIf;

protected:
    ~PcieSwitchModel__Type() override;
};

class PcieSwitchLocation__Type : public Kiv::KivType {
public:
    PcieSwitchLocation__Type();

    // From a value (null: 0) and from the text form.
    Kiv::Ptr<Kiv::GenericIf> genericIf(void const* value, bool isConst) const override;
    Kiv::Ptr<Kiv::GenericIf> genericIf(Kiv::String8 const& text, bool isConst) const override;
    using Kiv::KivType::genericIf;

protected:
    ~PcieSwitchLocation__Type() override;
};

class NonTransparentCommand::_Type : public Kiv::KivType {
public:
    _Type();

    // From a value (null: the all-zero command), from a list (never const)
    // and from the text form.
    Kiv::Ptr<Kiv::GenericIf> genericIf(void const* value, bool isConst) const override;
    Kiv::Ptr<Kiv::GenericIf> genericIf(Kiv::GenericIf const* args, bool isConst) const override;
    Kiv::Ptr<Kiv::GenericIf> genericIf(Kiv::String8 const& text, bool isConst) const override;
    using Kiv::KivType::genericIf;

protected:
    ~_Type() override;
};

// Entity types made from an input only.
class BridgePort::_Type : public Kiv::KivType {
public:
    _Type();

    Kiv::Ptr<Kiv::Entity> newEntity(Kiv::Ptr<Kiv::NboAttrLog::In> const& in,
                                    Kiv::PtrInterface::NotifieeConst::Kiv_BitSet bits, unsigned int n,
                                    Kiv::PtrInterface* context) const override;
    using Kiv::KivType::newEntity;

protected:
    ~_Type() override;
};

class BridgeConfig::_Type : public Kiv::KivType {
public:
    _Type();

    Kiv::Ptr<Kiv::Entity> newEntity(Kiv::Ptr<Kiv::NboAttrLog::In> const& in,
                                    Kiv::PtrInterface::NotifieeConst::Kiv_BitSet bits, unsigned int n,
                                    Kiv::PtrInterface* context) const override;
    using Kiv::KivType::newEntity;

    // From an argument list: the list constructor's new wrapper, never const.
    Kiv::Ptr<Kiv::GenericIf> genericIf(Kiv::GenericIf const* args, bool isConst) const override;
    using Kiv::KivType::genericIf;

protected:
    ~_Type() override;
};

class NonTransparentDevice::_Type : public Kiv::KivType {
public:
    _Type();

    Kiv::Ptr<Kiv::Entity> newEntity(Kiv::Ptr<Kiv::NboAttrLog::In> const& in,
                                    Kiv::PtrInterface::NotifieeConst::Kiv_BitSet bits, unsigned int n,
                                    Kiv::PtrInterface* context) const override;
    using Kiv::KivType::newEntity;

protected:
    ~_Type() override;
};

class PcieSwitchConfig::_Type : public Kiv::KivType {
public:
    _Type();

    // Reads the name, the status reference and biosConfig. A status that is
    // not a PcieSwitchStatus is refused with Kiv::AttrLogEntityException
    // "Entity is the wrong type", biosConfig left unread; a reference that
    // resolves to nothing gives a null status.
    Kiv::Ptr<Kiv::Entity> newEntity(Kiv::Ptr<Kiv::NboAttrLog::In> const& in,
                                    Kiv::PtrInterface::NotifieeConst::Kiv_BitSet bits, unsigned int n,
                                    Kiv::PtrInterface* context) const override;
    using Kiv::KivType::newEntity;

    // From an argument list: the list constructor's new wrapper, never const.
    Kiv::Ptr<Kiv::GenericIf> genericIf(Kiv::GenericIf const* args, bool isConst) const override;
    using Kiv::KivType::genericIf;

protected:
    ~_Type() override;
};

// Entity types made from a name or from an input.
class BridgeStatus::_Type : public Kiv::KivType {
public:
    _Type();

    Kiv::Ptr<Kiv::Entity> newEntity(Kiv::Name const& name, Kiv::Dir* dir) const override;
    Kiv::Ptr<Kiv::Entity> newEntity(Kiv::Ptr<Kiv::NboAttrLog::In> const& in,
                                    Kiv::PtrInterface::NotifieeConst::Kiv_BitSet bits, unsigned int n,
                                    Kiv::PtrInterface* context) const override;

    // From an argument list: the list constructor's new wrapper, never const.
    Kiv::Ptr<Kiv::GenericIf> genericIf(Kiv::GenericIf const* args, bool isConst) const override;
    using Kiv::KivType::genericIf;

protected:
    ~_Type() override;
};

class PcieSwitchStatus::_Type : public Kiv::KivType {
public:
    _Type();

    Kiv::Ptr<Kiv::Entity> newEntity(Kiv::Name const& name, Kiv::Dir* dir) const override;
    Kiv::Ptr<Kiv::Entity> newEntity(Kiv::Ptr<Kiv::NboAttrLog::In> const& in,
                                    Kiv::PtrInterface::NotifieeConst::Kiv_BitSet bits, unsigned int n,
                                    Kiv::PtrInterface* context) const override;

    // From an argument list: the list constructor's new wrapper, never const.
    Kiv::Ptr<Kiv::GenericIf> genericIf(Kiv::GenericIf const* args, bool isConst) const override;
    using Kiv::KivType::genericIf;

protected:
    ~_Type() override;
};

class PcieSwitchConfigDir::_Type : public Kiv::KivType {
public:
    _Type();

    Kiv::Ptr<Kiv::Entity> newEntity(Kiv::Name const& name, Kiv::Dir* dir) const override;
    Kiv::Ptr<Kiv::Entity> newEntity(Kiv::Ptr<Kiv::NboAttrLog::In> const& in,
                                    Kiv::PtrInterface::NotifieeConst::Kiv_BitSet bits, unsigned int n,
                                    Kiv::PtrInterface* context) const override;

    // From an argument list: the list constructor's new wrapper, never const.
    Kiv::Ptr<Kiv::GenericIf> genericIf(Kiv::GenericIf const* args, bool isConst) const override;
    using Kiv::KivType::genericIf;

protected:
    ~_Type() override;
};

class PcieSwitchStatusDir::_Type : public Kiv::KivType {
public:
    _Type();

    Kiv::Ptr<Kiv::Entity> newEntity(Kiv::Name const& name, Kiv::Dir* dir) const override;
    Kiv::Ptr<Kiv::Entity> newEntity(Kiv::Ptr<Kiv::NboAttrLog::In> const& in,
                                    Kiv::PtrInterface::NotifieeConst::Kiv_BitSet bits, unsigned int n,
                                    Kiv::PtrInterface* context) const override;

    // From an argument list: the list constructor's new wrapper, never const.
    Kiv::Ptr<Kiv::GenericIf> genericIf(Kiv::GenericIf const* args, bool isConst) const override;
    using Kiv::KivType::genericIf;

protected:
    ~_Type() override;
};

class StandalonePciBridgeConfigDir::_Type : public Kiv::KivType {
public:
    _Type();

    Kiv::Ptr<Kiv::Entity> newEntity(Kiv::Name const& name, Kiv::Dir* dir) const override;
    Kiv::Ptr<Kiv::Entity> newEntity(Kiv::Ptr<Kiv::NboAttrLog::In> const& in,
                                    Kiv::PtrInterface::NotifieeConst::Kiv_BitSet bits, unsigned int n,
                                    Kiv::PtrInterface* context) const override;

    // From an argument list: the list constructor's new wrapper, never const.
    Kiv::Ptr<Kiv::GenericIf> genericIf(Kiv::GenericIf const* args, bool isConst) const override;
    using Kiv::KivType::genericIf;

protected:
    ~_Type() override;
};

class StandalonePciBridgeStatusDir::_Type : public Kiv::KivType {
public:
    _Type();

    Kiv::Ptr<Kiv::Entity> newEntity(Kiv::Name const& name, Kiv::Dir* dir) const override;
    Kiv::Ptr<Kiv::Entity> newEntity(Kiv::Ptr<Kiv::NboAttrLog::In> const& in,
                                    Kiv::PtrInterface::NotifieeConst::Kiv_BitSet bits, unsigned int n,
                                    Kiv::PtrInterface* context) const override;

    // From an argument list: the list constructor's new wrapper, never const.
    Kiv::Ptr<Kiv::GenericIf> genericIf(Kiv::GenericIf const* args, bool isConst) const override;
    using Kiv::KivType::genericIf;

protected:
    ~_Type() override;
};

}  // namespace Hardware::PcieSwitch
