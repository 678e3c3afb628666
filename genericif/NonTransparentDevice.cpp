#include "genericif/NonTransparentDevice.h"

#include "genericif/AttributeOperations.h"

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER_ANCHOR(NonTransparentDevice)

// The owned child's delete, which its row does not carry.
template <>
struct OwnedChildDeletes<NonTransparentDevice> {
    static constexpr auto table =
        std::make_tuple(attributeDelete(NonTransparentDevice::Attr::deviceHam.id, &NonTransparentDevice::deviceHamDel));
};

KORRIN_GENERIC_ATTRIBUTE_OPERATIONS(NonTransparentDevice)
}  // namespace Hardware::PcieSwitch
