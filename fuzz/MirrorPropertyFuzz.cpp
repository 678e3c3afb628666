// libFuzzer target over the mirroring property test (tests/support/MirrorRun.h):
// the input's bytes are the run's choices, the first its start (trees bound
// alike or B's mounted from A's) and whether each settle is followed by a
// resync that A drives on B, then operations on A settled every few steps,
// every property checked at each settle, and no counted object left once
// the run is gone.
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
        unsigned const kind = choices.below(4);
        bool const resyncs = kind & 2;
        Mirroring::MirrorRun run(choices, kind & 1 ? Mirroring::Start::mounted : Mirroring::Start::bound, {},
                                 resyncs ? &choices : nullptr);
        auto const settle = [&] {
            std::string const broken = run.settle();
            if (!broken.empty()) fuzzing::finding("mirroring property:", broken);
            if (!resyncs) return;
            std::string const resynced = run.resyncOnB();
            if (!resynced.empty()) fuzzing::finding("mirroring property, a resync on B:", resynced);
        };
        for (unsigned i = 0; i < maxOperations && !choices.exhausted(); ++i) {
            run.step();
            if (i % operationsPerSettle == operationsPerSettle - 1) settle();
        }
        settle();
    }
    if (Kiv::Testing::liveObjectCount() != live) fuzzing::finding("counted objects outlived the run");
    return 0;
}
