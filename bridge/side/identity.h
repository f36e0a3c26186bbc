#pragma once
// Who the gateway's nodes say they are on the bus: NAME fields and product
// codes shared by its own devices, tunnels and the OneNet node.

#include <cstdint>

constexpr uint8_t FUNCTIONCODE_DEV = 137;
constexpr uint8_t FUNCTIONCODE_ONENET = 129;
constexpr uint8_t ZEL_DeviceClass = 25;
constexpr uint8_t ZEL_IndustryGroup = 4;
constexpr uint16_t OwnManufacturerCode = ZEL_OWN_MANUFACTURER_CODE;
constexpr uint16_t OwnProductCode = ZEL_OWN_PRODUCT_CODE;
constexpr uint16_t OneNetProductCode = ZEL_ONENET_PRODUCT_CODE;
