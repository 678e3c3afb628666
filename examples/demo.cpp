// libKorrin demo: the library's main job, end to end, as far as it goes.
#include <cstdio>

#include "Kiv/KivType.h"
#include "Kiv/Ptr.h"
#include "Kiv/String.h"
#include "model/BridgeStatus.h"
#include "neighbours/PciDevice.h"
#include "runtime/Testing.h"

namespace {

// Any framework object is counted; this one only reports its end.
class Note : public Kiv::PtrInterface {
public:
    explicit Note(Kiv::String8 text) : text_(std::move(text)) {}
    ~Note() override { std::printf("  disposed of %s\n", text_.charPtr()); }
    std::uint32_t references() const { return referenceWord() & countMask; }

private:
    Kiv::String8 text_;
};

using Hardware::PcieSwitch::BridgeStatus;

// A program's reactor on one bridge status: prints every change it hears,
// reading the new value from the status.
class StatusPrinter : public BridgeStatus::Notifiee {
public:
    void onGeneration() override { std::printf("  %s: generation %u\n", who().charPtr(), status().generation()); }
    void onLink() override { std::printf("  %s: link %s\n", who().charPtr(), status().link() ? "up" : "down"); }
    void onResetBridge() override { std::printf("  %s: resetBridge %u\n", who().charPtr(), status().resetBridge()); }
    void onDisabledAtInit() override {
        std::printf("  %s: disabledAtInit %s\n", who().charPtr(), status().disabledAtInit() ? "true" : "false");
    }
    void onPciDevice() override {
        auto device = status().pciDevice();
        std::printf("  %s: pciDevice %s\n", who().charPtr(), device ? device->name().charPtr() : "none");
    }

private:
    BridgeStatus const& status() const { return static_cast<BridgeStatus const&>(*notifier()); }
    Kiv::Name who() const { return status().name(); }
};

// The model as loading the library registered it: each type found by its
// qualified name, with its attributes and their ids in registration order.
void showModel() {
    char const* const types[] = {
        "PcieSwitchFamily", "PcieSwitchModel", "PcieSwitchLocation", "BridgePort", "BridgeConfig", "BridgeStatus",
        "PcieSwitchStatus", "NonTransparentCommand", "NonTransparentDevice", "PcieSwitchConfig",
        "PcieSwitchConfigDir", "PcieSwitchStatusDir", "StandalonePciBridgeConfigDir", "StandalonePciBridgeStatusDir",
    };
    for (char const* name : types) {
        Kiv::KivType const* type = Kiv::KivType::typeNode(Kiv::String8("Hardware::PcieSwitch::") + name);
        if (!type) {
            std::printf("  %s: not registered\n", name);
            continue;
        }
        std::printf("  %s:", type->qualifiedName().charPtr());
        char const* separator = " ";
        for (Kiv::KivType::AttributeQueue::IteratorConst it(&type->attributeQ()); it.ptr(); it.advance()) {
            std::printf("%s%s 0x%x", separator, it.ptr()->name().charPtr(), static_cast<unsigned>(it.ptr()->id()));
            separator = ", ";
        }
        std::printf("\n");
    }
}

}  // namespace

int main() {
    // Type descriptors and their attributes live as long as the process.
    long const liveAtStart = Kiv::Testing::liveObjectCount();
    std::printf("counted objects\n");
    {
        Kiv::Ptr<Note> note = Kiv::newPtr<Note>(Kiv::String8("note-") + Kiv::valueToStrep(1ull));
        Kiv::Ptr<Note> copy = note;
        std::printf("  two pointers: %u references\n", note->references());
        copy = nullptr;
        std::printf("  one pointer: %u reference\n", note->references());
    }
    std::printf("strings\n");
    Kiv::Name name("bridge");
    Kiv::String8 text = "upstream " + name.string();
    std::printf("  %s, hash 0x%08x, as text %s\n", text.charPtr(), name.hash(), Kiv::valueToStrep(name).charPtr());
    std::printf("a bridge status and a program's reactor on it\n");
    {
        auto status = Kiv::newPtr<BridgeStatus>("br0");
        auto printer = Kiv::newPtr<StatusPrinter>();
        printer->isRegisteredNotifieeIs(true);
        printer->notifierIs(status);
        status->linkIs(true);
        status->linkIs(true);  // unchanged: nobody hears it
        status->generationIs(3);
        status->resetBridgeIs(1);
        auto device = Kiv::newPtr<Hardware::PciDeviceConfig>("pci-0000:03:00.0");
        status->pciDeviceIs(device);
        status->pciDeviceIs(nullptr);
        status->disabledAtInitIs(true);
    }
    std::printf("the model's types in the framework's registry\n");
    showModel();
    std::printf("a bridge status made through its type's descriptor\n");
    {
        Kiv::KivType const* type = Kiv::KivType::typeNode("Hardware::PcieSwitch::BridgeStatus");
        Kiv::Ptr<Kiv::Entity> entity = type->newEntity(Kiv::Name("br1"), nullptr);
        std::printf("  %s of type %s\n", entity->name().charPtr(), entity->fwkType()->qualifiedName().charPtr());
        auto status = Kiv::Ptr<BridgeStatus>(static_cast<BridgeStatus*>(entity.ptr()));
        status->generationIs(4);
        std::printf("  generation %u\n", status->generation());
    }
    long const left = Kiv::Testing::liveObjectCount() - liveAtStart;
    std::printf("counted objects left over: %ld\n", left);
    return left == 0 ? 0 : 1;
}
