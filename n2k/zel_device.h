#pragma once
// Builds one bus side's node from the configuration: identity (NAME, product
// and configuration information), its device list, mode and heartbeat, and
// opens it.

#include "n2k/gateway_node.h"

class tZEL_config;

constexpr uint8_t FUNCTIONCODE_DEV = 137;
constexpr uint8_t FUNCTIONCODE_ONENET = 129;
constexpr uint8_t ZEL_DeviceClass = 25;
constexpr uint8_t ZEL_IndustryGroup = 4;
constexpr uint16_t OwnManufacturerCode = ZEL_OWN_MANUFACTURER_CODE;
constexpr uint16_t OwnProductCode = ZEL_OWN_PRODUCT_CODE;
constexpr uint16_t OneNetProductCode = ZEL_ONENET_PRODUCT_CODE;

void Initialize_ZEL_Device(tGateway_NMEA2000& node, int side, const tZEL_config& config);
