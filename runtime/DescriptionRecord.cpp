/*
 * Keeps the recorded lines in one process-wide list and builds the pieces of text they are made
 * of. The flag is tested in record(), not in add(), so a direct call of add() stores its line even
 * while recording is off.
 */
#include "runtime/DescriptionRecord.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "Kiv/KivType.h"
#include "runtime/HexText.h"
#include "runtime/Testing.h"

namespace Kiv::IntrospectionRecord {

bool on = false;

namespace {
// Made on first use and never freed, so it can be used during static initialization and at exit.
std::vector<std::string>& lines() {
    static auto* const record = new std::vector<std::string>;
    return *record;
}
}  // namespace

void add(std::string line) { lines().push_back(std::move(line)); }

std::string typeText(KivType const* type) {
    if (!type) return "null";
    String8 const name = type->qualifiedName();
    return std::string(name.charPtr(), name.length());
}

std::string attrText(KivAttr const* attr) {
    if (!attr) return "null";
    std::string const name(attr->name().charPtr(), attr->name().length());
    return attr->owner() ? typeText(attr->owner()) + "." + name : name;
}

// Reads the scope at once, so unlike typeText and attrText it needs a non-null argument.
std::string scopeText(KivAttr const* scope) {
    KivType const* owner = scope->owner();
    if (owner && owner->typeAttr() == scope) return typeText(owner);
    return attrText(scope);
}

std::string hex(unsigned v) { return hexText(v); }

std::string word(unsigned v) {
    // Room for 0x, eight digits and the terminator: 42 gives 0x0000002a.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

}  // namespace Kiv::IntrospectionRecord

namespace Kiv::Testing {

void introspectionRecordingIs(bool on) noexcept { IntrospectionRecord::on = on; }

std::vector<std::string> introspectionRecord() { return IntrospectionRecord::lines(); }

void introspectionRecordClear() noexcept { IntrospectionRecord::lines().clear(); }

}  // namespace Kiv::Testing
