/*
 * Builds the refusal text for a clashing constructor parameter and throws it, so control does not
 * return to the caller.
 */
#include "model/ChildCollection.h"

#include "Kiv/Exception.h"

namespace Hardware::PcieSwitch {

void throwReinstantiation(Kiv::Name const& name, char const* parameterPiece, Kiv::String8 const& requested,
                          Kiv::String8 const& current) {
    Kiv::String8 message = "Reinstantiating the entity with name ";
    message += Kiv::valueToStrep(name);
    // The piece carries its own spaces: requested 4 against current 3 ends "value of 4 than the
    // current value of 3 not allowed".
    message += parameterPiece;
    message += requested;
    message += " than the current value of ";
    message += current;
    message += " not allowed";
    Kiv::throwNameInUseException(message);
}

}  // namespace Hardware::PcieSwitch
