// What a generic operation refuses with, as one comparable text: the
// generic exception's kind and its text ("type: name", "unknown argument:
// PcieSwitchConfig"), a range exception's message ("range: ..."), or
// "nothing" when the call returned.
#pragma once

#include <string>

#include "Kiv/Exception.h"
#include "Kiv/GenericIf.h"

namespace Hardware::PcieSwitch::Testing {

template <class F>
std::string refusalOf(F&& call) {
    try {
        call();
    } catch (Kiv::GenericIfException const& e) {
        std::string const text(e.text().charPtr(), e.text().length());
        std::string const message(e.message().charPtr(), e.message().length());
        if (e.ids().has(Kiv::GenericIfConstException::id)) return "const: " + text;
        if (e.ids().has(Kiv::GenericIfOpNotSupportedException::id)) return message;
        if (e.ids().has(Kiv::GenericIfBadIndexAttrException::id)) return "bad index: " + text;
        if (e.ids().has(Kiv::GenericIfTypeException::id)) return "type: " + text;
        if (e.ids().has(Kiv::GenericIfUnknownArgException::id)) return "unknown argument: " + text;
        if (e.ids().has(Kiv::GenericIfUnknownAttrException::id)) return "unknown attribute: " + text;
        return "generic: " + message;
    } catch (Kiv::RangeException const& e) {
        return "range: " + std::string(e.message().charPtr(), e.message().length());
    } catch (Kiv::Exception const& e) {
        return "exception: " + std::string(e.message().charPtr(), e.message().length());
    }
    return "nothing";
}

}  // namespace Hardware::PcieSwitch::Testing
