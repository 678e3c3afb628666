// libFuzzer target over the readers of the status family
// (PcieSwitchStatusDir, PcieSwitchStatus, BridgeStatus,
// StandalonePciBridgeStatusDir and the pins): a peer's frames, as
// fuzz/ReaderFuzz.h turns the input into them, reach a receiving peer's
// fixed small tree.
#include "fuzz/ReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    return reader_fuzz::run(data, size, [](reader_fuzz::Receiver& r) {
        reader_fuzz::statusTree([&](auto const& root) { r.rootIs(root); });
    });
}
