// Reactors behind the state machines that log one collection's changes by
// key, and may act on them: one per collection of the model.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "model/Model.h"

namespace attrlogtest {

using Log = std::vector<std::string>;

inline std::string keyText(Kiv::Name const& k) { return k.string().charPtr(); }
inline std::string keyText(Hardware::Gpio::PinId k) { return std::to_string(k.value()); }
inline std::string keyText(unsigned k) { return std::to_string(k); }
// to_string takes the byte as an int, so port 3 is logged as "3" and not as the character with
// code 3.
inline std::string keyText(unsigned char k) { return std::to_string(k); }

template <class T, class Key>
struct Hears : T::Notifiee {
    // Borrowed, not owned: the vector must outlive every notification this reactor can still
    // receive.
    Log* log;
    // Optional and empty after construction; a test assigns it when the reactor should also act on
    // a key.
    std::function<void(Key const&)> does;
    Hears(Kiv::Ptr<T> const& e, Log* l) : log(l) {
        // The base depends on T, so its members are found only through this->.
        this->isRegisteredNotifieeIs(true);
        this->notifierIs(Kiv::Ptr<Kiv::PtrInterface const>(e.ptr()));
    }
    void heard(Key const& k) {
        // Logged before acting: if does changes the collection and is notified again from inside,
        // the outer key still precedes the inner one. Only the key is kept, not what happened to
        // it.
        log->push_back(keyText(k));
        if (does) does(k);
    }
};
// Coll is pasted into the handler's name, so UpstreamPort overrides onUpstreamPort; override turns
// a wrong Coll or Key into a compile error instead of a reactor that hears nothing.
#define KORRIN_HEARS(Name, T, Coll, Key)                \
    struct Name : ::attrlogtest::Hears<T, Key> {        \
        using Hears::Hears;                             \
        void on##Coll(Key k) override { heard(k); }     \
    };
namespace hears {
using namespace Hardware::PcieSwitch;
KORRIN_HEARS(HearsPorts, BridgeConfig, UpstreamPort, unsigned char)
KORRIN_HEARS(HearsHams, BridgeConfig, NonTransparentHam, Kiv::Name)
KORRIN_HEARS(HearsStatusPins, PcieSwitchStatus, Pin, Hardware::Gpio::PinId)
KORRIN_HEARS(HearsStatusBridges, PcieSwitchStatus, Bridge, Kiv::Name)
KORRIN_HEARS(HearsCommands, NonTransparentDevice, CommandSequence, unsigned)
KORRIN_HEARS(HearsConfigPins, PcieSwitchConfig, Pin, Hardware::Gpio::PinId)
KORRIN_HEARS(HearsConfigBridges, PcieSwitchConfig, Bridge, Kiv::Name)
KORRIN_HEARS(HearsDevices, PcieSwitchConfig, NonTransparentDevice, Kiv::Name)
KORRIN_HEARS(HearsUnusedPorts, PcieSwitchConfig, UnusedPort, unsigned char)
KORRIN_HEARS(HearsSwitchConfigs, PcieSwitchConfigDir, PcieSwitchConfig, Kiv::Name)
KORRIN_HEARS(HearsSwitchStatuses, PcieSwitchStatusDir, PcieSwitchStatus, Kiv::Name)
KORRIN_HEARS(HearsBridgeConfigs, StandalonePciBridgeConfigDir, BridgeConfig, Kiv::Name)
KORRIN_HEARS(HearsBridgeStatuses, StandalonePciBridgeStatusDir, BridgeStatus, Kiv::Name)
}  // namespace hears
#undef KORRIN_HEARS

}  // namespace attrlogtest
