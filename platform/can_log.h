#pragma once
// The text forms of Linux can-utils, shared by zelcan and the tests:
//   cansend frame       "09F80102#1A2B", "123#11.22", "1F334455#"
//   candump -L log line "(1700000000.123456) vcan0 09F80102#1A2B"
// Pure functions; parsing is strict so that a malformed log line is reported
// rather than half-used.

#include <cstdint>
#include <string>
#include <string_view>

struct tCANFrame {
  uint32_t can_id = 0;  // flags included: CAN_Extended_Frame_Flag for 29-bit ids
  uint8_t len = 0;
  uint8_t data[8] = {};
};

// ID of 1-3 hex digits: standard frame (at most 7FF); 4-8 digits: extended
// (at most 1FFFFFFF). Data: up to 8 hex byte pairs, single '.' allowed
// between bytes. Remote and CAN FD frames are not accepted.
bool ParseCANFrameText(std::string_view text, tCANFrame& frame);
// Extended ids as 8 upper-case hex digits, standard ids as 3; the data in
// upper case without separators (at most 8 bytes even if len says more).
std::string FormatCANFrameText(const tCANFrame& frame);

struct tCANLogLine {
  int64_t time_us = 0;       // since 1970
  std::string_view ifname;   // points into the parsed line
  tCANFrame frame;
};

// Fields separated by blanks; the time stamp may carry 1-9 decimals (only
// microseconds are kept); trailing blanks and a carriage return are allowed.
bool ParseCANLogLine(std::string_view line, tCANLogLine& parsed);
std::string FormatCANLogLine(int64_t time_us, std::string_view ifname, const tCANFrame& frame);
