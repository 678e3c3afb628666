// NonTransparentCommand::GenericIf_: the generic wrapper of a register
// command (genericif/ValueWrapper.h), with the command's attributes:
//
//   id  name      what it answers
//   0             opEqual (256) and opNotEqual (257) against the command in
//                 the index, opIsDefault (262) against the all-zero command;
//                 a generic bool; other operations: the framework's
//   2   id        opRead of the field, a generic U32, with no index;
//   3   address   any other operation is not supported: the fields are
//   4   regValue  set at construction only
//   5   delay
//   1, negative,  the framework's
//   above 5
//
// A const wrapper refuses every modifying operation (128 to 255) first, on
// every attribute number, with "attempting to modify a const instance". The
// value argument is never used. Answers have the wrapper's const flag.
//
// genericIfListConstructor builds a command from an argument list
// (genericif/ArgumentList.h): empty, the all-zero command; otherwise four
// U32, id, address, regValue, delay, and nothing more. Its result is never
// const:
//
//   Kiv::Ptr<Kiv::GenericIf> c = NonTransparentCommand::GenericIf_::genericIfListConstructor(args);
//   c->attributeOp({2, opRead}, nullptr, nullptr);     // the id, a generic U32
#pragma once

#include "genericif/ValueWrapper.h"
#include "model/NonTransparentCommand.h"

namespace Hardware::PcieSwitch {

class NonTransparentCommand::GenericIf_ final : public ValueWrapper<NonTransparentCommand::GenericIf_,
                                                                    NonTransparentCommand> {
public:
    static constexpr char const* shortName = "NonTransparentCommand";
    static Kiv::KivType* descriptor() { return NonTransparentCommand::_fwkType(); }

    GenericIf_(NonTransparentCommand const& value, bool isConst) : ValueWrapper(value, isConst) {}

    // The number registered for name in the command's descriptor, else the
    // framework's answer.
    Kiv::AttributeId attributeId(Kiv::String8 name) const override;
    Kiv::Ptr<Kiv::GenericIf> attributeOp(AttributeOp const& op, Kiv::Ptr<Kiv::GenericIf const> const& index,
                                         Kiv::Ptr<Kiv::GenericIf> const& value) override;

    static Kiv::Ptr<Kiv::GenericIf> genericIfListConstructor(Kiv::Ptr<Kiv::GenericIf const> const& args);

protected:
    ~GenericIf_() override;
};

}  // namespace Hardware::PcieSwitch
