// A program using the installed library: it makes a switch configuration,
// observes it, changes it and prints what it heard.
#include <cstdio>

#include "Kiv/Ptr.h"
#include "model/PcieSwitchConfig.h"
#include "model/PcieSwitchConfigDir.h"

namespace {

using Hardware::PcieSwitch::PcieSwitchConfig;
using Hardware::PcieSwitch::PcieSwitchConfigDir;

class CardNamePrinter : public PcieSwitchConfig::Notifiee {
public:
    void onCardName() override {
        auto const& config = static_cast<PcieSwitchConfig const&>(*notifier());
        std::printf("%s: cardName %s\n", config.name().charPtr(), config.cardName().charPtr());
    }
};

}  // namespace

int main() {
    auto configs = Kiv::newPtr<PcieSwitchConfigDir>("config");
    Kiv::Ptr<PcieSwitchConfig> config = configs->pcieSwitchConfigIs("sw0", nullptr, false);
    auto printer = Kiv::newPtr<CardNamePrinter>();
    printer->isRegisteredNotifieeIs(true);
    printer->notifierIs(config);
    config->cardNameIs("linecard-3");
    return 0;
}
