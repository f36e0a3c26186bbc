#pragma once
// The gateway: its modules in the order start-up and every loop pass take them.

#include <span>

#include "core/module.h"

std::span<const tModule* const> GatewayModules();
