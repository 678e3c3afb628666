#include <gtest/gtest.h>

#include "Kiv/Ptr.h"
#include "runtime/Testing.h"

namespace {

// An object whose destructor copies and drops a counted pointer to itself, as
// a reactor does that copies its notifier while the entity tears down.
class SelfReferencing : public Kiv::PtrInterface {
public:
    explicit SelfReferencing(int* destroyed) : destroyed_(destroyed) {}
    ~SelfReferencing() override {
        ++*destroyed_;
        Kiv::Ptr<SelfReferencing> self = this;
        self = nullptr;
    }

private:
    int* destroyed_;
};

TEST(ZeroRefTest, TeardownThatCopiesItselfDisposesOnce) {
    long live = Kiv::Testing::liveObjectCount();
    int destroyed = 0;
    {
        auto p = Kiv::newPtr<SelfReferencing>(&destroyed);
    }
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
}

}  // namespace
