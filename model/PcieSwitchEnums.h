// The switch enums of Hardware::PcieSwitch: PcieSwitchFamily, PcieSwitchModel,
// PcieSwitchLocation.
//
// Each is 32 bits and holds any 32-bit number, defined or not; 0 is the
// default. Each has the same functions, shown for PcieSwitchFamily:
//
//   stringValue(v)                 plx8700, or PcieSwitchFamily(7) for an
//                                  undefined number (signed)
//   valueToStrep(v)                'plx8700' (the name between single quotes)
//   os << v                        the name, no quotes, no line end
//   PcieSwitchFamilyInstance(1)    plx8700; an undefined number or an unknown
//   PcieSwitchFamilyInstance("plx8700")   (case-sensitive) name throws
//                                  Kiv::RangeException "PcieSwitchFamily"
//   sequenceToValue(it, end, tag)  the quoted text form at it
//   Kiv::strepToValue<PcieSwitchFamily>(text)  the whole text
#pragma once

#include <iosfwd>

#include "Kiv/String.h"
#include "Kiv/Text.h"

namespace Hardware::PcieSwitch {

enum PcieSwitchFamily : int {
    plx8600 = 0,
    plx8700 = 1,
};

enum PcieSwitchModel : int {
    plx8604 = 0,
    plx8608 = 1,
};

enum PcieSwitchLocation : int {
    plxOnUnknown = 0,
    plxOnSupervisor = 1,
    plxOnLinecard = 2,
    plxOnFabriccard = 3,
};

static_assert(sizeof(PcieSwitchFamily) == 4 && sizeof(PcieSwitchModel) == 4 && sizeof(PcieSwitchLocation) == 4);

// The enums' descriptors, each made on first use (types/Startup.cpp).
Kiv::KivType* _fwkType_PcieSwitchFamily();
Kiv::KivType* _fwkType_PcieSwitchModel();
Kiv::KivType* _fwkType_PcieSwitchLocation();

Kiv::String8 stringValue(PcieSwitchFamily v);
Kiv::String8 stringValue(PcieSwitchModel v);
Kiv::String8 stringValue(PcieSwitchLocation v);

Kiv::String8 valueToStrep(PcieSwitchFamily const& v);
Kiv::String8 valueToStrep(PcieSwitchModel const& v);
Kiv::String8 valueToStrep(PcieSwitchLocation const& v);

std::ostream& operator<<(std::ostream& os, PcieSwitchFamily const& v);
std::ostream& operator<<(std::ostream& os, PcieSwitchModel const& v);
std::ostream& operator<<(std::ostream& os, PcieSwitchLocation const& v);

PcieSwitchFamily PcieSwitchFamilyInstance(unsigned int n);
PcieSwitchFamily PcieSwitchFamilyInstance(Kiv::String8 name);
PcieSwitchModel PcieSwitchModelInstance(unsigned int n);
PcieSwitchModel PcieSwitchModelInstance(Kiv::String8 name);
PcieSwitchLocation PcieSwitchLocationInstance(unsigned int n);
PcieSwitchLocation PcieSwitchLocationInstance(Kiv::String8 name);

PcieSwitchFamily sequenceToValue(Kiv::String8::IteratorConst& it, Kiv::String8::IteratorConst const& end,
                                 PcieSwitchFamily* tag);
PcieSwitchModel sequenceToValue(Kiv::String8::IteratorConst& it, Kiv::String8::IteratorConst const& end,
                                PcieSwitchModel* tag);
PcieSwitchLocation sequenceToValue(Kiv::String8::IteratorConst& it, Kiv::String8::IteratorConst const& end,
                                   PcieSwitchLocation* tag);

}  // namespace Hardware::PcieSwitch

namespace Kiv {

template <>
Hardware::PcieSwitch::PcieSwitchFamily strepToValue<Hardware::PcieSwitch::PcieSwitchFamily>(
    String8 const& text, Hardware::PcieSwitch::PcieSwitchFamily* tag);
template <>
Hardware::PcieSwitch::PcieSwitchModel strepToValue<Hardware::PcieSwitch::PcieSwitchModel>(
    String8 const& text, Hardware::PcieSwitch::PcieSwitchModel* tag);
template <>
Hardware::PcieSwitch::PcieSwitchLocation strepToValue<Hardware::PcieSwitch::PcieSwitchLocation>(
    String8 const& text, Hardware::PcieSwitch::PcieSwitchLocation* tag);

}  // namespace Kiv
