#include "types/Descriptors.h"

#include <utility>

#include "Kiv/Exception.h"
#include "genericif/ListConstructors.h"
#include "genericif/NonTransparentCommand.h"
#include "genericif/PcieSwitchEnums.h"

namespace Hardware::PcieSwitch {

namespace {

using Kiv_BitSet = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;

// The base given to every entity type's descriptor.
Kiv::KivType* entityBase() { return Kiv::Entity::_fwkType(); }

// A new entity that only the returned pointer holds. Its storage comes from
// the counted objects' sized operator new and goes back through the matching
// operator delete if the constructor throws.
template <class T, class... Args>
Kiv::Ptr<Kiv::Entity> created(Args&&... args) {
    return Kiv::newPtr<T>(std::forward<Args>(args)...);
}

// The name that starts every constructor-argument section; the Name shares
// the string's characters.
Kiv::Name nameRead(Kiv::Ptr<Kiv::NboAttrLog::In> const& in) { return in->nextString(); }

// A value wrapper of the value at the address (V's zero for null) or of the
// text form, with the given const flag. A text the parser refuses makes
// nothing.
template <class Wrapper, class V>
Kiv::Ptr<Kiv::GenericIf> valueWrapped(void const* value, bool isConst) {
    return Wrapper::GenericIf_Is(value ? *static_cast<V const*>(value) : V(), isConst);
}

template <class Wrapper, class V>
Kiv::Ptr<Kiv::GenericIf> textWrapped(Kiv::String8 const& text, bool isConst) {
    return Wrapper::GenericIf_Is(Kiv::strepToValue<V>(text), isConst);
}

// The list constructor's answer; its result is never const, so the flag is
// not passed on.
template <class T>
Kiv::Ptr<Kiv::GenericIf> listWrapped(Kiv::GenericIf const* args) {
    return genericIfFromList<T>(Kiv::Ptr<Kiv::GenericIf const>(args));
}

}  // namespace

// The enums and the value type: named, nothing more.

PcieSwitchFamily__Type::PcieSwitchFamily__Type() : KivType("PcieSwitchFamily", nullptr, nullptr, KivTypeFlags()) {}
PcieSwitchFamily__Type::~PcieSwitchFamily__Type() = default;

Kiv::Ptr<Kiv::GenericIf> PcieSwitchFamily__Type::genericIf(void const* value, bool isConst) const {
    return valueWrapped<PcieSwitchFamily_GenericIf_, PcieSwitchFamily>(value, isConst);
}

Kiv::Ptr<Kiv::GenericIf> PcieSwitchFamily__Type::genericIf(Kiv::String8 const& text, bool isConst) const {
    return textWrapped<PcieSwitchFamily_GenericIf_, PcieSwitchFamily>(text, isConst);
}

PcieSwitchModel__Type::PcieSwitchModel__Type() : KivType("PcieSwitchModel", nullptr, nullptr, KivTypeFlags()) {}
PcieSwitchModel__Type::~PcieSwitchModel__Type() = default;

Kiv::Ptr<Kiv::GenericIf> PcieSwitchModel__Type::genericIf(void const* value, bool isConst) const {
    return valueWrapped<PcieSwitchModel_GenericIf_, PcieSwitchModel>(value, isConst);
}

Kiv::Ptr<Kiv::GenericIf> PcieSwitchModel__Type::genericIf(Kiv::String8 const& text, bool isConst) const {
    return textWrapped<PcieSwitchModel_GenericIf_, PcieSwitchModel>(text, isConst);
}

PcieSwitchLocation__Type::PcieSwitchLocation__Type()
    : KivType("PcieSwitchLocation", nullptr, nullptr, KivTypeFlags()) {}
PcieSwitchLocation__Type::~PcieSwitchLocation__Type() = default;

Kiv::Ptr<Kiv::GenericIf> PcieSwitchLocation__Type::genericIf(void const* value, bool isConst) const {
    return valueWrapped<PcieSwitchLocation_GenericIf_, PcieSwitchLocation>(value, isConst);
}

Kiv::Ptr<Kiv::GenericIf> PcieSwitchLocation__Type::genericIf(Kiv::String8 const& text, bool isConst) const {
    return textWrapped<PcieSwitchLocation_GenericIf_, PcieSwitchLocation>(text, isConst);
}

NonTransparentCommand::_Type::_Type() : KivType("NonTransparentCommand", nullptr, nullptr, KivTypeFlags()) {}
NonTransparentCommand::_Type::~_Type() = default;

Kiv::Ptr<Kiv::GenericIf> NonTransparentCommand::_Type::genericIf(void const* value, bool isConst) const {
    return valueWrapped<GenericIf_, NonTransparentCommand>(value, isConst);
}

Kiv::Ptr<Kiv::GenericIf> NonTransparentCommand::_Type::genericIf(Kiv::GenericIf const* args, bool) const {
    return GenericIf_::genericIfListConstructor(Kiv::Ptr<Kiv::GenericIf const>(args));
}

Kiv::Ptr<Kiv::GenericIf> NonTransparentCommand::_Type::genericIf(Kiv::String8 const& text, bool isConst) const {
    return textWrapped<GenericIf_, NonTransparentCommand>(text, isConst);
}

// BridgePort: the name, then its six 8-bit parameters. Each is read into its
// own local first: the order of a constructor's arguments is not the order
// they are evaluated in.

BridgePort::_Type::_Type() : KivType("BridgePort", nullptr, entityBase(), KivTypeFlags()) {}
BridgePort::_Type::~_Type() = default;

Kiv::Ptr<Kiv::Entity> BridgePort::_Type::newEntity(Kiv::Ptr<Kiv::NboAttrLog::In> const& in, Kiv_BitSet, unsigned int,
                                                   Kiv::PtrInterface*) const {
    Kiv::Name name = nameRead(in);
    unsigned char const id = in->nextU8();
    unsigned char const generation = in->nextU8();
    unsigned char const numLanes = in->nextU8();
    unsigned char const serDesDriveLevel = in->nextU8();
    unsigned char const txDeEmphasis = in->nextU8();
    unsigned char const rxEqualization = in->nextU8();
    return created<BridgePort>(std::move(name), id, generation, numLanes, serDesDriveLevel, txDeEmphasis,
                               rxEqualization);
}

// BridgeConfig: the name, then hotplug.

BridgeConfig::_Type::_Type() : KivType("BridgeConfig", nullptr, entityBase(), KivTypeFlags()) {}
BridgeConfig::_Type::~_Type() = default;

Kiv::Ptr<Kiv::GenericIf> BridgeConfig::_Type::genericIf(Kiv::GenericIf const* args, bool) const {
    return listWrapped<BridgeConfig>(args);
}

Kiv::Ptr<Kiv::Entity> BridgeConfig::_Type::newEntity(Kiv::Ptr<Kiv::NboAttrLog::In> const& in, Kiv_BitSet,
                                                     unsigned int, Kiv::PtrInterface*) const {
    Kiv::Name name = nameRead(in);
    bool const hotplug = in->nextbool();
    return created<BridgeConfig>(std::move(name), hotplug);
}

// BridgeStatus: the name alone, from an input or given.

BridgeStatus::_Type::_Type() : KivType("BridgeStatus", nullptr, entityBase(), KivTypeFlags()) {}
BridgeStatus::_Type::~_Type() = default;

Kiv::Ptr<Kiv::GenericIf> BridgeStatus::_Type::genericIf(Kiv::GenericIf const* args, bool) const {
    return listWrapped<BridgeStatus>(args);
}

Kiv::Ptr<Kiv::Entity> BridgeStatus::_Type::newEntity(Kiv::Name const& name, Kiv::Dir*) const {
    return created<BridgeStatus>(name);
}

Kiv::Ptr<Kiv::Entity> BridgeStatus::_Type::newEntity(Kiv::Ptr<Kiv::NboAttrLog::In> const& in, Kiv_BitSet,
                                                     unsigned int, Kiv::PtrInterface*) const {
    return created<BridgeStatus>(nameRead(in));
}

// PcieSwitchStatus: the name alone, from an input or given.

PcieSwitchStatus::_Type::_Type() : KivType("PcieSwitchStatus", nullptr, entityBase(), KivTypeFlags()) {}
PcieSwitchStatus::_Type::~_Type() = default;

Kiv::Ptr<Kiv::GenericIf> PcieSwitchStatus::_Type::genericIf(Kiv::GenericIf const* args, bool) const {
    return listWrapped<PcieSwitchStatus>(args);
}

Kiv::Ptr<Kiv::Entity> PcieSwitchStatus::_Type::newEntity(Kiv::Name const& name, Kiv::Dir*) const {
    return created<PcieSwitchStatus>(name);
}

Kiv::Ptr<Kiv::Entity> PcieSwitchStatus::_Type::newEntity(Kiv::Ptr<Kiv::NboAttrLog::In> const& in, Kiv_BitSet,
                                                         unsigned int, Kiv::PtrInterface*) const {
    return created<PcieSwitchStatus>(nameRead(in));
}

// NonTransparentDevice: the name alone, from an input only; by name the
// framework's operation answers.

NonTransparentDevice::_Type::_Type() : KivType("NonTransparentDevice", nullptr, entityBase(), KivTypeFlags()) {}
NonTransparentDevice::_Type::~_Type() = default;

Kiv::Ptr<Kiv::Entity> NonTransparentDevice::_Type::newEntity(Kiv::Ptr<Kiv::NboAttrLog::In> const& in, Kiv_BitSet,
                                                             unsigned int, Kiv::PtrInterface*) const {
    return created<NonTransparentDevice>(nameRead(in));
}

// PcieSwitchConfig: the name, the status reference, then biosConfig. The
// reference is the one value read here that is checked: the peer may name an
// entity of any type.

PcieSwitchConfig::_Type::_Type() : KivType("PcieSwitchConfig", nullptr, entityBase(), KivTypeFlags()) {}
PcieSwitchConfig::_Type::~_Type() = default;

Kiv::Ptr<Kiv::GenericIf> PcieSwitchConfig::_Type::genericIf(Kiv::GenericIf const* args, bool) const {
    return listWrapped<PcieSwitchConfig>(args);
}

Kiv::Ptr<Kiv::Entity> PcieSwitchConfig::_Type::newEntity(Kiv::Ptr<Kiv::NboAttrLog::In> const& in, Kiv_BitSet,
                                                         unsigned int, Kiv::PtrInterface*) const {
    Kiv::Name name = nameRead(in);
    Kiv::Ptr<Kiv::Entity> const entity = in->nextEntity();
    Kiv::Ptr<PcieSwitchStatus> const status = dynamic_cast<PcieSwitchStatus*>(entity.ptr());
    if (entity && !status) throw Kiv::AttrLogEntityException("Entity is the wrong type", Kiv::Exception::IdBitArray());
    bool const biosConfig = in->nextbool();
    return created<PcieSwitchConfig>(std::move(name), status, biosConfig);
}

// The directories: the name alone, from an input or given.

PcieSwitchConfigDir::_Type::_Type() : KivType("PcieSwitchConfigDir", nullptr, entityBase(), KivTypeFlags()) {}
PcieSwitchConfigDir::_Type::~_Type() = default;

Kiv::Ptr<Kiv::GenericIf> PcieSwitchConfigDir::_Type::genericIf(Kiv::GenericIf const* args, bool) const {
    return listWrapped<PcieSwitchConfigDir>(args);
}

Kiv::Ptr<Kiv::Entity> PcieSwitchConfigDir::_Type::newEntity(Kiv::Name const& name, Kiv::Dir*) const {
    return created<PcieSwitchConfigDir>(name);
}

Kiv::Ptr<Kiv::Entity> PcieSwitchConfigDir::_Type::newEntity(Kiv::Ptr<Kiv::NboAttrLog::In> const& in, Kiv_BitSet,
                                                            unsigned int, Kiv::PtrInterface*) const {
    return created<PcieSwitchConfigDir>(nameRead(in));
}

PcieSwitchStatusDir::_Type::_Type() : KivType("PcieSwitchStatusDir", nullptr, entityBase(), KivTypeFlags()) {}
PcieSwitchStatusDir::_Type::~_Type() = default;

Kiv::Ptr<Kiv::GenericIf> PcieSwitchStatusDir::_Type::genericIf(Kiv::GenericIf const* args, bool) const {
    return listWrapped<PcieSwitchStatusDir>(args);
}

Kiv::Ptr<Kiv::Entity> PcieSwitchStatusDir::_Type::newEntity(Kiv::Name const& name, Kiv::Dir*) const {
    return created<PcieSwitchStatusDir>(name);
}

Kiv::Ptr<Kiv::Entity> PcieSwitchStatusDir::_Type::newEntity(Kiv::Ptr<Kiv::NboAttrLog::In> const& in, Kiv_BitSet,
                                                            unsigned int, Kiv::PtrInterface*) const {
    return created<PcieSwitchStatusDir>(nameRead(in));
}

StandalonePciBridgeConfigDir::_Type::_Type()
    : KivType("StandalonePciBridgeConfigDir", nullptr, entityBase(), KivTypeFlags()) {}
StandalonePciBridgeConfigDir::_Type::~_Type() = default;

Kiv::Ptr<Kiv::GenericIf> StandalonePciBridgeConfigDir::_Type::genericIf(Kiv::GenericIf const* args, bool) const {
    return listWrapped<StandalonePciBridgeConfigDir>(args);
}

Kiv::Ptr<Kiv::Entity> StandalonePciBridgeConfigDir::_Type::newEntity(Kiv::Name const& name, Kiv::Dir*) const {
    return created<StandalonePciBridgeConfigDir>(name);
}

Kiv::Ptr<Kiv::Entity> StandalonePciBridgeConfigDir::_Type::newEntity(Kiv::Ptr<Kiv::NboAttrLog::In> const& in,
                                                                     Kiv_BitSet, unsigned int,
                                                                     Kiv::PtrInterface*) const {
    return created<StandalonePciBridgeConfigDir>(nameRead(in));
}

StandalonePciBridgeStatusDir::_Type::_Type()
    : KivType("StandalonePciBridgeStatusDir", nullptr, entityBase(), KivTypeFlags()) {}
StandalonePciBridgeStatusDir::_Type::~_Type() = default;

Kiv::Ptr<Kiv::GenericIf> StandalonePciBridgeStatusDir::_Type::genericIf(Kiv::GenericIf const* args, bool) const {
    return listWrapped<StandalonePciBridgeStatusDir>(args);
}

Kiv::Ptr<Kiv::Entity> StandalonePciBridgeStatusDir::_Type::newEntity(Kiv::Name const& name, Kiv::Dir*) const {
    return created<StandalonePciBridgeStatusDir>(name);
}

Kiv::Ptr<Kiv::Entity> StandalonePciBridgeStatusDir::_Type::newEntity(Kiv::Ptr<Kiv::NboAttrLog::In> const& in,
                                                                     Kiv_BitSet, unsigned int,
                                                                     Kiv::PtrInterface*) const {
    return created<StandalonePciBridgeStatusDir>(nameRead(in));
}

}  // namespace Hardware::PcieSwitch
