#pragma once
// One classic CAN frame as the stream formats carry it.

#include <cstdint>

struct tCAN_Frame {
  uint32_t id = 0;
  uint8_t len = 0;  // 0-8
  uint8_t data[8] = {};
};
