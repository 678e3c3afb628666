// The generic wrapper pair and its iterators through every order of their
// lifetime steps (tests/support/WrapperLifecycle.h): each sequence starts
// with the wrapper's creation (failing at each of its allocations first) and
// ends with everything dropped and the live-object count where it began.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/WrapperLifecycle.h"

namespace {

using lifecycle::WrapperStep;

// Every sequence of exactly `length` steps drawn from `steps`, after a wrap,
// run once each; the first broken one fails the test with its steps named.
std::size_t runEverySequence(std::vector<WrapperStep> const& steps, std::size_t length) {
    std::vector<std::size_t> at(length, 0);
    std::size_t runs = 0;
    for (;;) {
        lifecycle::WrapperRun run;
        run.step(WrapperStep::wrap);
        for (std::size_t i : at) run.step(steps[i]);
        std::string const broken = run.finish();
        ++runs;
        if (!broken.empty()) {
            std::string sequence = "wrap";
            for (std::size_t i : at) sequence += std::string(" ") + lifecycle::wrapperSteps[int(steps[i])].name;
            ADD_FAILURE() << sequence << ": " << broken;
            return runs;
        }
        std::size_t digit = 0;
        while (digit < length && ++at[digit] == steps.size()) at[digit++] = 0;
        if (digit == length) return runs;
    }
}

std::vector<WrapperStep> allSteps() {
    std::vector<WrapperStep> steps;
    for (auto const& row : lifecycle::wrapperSteps) steps.push_back(row.step);
    return steps;
}

// Short sequences of the whole table: every pair and triple of steps.
TEST(LifecycleTest, EveryShortSequenceOfAllStepsLeavesNothing) {
    std::size_t runs = 0;
    for (std::size_t length = 0; length <= 3 && !HasFailure(); ++length) runs += runEverySequence(allSteps(), length);
    constexpr std::size_t n = lifecycle::wrapperStepCount;
    EXPECT_EQ(runs, 1 + n + n * n + n * n * n);
}

// Longer ones of the steps that decide who holds whom: the weak flag,
// notification and zombie state of the pair, the entity's end and the
// release, with a creation again among them.
TEST(LifecycleTest, EveryOrderOfTheWrappersLifetimeStepsLeavesNothing) {
    std::vector<WrapperStep> const steps = {WrapperStep::weak,   WrapperStep::off,        WrapperStep::on,
                                            WrapperStep::zombie, WrapperStep::revive,     WrapperStep::adapterOn,
                                            WrapperStep::change, WrapperStep::dropEntity, WrapperStep::release,
                                            WrapperStep::wrap};
    EXPECT_EQ(runEverySequence(steps, 5), 100000u);
}

// The iterator's: made, stepped, copied, freed by the client, dropped,
// around a weak wrapper whose entity and wrapper go.
TEST(LifecycleTest, EveryOrderOfTheIteratorsLifetimeStepsLeavesNothing) {
    std::vector<WrapperStep> const steps = {WrapperStep::iterate, WrapperStep::iterStep,   WrapperStep::iterCopy,
                                            WrapperStep::iterDel, WrapperStep::iterDrop,   WrapperStep::weak,
                                            WrapperStep::off,     WrapperStep::dropEntity, WrapperStep::release};
    EXPECT_EQ(runEverySequence(steps, 5), 59049u);
}

}  // namespace
