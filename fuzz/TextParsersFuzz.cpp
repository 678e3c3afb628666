// libFuzzer target over the text parsers: the value types' and enums' whole-
// text parsers, the whole-text readers of references to the ten entity
// types, and the runtime readers they are built from.
//
// The input's first byte chooses the parser (the keys in the table below);
// the rest is the text. An input whose first byte is no key is dropped from
// the corpus. The oracles, beside the sanitizers:
//   - a parser refuses text only with a range exception (id 12); any other
//     exception escaping it is a finding;
//   - a refusing reader leaves its iterator inside the text;
//   - every value that parses reads back from its own text form, equal;
//   - where a value has one text form (strings, enums and entity references;
//     numbers but for leading zeros and the sign of a zero), the text read is
//     that form;
//   - a reader gives the same value with its end iterator set where it
//     stopped: it looked no further.
// Entity references can name one entity of each type (the table below, made
// at the first input); a reference's value is the entity, compared by
// identity. Adding a parser is one row in the table.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>

#include "Kiv/Entity.h"
#include "Kiv/Exception.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"
#include "Kiv/Text.h"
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
#include "types/EntityReferences.h"
#include "types/Factories.h"

namespace {

using Kiv::String8;
using Iterator = String8::IteratorConst;

// The parser under test and what it is doing, for the report of a finding.
char const* parserName = "";
char const* stage = "";

// Reports and aborts, which libFuzzer records as a crash with its input.
[[noreturn]] void finding(char const* what, char const* detail = "") {
    std::fprintf(stderr, "FINDING in %s, %s: %s%s%s\n", parserName, stage, what, *detail ? ": " : "", detail);
    std::abort();
}

void require(bool holds, char const* what) {
    if (!holds) finding(what);
}

Iterator endOf(String8 const& text) { return Iterator(text, static_cast<std::int32_t>(text.length())); }

// Rethrows unless the exception is a documented refusal.
void expectRefusal(Kiv::Exception const& e) {
    if (!e.ids().has(Kiv::RangeException::id)) throw;
}

// The text form a value reads back from: valueToStrep, found by ADL for the
// model's types; a signed number is its magnitude's form after a '-'.
template <class T>
String8 textOf(T const& value) {
    using Kiv::valueToStrep;
    return valueToStrep(value);
}
template <class T>
String8 textOf(Kiv::Ptr<T> const& entity) {
    return Kiv::valueToStrepOfRawPtr(entity.ptr(), typeid(T));
}
String8 textOf(long long value) {
    auto const magnitude = static_cast<unsigned long long>(value);
    return value < 0 ? "-" + Kiv::valueToStrep(0 - magnitude) : Kiv::valueToStrep(magnitude);
}

// The text form of the value a reader's accepted text denotes: a string has
// one form; a number drops its leading zeros, and a zero its sign.
String8 formOfRead(String8 const& read, String8*) { return read; }
String8 formOfRead(String8 const& read, long long*) {
    std::string_view digits(read.charPtr(), read.length());
    bool const negative = digits.starts_with('-');
    if (negative) digits.remove_prefix(1);
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size() - 1));
    std::string const form = (negative && digits != "0" ? "-" : "") + std::string(digits);
    return String8(form.data(), static_cast<unsigned>(form.size()));
}

template <class T>
constexpr bool isEntityReference = false;
template <class T>
constexpr bool isEntityReference<Kiv::Ptr<T>> = true;

// A whole-text parser: Kiv::strepToValue<T>.
template <class T>
void wholeText(String8 const& text) {
    T value{};
    try {
        stage = "parsing the input";
        value = Kiv::strepToValue<T>(text);
    } catch (Kiv::Exception const& e) {
        expectRefusal(e);
        return;
    }
    stage = "parsing the text form of the parsed value";
    String8 const form = textOf(value);
    require(Kiv::strepToValue<T>(form) == value, "the text form reads back as another value");
    stage = "comparing the input with the value's text form";
    if constexpr (std::is_enum_v<T> || isEntityReference<T>) {
        require(form == text, "the text read is not the value's text form");
    }
}

// A reader at the start of the text: Kiv::sequenceToValue(it, end, T*).
template <class T>
T read(Iterator& it, Iterator const& end) {
    T value = Kiv::sequenceToValue(it, end, static_cast<T*>(nullptr));
    require(it.position() >= 0 && it.position() <= end.position(), "the reader stopped outside its range");
    return value;
}

template <class T>
void reader(String8 const& text) {
    Iterator it(text);
    Iterator const end = endOf(text);
    T value{};
    try {
        stage = "reading the input";
        value = read<T>(it, end);
    } catch (Kiv::Exception const& e) {
        expectRefusal(e);
        require(it.position() >= 0 && it.position() <= end.position(), "a refusal left the iterator outside the text");
        return;
    }
    stage = "reading the input up to where the reader stopped";
    Iterator again(text);
    Iterator const stop(text, it.position());
    require(read<T>(again, stop) == value && again.position() == stop.position(),
            "the value depends on text after it");
    stage = "reading the text form of the read value";
    String8 const form = textOf(value);
    Iterator formIt(form);
    require(read<T>(formIt, endOf(form)) == value, "the text form reads back as another value");
    require(formIt.eot(), "the text form is not read to its end");
    stage = "comparing the text read with the value's text form";
    String8 const textRead = text.substr(0, static_cast<unsigned>(stop.position()));
    require(formOfRead(textRead, static_cast<T*>(nullptr)) == form, "the text read is not the value's text form");
}

// Kiv::needString: the input up to its first NUL is the pattern, the rest
// the text.
void needString(String8 const& input) {
    std::string_view const bytes(input.charPtr(), input.length());
    std::size_t const nul = bytes.find('\0');
    std::string const pattern(bytes.substr(0, nul));
    String8 const text = nul == std::string_view::npos ? String8() : input.substr(nul + 1, 0xFFFFFFFFu);
    Iterator it(text);
    Iterator const end = endOf(text);
    try {
        stage = "matching the input";
        Kiv::needString(it, end, pattern.c_str());
    } catch (Kiv::Exception const& e) {
        expectRefusal(e);
    }
    require(it.position() >= 0 && it.position() <= end.position(), "the iterator was left outside the text");
    // A blank takes literal white space too, so only a pattern without any
    // matches its own text in every case.
    if (pattern.find_first_of("\t\r\n") == std::string::npos) {
        stage = "matching the pattern's own text";
        String8 const own(pattern.c_str());
        Iterator ownIt(own);
        Kiv::needString(ownIt, endOf(own), pattern.c_str());
        require(ownIt.eot(), "the pattern's own text is not matched to its end");
    }
}

struct Parser {
    char key;  // the input's first byte
    char const* name;
    void (*run)(String8 const& text);
};

using namespace Hardware::PcieSwitch;

// The entities references can name: one of each type, names with the
// characters the text form escapes among them. Entered once, kept for good.
void enterEntities() {
    static bool const entered = [] {
        Kiv::Ptr<Kiv::Entity> const entities[] = {
            Kiv::newPtr<BridgePort>("port", 1, 2, 3, 4, 5, 6),
            bridgeConfigFactory("bridge", false),
            bridgeStatusFactory("status"),
            pcieSwitchStatusFactory("sw'status"),
            Kiv::newPtr<NonTransparentDevice>("ntd"),
            pcieSwitchConfigFactory("sw\\config", nullptr, false),
            pcieSwitchConfigDirFactory("configs"),
            pcieSwitchStatusDirFactory("statuses"),
            standalonePciBridgeConfigDirFactory("bridge configs"),
            standalonePciBridgeStatusDirFactory(""),
        };
        for (Kiv::Ptr<Kiv::Entity> const& e : entities) Kiv::EntityReferences::entryIs(e);
        return true;
    }();
    (void)entered;
}

Parser const parsers[] = {
    {'c', "NonTransparentCommand", wholeText<NonTransparentCommand>},
    {'f', "PcieSwitchFamily", wholeText<PcieSwitchFamily>},
    {'m', "PcieSwitchModel", wholeText<PcieSwitchModel>},
    {'l', "PcieSwitchLocation", wholeText<PcieSwitchLocation>},
    {'s', "string reader", reader<String8>},
    {'n', "number reader", reader<long long>},
    {'p', "needString", needString},
    {'0', "BridgePort reference", wholeText<Kiv::Ptr<BridgePort>>},
    {'1', "BridgeConfig reference", wholeText<Kiv::Ptr<BridgeConfig>>},
    {'2', "BridgeStatus reference", wholeText<Kiv::Ptr<BridgeStatus>>},
    {'3', "PcieSwitchStatus reference", wholeText<Kiv::Ptr<PcieSwitchStatus>>},
    {'4', "NonTransparentDevice reference", wholeText<Kiv::Ptr<NonTransparentDevice>>},
    {'5', "PcieSwitchConfig reference", wholeText<Kiv::Ptr<PcieSwitchConfig>>},
    {'6', "PcieSwitchConfigDir reference", wholeText<Kiv::Ptr<PcieSwitchConfigDir>>},
    {'7', "PcieSwitchStatusDir reference", wholeText<Kiv::Ptr<PcieSwitchStatusDir>>},
    {'8', "StandalonePciBridgeConfigDir reference", wholeText<Kiv::Ptr<StandalonePciBridgeConfigDir>>},
    {'9', "StandalonePciBridgeStatusDir reference", wholeText<Kiv::Ptr<StandalonePciBridgeStatusDir>>},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size == 0) return -1;
    enterEntities();
    for (Parser const& parser : parsers) {
        if (parser.key != static_cast<char>(data[0])) continue;
        String8 const text(reinterpret_cast<char const*>(data + 1), static_cast<unsigned>(size - 1));
        parserName = parser.name;
        try {
            parser.run(text);
        } catch (Kiv::Exception const& e) {
            finding("a framework exception escaped", e.what());
        } catch (std::exception const& e) {
            finding("a standard exception escaped", e.what());
        } catch (...) {
            finding("an exception of unknown type escaped");
        }
        return 0;
    }
    return -1;
}
