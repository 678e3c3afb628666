// Entity references of a given type read from text: Kiv::sequenceToValue for
// Kiv::Ptr<T> and the whole-text form, Kiv::strepToValueOfEntity<T>, that a
// type's strepToValue<Kiv::Ptr<T>> is made of.
//
// The reference syntax is the runtime's (sequenceToValueOfPtr, Kiv/Entity.h);
// what is added here is the type test and, for the whole text, that nothing
// may follow the reference:
//
//   Kiv::Ptr<BridgeConfig> b = Kiv::sequenceToValue(it, end, static_cast<Kiv::Ptr<BridgeConfig>*>(nullptr));
//   // it is now just after the reference; b is null for the text null
//   Kiv::Ptr<BridgeConfig> c = Kiv::strepToValue<Kiv::Ptr<BridgeConfig>>("'dir/br1'");
//
// A reference to an entity of another type is refused with the conversion
// error (Kiv::cannotConvert), text after the reference with the range
// exception "junk at column N deserializing <text>", N 0-based; the
// runtime reader's own refusals pass unchanged. No reference is kept on any
// failure. tag only selects the reader.
#pragma once

#include <typeinfo>

#include "Kiv/Entity.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"
#include "Kiv/Text.h"

namespace Kiv {

template <class T>
Ptr<T> sequenceToValue(String8::IteratorConst& it, String8::IteratorConst const& end, Ptr<T>* /*tag*/) {
    Ptr<PtrInterface> const read = sequenceToValueOfPtr(it, end, nullptr);
    if (!read) return nullptr;
    if (T* entity = dynamic_cast<T*>(read.ptr())) return entity;
    cannotConvert(it, end, typeid(T));
}

// The body of strepToValue<Ptr<T>>: the reference must use the whole text.
template <class T>
Ptr<T> strepToValueOfEntity(String8 const& text) {
    return parseWholeText(text, [](String8::IteratorConst& it, String8::IteratorConst const& end) {
        return sequenceToValue(it, end, static_cast<Ptr<T>*>(nullptr));
    });
}

}  // namespace Kiv
