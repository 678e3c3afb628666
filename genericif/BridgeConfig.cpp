#include "genericif/BridgeConfig.h"

#include "genericif/AttributeOperations.h"

namespace Hardware::PcieSwitch {
KORRIN_GENERIC_WRAPPER_ANCHOR(BridgeConfig)

// The owned child's delete, which its row does not carry.
template <>
struct OwnedChildDeletes<BridgeConfig> {
    static constexpr auto table = std::make_tuple(attributeDelete(BridgeConfig::Attr::ham.id, &BridgeConfig::hamDel));
};

KORRIN_GENERIC_ATTRIBUTE_OPERATIONS(BridgeConfig)
}  // namespace Hardware::PcieSwitch
