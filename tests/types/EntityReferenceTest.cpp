/*
 * Turns text references such as 'e1' into pointers of the model types and checks what is accepted,
 * what is refused and who holds the entity afterwards. The fixture enters its entities under their
 * names; a text is then looked up by name, and the entity found is checked against the pointer
 * type asked for. strepToValue takes a whole text and refuses anything behind the reference, while
 * sequenceToValue reads one reference at an iterator and moves it on.
 */
#include "types/EntityReferences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kiv/Exception.h"
#include "model/BridgeConfig.h"
#include "model/BridgePort.h"
#include "model/BridgeStatus.h"
#include "model/NonTransparentDevice.h"
#include "model/PcieSwitchConfig.h"
#include "model/PcieSwitchConfigDir.h"
#include "model/PcieSwitchStatus.h"
#include "model/PcieSwitchStatusDir.h"
#include "model/StandalonePciBridgeConfigDir.h"
#include "model/StandalonePciBridgeStatusDir.h"
#include "types/Factories.h"

namespace {

using namespace Hardware::PcieSwitch;
using Kiv::String8;
using Iterator = String8::IteratorConst;

std::uint32_t countOf(Kiv::PtrInterface const* p) { return p->referenceWord() & Kiv::VFPtrInterface::countMask; }

// Stands at position length(), one past the last character.
Iterator endOf(String8 const& text) { return Iterator(text, static_cast<std::int32_t>(text.length())); }

// One instance of the whole-text reader, its result seen as an entity.
struct Reader {
    // Becomes the end of the expected error message, so it must be spelled with its namespaces,
    // just as the reader reports it.
    char const* typeName;
    // Each instance of readWhole returns the base pointer, so readers of different types share one
    // signature and fit in one array.
    Kiv::Ptr<Kiv::Entity> (*read)(String8 const& text);
};

template <class T>
Kiv::Ptr<Kiv::Entity> readWhole(String8 const& text) {
    return Kiv::strepToValue<Kiv::Ptr<T>>(text);
}

// The test over all pairs treats equal indexes as the one match, so a row added or moved here
// needs the same change in entities.
Reader const readers[] = {
    {"Hardware::PcieSwitch::BridgePort", readWhole<BridgePort>},
    {"Hardware::PcieSwitch::BridgeConfig", readWhole<BridgeConfig>},
    {"Hardware::PcieSwitch::BridgeStatus", readWhole<BridgeStatus>},
    {"Hardware::PcieSwitch::PcieSwitchStatus", readWhole<PcieSwitchStatus>},
    {"Hardware::PcieSwitch::NonTransparentDevice", readWhole<NonTransparentDevice>},
    {"Hardware::PcieSwitch::PcieSwitchConfig", readWhole<PcieSwitchConfig>},
    {"Hardware::PcieSwitch::PcieSwitchConfigDir", readWhole<PcieSwitchConfigDir>},
    {"Hardware::PcieSwitch::PcieSwitchStatusDir", readWhole<PcieSwitchStatusDir>},
    {"Hardware::PcieSwitch::StandalonePciBridgeConfigDir", readWhole<StandalonePciBridgeConfigDir>},
    {"Hardware::PcieSwitch::StandalonePciBridgeStatusDir", readWhole<StandalonePciBridgeStatusDir>},
};

// One entity of each type, in the order of readers, entered so that texts
// can name them ('e0' to 'e9').
class TypedEntityReferenceTest : public ::testing::Test {
protected:
    TypedEntityReferenceTest() {
        // The entries are made through static calls and would outlast this object, so the
        // destructor takes each of them out again before the next test enters the same names.
        for (Kiv::Ptr<Kiv::Entity> const& e : entities) Kiv::EntityReferences::entryIs(e);
    }
    ~TypedEntityReferenceTest() override {
        for (Kiv::Ptr<Kiv::Entity> const& e : entities) Kiv::EntityReferences::entryDel(e->fullName());
    }

    // As a member with an initializer it is filled before the constructor body enters it, and it
    // is still whole while the destructor body asks for the names.
    std::vector<Kiv::Ptr<Kiv::Entity>> const entities = {
        Kiv::newPtr<BridgePort>("e0", 1, 2, 3, 4, 5, 6),
        bridgeConfigFactory("e1", false),
        bridgeStatusFactory("e2"),
        pcieSwitchStatusFactory("e3"),
        Kiv::newPtr<NonTransparentDevice>("e4"),
        pcieSwitchConfigFactory("e5", nullptr, false),
        pcieSwitchConfigDirFactory("e6"),
        pcieSwitchStatusDirFactory("e7"),
        standalonePciBridgeConfigDirFactory("e8"),
        standalonePciBridgeStatusDirFactory("e9"),
    };
};

TEST_F(TypedEntityReferenceTest, AReferenceReadsAsItsEntityThroughItsOwnTypeOnly) {
    // Ten readers by ten entities make a hundred pairs: ten read, and the other ninety must be
    // refused.
    for (std::size_t r = 0; r < std::size(readers); ++r) {
        for (std::size_t e = 0; e < entities.size(); ++e) {
            SCOPED_TRACE(std::string(readers[r].typeName) + " reading e" + std::to_string(e));
            // For e = 3 this is 'e3', four characters with its quotes, hence the column 4 in the
            // message below. An index of 10 would make the text longer and move the column.
            String8 const text = "'e" + String8(std::to_string(e).c_str()) + "'";
            std::uint32_t const before = countOf(entities[e].ptr());
            if (r == e) {
                Kiv::Ptr<Kiv::Entity> const read = readers[r].read(text);
                EXPECT_EQ(read, entities[e]);
                // The returned pointer is the one new holder; those of the table and of the vector
                // are already in before.
                EXPECT_EQ(countOf(entities[e].ptr()), before + 1);
                continue;
            }
            try {
                readers[r].read(text);
                ADD_FAILURE() << "no exception";
            } catch (Kiv::RangeException const& x) {
                EXPECT_EQ(x.message(), "cannot convert the entity reference before column 4 to " +
                                           String8(readers[r].typeName));
            }
            // A refused read may not keep a reference to the entity it found.
            EXPECT_EQ(countOf(entities[e].ptr()), before);
        }
    }
}

TEST_F(TypedEntityReferenceTest, TheWholeTextMustBeTheReference) {
    struct Case {
        // A text with a zero byte inside is built with its length given, because a plain literal
        // would end at that byte.
        String8 text;
        // Junk is looked for only after a reference has been read. Both 'e1' and null are four
        // characters long, so it is found at column 4 after either, and a trailing space or zero
        // byte counts as junk too.
        char const* message;  // null: reads as the entity, or as null for null
        bool isNull;
    } const cases[] = {
        {"'e1'", nullptr, false},
        {"null", nullptr, true},
        {"'e1'x", "junk at column 4 deserializing 'e1'x", false},
        {"'e1' ", "junk at column 4 deserializing 'e1' ", false},
        {"null'e1'", "junk at column 4 deserializing null'e1'", false},
        {String8("'e1'\0", 5), "junk at column 4 deserializing 'e1'", false},
        // the runtime reader's refusals pass as they are
        {String8(), "expected an entity reference at column 0", false},
        {" 'e1'", "expected an entity reference at column 0", false},
        {"'nobody'", "no entity 'nobody' at column 0", false},
        {"'e1", "unterminated string from column 0", false},
    };
    std::uint32_t const before = countOf(entities[1].ptr());
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text.charPtr());
        if (!c.message) {
            Kiv::Ptr<BridgeConfig> const read = Kiv::strepToValue<Kiv::Ptr<BridgeConfig>>(c.text);
            EXPECT_EQ(read.ptr(), c.isNull ? nullptr : entities[1].ptr());
            continue;
        }
        try {
            Kiv::strepToValue<Kiv::Ptr<BridgeConfig>>(c.text);
            ADD_FAILURE() << "no exception";
        } catch (Kiv::RangeException const& x) {
            EXPECT_EQ(x.message(), c.message);
            Kiv::Exception::IdBitArray onlyRange;
            onlyRange.add(Kiv::RangeException::id);
            EXPECT_EQ(x.ids(), onlyRange);
        }
        // Holds also for the junk cases, where e1 itself was read before the text was refused.
        EXPECT_EQ(countOf(entities[1].ptr()), before);
    }
}

TEST_F(TypedEntityReferenceTest, OneReferenceIsReadAtTheIteratorWhichStopsJustAfterIt) {
    // 'e2' fills columns 0 to 3 and leaves the iterator at 4; the separator brings it to 6, null
    // to 10, the next separator to 12 and 'e1' to 16.
    String8 const text = "'e2', null, 'e1'";
    Iterator it(text);
    Iterator const end = endOf(text);
    // Always null: the argument serves only to choose the type to read, here a pointer to
    // BridgeStatus.
    auto* const tag = static_cast<Kiv::Ptr<BridgeStatus>*>(nullptr);
    EXPECT_EQ(Kiv::sequenceToValue(it, end, tag), entities[2]);
    EXPECT_EQ(it.position(), 4);
    Kiv::needString(it, end, ", ");
    EXPECT_FALSE(Kiv::sequenceToValue(it, end, tag));
    EXPECT_EQ(it.position(), 10);
    Kiv::needString(it, end, ", ");
    EXPECT_THROW(Kiv::sequenceToValue(it, end, tag), Kiv::RangeException);  // e1 is a BridgeConfig
    // The iterator has moved past the refused reference too, 12 + 4 = 16, so a caller that catches
    // the exception doesn't find it still at the start of that reference.
    EXPECT_EQ(it.position(), 16);
}

}  // namespace
