/*
 * Checks how entity references are written as quoted text and read back through a registry keyed
 * by full name. Writing turns an entity into its path in quotes, or "null" for a null pointer.
 * Reading moves an iterator over that text and looks the path up among the entered entities,
 * throwing a range exception when it fails. The registry is static, so the fixture enters its two
 * entities before a test and removes them afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "Kiv/Entity.h"
#include "Kiv/Text.h"

namespace {

using Kiv::Entity;
using Kiv::Ptr;
using Kiv::String8;
using Iterator = String8::IteratorConst;

// Exposes the reference count without the flag bits that share its word, so tests can see who
// holds a reference.
class Thing : public Entity {
public:
    explicit Thing(Kiv::Name n) : Entity(std::move(n)) {}
    std::uint32_t count() const { return referenceWord() & countMask; }
};

// Reading functions take an explicit end, and this gives the position one past the last character.
Iterator endOf(String8 const& text) { return Iterator(text, static_cast<std::int32_t>(text.length())); }

struct EntityReferenceTest : ::testing::Test {
    void SetUp() override {
        // The parent has to be set before the child is entered: entries are keyed by full name,
        // and only then is the child's "config/sw1".
        child->parentIs(root);
        Kiv::EntityReferences::entryIs(root);
        Kiv::EntityReferences::entryIs(child);
    }
    void TearDown() override {
        // Removal is by name and tolerates a missing entry, so tests may replace or delete these
        // themselves.
        Kiv::EntityReferences::entryDel("config");
        Kiv::EntityReferences::entryDel("config/sw1");
        child->parentIs(nullptr);
    }
    Ptr<Thing> root = Kiv::newPtr<Thing>("config");
    Ptr<Thing> child = Kiv::newPtr<Thing>("sw1");
};

TEST_F(EntityReferenceTest, TheTextOfAReferenceReadsBackAsTheEnteredEntity) {
    String8 const text = Kiv::valueToStrepOfRawPtr(child.ptr(), typeid(Thing));
    EXPECT_EQ(text, "'config/sw1'");
    std::uint32_t const before = child->count();
    Iterator it(text);
    Ptr<Kiv::PtrInterface> read = Kiv::sequenceToValueOfPtr(it, endOf(text), nullptr);
    EXPECT_EQ(read.ptr(), static_cast<Kiv::PtrInterface*>(child.ptr()));
    // The one extra reference is held by the returned pointer.
    EXPECT_EQ(child->count(), before + 1);
    // Ten characters of path plus two quotes put the iterator at 12, just past the closing quote.
    EXPECT_EQ(it.position(), 12);

    String8 const followed = "x'config' tail";  // read from column 1, stopping after the reference
    Iterator at(followed, 1);
    EXPECT_EQ(Kiv::sequenceToValueOfPtr(at, endOf(followed), nullptr).ptr(),
              static_cast<Kiv::PtrInterface*>(root.ptr()));
    // The opening quote is at column 1 and the closing one at column 8, so reading stops at 9 and
    // leaves the tail alone.
    EXPECT_EQ(at.position(), 9);

    String8 const none = "null,";
    Iterator n(none);
    EXPECT_FALSE(Kiv::sequenceToValueOfPtr(n, endOf(none), nullptr));
    EXPECT_EQ(n.position(), 4);
    EXPECT_EQ(Kiv::valueToStrepOfRawPtr(nullptr, typeid(Thing)), "null");
}

TEST_F(EntityReferenceTest, ANameWithQuotesTravelsEscaped) {
    auto odd = Kiv::newPtr<Thing>("it's\\");
    Kiv::EntityReferences::entryIs(odd);
    String8 const text = Kiv::valueToStrepOfRawPtr(odd.ptr(), typeid(Thing));
    // Both the quote and the backslash gain a backslash, and reading undoes this before the
    // lookup.
    EXPECT_EQ(text, "'it\\'s\\\\'");
    Iterator it(text);
    EXPECT_EQ(Kiv::sequenceToValueOfPtr(it, endOf(text), nullptr).ptr(), static_cast<Kiv::PtrInterface*>(odd.ptr()));
    EXPECT_TRUE(it.eot());
    // The fixture removes only its own two names, so this entry has to be taken out here.
    EXPECT_EQ(Kiv::EntityReferences::entryDel("it's\\"), odd);
}

TEST_F(EntityReferenceTest, TextThatIsNoReferenceToAnEnteredEntityIsRefused) {
    struct Case {
        char const* text;
        std::int32_t end;  // -1: the text's end
        char const* message;
        std::int32_t position;
    } const cases[] = {
        {"", -1, "expected an entity reference at column 0", 0},
        {"nul", -1, "expected an entity reference at column 0", 0},
        {"null", 3, "expected an entity reference at column 0", 0},  // the end cuts it short
        {"Null", -1, "expected an entity reference at column 0", 0},
        {"config", -1, "expected an entity reference at column 0", 0},
        {"'nobody'", -1, "no entity 'nobody' at column 0", 0},
        {"'config/'", -1, "no entity 'config/' at column 0", 0},
        {"'config", -1, "unterminated string from column 0", 7},
        {"'config'", 7, "unterminated string from column 0", 7},
    };
    for (auto const& c : cases) {
        String8 const text = c.text;
        Iterator it(text);
        // An end of 7 on "'config'" hides the closing quote, so the string counts as unterminated
        // although the text goes on.
        Iterator const end = c.end < 0 ? endOf(text) : Iterator(text, c.end);
        try {
            Kiv::sequenceToValueOfPtr(it, end, nullptr);
            ADD_FAILURE() << c.text;
        } catch (Kiv::RangeException const& e) {
            EXPECT_EQ(e.message(), c.message) << c.text;
            EXPECT_EQ(e.ids().count(), 1u);
            // A text that is no reference or names no entity leaves the iterator at its start,
            // while an unterminated string leaves it at the end that was reached.
            EXPECT_EQ(it.position(), c.position) << c.text;
        }
    }
}

TEST_F(EntityReferenceTest, EntriesAreReplacedByFullNameAndRemoved) {
    auto other = Kiv::newPtr<Thing>("config");
    Kiv::EntityReferences::entryIs(other);
    EXPECT_EQ(Kiv::EntityReferences::entry("config"), other);
    EXPECT_EQ(Kiv::EntityReferences::entry("config/sw1"), child);
    EXPECT_EQ(Kiv::EntityReferences::entryDel("config"), other);
    EXPECT_FALSE(Kiv::EntityReferences::entry("config"));
    EXPECT_FALSE(Kiv::EntityReferences::entryDel("config"));
    // Only the local pointer still counts, so the registry gave up its reference on removal.
    EXPECT_EQ(other->count(), 1u);
}

TEST(CannotConvertTest, NamesTheTypeAndWhereTheReaderStopped) {
    String8 const text = "'config/sw1' tail";
    try {
        Kiv::cannotConvert(Iterator(text, 12), endOf(text), typeid(Kiv::KivType));
        FAIL();
    } catch (Kiv::RangeException const& e) {
        EXPECT_EQ(e.message(), "cannot convert the entity reference before column 12 to Kiv::KivType");
        EXPECT_TRUE(e.ids().has(Kiv::RangeException::id));
    }
}

}  // namespace
