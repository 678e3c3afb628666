// libKorrin demo: the library's main job, end to end, as far as it goes.
#include <cstdio>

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

}  // namespace

int main() {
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
    std::printf("live counted objects at exit: %ld\n", Kiv::Testing::liveObjectCount());
    return Kiv::Testing::liveObjectCount() == 0 ? 0 : 1;
}
