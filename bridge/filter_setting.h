#pragma once
#include <cstdint>

// Only allow_filter lets a message across the bridge.
enum tFilterSetting : uint8_t { unknown_filter = 0, allow_filter = 1, block_filter = 2, none_filter = 3 };
