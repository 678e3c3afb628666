// libFuzzer target over lifetimes: the input's bytes choose a sequence of
// lifecycle steps on the attribute-log state machines of a bridge
// configuration and its port (tests/support/StateMachineLifecycle.h: made
// counted or weak, failed constructions, notification off and on, zombies,
// remounts, changes, drains with a loopback peer that applies the frames,
// unfiling, the entities' end, release) and on a generic wrapper pair with
// its clones and iterators (tests/support/WrapperLifecycle.h: creation
// failing at each allocation, weak flag, notification off and on, zombies,
// re-pointing, changes at once or deferred with a throwing client,
// iterators freed by the client, the entity's end, release).
//
// The first byte chooses the wrappers alone, the state machines alone or
// both, interleaved; each further byte is one step. The oracles, beside the
// sanitizers: each driver's own checks (no frame refused by either end, the
// peer's tree equal to A's while A's is still mirrored, the demultiplexers
// holding nothing at the end; the wrappers' client hearing what it should),
// and the live-object count back at its start once the run is gone.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Kiv/Demuxer.h"
#include "fuzz/Finding.h"
#include "runtime/Testing.h"
#include "tests/support/CountingNew.h"
#include "tests/support/MirrorRun.h"
#include "tests/support/StateMachineLifecycle.h"
#include "tests/support/WrapperLifecycle.h"

namespace {

constexpr unsigned maxSteps = 200;

enum class Machines : unsigned { wrappers, stateMachines, both, count };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    Kiv::globalNboAttrLogDemuxerManager();  // made on first use, it stays for the process
    long const live = Kiv::Testing::liveObjectCount();
    {
        Mirroring::ByteChoices choices(data, size);
        auto const machines = static_cast<Machines>(choices.below(unsigned(Machines::count)));
        unsigned const wrapperSteps = machines == Machines::stateMachines ? 0 : lifecycle::wrapperStepCount;
        unsigned const stateMachineSteps = machines == Machines::wrappers ? 0 : lifecycle::World::stepCount;
        lifecycle::Options options;
        options.failAllocationAfter = &Kiv::Testing::globalNewFailsAfter;
        lifecycle::WrapperRun wrappers;
        std::string broken;
        {
            lifecycle::World stateMachines(options);
            for (unsigned i = 0; i < maxSteps && !choices.exhausted(); ++i) {
                unsigned const step = choices.below(wrapperSteps + stateMachineSteps);
                if (step < wrapperSteps) {
                    wrappers.step(lifecycle::wrapperSteps[step].step);
                } else {
                    stateMachines.apply(step - wrapperSteps);
                }
            }
            broken = stateMachines.finish();
        }
        if (!broken.empty()) fuzzing::finding("state machine lifecycle:", broken);
        broken = wrappers.finish();
        if (!broken.empty()) fuzzing::finding("wrapper lifecycle:", broken);
    }
    if (Kiv::Testing::liveObjectCount() != live) fuzzing::finding("counted objects outlived the run");
    return 0;
}
