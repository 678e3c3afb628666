/*
 * Answers generic attribute calls on a register command. A caller turns a name into a number with
 * attributeId, and attributeOp uses that number to reach a row of the fields table or the
 * comparisons on attribute 0; what neither branch answers goes to Kiv::GenericIf. The list
 * constructor takes its argument names from the same table.
 */
#include "genericif/NonTransparentCommand.h"

#include <cstdint>

#include "genericif/ArgumentList.h"

namespace Hardware::PcieSwitch {

namespace {

using Op = Kiv::GenericIf::AttributeOp;

// The fields, attribute ids 2 to 5 in field order.
struct Field {
    char const* name;
    std::uint32_t (NonTransparentCommand::*read)() const noexcept;
};

constexpr Kiv::AttributeId firstFieldId = 2;
// Row order matters twice: attributeOp indexes by id minus 2, and the list constructor names its
// arguments by position.
constexpr Field fields[] = {
    {"id", &NonTransparentCommand::id},
    {"address", &NonTransparentCommand::address},
    {"regValue", &NonTransparentCommand::regValue},
    {"delay", &NonTransparentCommand::delay},
};
// Four rows give 2 + 4 - 1 = 5, so the range follows the table's length.
constexpr Kiv::AttributeId lastFieldId = firstFieldId + static_cast<Kiv::AttributeId>(std::size(fields)) - 1;
constexpr Kiv::AttributeId comparisonsId = 0;

Kiv::Ptr<Kiv::GenericIf> boolValue(bool v, bool isConst) {
    return Kiv::Builtin<bool>::_fwkType()->genericIf(&v, isConst);
}

// The command an index holds, for a comparison.
NonTransparentCommand const& comparedCommand(Kiv::Ptr<Kiv::GenericIf const> const& index) {
    constexpr char const* argumentName = "kivOpArg";
    // A null index and one of another type end in the same type exception. The returned reference
    // points into the object behind index, so it must not outlive it.
    if (!index) Kiv::GenericIf::throwTypeException(argumentName);
    void const* const other = index->voidPtrIs(NonTransparentCommand::_fwkType());
    if (!other) Kiv::GenericIf::throwTypeException(argumentName);
    return *static_cast<NonTransparentCommand const*>(other);
}

}  // namespace

NonTransparentCommand::GenericIf_::~GenericIf_() = default;

Kiv::AttributeId NonTransparentCommand::GenericIf_::attributeId(Kiv::String8 name) const {
    Kiv::Name const n(name);
    if (Kiv::Ptr<Kiv::KivAttr const> const attr = type()->typeAttr()->attr(n)) return attr->id();
    return Kiv::GenericIf::attributeId(name);
}

Kiv::Ptr<Kiv::GenericIf> NonTransparentCommand::GenericIf_::attributeOp(Op const& op,
                                                                        Kiv::Ptr<Kiv::GenericIf const> const& index,
                                                                        Kiv::Ptr<Kiv::GenericIf> const& value) {
    // Tested before the attribute number, so a write to a field through a const wrapper reports
    // constness, not an unsupported operation.
    if (op.modifies() && isConst()) throwConstException("attempting to modify a const instance");
    Kiv::AttributeId const id = op.attributeId();
    if (id >= firstFieldId && id <= lastFieldId) {
        // The range test keeps the subscript within 0 to 3: id 4 gives fields[2], regValue.
        Field const& field = fields[id - firstFieldId];
        // Comes before the operation check, so a write with an index reports the index.
        if (index) throwBadIndexAttrException(field.name);
        if (op.opId() != Op::opRead) throwOpNotSupportedException(field.name, op.opId(), false);
        std::uint32_t const v = (val().*field.read)();
        return Kiv::Builtin<unsigned int>::_fwkType()->genericIf(&v, isConst());
    }
    if (id == comparisonsId) {
        switch (op.opId()) {
        case Op::opEqual:
            return boolValue(val() == comparedCommand(index), isConst());
        case Op::opNotEqual:
            return boolValue(val() != comparedCommand(index), isConst());
        case Op::opIsDefault:
            return boolValue(val() == NonTransparentCommand(), isConst());
        default:
            break;
        }
    }
    return Kiv::GenericIf::attributeOp(op, index, value);
}

Kiv::Ptr<Kiv::GenericIf> NonTransparentCommand::GenericIf_::genericIfListConstructor(
    Kiv::Ptr<Kiv::GenericIf const> const& args) {
    constexpr bool notConst = false;
    ArgumentList list(args);
    // An empty list must return here, since readAll below is given four arguments to read.
    if (list.empty()) return GenericIf_Is(NonTransparentCommand(), notConst);
    auto const [id, address, regValue, delay] =
        list.readAll(shortName, listArgument<unsigned int>(fields[0].name), listArgument<unsigned int>(fields[1].name),
                     listArgument<unsigned int>(fields[2].name), listArgument<unsigned int>(fields[3].name));
    return GenericIf_Is(NonTransparentCommand(id, address, regValue, delay), notConst);
}

}  // namespace Hardware::PcieSwitch
