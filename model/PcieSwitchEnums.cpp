/*
 * Converts the three switch enums to and from text and checks numbers before they become enum
 * values. One EnumNames object per enum holds its type name and name table and does the work on
 * plain ints; the public overloads only pick the object and cast the result. Text parsing goes
 * from strepToValue through wholeTextEnum and sequenceToValue to EnumNames::read, which ends in
 * the same name lookup that the Instance functions use.
 */
#include "model/PcieSwitchEnums.h"

#include <iterator>
#include <ostream>
#include <span>
#include <string_view>

namespace Hardware::PcieSwitch {

namespace {

// One enum's names, the values 0 up to their number in order; any other
// number is named <typeName>(n).
struct EnumNames {
    // Prefixes undefined numbers in text and is also the argument of the range exception.
    char const* typeName;
    // Does not own the names; the arrays it views have static storage.
    std::span<char const* const> names;

    // With the family table, 1 gives plx8700, while 2 and -1 fall outside it and give
    // PcieSwitchFamily(2) and PcieSwitchFamily(-1).
    Kiv::String8 stringValue(int v) const {
        if (v >= 0 && static_cast<std::size_t>(v) < names.size()) return Kiv::String8(names[v]);
        return Kiv::format("%s(%d)", typeName, v);
    }
    Kiv::String8 valueToStrep(int v) const { return "'" + stringValue(v) + "'"; }
    // An unformatted write, so a width or fill set on the stream has no effect on the name.
    std::ostream& write(std::ostream& os, int v) const {
        Kiv::String8 name = stringValue(v);
        return os.write(name.charPtr(), name.length());
    }
    // A negative int converted to unsigned arrives as a huge number and is refused by the same
    // single comparison.
    int instance(unsigned n) const {
        if (n >= names.size()) Kiv::throwRangeException(typeName);
        return static_cast<int>(n);
    }
    // Compares whole names exactly, so plx870 does not match plx8700. The form stringValue gives
    // an undefined number, such as PcieSwitchFamily(2), is in no table and throws too: that text
    // cannot be read back.
    int instance(Kiv::String8 const& name) const {
        std::string_view text(name.charPtr(), name.length());
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (text == names[i]) return static_cast<int>(i);
        }
        Kiv::throwRangeException(typeName);
    }
    // Parses a string first and looks it up afterwards, so an unknown name is found only once the
    // string has been read. The null pointer just selects the String8 overload.
    int read(Kiv::String8::IteratorConst& it, Kiv::String8::IteratorConst const& end) const {
        return instance(Kiv::sequenceToValue(it, end, static_cast<Kiv::String8*>(nullptr)));
    }
};

// The position in each table is the enum value: plxOnLinecard is 2 in the header and stands at
// index 2 here. A new enumerator needs its name at the matching index; the bounds checks follow
// the array's size.
char const* const familyNames[] = {"plx8600", "plx8700"};
char const* const modelNames[] = {"plx8604", "plx8608"};
char const* const locationNames[] = {"plxOnUnknown", "plxOnSupervisor", "plxOnLinecard", "plxOnFabriccard"};

EnumNames const family{"PcieSwitchFamily", familyNames};
EnumNames const model{"PcieSwitchModel", modelNames};
EnumNames const location{"PcieSwitchLocation", locationNames};

}  // namespace

Kiv::String8 stringValue(PcieSwitchFamily v) { return family.stringValue(v); }
Kiv::String8 stringValue(PcieSwitchModel v) { return model.stringValue(v); }
Kiv::String8 stringValue(PcieSwitchLocation v) { return location.stringValue(v); }

Kiv::String8 valueToStrep(PcieSwitchFamily const& v) { return family.valueToStrep(v); }
Kiv::String8 valueToStrep(PcieSwitchModel const& v) { return model.valueToStrep(v); }
Kiv::String8 valueToStrep(PcieSwitchLocation const& v) { return location.valueToStrep(v); }

std::ostream& operator<<(std::ostream& os, PcieSwitchFamily const& v) { return family.write(os, v); }
std::ostream& operator<<(std::ostream& os, PcieSwitchModel const& v) { return model.write(os, v); }
std::ostream& operator<<(std::ostream& os, PcieSwitchLocation const& v) { return location.write(os, v); }

// The enums convert to int implicitly, but the way back needs this explicit cast, made only after
// instance has checked the range.
PcieSwitchFamily PcieSwitchFamilyInstance(unsigned int n) { return PcieSwitchFamily(family.instance(n)); }
PcieSwitchFamily PcieSwitchFamilyInstance(Kiv::String8 name) { return PcieSwitchFamily(family.instance(name)); }
PcieSwitchModel PcieSwitchModelInstance(unsigned int n) { return PcieSwitchModel(model.instance(n)); }
PcieSwitchModel PcieSwitchModelInstance(Kiv::String8 name) { return PcieSwitchModel(model.instance(name)); }
PcieSwitchLocation PcieSwitchLocationInstance(unsigned int n) { return PcieSwitchLocation(location.instance(n)); }
PcieSwitchLocation PcieSwitchLocationInstance(Kiv::String8 name) {
    return PcieSwitchLocation(location.instance(name));
}

// The unnamed pointer is never read; it tells apart overloads that would otherwise differ only in
// return type.
PcieSwitchFamily sequenceToValue(Kiv::String8::IteratorConst& it, Kiv::String8::IteratorConst const& end,
                                 PcieSwitchFamily*) {
    return PcieSwitchFamily(family.read(it, end));
}
PcieSwitchModel sequenceToValue(Kiv::String8::IteratorConst& it, Kiv::String8::IteratorConst const& end,
                                PcieSwitchModel*) {
    return PcieSwitchModel(model.read(it, end));
}
PcieSwitchLocation sequenceToValue(Kiv::String8::IteratorConst& it, Kiv::String8::IteratorConst const& end,
                                   PcieSwitchLocation*) {
    return PcieSwitchLocation(location.read(it, end));
}

}  // namespace Hardware::PcieSwitch

namespace Kiv {

namespace {

// E appears only in the return type, so callers must name it; the typed null pointer then selects
// that enum's sequenceToValue.
template <class E>
E wholeTextEnum(String8 const& text) {
    return parseWholeText(text, [](String8::IteratorConst& it, String8::IteratorConst const& end) {
        return Hardware::PcieSwitch::sequenceToValue(it, end, static_cast<E*>(nullptr));
    });
}

}  // namespace

template <>
Hardware::PcieSwitch::PcieSwitchFamily strepToValue<Hardware::PcieSwitch::PcieSwitchFamily>(
    String8 const& text, Hardware::PcieSwitch::PcieSwitchFamily*) {
    return wholeTextEnum<Hardware::PcieSwitch::PcieSwitchFamily>(text);
}
template <>
Hardware::PcieSwitch::PcieSwitchModel strepToValue<Hardware::PcieSwitch::PcieSwitchModel>(
    String8 const& text, Hardware::PcieSwitch::PcieSwitchModel*) {
    return wholeTextEnum<Hardware::PcieSwitch::PcieSwitchModel>(text);
}
template <>
Hardware::PcieSwitch::PcieSwitchLocation strepToValue<Hardware::PcieSwitch::PcieSwitchLocation>(
    String8 const& text, Hardware::PcieSwitch::PcieSwitchLocation*) {
    return wholeTextEnum<Hardware::PcieSwitch::PcieSwitchLocation>(text);
}

}  // namespace Kiv
