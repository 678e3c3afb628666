#include "neighbours/AttrLogSa.h"

#include <cstdint>
#include <new>
#include <sanitizer/asan_interface.h>  // poisoning; no-ops without the sanitizer

#include "Kiv/FlowOut.h"

namespace Neighbours {

// The shared block of a state machine and its record (see the header).
struct StateMachineBlock {
    std::size_t size;  // the whole block's
    std::uint8_t live;
};

namespace {

constexpr std::size_t headerSize = alignof(std::max_align_t);

using BlockHeader = StateMachineBlock;
// In front of the record: its block, or null for a record made apart.
struct PartHeader {
    BlockHeader* block;
};
static_assert(sizeof(BlockHeader) <= headerSize && sizeof(PartHeader) <= headerSize);

constexpr std::uint8_t stateMachineLive = 1;
constexpr std::uint8_t recordLive = 2;

constexpr std::size_t slotOf(std::size_t size) { return (size + headerSize - 1) / headerSize * headerSize; }

PartHeader& partHeader(void* part) noexcept { return *reinterpret_cast<PartHeader*>(static_cast<char*>(part) - headerSize); }

// Frees the block once its last part is gone.
void partGone(BlockHeader* block, std::uint8_t part, void* at, std::size_t size) noexcept {
    block->live = static_cast<std::uint8_t>(block->live & ~part);
    if (block->live == 0) {
        std::size_t const total = block->size;
        ASAN_UNPOISON_MEMORY_REGION(block, total);
        Kiv::VFPtrInterface::operator delete(block, total);
    } else {
        ASAN_POISON_MEMORY_REGION(at, size);
    }
}

// A neighbour state machine's record: the framework's, in the block.
class Record : public Kiv::NboAttrLog::FlowOut {
public:
    using FlowOut::FlowOut;

    static void* operator new(std::size_t size) {
        void* const raw = Kiv::VFPtrInterface::operator new(headerSize + size);
        void* const part = static_cast<char*>(raw) + headerSize;
        partHeader(part).block = nullptr;
        return part;
    }
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    // A constructor that throws in its place leaves the place free.
    static void operator delete(void*, void*) noexcept {}
    static void operator delete(void* p, std::size_t size) noexcept {
        if (!p) return;
        if (BlockHeader* const block = partHeader(p).block) {
            partGone(block, recordLive, p, size);
        } else {
            Kiv::VFPtrInterface::operator delete(static_cast<char*>(p) - headerSize, headerSize + size);
        }
    }

protected:
    ~Record() override = default;
};

constexpr std::size_t recordAt = 2 * headerSize;
constexpr std::size_t stateMachineAt = recordAt + slotOf(sizeof(Record));

// The block operator new made last in this thread, until the state machine
// built in it takes it.
thread_local BlockHeader* lastMade = nullptr;

}  // namespace

// Only a state machine that operator new placed at the start of its object
// has a block: one behind another base of a larger object, or made
// otherwise, makes its record apart.
BlockHeader* StateMachineBase::blockTaken(void const* sa) noexcept {
    BlockHeader* const block = lastMade;
    lastMade = nullptr;
    return block && reinterpret_cast<char const*>(block) + stateMachineAt == static_cast<char const*>(sa) ? block
                                                                                                        : nullptr;
}

void* StateMachineBase::operator new(std::size_t size) {
    void* const raw = Kiv::VFPtrInterface::operator new(stateMachineAt + size);
    auto* const block = static_cast<BlockHeader*>(raw);
    *block = {stateMachineAt + size, stateMachineLive};
    char* const base = static_cast<char*>(raw);
    partHeader(base + recordAt).block = block;
    lastMade = block;
    return base + stateMachineAt;
}

// p is what operator new returned, wherever the state machine lies in it.
void StateMachineBase::operator delete(void* p, std::size_t size) noexcept {
    if (p) partGone(reinterpret_cast<BlockHeader*>(static_cast<char*>(p) - stateMachineAt), stateMachineLive, p, size);
}

Kiv::Ptr<Kiv::NboAttrLog::FlowOut> StateMachineBase::flowOutIs(Kiv::Ptr<Kiv::NboAttrLog::Out> const& out,
                                                               Kiv::ConnectDesc const& desc, bool flag,
                                                               Kiv::AttributeId start) {
    Kiv::Ptr<Kiv::StreamAdapter> const self(this);
    BlockHeader* const block = block_;
    if (block && !(block->live & recordLive)) {
        char* const place = reinterpret_cast<char*>(block) + recordAt;
        ASAN_UNPOISON_MEMORY_REGION(place, slotOf(sizeof(Record)));  // a record gone before may have left it poisoned
        Kiv::Ptr<Record> const made(new (place) Record(out, self, desc, flag, start));
        block->live |= recordLive;
        static_cast<Kiv::PtrInterface const*>(made.ptr())->referencesDec();  // the creator's first reference
        return made;
    }
    return Kiv::newPtr<Record>(out, self, desc, flag, start);
}

// Only a weak state machine can outlive its entity. The entity is being
// disposed of here (its framework flag set), so taking its reference back
// and dropping it again cannot dispose of it a second time.
StateMachines::~StateMachines() {
    for (StateMachineBase* sa = oldest_; sa;) {
        StateMachineBase* const newer = sa->newer_;
        sa->older_ = sa->newer_ = nullptr;
        sa->entity_ = nullptr;
        sa->list_ = nullptr;
        sa->isWeakReferenceIs(false);
        sa->notifierIs(nullptr);
        sa = newer;
    }
}

Kiv::Entity::KivNboAttrLogSa* StateMachines::on(Kiv::NboAttrLog::Out const* out) const noexcept {
    for (StateMachineBase* sa = newest_; sa; sa = sa->older_) {
        if (sa->nboAttrLogOut() == out) return sa;
    }
    return nullptr;
}

void StateMachines::add(StateMachineBase* sa) noexcept {
    sa->older_ = newest_;
    sa->newer_ = nullptr;
    (newest_ ? newest_->newer_ : oldest_) = sa;
    newest_ = sa;
    ++count_;
}

void StateMachines::remove(StateMachineBase* sa) noexcept {
    if (sa->list_ != this) return;
    (sa->older_ ? sa->older_->newer_ : oldest_) = sa->newer_;
    (sa->newer_ ? sa->newer_->older_ : newest_) = sa->older_;
    sa->older_ = sa->newer_ = nullptr;
    --count_;
}

StateMachineBase::StateMachineBase(Kiv_BitSet bits, Kiv::Entity* entity, StateMachines* list, unsigned u,
                                   Kiv::Ptr<Kiv::NboAttrLog::Out> const& out, Kiv::PtrInterface* entry)
    : KivNboAttrLogSa(bits, u, out, entry), block_(blockTaken(this)), entity_(entity), list_(list) {
    isRegisteredNotifieeIs(false);
    notifierIs(Kiv::Ptr<Kiv::PtrInterface const>(entity));
    // The base stores the notifier counted; a weak one gives the count back.
    if (bits.value() & Kiv::StreamAdapterFlag::weakReactor) isWeakReferenceIs(true);
    if (list_) list_->add(this);
}

StateMachineBase::~StateMachineBase() {
    if (list_) list_->remove(this);
    // A weak state machine gives back the reference its base will drop.
    isWeakReferenceIs(false);
}

}  // namespace Neighbours
