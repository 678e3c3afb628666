// libFuzzer target over the mirroring property test (tests/support/MirrorRun.h):
// the input's bytes are the run's choices, operations on A settled every
// few steps, every property checked at each settle, and no counted object
// left once the run is gone.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Kiv/Demuxer.h"
#include "fuzz/Finding.h"
#include "runtime/Testing.h"
#include "tests/support/MirrorRun.h"

namespace {

constexpr unsigned maxOperations = 400;
constexpr unsigned operationsPerSettle = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    Kiv::globalNboAttrLogDemuxerManager();  // made on first use, it stays for the process
    long const live = Kiv::Testing::liveObjectCount();
    {
        Mirroring::ByteChoices choices(data, size);
        Mirroring::MirrorRun run(choices);
        for (unsigned i = 0; i < maxOperations && !choices.exhausted(); ++i) {
            run.step();
            if (i % operationsPerSettle == operationsPerSettle - 1) {
                std::string const broken = run.settle();
                if (!broken.empty()) fuzzing::finding("mirroring property:", broken);
            }
        }
        std::string const broken = run.settle();
        if (!broken.empty()) fuzzing::finding("mirroring property:", broken);
    }
    if (Kiv::Testing::liveObjectCount() != live) fuzzing::finding("counted objects outlived the run");
    return 0;
}
