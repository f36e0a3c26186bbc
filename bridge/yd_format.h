#pragma once
// ASCII RAW lines (the Yacht Devices RAW text format) as the ASCII RAW stream
// clients and UDP server carry them.
//   sent: "14:03:07.251 R 09F80102 1A 2B\r\n"  (local time, R or T, upper hex)
//   read: "09F80102 1A 2B\r"                    (no time, either case, LF ignored)

#include <cstddef>
#include <cstdint>

#include "bridge/can_frame.h"
#include "core/utils.h"
#include "n2k/n2k_stream.h"

// Time, " R ", 8 id digits, 8 x " XX", CR LF and a NUL.
constexpr size_t MaxYDLineLen = TimeStampYDLen + 3 + 8 + 8 * 3 + 2 + 1;
// Longest input line accepted; a valid one needs at most 8 + 8 * 3, the rest
// leaves room for extra spaces.
constexpr size_t MaxYDInputLen = 96;

// Builds the sent line with the current local time into out (MaxYDLineLen
// bytes, NUL-terminated); received=false writes " T ". len is clamped to 8.
// Returns the line length without the NUL.
size_t RAW_to_YD(uint32_t id, uint8_t len, const uint8_t* data, bool received, char* out);

// Parses one input line without its CR. The whole line is rejected (false,
// frame untouched) when it is shorter than 10 or longer than MaxYDInputLen
// characters, holds a byte above 0x7F, a non-hex id or data digit, a lone
// trailing digit or more than 8 data bytes. The character after the id is a
// separator of any kind; after it spaces are skipped.
bool YD_to_Frame(const char* line, size_t n, tCAN_Frame& frame);

// One per client. Rejected lines are dropped without a message: clients see
// the answer in the absence of the " T " echo.
class tYDLineReader {
 public:
  // Collects one line up to CR and parses it; true when it gave a frame.
  // Reads at most one line per call. A line cut by the end of the input is
  // kept and completed on the next call; an over-long or non-ASCII line is
  // skipped up to its CR.
  bool GetYDFrame(N2kStream& in, tCAN_Frame& frame);

 private:
  char line_[MaxYDInputLen] = {};
  size_t len_ = 0;
  bool bad_ = false;
};
