// The state machines of all ten entity types.
#pragma once

#include "attrlog/BridgePort.h"
#include "attrlog/BridgeConfig.h"
#include "attrlog/BridgeStatus.h"
#include "attrlog/PcieSwitchStatus.h"
#include "attrlog/NonTransparentDevice.h"
#include "attrlog/PcieSwitchConfig.h"
#include "attrlog/PcieSwitchConfigDir.h"
#include "attrlog/PcieSwitchStatusDir.h"
#include "attrlog/StandalonePciBridgeConfigDir.h"
#include "attrlog/StandalonePciBridgeStatusDir.h"
