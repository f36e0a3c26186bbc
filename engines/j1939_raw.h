#pragma once
// Raw J1939 parameter values: little-endian fields, and the ranges the
// standard reserves. Above the valid range lie the error indication (0xFE,
// 0xFExx) and "not available" (all ones); everything from 0xFB / 0xFB00 /
// 0xFB000000 up is no measurement.

#include <cstdint>

namespace j1939 {

inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

constexpr bool Valid8(uint8_t raw) { return raw < 0xFB; }
constexpr bool Valid16(uint16_t raw) { return raw < 0xFB00; }
constexpr bool Valid32(uint32_t raw) { return raw < 0xFB000000U; }

}  // namespace j1939
