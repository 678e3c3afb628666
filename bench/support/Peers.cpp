/*
 * Each subject's valueIs stores the new value before notifying, and an equal value notifies
 * nobody: a first valueIs(0) is silent because value_ starts at 0.
 */
#include "bench/support/Peers.h"

#include <boost/signals2/signal.hpp>

namespace Bench {

Observer::~Observer() = default;
void Observer::onChange() {}
void Observer::onChild(std::string const&) {}

void VectorSubject::valueIs(unsigned v) {
    if (value_ == v) return;
    value_ = v;
    for (Observer* o : observers_) o->onChange();
}

void SnapshotSubject::valueIs(unsigned v) {
    if (value_ == v) return;
    value_ = v;
    if (observers_.empty()) return;
    // The copied shared_ptrs keep each observer alive until the loop ends; one added by a handler
    // is first told at the next change.
    auto const snapshot = observers_;
    for (auto const& o : snapshot) o->onChange();
}

struct SignalSubject::Signal {
    boost::signals2::signal<void()> changed;
};

SignalSubject::SignalSubject() : signal_(std::make_unique<Signal>()) {}
// Defined here, where Signal is complete, because unique_ptr's default deleter cannot destroy an
// incomplete type.
SignalSubject::~SignalSubject() = default;

void SignalSubject::valueIs(unsigned v) {
    if (value_ == v) return;
    value_ = v;
    signal_->changed();
}

void SignalSubject::observerAdd(std::shared_ptr<Observer> const& o) {
    // The slot holds its observer; signals2 lets a slot disconnect any slot
    // during an emission.
    signal_->changed.connect([o] { o->onChange(); });
}

void tellChild(std::vector<Observer*> const& observers, std::string const& name) {
    for (Observer* o : observers) o->onChild(name);
}

}  // namespace Bench
