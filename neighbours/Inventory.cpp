/*
 * Converts PCI addresses and ids to text and to and from their attribute-log form, and supplies
 * the descriptors of the inventory types. Each stream constructor mirrors its operator<<: field
 * order and widths must change on both sides together, or every later value on the connection is
 * read from the wrong place.
 */
#include "neighbours/Inventory.h"

#include "neighbours/TypeSupport.h"

namespace Inventory {

Kiv::KivType* PciAddress::_fwkType() {
    static Kiv::KivType* const type = Neighbours::newDescriptor<::Inventory::PciAddress>("Inventory::PciAddress");
    return type;
}

Kiv::String8 valueToStrep(PciAddress const& a) {
    return Kiv::format("%04x:%02x:%02x.%x", unsigned{a.domain()}, unsigned{a.bus()}, unsigned{a.device()},
                       unsigned{a.function()});
}

Kiv::KivType* PciId::_fwkType() {
    static Kiv::KivType* const type = Neighbours::newDescriptor<::Inventory::PciId>("Inventory::PciId");
    return type;
}

Kiv::String8 valueToStrep(PciId const& id) {
    return Kiv::format("%04x:%04x", unsigned{id.vendorId()}, unsigned{id.deviceId()});
}

// ntLink bounds the named values: 2 is taken, 3 throws.
NonTransparentDeviceType NonTransparentDeviceTypeInstance(unsigned int n) {
    return Neighbours::enumerationValue(n, NonTransparentDeviceType::ntLink, "Inventory::NonTransparentDeviceType");
}

Kiv::KivType* _fwkType_NonTransparentDeviceType() {
    static Kiv::KivType* const type =
        Neighbours::newDescriptor<::Inventory::NonTransparentDeviceType>("Inventory::NonTransparentDeviceType");
    return type;
}

PciAddress::PciAddress(Kiv::NboAttrLog::In* in, Kiv::StreamBogon) {
    std::uint32_t const word = in->nextU32();
    std::uint16_t const function = in->nextU16();
    // Checked before narrowing, since 0x101 would otherwise be cut to function 1.
    if (function > 0xff) Kiv::throwRangeException(Kiv::format("PciAddress function 0x%x is more than one byte", function));
    // A word of 0x00010300 gives domain 1, bus 3, device 0; the narrowing casts drop the higher
    // fields.
    domain_ = static_cast<std::uint16_t>(word >> 16);
    bus_ = static_cast<std::uint8_t>(word >> 8);
    device_ = static_cast<std::uint8_t>(word);
    function_ = static_cast<std::uint8_t>(function);
}

PciId::PciId(Kiv::NboAttrLog::In* in, Kiv::StreamBogon) {
    std::uint16_t const vendorId = in->nextU16();
    vendorId_ = vendorId;
    deviceId_ = in->nextU16();
}

Kiv::Ptr<Kiv::NboAttrLog::Out> const& operator<<(Kiv::Ptr<Kiv::NboAttrLog::Out> const& out, PciAddress const& a) {
    // Widened before shifting: a 16-bit domain would promote to signed int, and 0x8000 << 16 does
    // not fit there.
    out << (std::uint32_t{a.domain()} << 16 | std::uint32_t{a.bus()} << 8 | a.device());
    // Sent as 16 bits because the reader takes the function with nextU16.
    out << static_cast<unsigned short>(a.function());
    return out;
}

Kiv::Ptr<Kiv::NboAttrLog::Out> const& operator<<(Kiv::Ptr<Kiv::NboAttrLog::Out> const& out, PciId id) {
    out << static_cast<unsigned short>(id.vendorId());
    out << static_cast<unsigned short>(id.deviceId());
    return out;
}

}  // namespace Inventory
