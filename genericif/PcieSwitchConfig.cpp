#include "genericif/PcieSwitchConfig.h"

#include "genericif/AttributeOperations.h"

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER_ANCHOR(PcieSwitchConfig)

// The owned child's delete, which its row does not carry.
template <>
struct OwnedChildDeletes<PcieSwitchConfig> {
    static constexpr auto table =
        std::make_tuple(attributeDelete(PcieSwitchConfig::Attr::ohamDesc.id, &PcieSwitchConfig::ohamDescDel));
};

KORRIN_GENERIC_ATTRIBUTE_OPERATIONS(PcieSwitchConfig)
}  // namespace Hardware::PcieSwitch
