// Test hooks of the neighbour stand-ins. Not part of the interface the library
// uses: only tests, benchmarks and the demo include this.
#pragma once

#include <string>
#include <vector>

namespace Neighbours::Testing {

// The access-descriptor setter record (off at start): while on, every call of
// one of the ten setters of an SmbusOham::OhamDesc adds one line, in call
// order: the descriptor's name, the setter and the number it was given,
//
//   oham0.busTimeoutIs 2
void ohamDescSetterRecordingIs(bool on) noexcept;
std::vector<std::string> ohamDescSetterRecord();
void ohamDescSetterRecordClear() noexcept;

}  // namespace Neighbours::Testing
