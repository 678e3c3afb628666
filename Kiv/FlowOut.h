// The framework halves of a state machine's flow records:
// Kiv::NboAttrLog::FlowOut, what is still owed on an output, and
// Kiv::NboAttrLog::FlowIn, what a demultiplexer keeps of a peer's unfinished
// transfer for one entity id.
//
// A FlowOut is made only by its state machine's flowOutIs, which the
// demultiplexer calls from createFlowOut; the demultiplexer holds it until
// the drain scheduler drops it (runtime/AttrLogDrain.h). The library's typed
// records derive from it and add their dirty word and dirty-key sets; the
// base carries:
//   - the attribute in progress (attrId), the start attribute it was made for;
//   - two untyped resume cells, bookmark and valueIter, each tagged with the
//     attribute that parked it, whose typed contents only the inline
//     operations of Kiv/NboAttrLogFlow.h put in, take out and free;
//   - the outstanding-key count and the data bits: pendingBit (0x10, a
//     writer deferred for want of another state machine's entity id; it
//     stops the drain) and skipFullSyncBit (0x4, no whole-collection send);
//   - the pendingAbort map of collections whose transaction the peer must abort.
// Every setter that can add work (a bookmark or string parked, the pending
// bit, a pending abort, attrIdIs outside a drain) counts as a new mark, so
// the scheduler never drops a record that gained work during a drain.
//
// A FlowIn holds its entity id, the attribute of the transfer (aid), the
// handling-transaction flag and one untyped cell, iter, the parked piece of a
// long string, which only kivFlowInIteratorDel frees (Kiv/NboAttrLogFlow.h).
#pragma once

#include <cstdint>

#include "Kiv/AttributeId.h"
#include "Kiv/ConnectDesc.h"
#include "Kiv/EntityId.h"
#include "Kiv/HashMap.h"
#include "Kiv/Ptr.h"

namespace Kiv {

class StreamAdapter;

namespace NboAttrLog {

class Out;

class FlowOut : public PtrInterface {
public:
    class KivPendingAbort;
    using PendingAbortMap = HashMap<KivPendingAbort, AttributeId, bool>;

    static constexpr std::uint8_t pendingBit = 0x10;
    static constexpr std::uint8_t skipFullSyncBit = 0x4;

    FlowOut(Ptr<Out> const& out, Ptr<StreamAdapter> const& sa, ConnectDesc const& desc, bool flag, AttributeId start);

    // Pending work of the base: a pending abort, a held cell, the pending bit.
    virtual bool hasDirtyAttributes() const;
    // Whether a whole-collection send is owed (a synced bit is 0). Records of
    // types with collections answer it; the base has none.
    virtual bool hasUnsyncedCollections() const { return false; }
    // Whether a value is owed that a drain in flow-controlled mode does not
    // settle by writing it once: a whole collection, an element's key, a
    // long string not yet sent to its end. The base has none.
    virtual bool hasOwedValues() const { return false; }

    virtual void attrIdIs(AttributeId id);
    virtual void bookmarkIs(void* cell);
    virtual void valueIterIs(void* cell);
    virtual void outstandingKeysIs(unsigned n);
    virtual void outstandingKeysInc(unsigned n);
    virtual void kivDataBitsIs(unsigned char bits);
    virtual void pendingAbortIs(AttributeId id, bool v);
    virtual void pendingAbortDel(AttributeId id);
    virtual void streamAdapterIs(Ptr<StreamAdapter> const& sa);

    AttributeId attrId() const noexcept { return attrId_; }
    AttributeId startAttr() const noexcept { return start_; }
    void* bookmark() const noexcept { return bookmark_; }
    void* valueIter() const noexcept { return valueIter_; }
    unsigned outstandingKeys() const noexcept { return outstandingKeys_; }
    unsigned char kivDataBits() const noexcept { return dataBits_; }
    PendingAbortMap const& pendingAbort() const noexcept { return pendingAbort_; }
    PendingAbortMap& pendingAbort() noexcept { return pendingAbort_; }
    // The state machine, not counted: the demultiplexer that holds the record
    // holds the state machine too.
    StreamAdapter* streamAdapter() const noexcept { return sa_; }
    Out* out() const noexcept { return out_; }
    ConnectDesc const& connectDesc() const noexcept { return desc_; }
    bool flag() const noexcept { return flag_; }

    // Marks added so far (see above); the scheduler compares two readings.
    std::uint32_t markCount() const noexcept { return marks_; }
    // Set by the scheduler while it runs this record's drain.
    void drainingIs(bool v) noexcept { draining_ = v; }
    // Counts a mark made where the record cannot see it (a deferral that
    // only sets a dirty bit).
    void markAdded() noexcept { ++marks_; }

protected:
    ~FlowOut() override;

private:
    Out* out_;
    StreamAdapter* sa_;
    ConnectDesc desc_;
    bool flag_;
    bool draining_ = false;
    AttributeId start_;
    AttributeId attrId_ = 0;
    void* bookmark_ = nullptr;
    void* valueIter_ = nullptr;
    unsigned outstandingKeys_ = 0;
    unsigned char dataBits_ = 0;
    std::uint32_t marks_ = 0;
    PendingAbortMap pendingAbort_;
};

// A member of the pendingAbort map: the collection's attribute id.
class FlowOut::KivPendingAbort : public PtrInterface {
public:
    KivPendingAbort(AttributeId id, bool value) noexcept : id_(id), value_(value) {}
    AttributeId hashMapKey() const noexcept { return id_; }
    bool value() const noexcept { return value_; }
    void valueIs(bool v) noexcept { value_ = v; }
    Ptr<KivPendingAbort> const& fwkHmNext() const noexcept { return fwkHmNext_; }

protected:
    ~KivPendingAbort() override = default;

private:
    friend struct HashMapMember<KivPendingAbort>;
    friend class HashMap<KivPendingAbort, AttributeId, bool>;
    AttributeId id_;
    bool value_;
    Ptr<KivPendingAbort> fwkHmNext_;
};

class FlowIn : public PtrInterface {
public:
    explicit FlowIn(EntityId const& eid) noexcept : eid_(eid) {}

    // The framework's counted allocation, with the block of the last flow-in
    // freed kept for the next: a sync opens and closes one per state machine
    // in turn.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;

    EntityId const& entityId() const noexcept { return eid_; }
    AttributeId aid() const noexcept { return aid_; }
    virtual void aidIs(AttributeId aid) { aid_ = aid; }
    void* iter() const noexcept { return iter_; }
    virtual void iterIs(void* cell) { iter_ = cell; }
    bool handlingTransaction() const noexcept { return handlingTransaction_; }
    virtual void handlingTransactionIs(bool v) { handlingTransaction_ = v; }

protected:
    // A cell still parked here is the reader's to free (kivFlowInIteratorDel);
    // the demultiplexer frees it before it lets the flow-in go.
    ~FlowIn() override;

private:
    EntityId eid_;
    AttributeId aid_ = 0;
    void* iter_ = nullptr;
    bool handlingTransaction_ = false;
};

}  // namespace NboAttrLog

}  // namespace Kiv
