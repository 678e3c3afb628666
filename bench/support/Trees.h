// The benchmarks' switch trees: n bridges, at most 100 to a switch, with a
// card name of 40 bytes, so that a run of any size has the same shape.
#pragma once

#include <algorithm>

#include "tests/support/SwitchTree.h"

namespace Bench {

inline Mirroring::TreeShape shapeOf(unsigned bridges) {
    Mirroring::TreeShape shape;
    shape.bridgesPerSwitch = std::min(bridges, 100u);
    shape.switches = bridges / shape.bridgesPerSwitch;
    shape.cardNameLength = 40;
    return shape;
}

}  // namespace Bench
