// libFuzzer target over lifetimes: the input's bytes choose a sequence of
// lifecycle steps on a generic wrapper pair with its clones and iterators
// (tests/support/WrapperLifecycle.h: creation failing at each allocation,
// weak flag, notification off and on, zombies, re-pointing, changes at once
// or deferred with a throwing client, iterators freed by the client, the
// entity's end, release). The oracles, beside the sanitizers: the run's own
// checks, and the live-object count back at its start once the run is gone.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Kiv/Demuxer.h"
#include "fuzz/Finding.h"
#include "runtime/Testing.h"
#include "tests/support/MirrorRun.h"
#include "tests/support/WrapperLifecycle.h"

namespace {

constexpr unsigned maxSteps = 200;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    Kiv::globalNboAttrLogDemuxerManager();  // made on first use, it stays for the process
    long const live = Kiv::Testing::liveObjectCount();
    {
        Mirroring::ByteChoices choices(data, size);
        Lifecycle::WrapperRun wrappers;
        for (unsigned i = 0; i < maxSteps && !choices.exhausted(); ++i) {
            wrappers.step(Lifecycle::wrapperSteps[choices.below(Lifecycle::wrapperStepCount)].step);
        }
        std::string const broken = wrappers.finish();
        if (!broken.empty()) fuzzing::finding("wrapper lifecycle:", broken);
    }
    if (Kiv::Testing::liveObjectCount() != live) fuzzing::finding("counted objects outlived the run");
    return 0;
}
