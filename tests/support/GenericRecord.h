// The runtime's generic record and deferral, switched on for one test and
// reset after it, and small makers of wrapped entities.
#pragma once

#include <string>
#include <vector>

#include "Kiv/GenericIf.h"
#include "Kiv/KivType.h"
#include "Kiv/Ptr.h"
#include "runtime/Testing.h"

namespace GenericTesting {

using Record = std::vector<std::string>;

class GenericRecord {
public:
    GenericRecord() : liveAtStart_(Kiv::Testing::liveObjectCount()) {
        Kiv::Testing::genericRecordClear();
        Kiv::Testing::genericRecordingIs(true);
    }
    ~GenericRecord() {
        Kiv::Testing::genericRecordingIs(false);
        Kiv::Testing::genericRecordClear();
        Kiv::Testing::genericDeferralIs(false);
        Kiv::Testing::genericClientThrowsIs(false);
    }
    GenericRecord(GenericRecord const&) = delete;
    GenericRecord& operator=(GenericRecord const&) = delete;

    // The lines since the last take.
    Record take() {
        Record r = Kiv::Testing::genericRecord();
        Kiv::Testing::genericRecordClear();
        return r;
    }
    // Only the client callbacks among them.
    Record callbacks() {
        Record out;
        for (std::string const& line : take()) {
            if (line.rfind("onAttribute", 0) == 0) out.push_back(line);
        }
        return out;
    }
    long liveSinceStart() const { return Kiv::Testing::liveObjectCount() - liveAtStart_; }

private:
    long liveAtStart_;
};

// The entity's wrapper, made by its descriptor.
template <class T>
Kiv::Ptr<typename T::GenericIf_> wrap(Kiv::Ptr<T> const& entity, bool isConst = false) {
    Kiv::Ptr<Kiv::GenericIf> w = T::_fwkType()->genericIf_(entity.ptr(), isConst);
    return Kiv::Ptr<typename T::GenericIf_>(static_cast<typename T::GenericIf_*>(w.ptr()));
}

}  // namespace GenericTesting
