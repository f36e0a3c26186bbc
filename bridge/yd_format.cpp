/*
 * Formats outgoing frames as timestamped RAW text lines and parses incoming ones. tYDLineReader
 * gathers stream bytes into a line, and YD_to_Frame turns that line into a frame.
 */
#include "bridge/yd_format.h"

#include <algorithm>

namespace {

constexpr size_t kIdDigits = 8;
constexpr size_t kMinLineLen = 10;

// -1 for anything that is no hex digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

size_t RAW_to_YD(uint32_t id, uint8_t len, const uint8_t* data, bool received, char* out) {
  char* p = out + TimeStamp_Now_YD(out, TimeStampYDLen + 1);
  *p++ = ' ';
  *p++ = received ? 'R' : 'T';
  *p++ = ' ';
  // The id is written as four bytes from most significant down: 0x09F80102 gives 09 F8 01 02.
  for (int shift = 24; shift >= 0; shift -= 8) p = PutHexByte(static_cast<uint8_t>(id >> shift), p);
  const uint8_t n = std::min<uint8_t>(len, 8);
  for (uint8_t i = 0; i < n; ++i) {
    *p++ = ' ';
    p = PutHexByte(data[i], p);
  }
  *p++ = '\r';
  *p++ = '\n';
  *p = '\0';
  return static_cast<size_t>(p - out);
}

bool YD_to_Frame(const char* line, size_t n, tCAN_Frame& frame) {
  if (n < kMinLineLen || n > MaxYDInputLen) return false;
  tCAN_Frame parsed;
  for (size_t i = 0; i < kIdDigits; ++i) {
    const int digit = HexValue(line[i]);
    if (digit < 0) return false;
    parsed.id = (parsed.id << 4) | static_cast<uint32_t>(digit);
  }
  if (static_cast<unsigned char>(line[kIdDigits]) > 0x7F) return false;
  // For "09F80102 1A 2B" the id is 0x09F80102 and index 8 is the separator. Then 1A and 2B give
  // len 2. The two digits of one byte must be adjacent, since a space in place of the low digit
  // fails HexValue.
  for (size_t i = kIdDigits + 1; i < n; ++i) {
    if (line[i] == ' ') continue;
    // A digit in the last position, or a ninth data byte, rejects the line.
    if (i + 1 >= n || parsed.len == 8) return false;
    const int high = HexValue(line[i]);
    const int low = HexValue(line[++i]);
    if (high < 0 || low < 0) return false;
    parsed.data[parsed.len++] = static_cast<uint8_t>((high << 4) | low);
  }
  frame = parsed;
  return true;
}

bool tYDLineReader::GetYDFrame(N2kStream& in, tCAN_Frame& frame) {
  for (int c = in.read(); c >= 0; c = in.read()) {
    if (c == '\n') continue;
    // CR ends the line whatever its result: length and bad mark are reset, so the next line starts
    // clean. A bare CR gives false through the length check.
    if (c == '\r') {
      const bool ok = !bad_ && YD_to_Frame(line_, len_, frame);
      len_ = 0;
      bad_ = false;
      return ok;
    }
    if (bad_) continue;
    // The 97th character before a CR marks the line bad, so 96 is the longest line kept.
    if (c > 0x7F || len_ == sizeof line_) {
      bad_ = true;
      continue;
    }
    line_[len_++] = static_cast<char>(c);
  }
  return false;
}
