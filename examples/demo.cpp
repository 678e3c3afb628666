// libKorrin demo: the library's main job, end to end, as far as it goes.
#include <cstdio>

#include "Kiv/Ptr.h"
#include "Kiv/String.h"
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
    std::printf("live counted objects at exit: %ld\n", Kiv::Testing::liveObjectCount());
    return Kiv::Testing::liveObjectCount() == 0 ? 0 : 1;
}
