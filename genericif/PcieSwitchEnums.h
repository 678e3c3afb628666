// The generic wrappers of the switch enums: PcieSwitchFamily_GenericIf_,
// PcieSwitchModel_GenericIf_ and PcieSwitchLocation_GenericIf_
// (genericif/ValueWrapper.h). Each holds any 32-bit value, defined by its
// enum or not; its type is the enum's descriptor and its exceptions name the
// enum ("PcieSwitchFamily"). The descriptors make them from a value or from
// text:
//
//   Kiv::Ptr<Kiv::GenericIf> w = _fwkType_PcieSwitchLocation()->genericIf(nullptr, false);   // plxOnUnknown
//   w->attributeId("value");                                                   // 1
#pragma once

#include "genericif/ValueWrapper.h"
#include "model/PcieSwitchEnums.h"

#define KORRIN_ENUM_GENERIC_WRAPPER(Enum)                                                                \
    class Enum##_GenericIf_ final : public ::Hardware::PcieSwitch::EnumWrapper<Enum##_GenericIf_, Enum> { \
    public:                                                                                              \
        static constexpr char const* shortName = #Enum;                                                  \
        static ::Kiv::KivType* descriptor() { return _fwkType_##Enum(); }                                \
        Enum##_GenericIf_(Enum value, bool isConst) : EnumWrapper(value, isConst) {}                     \
                                                                                                         \
    protected:                                                                                           \
        ~Enum##_GenericIf_() override;                                                                   \
    };

namespace Hardware::PcieSwitch {

KORRIN_ENUM_GENERIC_WRAPPER(PcieSwitchFamily)
KORRIN_ENUM_GENERIC_WRAPPER(PcieSwitchModel)
KORRIN_ENUM_GENERIC_WRAPPER(PcieSwitchLocation)

}  // namespace Hardware::PcieSwitch
