// The standard alternatives the benchmarks set beside the library, compiled
// on their own so that, like the library's mutators behind its shared
// library, they cannot see which observers they call: every handler call
// stays virtual.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Bench {

class Observer {
public:
    virtual ~Observer();
    virtual void onChange();
    virtual void onChild(std::string const& name);
};

// A stored value and its observers, told of each change.
//   - VectorSubject: the floor, a plain vector of raw observers walked in
//     place (unsafe if a handler removes one);
//   - SnapshotSubject: the plain safe loop, a copy of the vector of shared
//     observers walked, so handlers may drop observers;
//   - SignalSubject: a boost::signals2 signal, one slot per observer, the
//     slot holding its observer.
class VectorSubject {
public:
    void valueIs(unsigned v);
    void observerAdd(Observer* o) { observers_.push_back(o); }

private:
    unsigned value_ = 0;
    std::vector<Observer*> observers_;
};

class SnapshotSubject {
public:
    void valueIs(unsigned v);
    void observerAdd(std::shared_ptr<Observer> o) { observers_.push_back(std::move(o)); }

private:
    unsigned value_ = 0;
    std::vector<std::shared_ptr<Observer>> observers_;
};

class SignalSubject {
public:
    SignalSubject();
    ~SignalSubject();
    void valueIs(unsigned v);
    void observerAdd(std::shared_ptr<Observer> const& o);

private:
    struct Signal;
    unsigned value_ = 0;
    std::unique_ptr<Signal> signal_;
};

// Tells each observer of a child added or removed, in place.
void tellChild(std::vector<Observer*> const& observers, std::string const& name);

}  // namespace Bench
