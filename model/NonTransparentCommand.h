// Hardware::PcieSwitch::NonTransparentCommand: one register command of a
// non-transparent device's command sequence, keyed there by its own id.
//
// A plain value of four unsigned 32-bit fields, id, address, regValue, delay,
// in that order (attribute ids 2 to 5), set at construction only; the default
// is all zero. It is copied freely; nothing in it is counted.
//
// Forms:
//   attribute log  the four fields as four u32, in field order, no framing:
//                  out << c  and  NonTransparentCommand(in, Kiv::StreamBogon())
//   text           valueToStrep(c), also what operator<<(std::ostream&) writes:
//                  Value('Hardware::PcieSwitch::NonTransparentCommand', **
//                  {'id': 1, 'address': 2, 'regValue': 3, 'delay': 4})
//                  (one line). The parser reads members in any order; a member
//                  named twice keeps its last value, one left out stays 0.
//
//   auto c = Kiv::strepToValue<NonTransparentCommand>(text);  // whole text
#pragma once

#include <concepts>
#include <cstdint>
#include <iosfwd>

#include "Kiv/Ptr.h"
#include "Kiv/String.h"
#include "Kiv/Text.h"

namespace Hardware::PcieSwitch {

class NonTransparentCommand {
public:
    class _Type;  // the type descriptor, types/Descriptors.h
    class GenericIf_;  // the generic wrapper, genericif/NonTransparentCommand.h
    // The type's descriptor, made on first use (types/Startup.cpp).
    static Kiv::KivType* _fwkType();
    Kiv::KivType* fwkType() const;

    NonTransparentCommand() noexcept = default;
    NonTransparentCommand(std::uint32_t id, std::uint32_t address, std::uint32_t regValue,
                          std::uint32_t delay) noexcept
        : id_(id), address_(address), regValue_(regValue), delay_(delay) {}

    // Parses the text form from it, which is left after it (or where the text
    // was refused).
    NonTransparentCommand(Kiv::String8::IteratorConst& it, Kiv::String8::IteratorConst const& end);

    // Reads the attribute-log form from the input (Kiv::NboAttrLog::In), one
    // nextU32() per field; the bogon only selects this constructor. Members
    // are initialised in field order, so the reads are too.
    template <class In, class StreamBogon>
        requires requires(In* in) {
            { in->nextU32() } -> std::convertible_to<std::uint32_t>;
        }
    NonTransparentCommand(In* in, StreamBogon)
        : id_(in->nextU32()), address_(in->nextU32()), regValue_(in->nextU32()), delay_(in->nextU32()) {}

    std::uint32_t id() const noexcept { return id_; }
    std::uint32_t address() const noexcept { return address_; }
    std::uint32_t regValue() const noexcept { return regValue_; }
    std::uint32_t delay() const noexcept { return delay_; }

    // Field by field in field order, up to the first difference.
    bool operator==(NonTransparentCommand const& o) const noexcept {
        return id_ == o.id_ && address_ == o.address_ && regValue_ == o.regValue_ && delay_ == o.delay_;
    }
    bool operator!=(NonTransparentCommand const& o) const noexcept { return !(*this == o); }

private:
    std::uint32_t id_ = 0;
    std::uint32_t address_ = 0;
    std::uint32_t regValue_ = 0;
    std::uint32_t delay_ = 0;
};

// Writes the attribute-log form to the output (Kiv::Ptr<Kiv::NboAttrLog::Out>)
// through its u32 writer, and returns the output for chaining.
template <class Out>
    requires requires(Kiv::Ptr<Out> const& out, std::uint32_t v) { out << v; }
Kiv::Ptr<Out> const& operator<<(Kiv::Ptr<Out> const& out, NonTransparentCommand const& c) {
    out << c.id();
    out << c.address();
    out << c.regValue();
    out << c.delay();
    return out;
}

Kiv::String8 valueToStrep(NonTransparentCommand const& c);

// Writes the text form, with no line end.
std::ostream& operator<<(std::ostream& os, NonTransparentCommand const& c);

}  // namespace Hardware::PcieSwitch

namespace Kiv {

template <>
Hardware::PcieSwitch::NonTransparentCommand strepToValue<Hardware::PcieSwitch::NonTransparentCommand>(
    String8 const& text, Hardware::PcieSwitch::NonTransparentCommand* tag);

}  // namespace Kiv
