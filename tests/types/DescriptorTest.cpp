/*
 * Checks which model types make entities by name, which make them from an input of values, and
 * what each one reads from that input. A table of rows drives the broad test over two kinds of
 * input: values held in memory, and the same values as bytes sent through a loopback pair. The
 * later tests take single types and look at field order, the status reference and errors. Values
 * are taken from the front of an input, so they must be queued in the order the descriptor reads
 * them, the name first. Reference counts and the number of live objects show that nothing is kept.
 */
#include "types/Descriptors.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "Kiv/Exception.h"
#include "runtime/Loopback.h"
#include "runtime/Testing.h"
#include "runtime/ValueIn.h"

namespace {

using namespace Hardware::PcieSwitch;
using Kiv::NboAttrLog::ValueIn;
using Bits = Kiv::PtrInterface::NotifieeConst::Kiv_BitSet;

// The reference word is masked because only the bits under countMask are the count.
std::uint32_t countOf(Kiv::PtrInterface const* p) { return p->referenceWord() & Kiv::VFPtrInterface::countMask; }

// The caller keeps its own pointer to in, so it can ask afterwards how many values are left. 0x10
// is no object's address: a descriptor that followed it would most likely crash, not pass
// unnoticed.
Kiv::Ptr<Kiv::Entity> fromInput(Kiv::KivType const& type, Kiv::Ptr<ValueIn> const& in) {
    // bits, n and the context are not read: odd values show it.
    return type.newEntity(in, Bits(0xFFFFFFFFu), 77, reinterpret_cast<Kiv::PtrInterface*>(0x10));
}

// The same values as bytes on a connection: one message whose payload they
// are, begun on B's input of the pair.
Kiv::Ptr<Kiv::NboAttrLog::In> received(ValueIn const& values, Kiv::NboAttrLog::LoopbackPair const& pair) {
    // A's side writes the payload through the callback and B's side hands it back as an In. The
    // header is the same for every caller, so inputs differ only in their payload.
    Kiv::Ptr<Kiv::NboAttrLog::In> const in = pair.messageAToB(
        Kiv::NboAttrLog::MsgHeader{Kiv::EntityId(1, 0), 0x88, 1, 0, 0, 0},
        [&](Kiv::Ptr<Kiv::NboAttrLog::Out> const& out) { values.valuesWrite(out); });
    // EXPECT and not ASSERT, because ASSERT returns without a value and so can't stand in a
    // function that returns one.
    EXPECT_TRUE(in);
    return in;
}

// One row per model type: its descriptor, what it reads from an input, and
// the entity type each newEntity makes (null: the framework's answer, none).
struct Row {
    char const* shortName;
    // Both the descriptor under test and the pointer that fwkType() of an entity it made must
    // return.
    Kiv::KivType* type;
    // Queues the values the type's constructor takes, beginning with the name "e1". It runs twice
    // for a row, once for each kind of input, so it must queue the same values each time.
    std::function<void(ValueIn&)> constructorSection;
    // The type made by newEntity(name, directory), or null where that call must return null.
    std::type_info const* byName;
    // The type made from an input. Null also means that the input must be left untouched; such
    // rows queue the name alone, which is why the test expects exactly one value to remain.
    std::type_info const* fromInput;
};

// The rows are of three kinds: made in neither way, such as PcieSwitchFamily; made from an input
// only, such as BridgePort; and made in both ways, such as BridgeStatus. NonTransparentDevice
// takes nothing but a name and still is made from an input only, so the expectations can't be
// worked out from the section.
std::vector<Row> rows() {
    auto nameOnly = [](ValueIn& in) { in.stringEnq("e1"); };
    return {
        {"PcieSwitchFamily", _fwkType_PcieSwitchFamily(), nameOnly, nullptr, nullptr},
        {"PcieSwitchModel", _fwkType_PcieSwitchModel(), nameOnly, nullptr, nullptr},
        {"PcieSwitchLocation", _fwkType_PcieSwitchLocation(), nameOnly, nullptr, nullptr},
        {"BridgePort", BridgePort::_fwkType(),
         [](ValueIn& in) {
             // One string and then the values 1 to 6, seven in all. An input with nothing
             // remaining therefore proves that the name and all six numbers were taken.
             in.stringEnq("e1");
             for (std::uint8_t v = 1; v <= 6; ++v) in.u8Enq(v);
         },
         nullptr, &typeid(BridgePort)},
        {"BridgeConfig", BridgeConfig::_fwkType(),
         [](ValueIn& in) {
             in.stringEnq("e1");
             in.boolEnq(true);
         },
         nullptr, &typeid(BridgeConfig)},
        {"BridgeStatus", BridgeStatus::_fwkType(), nameOnly, &typeid(BridgeStatus),
         &typeid(BridgeStatus)},
        {"PcieSwitchStatus", PcieSwitchStatus::_fwkType(), nameOnly, &typeid(PcieSwitchStatus),
         &typeid(PcieSwitchStatus)},
        {"NonTransparentCommand", NonTransparentCommand::_fwkType(), nameOnly, nullptr, nullptr},
        {"NonTransparentDevice", NonTransparentDevice::_fwkType(), nameOnly, nullptr,
         &typeid(NonTransparentDevice)},
        {"PcieSwitchConfig", PcieSwitchConfig::_fwkType(),
         [](ValueIn& in) {
             in.stringEnq("e1");
             // A null reference lets the row do without a status entity, and without entity ids
             // being set on the loopback pair.
             in.entityEnq(nullptr);
             in.boolEnq(false);
         },
         nullptr, &typeid(PcieSwitchConfig)},
        {"PcieSwitchConfigDir", PcieSwitchConfigDir::_fwkType(), nameOnly,
         &typeid(PcieSwitchConfigDir), &typeid(PcieSwitchConfigDir)},
        {"PcieSwitchStatusDir", PcieSwitchStatusDir::_fwkType(), nameOnly,
         &typeid(PcieSwitchStatusDir), &typeid(PcieSwitchStatusDir)},
        {"StandalonePciBridgeConfigDir", StandalonePciBridgeConfigDir::_fwkType(), nameOnly,
         &typeid(StandalonePciBridgeConfigDir), &typeid(StandalonePciBridgeConfigDir)},
        {"StandalonePciBridgeStatusDir", StandalonePciBridgeStatusDir::_fwkType(), nameOnly,
         &typeid(StandalonePciBridgeStatusDir), &typeid(StandalonePciBridgeStatusDir)},
    };
}

// A new entity: of the expected type, whose descriptor is the one that made
// it, named, parentless, held only by e.
void expectNewEntity(Kiv::Ptr<Kiv::Entity> const& e, std::type_info const& type, Kiv::KivType const* maker,
                     char const* name) {
    // ASSERT leaves only this helper, not the test that called it. It has to come first because
    // the checks below dereference e.
    ASSERT_TRUE(e);
    // typeid of the dereferenced pointer gives the dynamic type, so an object of a base class or
    // of a class derived further fails alike.
    EXPECT_EQ(typeid(*e), type);
    EXPECT_EQ(e->fwkType(), maker);
    EXPECT_EQ(e->name(), name);
    EXPECT_FALSE(e->parent());
    // A descriptor that kept a pointer to what it made would show here as 2. For the same reason e
    // is taken by reference: a copy would add one.
    EXPECT_EQ(countOf(e.ptr()), 1u);
}

TEST(TypeDescriptorTest, EachTypeMakesEntitiesWhereItOverridesAndTheFrameworkAnswersElsewhere) {
    // Compared again after the loop, when the entities, inputs and pairs of every row have gone
    // out of scope. Anything still held by a descriptor would raise the later count.
    long const live = Kiv::Testing::liveObjectCount();
    for (Row const& row : rows()) {
        SCOPED_TRACE(row.shortName);
        Kiv::Ptr<Kiv::Entity> const byName = row.type->newEntity("n1", nullptr);
        if (row.byName) {
            expectNewEntity(byName, *row.byName, row.type, "n1");
        } else {
            EXPECT_FALSE(byName);
        }

        // A fresh input for each row, since the remaining count is only meaningful if it starts
        // with this row's values alone.
        auto in = Kiv::newPtr<ValueIn>();
        row.constructorSection(*in);
        Kiv::Ptr<Kiv::Entity> const made = fromInput(*row.type, in);
        if (row.fromInput) {
            expectNewEntity(made, *row.fromInput, row.type, "e1");
            EXPECT_EQ(in->remaining(), 0u);
        } else {
            EXPECT_FALSE(made);
            EXPECT_EQ(in->remaining(), 1u);  // the framework's operation reads nothing
        }

        Kiv::NboAttrLog::LoopbackPair pair(256, 250);  // the values cross the ring's end
        // The first input may have been emptied by the descriptor, so the section fills a second
        // one with equal values for the byte form.
        auto values = Kiv::newPtr<ValueIn>();
        row.constructorSection(*values);
        Kiv::Ptr<Kiv::NboAttrLog::In> const bytes = received(*values, pair);
        // Noted before the descriptor runs: a type that makes nothing must leave the payload
        // whole, and its length in bytes depends on the row.
        std::uint32_t const size = bytes->bytesAvailable();
        Kiv::Ptr<Kiv::Entity> const fromBytes =
            row.type->newEntity(bytes, Bits(0xFFFFFFFFu), 77, reinterpret_cast<Kiv::PtrInterface*>(0x10));
        if (row.fromInput) {
            expectNewEntity(fromBytes, *row.fromInput, row.type, "e1");
            EXPECT_EQ(bytes->bytesAvailable(), 0u);
        } else {
            EXPECT_FALSE(fromBytes);
            EXPECT_EQ(bytes->bytesAvailable(), size);
        }
    }
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
}

// An empty name is a name like any other: the call returns an entity called "", not null.
TEST(TypeDescriptorTest, NewEntityByNameIgnoresTheDirectoryAndKeepsAnEmptyName) {
    Kiv::KivType const* type = StandalonePciBridgeStatusDir::_fwkType();
    auto dir = Kiv::newPtr<PcieSwitchConfigDir>("config");
    // Any pointer will do: it is never read.
    for (Kiv::Dir* d : {static_cast<Kiv::Dir*>(nullptr), reinterpret_cast<Kiv::Dir*>(dir.ptr())}) {
        expectNewEntity(type->newEntity("", d), typeid(StandalonePciBridgeStatusDir), type, "");
    }
    // Only the local pointer holds the directory, so newEntity took no reference to it.
    EXPECT_EQ(countOf(dir.ptr()), 1u);
}

TEST(TypeDescriptorTest, TheNameReadSharesTheCharactersOfTheStringOnTheInput) {
    Kiv::String8 const name("bridge-status");
    auto in = Kiv::newPtr<ValueIn>();
    in->stringEnq(name);
    Kiv::Ptr<Kiv::Entity> const e = fromInput(*BridgeStatus::_fwkType(), in);
    ASSERT_TRUE(e);
    // The addresses are compared, not the text. Equal pointers mean that the name went through the
    // input and into the entity without its characters being copied, which a comparison of strings
    // couldn't show.
    EXPECT_EQ(e->name().data(), name.data());
}

TEST(TypeDescriptorTest, ABridgePortTakesItsSixValuesInConstructorOrder) {
    struct Case {
        // For {2, 1, 3, 4, 5, 6} id() must give 2 and generation() 1. Since neighbouring values
        // differ in each row, taking two of them in the wrong order shows up.
        std::uint8_t values[6];  // as they stand on the input
    } const cases[] = {
        {{1, 2, 3, 4, 5, 6}},
        {{2, 1, 3, 4, 5, 6}},    // id and generation swapped
        {{1, 2, 3, 4, 6, 5}},    // txDeEmphasis and rxEqualization swapped
        {{255, 0, 16, 0, 255, 7}},
    };
    Kiv::KivType const* type = BridgePort::_fwkType();
    for (Case const& c : cases) {
        auto in = Kiv::newPtr<ValueIn>();
        in->stringEnq("3");
        for (std::uint8_t v : c.values) in->u8Enq(v);
        Kiv::Ptr<Kiv::Entity> const e = fromInput(*type, in);
        // The cast gives null both for a null e and for an entity of another type, so one ASSERT
        // covers the two. e remains the owner.
        auto const* port = dynamic_cast<BridgePort const*>(e.ptr());
        ASSERT_TRUE(port);
        // The accessors must be listed in the order of the values on the input, because the two
        // sequences are compared position by position.
        std::uint8_t const fields[] = {port->id(),           port->generation(),   port->numLanes(),
                                       port->serDesDriveLevel(), port->txDeEmphasis(), port->rxEqualization()};
        EXPECT_EQ(std::vector<std::uint8_t>(std::begin(fields), std::end(fields)),
                  std::vector<std::uint8_t>(std::begin(c.values), std::end(c.values)));
        EXPECT_EQ(port->name(), "3");
    }
}

TEST(TypeDescriptorTest, ABridgeConfigTakesHotplugAfterItsName) {
    Kiv::KivType const* type = BridgeConfig::_fwkType();
    // Both values are tried, as a descriptor that ignored the input could match one of them by
    // chance.
    for (bool hotplug : {false, true}) {
        auto in = Kiv::newPtr<ValueIn>();
        in->stringEnq("br1");
        in->boolEnq(hotplug);
        Kiv::Ptr<Kiv::Entity> const e = fromInput(*type, in);
        auto const* config = dynamic_cast<BridgeConfig const*>(e.ptr());
        ASSERT_TRUE(config);
        EXPECT_EQ(config->hotplug(), hotplug);
    }
}

// The input of a switch configuration: the name, the status reference, then
// biosConfig.
Kiv::Ptr<ValueIn> switchConfigInput(Kiv::Ptr<Kiv::Entity> const& status, bool biosConfig) {
    auto in = Kiv::newPtr<ValueIn>();
    in->stringEnq("sw1");
    // A null status still takes up a place on the input, so biosConfig is the third value in
    // either case.
    in->entityEnq(status);
    in->boolEnq(biosConfig);
    return in;
}

TEST(TypeDescriptorTest, ASwitchConfigTakesItsStatusReferenceAndBiosConfig) {
    Kiv::KivType const* type = PcieSwitchConfig::_fwkType();
    auto status = Kiv::newPtr<PcieSwitchStatus>("sw1");
    // A reference that is null is accepted, not refused: status() is then null, and biosConfig is
    // still read after it.
    struct Case {
        Kiv::Ptr<Kiv::Entity> reference;  // null: the id resolved to nothing
        bool biosConfig;
    } const cases[] = {{status, true}, {nullptr, false}, {nullptr, true}};
    // Counted once cases exists, because its first row holds a reference too. A count taken before
    // it would be one lower and the comparison at the end would fail.
    std::uint32_t const before = countOf(status.ptr());
    for (Case const& c : cases) {
        // The input is a temporary and is gone after this statement, so it can't be what keeps the
        // status alive during the checks below.
        Kiv::Ptr<Kiv::Entity> const e = fromInput(*type, switchConfigInput(c.reference, c.biosConfig));
        auto const* config = dynamic_cast<PcieSwitchConfig const*>(e.ptr());
        ASSERT_TRUE(config);
        EXPECT_EQ(config->status().ptr(), c.reference.ptr());
        EXPECT_EQ(config->biosConfig(), c.biosConfig);
        EXPECT_EQ(countOf(config), 1u);
    }
    EXPECT_EQ(countOf(status.ptr()), before);  // the configurations that held it are gone
}

// Entity ids on a connection: one entity, under the id 0x100000007.
class OneEntityIds : public Kiv::Connection::EntityIds {
public:
    // The id is made of two halves, low then high: EntityId(7, 1) is 1 * 2^32 + 7, that is
    // 0x100000007.
    explicit OneEntityIds(Kiv::Ptr<Kiv::Entity> e) : entity_(std::move(e)) {}
    Kiv::Ptr<Kiv::Entity> entity(Kiv::EntityId const& id) const override {
        // An id that isn't known gives null, not an error. The descriptor then makes a
        // configuration without a status.
        return id == Kiv::EntityId(7, 1) ? entity_ : nullptr;
    }
    Kiv::EntityId entityId(Kiv::Entity const* e) const override {
        // The check for null keeps a null e from matching when entity_ is null as well. An entity
        // that isn't held gets an id under which entity() finds nothing.
        return e && e == entity_.ptr() ? Kiv::EntityId(7, 1) : Kiv::EntityId(0x99, 0);
    }

private:
    Kiv::Ptr<Kiv::Entity> entity_;
};

TEST(TypeDescriptorTest, ASwitchConfigFromBytesResolvesItsStatusOnTheConnection) {
    Kiv::KivType const* type = PcieSwitchConfig::_fwkType();
    auto status = Kiv::newPtr<PcieSwitchStatus>("sw1");
    auto other = Kiv::newPtr<PcieSwitchStatus>("sw2");
    struct Case {
        Kiv::Ptr<Kiv::Entity> reference;  // written as its id on the connection
        // What must come back: status is written as EntityId(7, 1) and found again, while other is
        // written as EntityId(0x99, 0) and so ends as null.
        Kiv::Ptr<Kiv::Entity> resolved;
    } const cases[] = {{status, status}, {nullptr, nullptr}, {other, nullptr}};  // other: an id nobody has
    for (Case const& c : cases) {
        Kiv::NboAttrLog::LoopbackPair pair;
        auto ids = Kiv::newPtr<OneEntityIds>(status);
        // Both ends need the ids before the message is written: A turns the entity into an id, and
        // B turns the id back into an entity when the descriptor reads it.
        pair.a()->entityIdsIs(ids);
        pair.b()->entityIdsIs(ids);
        Kiv::Ptr<Kiv::NboAttrLog::In> const in = received(*switchConfigInput(c.reference, true), pair);
        Kiv::Ptr<Kiv::Entity> const e = type->newEntity(in, Bits(0), 0, nullptr);
        auto const* config = dynamic_cast<PcieSwitchConfig const*>(e.ptr());
        ASSERT_TRUE(config);
        EXPECT_EQ(config->status().ptr(), c.resolved.ptr());
        EXPECT_TRUE(config->biosConfig());
        EXPECT_EQ(in->bytesAvailable(), 0u);
    }
}

TEST(TypeDescriptorTest, ASwitchConfigRefusesAStatusOfAnotherTypeAndReadsNoFurther) {
    Kiv::KivType const* type = PcieSwitchConfig::_fwkType();
    auto wrong = Kiv::newPtr<BridgeStatus>("sw1");
    // Taken with wrong already alive and the input not yet made, so that the count must return to
    // this number once the input is released.
    long const live = Kiv::Testing::liveObjectCount();
    auto in = switchConfigInput(wrong, true);
    try {
        fromInput(*type, in);
        ADD_FAILURE() << "no exception";
    } catch (Kiv::AttrLogEntityException const& e) {
        EXPECT_EQ(e.message(), "Entity is the wrong type");
        Kiv::Exception::IdBitArray only42;
        only42.add(42);
        // The whole set is compared, so an extra id fails as much as a missing one.
        EXPECT_EQ(e.ids(), only42);
    }
    // Of three values the name and the reference have been taken. The type is thus checked right
    // after the reference is read and before the next value is touched.
    EXPECT_EQ(in->remaining(), 1u);  // biosConfig
    in = nullptr;
    // The input was let go just before, so neither it nor anything it held can be part of this
    // count.
    EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);  // nothing made, nothing kept
    EXPECT_EQ(countOf(wrong.ptr()), 1u);
}

TEST(TypeDescriptorTest, AReaderErrorPassesThroughAndNothingIsMade) {
    struct Case {
        char const* what;
        Kiv::KivType* type;
        std::function<void(ValueIn&)> section;
        // Positions in these messages count from 0 and include the name. The short port has its
        // name at 0 and five numbers at 1 to 5, so the one it lacks is value 6.
        char const* message;
    } const cases[] = {
        {"empty input", BridgeStatus::_fwkType(), [](ValueIn&) {},
         "attribute-log input exhausted reading a string at value 0"},
        {"a port one value short", BridgePort::_fwkType(),
         [](ValueIn& in) {
             in.stringEnq("1");
             for (int i = 0; i < 5; ++i) in.u8Enq(1);
         },
         "attribute-log input exhausted reading a u8 at value 6"},
        {"hotplug of another type", BridgeConfig::_fwkType(),
         [](ValueIn& in) {
             in.stringEnq("br1");
             in.u8Enq(1);
         },
         "attribute-log input value 1 is not a bool"},
        {"a switch configuration without biosConfig", PcieSwitchConfig::_fwkType(),
         [](ValueIn& in) {
             in.stringEnq("sw1");
             in.entityEnq(nullptr);
         },
         "attribute-log input exhausted reading a bool at value 2"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        long const live = Kiv::Testing::liveObjectCount();
        {
            // The input lives in a block of its own so that it is gone before the live objects are
            // counted again.
            auto in = Kiv::newPtr<ValueIn>();
            c.section(*in);
            try {
                fromInput(*c.type, in);
                ADD_FAILURE() << "no exception";
            } catch (Kiv::RangeException const& e) {
                // The text must be exactly the reader's own, so the descriptor may not wrap or
                // reword the exception.
                EXPECT_EQ(e.message(), c.message);
            }
        }
        EXPECT_EQ(Kiv::Testing::liveObjectCount(), live);
    }
}

}  // namespace
