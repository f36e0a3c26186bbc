#pragma once
// Test sentences: a body with its checksum and line end appended, so the
// tables can be written as the fields they are about.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace n0183_test {

inline std::string WithChecksum(std::string_view body) {
  uint8_t sum = 0;
  for (char c : body.substr(1)) sum ^= static_cast<uint8_t>(c);
  char digits[8];
  std::snprintf(digits, sizeof digits, "*%02X\r\n", sum);
  return std::string(body) + digits;
}

}  // namespace n0183_test
