// Kiv::NboAttrLog::EntityIdTable<V>: a demultiplexer's chained hash table of
// counted records keyed by entity id, one record per id.
//
// The bucket count is a power of two. The bucket of an id: the id shifted
// right by one, its low 32 bits bit-reversed (Kiv::bitReverse), the top
// log2(bucket count) bits of that; with one bucket, bucket 0. A chain is
// searched comparing all 64 bits, so ids that share a bucket (every id that
// differs only above bit 32 does) are still told apart.
//
//   table.entryIs(id, record);          // false: id already holds a record
//   Kiv::Ptr<V> r = table.entry(id);    // null when none
//   table.entryDel(id);                 // the removed record, or null
//   V* held = table.entryOrIs(id, r);   // null: r filed; else what id holds
//
// The table doubles when it holds more records than buckets. Its chain nodes
// come from blocks it keeps until it goes, so that filing and unfiling an id
// costs no allocation once the table has held as many. Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "Kiv/BitReverse.h"
#include "Kiv/EntityId.h"
#include "Kiv/Ptr.h"

namespace Kiv::NboAttrLog {

constexpr std::uint32_t entityIdHash(EntityId const& id) noexcept {
    return bitReverse(static_cast<std::uint32_t>(id.value() >> 1));
}

// log2Buckets 0 is one bucket: no shift of a 32-bit word by 32.
constexpr std::uint32_t entityIdBucket(EntityId const& id, unsigned log2Buckets) noexcept {
    return log2Buckets == 0 ? 0 : entityIdHash(id) >> (32 - log2Buckets);
}

template <class V>
class EntityIdTable {
public:
    EntityIdTable() : buckets_(new Node*[1]{}) {}
    ~EntityIdTable() {
        release([](Ptr<V> const&) {});
    }
    EntityIdTable(EntityIdTable const&) = delete;
    EntityIdTable& operator=(EntityIdTable const&) = delete;

    std::uint32_t count() const noexcept { return count_; }
    std::uint32_t bucketCount() const noexcept { return 1u << log2_; }
    // Changes at every filing and unfiling: while it stays, an id names
    // the record it named.
    std::uint32_t version() const noexcept { return version_; }

    Ptr<V> entry(EntityId const& id) const {
        for (Node* n = buckets_[entityIdBucket(id, log2_)]; n; n = n->next) {
            if (n->id == id) return n->value;
        }
        return nullptr;
    }

    // Adds the record under id unless id holds one already.
    bool entryIs(EntityId const& id, Ptr<V> const& value) {
        bool added = false;
        nodeOrIs(id, value, added);
        return added;
    }

    // The record under id, or, when id holds none, null once value is filed
    // under it: one walk of the chain for both.
    V* entryOrIs(EntityId const& id, Ptr<V> const& value) {
        bool added = false;
        Node* const n = nodeOrIs(id, value, added);
        return added ? nullptr : n->value.ptr();
    }

    // Removes the record under id when it is value; whether it was.
    bool entryDel(EntityId const& id, V const* value) {
        for (Node** link = &buckets_[entityIdBucket(id, log2_)]; *link; link = &(*link)->next) {
            if ((*link)->id == id) {
                if ((*link)->value.ptr() != value) return false;
                unlink(link);
                return true;
            }
        }
        return false;
    }

    Ptr<V> entryDel(EntityId const& id) {
        for (Node** link = &buckets_[entityIdBucket(id, log2_)]; *link; link = &(*link)->next) {
            if ((*link)->id == id) return unlink(link);
        }
        return nullptr;
    }

    // Calls f(id, record) for each record, in bucket order.
    template <class F>
    void forEach(F&& f) const {
        for (std::uint32_t b = 0; b < bucketCount(); ++b) {
            for (Node* n = buckets_[b]; n; n = n->next) f(n->id, n->value);
        }
    }

    // Removes every record, handing each to f first. Ids lie scattered over
    // the buckets, so the walk fetches the nodes and records a few buckets
    // ahead: a large table is otherwise one cache miss after another.
    template <class F>
    void clear(F&& f) {
        for (std::uint32_t b = 0; b < bucketCount(); ++b) {
            if (b + 16 < bucketCount()) __builtin_prefetch(buckets_[b + 16]);
            if (b + 8 < bucketCount()) {
                if (Node const* ahead = buckets_[b + 8]) __builtin_prefetch(ahead->value.ptr());
            }
            while (Node* n = buckets_[b]) {
                buckets_[b] = n->next;
                --count_;
                ++version_;
                Ptr<V> value = std::move(n->value);
                freeNode(n);
                f(value);
            }
        }
    }

    // Removes every record as clear does, for a table about to go, and gives
    // back its bucket array first: freed after the records, a large array
    // makes the allocator sweep every small block they left. The records go
    // in the order of the nodes' blocks, about the order of filing and so of
    // their making, each near the last. A lookup that f makes finds no
    // record not yet handed over; a record filed meanwhile stays.
    template <class F>
    void release(F&& f) {
        release(f, [](V const* v) { __builtin_prefetch(v); }, [](V const&) {});
    }
    // The same, where the records go along with what they hold, which lies
    // elsewhere: fetchRecord(record) is called 16 nodes ahead of the one
    // handed over, to fetch the record's memory (its only fetch), and
    // fetchReached(record) 8 ahead, to fetch what f reaches through it (read
    // from the record fetched before).
    template <class F, class FetchRecord, class FetchReached>
    void release(F&& f, FetchRecord&& fetchRecord, FetchReached&& fetchReached) {
        if (log2_ != 0) {
            try {
                buckets_.reset(new Node*[1]{});
                log2_ = 0;
            } catch (std::bad_alloc const&) {
                // the large array stays, emptied below
            }
        }
        for (std::uint32_t b = 0; b < bucketCount(); ++b) buckets_[b] = nullptr;
        count_ = 0;
        ++version_;
        free_ = nullptr;  // a node goes back once walked, so f files only in walked ones
        std::size_t const blocks = blocks_.size();
        for (std::size_t b = 0; b < blocks; ++b) {
            Node* const block = blocks_[b].get();
            std::size_t const n = blockSize(b);
            for (std::size_t i = 0; i < n; ++i) {
                if (i + 16 < n) fetchRecord(block[i + 16].value.ptr());
                if (i + 8 < n) {
                    if (V const* const v = block[i + 8].value.ptr()) fetchReached(*v);
                }
                Ptr<V> value = std::move(block[i].value);
                freeNode(&block[i]);
                if (value) f(value);
            }
        }
    }
    void clear() {
        clear([](Ptr<V> const&) {});
    }

private:
    struct Node {
        EntityId id;
        Ptr<V> value;
        Node* next = nullptr;
    };

    // Blocks double from 4 nodes up to 1024.
    static std::size_t blockSize(std::size_t block) noexcept { return std::size_t{4} << (block < 8 ? block : 8); }
    Node* newNode(EntityId const& id, Ptr<V> const& value, Node* next) {
        if (!free_) {
            std::size_t const n = blockSize(blocks_.size());
            blocks_.reserve(blocks_.size() + 1);
            blocks_.emplace_back(new Node[n]);
            Node* const block = blocks_.back().get();
            for (std::size_t i = n; i-- > 0;) {
                block[i].next = free_;
                free_ = &block[i];
            }
        }
        Node* const node = free_;
        free_ = node->next;
        node->id = id;
        node->value = value;
        node->next = next;
        return node;
    }

    // The node under id, made with value when id had none (added); a node
    // stays where it is when the buckets grow.
    Node* nodeOrIs(EntityId const& id, Ptr<V> const& value, bool& added) {
        Node*& head = buckets_[entityIdBucket(id, log2_)];
        for (Node* n = head; n; n = n->next) {
            if (n->id == id) return n;
        }
        Node* const node = head = newNode(id, value, head);
        added = true;
        ++version_;
        if (++count_ > bucketCount() && log2_ < 24) grow();
        return node;
    }
    void freeNode(Node* n) noexcept {
        n->next = free_;
        free_ = n;
    }
    // Takes the node at link out of its chain; its record.
    Ptr<V> unlink(Node** link) noexcept {
        Node* const n = *link;
        *link = n->next;
        --count_;
        ++version_;
        Ptr<V> value = std::move(n->value);
        freeNode(n);
        return value;
    }

    void grow() {
        unsigned const log2 = log2_ + 1;
        // Without the larger array the chains just stay longer.
        std::unique_ptr<Node*[]> buckets;
        try {
            buckets.reset(new Node*[std::size_t{1} << log2]{});
        } catch (std::bad_alloc const&) {
            return;
        }
        for (std::uint32_t b = 0; b < bucketCount(); ++b) {
            if (b + 8 < bucketCount()) __builtin_prefetch(buckets_[b + 8]);  // scattered nodes: fetched ahead
            while (Node* n = buckets_[b]) {
                buckets_[b] = n->next;
                Node*& head = buckets[entityIdBucket(n->id, log2)];
                n->next = head;
                head = n;
            }
        }
        buckets_ = std::move(buckets);
        log2_ = log2;
    }

    std::vector<std::unique_ptr<Node[]>> blocks_;
    Node* free_ = nullptr;
    std::unique_ptr<Node*[]> buckets_;
    unsigned log2_ = 0;
    std::uint32_t count_ = 0;
    std::uint32_t version_ = 0;
};

}  // namespace Kiv::NboAttrLog
