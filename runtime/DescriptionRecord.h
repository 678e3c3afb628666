// The runtime's record of introspection calls, inside the runtime: while the
// test hook has it on (runtime/Testing.h), each call that a model
// description makes to the introspection reactor or to a descriptor adds one
// line of text, "<operation> <subject> <arguments>". Types are written by
// qualified name, attributes as "<owner>.<name>", a missing one as null.
#pragma once

#include <string>

namespace Kiv {
class KivAttr;
class KivType;
}  // namespace Kiv

namespace Kiv::IntrospectionRecord {

extern bool on;

void add(std::string line);

// Adds the line that line() makes, made only while the record is on.
template <class Line>
void record(Line&& line) {
    if (on) add(line());
}

std::string typeText(KivType const* type);
std::string attrText(KivAttr const* attr);
// The scope an attribute operation works on: its owner type for a type's
// attribute scope, else the scope as an attribute.
std::string scopeText(KivAttr const* scope);
std::string hex(unsigned v);
std::string word(unsigned v);  // 0x and eight hex digits

// Keeps the record off while the runtime makes its own descriptors, which
// may happen in the middle of a description (on first use).
class Pause {
public:
    Pause() noexcept : saved_(on) { on = false; }
    ~Pause() { on = saved_; }
    Pause(Pause const&) = delete;
    Pause& operator=(Pause const&) = delete;

private:
    bool saved_;
};

}  // namespace Kiv::IntrospectionRecord
