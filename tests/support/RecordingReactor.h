// RecordingReactor<Reactor, Key...>: a reactor (an entity type's Notifiee)
// that records what it hears in a log of strings. A test derives from it and
// overrides the handlers it listens to, each calling heard("<what>"), or
// heard("<what>", key) for a keyed one:
//
//   class Recorder : public RecordingReactor<BridgeConfig::Notifiee> {
//   public:
//       using RecordingReactor::RecordingReactor;
//       void onEnabled() override { heard("enabled"); }
//   };
//   Recorder r(&log);              // or Recorder r(&log, "a"): entries "a:enabled"
//
// After recording, heard runs `does` (the test's action inside the
// notification, given the key, or a value-initialised one), then throws 1
// when `throws` is set, else calls `thrower` when set. A handler failure the
// entity reports is recorded as "exception <id>"; with `reportThrows` the
// report throws too. A counter given to the constructor counts destructions.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Kiv/AttributeId.h"

namespace Korrin::Testing {

using Log = std::vector<std::string>;

template <class Reactor, class... Key>
class RecordingReactor : public Reactor {
public:
    explicit RecordingReactor(Log* log, std::string label = {}, int* destroyed = nullptr)
        : log_(log), prefix_(label.empty() ? std::string() : label + ":"), destroyed_(destroyed) {}
    ~RecordingReactor() override {
        if (destroyed_) ++*destroyed_;
    }

    void onNotificationException(Kiv::AttributeId id) override {
        log_->push_back(prefix_ + "exception " + std::to_string(id));
        if (reportThrows) throw 1;
    }

    std::function<void(Key const&...)> does;
    bool throws = false;
    std::function<void()> thrower;
    bool reportThrows = false;

protected:
    void heard(std::string what, Key const&... key) {
        log_->push_back(prefix_ + std::move(what));
        if (does) does(key...);
        if (throws) throw 1;
        if (thrower) thrower();
    }
    void heard(std::string what)
        requires(sizeof...(Key) > 0)
    {
        heard(std::move(what), Key{}...);
    }

    Log* log() const noexcept { return log_; }

private:
    Log* log_;
    std::string prefix_;
    int* destroyed_;
};

}  // namespace Korrin::Testing
