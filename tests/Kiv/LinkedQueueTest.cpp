/*
 * Exercises a linked list of reference-counted values: copying, assignment, emptying and
 * iteration. Nodes belong to one list while the values are shared, so the tests compare node
 * addresses, value addresses and reference counts separately. The helpers make values, append them
 * to a list and read them back as raw pointers, which leave the counts untouched. Counters of
 * destroyed values and live objects show what was released.
 */
#include "Kiv/LinkedQueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Kiv/GenericIfList.h"
#include "runtime/Testing.h"

namespace {

// Adds one to the given counter when destroyed and exposes its reference count. The counter must
// outlive the value; null means that nothing is counted.
class Value : public Kiv::GenericIf {
public:
    explicit Value(int* destroyed = nullptr) : destroyed_(destroyed) {}
    ~Value() override {
        if (destroyed_) ++*destroyed_;
    }
    std::uint32_t count() const noexcept { return referenceWord() & countMask; }

private:
    int* destroyed_;
};

using Node = Kiv::GenericIf::List::KivGenericIf;
using ArgList = Kiv::LinkedQueue<Node, Kiv::GenericIf, Kiv::Ptr<Kiv::GenericIf>>;

std::vector<Kiv::Ptr<Value>> values(int n, int* destroyed = nullptr) {
    std::vector<Kiv::Ptr<Value>> v;
    for (int i = 0; i < n; ++i) v.push_back(Kiv::newPtr<Value>(destroyed));
    return v;
}

ArgList listOf(std::vector<Kiv::Ptr<Value>> const& v) {
    ArgList list;
    for (auto const& value : v) list.append(value);
    return list;
}

std::vector<Kiv::GenericIf*> valuesOf(ArgList& list) {
    std::vector<Kiv::GenericIf*> out;
    for (ArgList::Iterator it(&list); it.current(); ++it) out.push_back(it.current()->value().ptr());
    return out;
}

std::vector<Kiv::GenericIf*> raw(std::vector<Kiv::Ptr<Value>> const& v) {
    std::vector<Kiv::GenericIf*> out;
    for (auto const& value : v) out.push_back(value.ptr());
    return out;
}

TEST(LinkedQueueTest, CopySharesValuesInNewNodesWithVersionZero) {
    for (int n : {0, 1, 3}) {
        SCOPED_TRACE(n);
        auto v = values(n);
        ArgList source = listOf(v);
        ArgList copy(source);
        EXPECT_EQ(copy.version(), 0u);
        EXPECT_EQ(copy.count(), unsigned(n));
        EXPECT_EQ(valuesOf(copy), raw(v));
        EXPECT_EQ(copy.head() == nullptr, n == 0);
        EXPECT_EQ(copy.tail() == nullptr, n == 0);
        // Walks both lists in step. The addresses must differ pair by pair, since a shared node
        // would tie the two lists together.
        for (Node* a = source.head(), *b = copy.head(); a; a = a->next(), b = b->next()) EXPECT_NE(a, b);
        for (auto const& value : v) EXPECT_EQ(value->count(), 3u);  // v, source, copy
        EXPECT_EQ(source.count(), unsigned(n));
    }
}

TEST(LinkedQueueTest, SelfAssignmentChangesNothing) {
    auto v = values(2);
    ArgList list = listOf(v);
    std::uint32_t const version = list.version();
    Node* head = list.head();
    // Assigning through a reference to the same list. An assignment that emptied its target before
    // copying would lose both values here.
    ArgList& self = list;
    list = self;
    EXPECT_EQ(list.version(), version);
    EXPECT_EQ(list.head(), head);
    EXPECT_EQ(list.count(), 2u);
    EXPECT_EQ(v[0]->count(), 2u);
}

TEST(LinkedQueueTest, AssignmentReplacesTheValuesAndAddsOneToTheVersion) {
    int destroyed = 0;
    ArgList target = listOf(values(7, &destroyed));  // seven appends: version 7
    ASSERT_EQ(target.version(), 7u);
    auto v = values(2);
    ArgList const source = listOf(v);
    target = source;
    EXPECT_EQ(target.count(), 2u);
    // The target goes from 7 to 8, whatever the source's version or length. A copy-constructed
    // list starts at 0 instead.
    EXPECT_EQ(target.version(), 8u);
    EXPECT_EQ(valuesOf(target), raw(v));
    EXPECT_EQ(destroyed, 7);  // the old values were held only by the target
}

TEST(LinkedQueueTest, DeleteAllReleasesNodesAndValues) {
    long const live = Kiv::Testing::liveObjectCount();
    int destroyed = 0;
    auto kept = values(1);
    // The vector is a temporary, so after this statement the list alone holds these two values and
    // deleteAll must destroy them.
    ArgList list = listOf(values(2, &destroyed));
    list.append(kept[0]);
    list.append(nullptr);  // an argument may be null
    std::uint32_t const version = list.version();
    list.deleteAll();
    EXPECT_EQ(list.head(), nullptr);
    EXPECT_EQ(list.tail(), nullptr);
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(list.version(), version + 1);
    EXPECT_EQ(destroyed, 2);
    // The value outlives the list's reference, leaving just the one in the vector.
    EXPECT_EQ(kept[0]->count(), 1u);
    // The kept value was made after live was read, so it has to go before the two counts can
    // match.
    kept.clear();
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
}

TEST(LinkedQueueTest, IteratorAtTheEndStaysThere) {
    ArgList list = listOf(values(1));
    ArgList::Iterator it(&list);
    ++it;
    EXPECT_EQ(it.current(), nullptr);
    ++it;
    EXPECT_EQ(it.current(), nullptr);
    // An iterator without a list behaves as one at the end, and stepping it is allowed.
    ArgList::Iterator none(nullptr);
    ++none;
    EXPECT_EQ(none.current(), nullptr);
}

TEST(LinkedQueueTest, LongListEmptiesWithoutRecursion) {
    long const live = Kiv::Testing::liveObjectCount();
    {
        ArgList list;
        // Null values leave only nodes to release. Both lists die at the end of this block, and
        // freeing 200000 nodes by nested calls could exhaust the stack.
        for (int i = 0; i < 200000; ++i) list.append(nullptr);
        ArgList copy(list);
    }
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
}

}  // namespace
