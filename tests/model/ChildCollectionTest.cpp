/*
 * Checks the guard used when a child is requested again under an existing name:
 * refuseDifferentParameter compares a constructor parameter with the child's current value and
 * raises NameInUseException when they differ. The tests run it through clashMessage, which turns
 * the outcome into a string, so a refusal and a silent pass can both be checked by comparing text.
 * One table covers how each type of value is written in the message.
 */
#include "model/ChildCollection.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Kiv/Exception.h"
#include "model/BridgeStatus.h"
#include "neighbours/Inventory.h"

namespace {

using Hardware::PcieSwitch::BridgeStatus;
using Hardware::PcieSwitch::refuseDifferentParameter;

// The message of the reinstantiation error, or "" when nothing was raised.
std::string clashMessage(std::function<void()> const& check) {
    // Only the expected exception type is caught; another type passes through and fails the test.
    try {
        check();
    } catch (Kiv::NameInUseException const& e) {
        EXPECT_TRUE(e.ids().has(Kiv::NameInUseException::id));
        return e.message().charPtr();
    }
    return "";
}

TEST(ChildCollectionTest, DifferentParameterRaisesTheReinstantiationMessage) {
    // The apostrophe is deliberate: the message must show it escaped with a backslash.
    auto child = Kiv::newPtr<BridgeStatus>("it's");
    auto other = Kiv::newPtr<BridgeStatus>("other");
    Kiv::Ptr<BridgeStatus> none;
    std::string const name = "Reinstantiating the entity with name 'it\\'s'";
    // The function is handed this whole middle part of the sentence, not just the parameter's
    // name. The expected message is the name part, this piece, the two values and a fixed ending.
    auto piece = [](char const* parameter) {
        return std::string(" where constructor parameter attribute _") + parameter + " has a different value of ";
    };
    // The first row names unsigned char explicitly, because the literals 4 and 3 would be deduced
    // as int. It must be written as a number, not as a character.
    struct Case {
        char const* parameter;
        std::function<void(char const*)> check;
        std::string values;  // "<new> than the current value of <current>"
    } const cases[] = {
        {"generation", [&](char const* p) { refuseDifferentParameter<unsigned char>(*child, p, 4, 3); },
         "4 than the current value of 3"},
        {"size", [&](char const* p) { refuseDifferentParameter(*child, p, 4096u, 0xFFFFFFFFu); },
         "4096 than the current value of 4294967295"},
        {"hotplug", [&](char const* p) { refuseDifferentParameter(*child, p, true, false); },
         "true than the current value of false"},
        {"deviceName", [&](char const* p) { refuseDifferentParameter(*child, p, Kiv::Name("b"), Kiv::Name("a")); },
         "'b' than the current value of 'a'"},
        {"filename", [&](char const* p) { refuseDifferentParameter(*child, p, Kiv::String8(""), Kiv::String8("f")); },
         "'' than the current value of 'f'"},
        {"address",
         [&](char const* p) {
             refuseDifferentParameter(*child, p, Inventory::PciAddress(0, 3, 0, 1), Inventory::PciAddress());
         },
         "0000:03:00.1 than the current value of 0000:00:00.0"},
        {"pciId",
         [&](char const* p) {
             // The two ids differ only in their second half, and the message writes both halves in
             // hexadecimal.
             refuseDifferentParameter(*child, p, Inventory::PciId(0x10b5, 0x8608), Inventory::PciId(0x10b5, 0x8604));
         },
         "10b5:8608 than the current value of 10b5:8604"},
        {"status", [&](char const* p) { refuseDifferentParameter(*child, p, other, none); },
         "'other' than the current value of null"},
    };
    for (auto const& c : cases) {
        std::string const p = piece(c.parameter);
        EXPECT_EQ(clashMessage([&] { c.check(p.c_str()); }), name + p + c.values + " not allowed") << c.parameter;
    }
}

TEST(ChildCollectionTest, EqualParameterRaisesNothing) {
    auto child = Kiv::newPtr<BridgeStatus>("br0");
    auto status = Kiv::newPtr<BridgeStatus>("s");
    char const* p = " where constructor parameter attribute _x has a different value of ";
    // All the checks share one call, since a refusal by any of them would end it and return a text
    // that is not empty.
    EXPECT_EQ(clashMessage([&] {
                  refuseDifferentParameter<unsigned char>(*child, p, 7, 7);
                  refuseDifferentParameter(*child, p, Kiv::Name("same"), Kiv::Name("same"));  // two objects, one text
                  refuseDifferentParameter(*child, p, Inventory::PciId(1, 2), Inventory::PciId(1, 2));
                  refuseDifferentParameter(*child, p, status, status);
                  // Two null pointers count as equal, just as the same object does above.
                  refuseDifferentParameter(*child, p, Kiv::Ptr<BridgeStatus>(), Kiv::Ptr<BridgeStatus>());
              }),
              "");
}

}  // namespace
