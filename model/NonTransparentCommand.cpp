/*
 * Converts a command to its text form and back. The parsing constructor consumes the text through
 * a caller's iterator and fills the fields by member name, while valueToStrep builds the same form
 * and operator<< sends that to a stream. strepToValue wraps the constructor for callers holding a
 * complete string. The type name and the four member names appear in both reader and writer, so a
 * change to one needs the same change in the other.
 */
#include "model/NonTransparentCommand.h"

#include <ostream>
#include <string>
#include <string_view>

namespace Hardware::PcieSwitch {

namespace {

// Compares by length as well as content, so a mere prefix such as "add" does not pass for
// "address".
bool nameIs(Kiv::String8 const& name, std::string_view s) noexcept {
    return std::string_view(name.charPtr(), name.length()) == s;
}

void appendNumber(std::string& text, std::uint32_t v) {
    Kiv::String8 number = Kiv::valueToStrep(static_cast<unsigned long long>(v));
    text.append(number.charPtr(), number.length());
}

}  // namespace

NonTransparentCommand::NonTransparentCommand(Kiv::String8::IteratorConst& it,
                                             Kiv::String8::IteratorConst const& end) {
    for (char const* pattern : {" Value", " (", " 'Hardware::PcieSwitch::NonTransparentCommand'", " ,", " **", " {"}) {
        Kiv::needString(it, end, pattern);
    }
    // The closing brace is tested before the comma is demanded, so an empty member list ends at
    // once with all four fields at zero. The end test must come before *it, which needs a
    // character to read.
    for (bool first = true;; first = false) {
        Kiv::needString(it, end, " ");
        if (Kiv::atEnd(it, end)) Kiv::throwRangeException("premature end of value type NonTransparentCommand");
        if (*it == '}') break;
        if (!first) Kiv::needString(it, end, ", ");
        Kiv::String8 name = Kiv::sequenceToValue(it, end, static_cast<Kiv::String8*>(nullptr));
        Kiv::needString(it, end, " : ");
        // Picks the member to write by name, which is why order in the text does not matter; an
        // unknown name gives null and is refused before the write below.
        std::uint32_t* field = nameIs(name, "id")         ? &id_
                               : nameIs(name, "address")  ? &address_
                               : nameIs(name, "regValue") ? &regValue_
                               : nameIs(name, "delay")    ? &delay_
                                                          : nullptr;
        if (!field) Kiv::throwRangeException("NonTransparentCommand has no such attribute: " + name);
        *field = Kiv::deserializeAttr(it, end, static_cast<unsigned*>(nullptr), name);
    }
    Kiv::needString(it, end, "} ");
    Kiv::needString(it, end, ") ");
}

Kiv::String8 valueToStrep(NonTransparentCommand const& c) {
    std::string text("Value('Hardware::PcieSwitch::NonTransparentCommand', ** {'id': ");
    appendNumber(text, c.id());
    text += ", 'address': ";
    appendNumber(text, c.address());
    text += ", 'regValue': ";
    appendNumber(text, c.regValue());
    text += ", 'delay': ";
    appendNumber(text, c.delay());
    text += "})";
    return Kiv::String8(text.data(), static_cast<unsigned>(text.size()));
}

// write() is unformatted output, so a width or fill set on the stream does not alter the text.
std::ostream& operator<<(std::ostream& os, NonTransparentCommand const& c) {
    Kiv::String8 text = valueToStrep(c);
    return os.write(text.charPtr(), text.length());
}

}  // namespace Hardware::PcieSwitch

namespace Kiv {

// The unnamed pointer parameter just selects the result type. The lambda is there because a
// constructor cannot be passed as a function.
template <>
Hardware::PcieSwitch::NonTransparentCommand strepToValue<Hardware::PcieSwitch::NonTransparentCommand>(
    String8 const& text, Hardware::PcieSwitch::NonTransparentCommand*) {
    return parseWholeText(text, [](String8::IteratorConst& it, String8::IteratorConst const& end) {
        return Hardware::PcieSwitch::NonTransparentCommand(it, end);
    });
}

}  // namespace Kiv
