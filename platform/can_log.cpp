/*
 * Converts CAN frames and candump-style log lines between text and structs. ParseCANLogLine splits
 * a line into three blank-separated fields, then passes the stamp to ParseTimestamp and the frame
 * text to ParseCANFrameText. Each parser writes its output only after every part has parsed, so a
 * failed call leaves the caller's value unchanged. The formatters work the other way:
 * FormatCANLogLine builds the stamp and interface name, then appends FormatCANFrameText's output.
 */
#include "platform/can_log.h"

#include <algorithm>
#include <cstdio>

#include "platform/can_port.h"

namespace {

constexpr uint32_t Standard_Id_Mask = 0x7FF;

// Answers the digit's value 0-15, or -1 for any other character; every caller treats -1 as a parse
// failure.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseDecimal(std::string_view text, int64_t& value) {
  // At most 15 digits keeps the running value below 10^15, so the multiply cannot overflow
  // int64_t. An empty field is refused, so a stamp like "(.5)" fails on its seconds part.
  if (text.empty() || text.size() > 15) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// "(seconds[.fraction])"
bool ParseTimestamp(std::string_view text, int64_t& time_us) {
  if (text.size() < 3 || text.front() != '(' || text.back() != ')') return false;
  text = text.substr(1, text.size() - 2);
  const auto dot = text.find('.');
  int64_t seconds = 0;
  if (!ParseDecimal(text.substr(0, dot), seconds)) return false;
  int64_t micros = 0;
  if (dot != std::string_view::npos) {
    const std::string_view fraction = text.substr(dot + 1);
    int64_t ignored = 0;
    // An empty fraction, as in "(12.)", fails here because ParseDecimal refuses empty text.
    if (fraction.size() > 9 || !ParseDecimal(fraction, ignored)) return false;
    // Pads or cuts the fraction to six digits: ".5" gives 500000, and ".123456789" gives 123456,
    // with the last three digits only checked above.
    for (std::size_t i = 0; i < 6; ++i) micros = micros * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  }
  time_us = seconds * 1'000'000 + micros;
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Skips leading blanks, answers the following run of non-blanks and leaves rest just after it. An
// exhausted rest answers an empty field.
std::string_view NextField(std::string_view& rest) {
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  std::size_t end = 0;
  while (end < rest.size() && !IsBlank(rest[end])) ++end;
  const std::string_view field = rest.substr(0, end);
  rest.remove_prefix(end);
  return field;
}

}  // namespace

bool ParseCANFrameText(std::string_view text, tCANFrame& frame) {
  const auto hash = text.find('#');
  // The position of '#' is the number of id digits, so this allows 1 to 8 of them.
  if (hash == std::string_view::npos || hash == 0 || hash > 8) return false;
  uint32_t id = 0;
  for (std::size_t i = 0; i < hash; ++i) {
    const int digit = HexValue(text[i]);
    if (digit < 0) return false;
    id = id << 4 | static_cast<uint32_t>(digit);
  }
  // The digit count, not the value, picks the format: "00000123#" is extended, while "123#" is
  // standard.
  const bool extended = hash > 3;
  // A standard id above 7FF, such as "FFF#", is refused rather than promoted to extended.
  if (id > (extended ? CAN_Id_Mask : Standard_Id_Mask)) return false;

  tCANFrame parsed;
  parsed.can_id = extended ? id | CAN_Extended_Frame_Flag : id;
  std::string_view data = text.substr(hash + 1);
  while (!data.empty()) {
    // A dot is skipped only after the first byte, and only once per byte. So "123#.11" fails,
    // "11..22" fails on the second dot, and a trailing "11." fails because one character remains.
    if (parsed.len > 0 && data.front() == '.') data.remove_prefix(1);
    // A ninth byte, or an odd digit left at the end, fails the whole parse.
    if (data.size() < 2 || parsed.len == 8) return false;
    const int high = HexValue(data[0]);
    const int low = HexValue(data[1]);
    if (high < 0 || low < 0) return false;
    parsed.data[parsed.len++] = static_cast<uint8_t>(high << 4 | low);
    data.remove_prefix(2);
  }
  frame = parsed;
  return true;
}

std::string FormatCANFrameText(const tCANFrame& frame) {
  // Room for 8 id digits, '#', 16 data digits and the terminator; clamping len to 8 below keeps
  // used inside this buffer.
  char text[8 + 1 + 16 + 1];
  int used = (frame.can_id & CAN_Extended_Frame_Flag)
                 ? std::snprintf(text, sizeof text, "%08X#", frame.can_id & CAN_Id_Mask)
                 : std::snprintf(text, sizeof text, "%03X#", frame.can_id & Standard_Id_Mask);
  const int bytes = std::min<int>(frame.len, 8);
  for (int i = 0; i < bytes; ++i) used += std::snprintf(text + used, sizeof text - used, "%02X", frame.data[i]);
  return std::string(text, used);
}

// Trailing blanks and a carriage return are trimmed before splitting, so a CRLF file parses like
// an LF one.
bool ParseCANLogLine(std::string_view line, tCANLogLine& parsed) {
  while (!line.empty() && (line.back() == '\r' || IsBlank(line.back()))) line.remove_suffix(1);
  std::string_view rest = line;
  const std::string_view stamp = NextField(rest);
  const std::string_view ifname = NextField(rest);
  const std::string_view frame_text = NextField(rest);
  // Exactly three fields are needed: a fourth fails, and an empty interface name means the line
  // had fewer than two.
  if (!NextField(rest).empty() || ifname.empty()) return false;
  tCANLogLine result;
  if (!ParseTimestamp(stamp, result.time_us) || !ParseCANFrameText(frame_text, result.frame)) return false;
  // ifname views the caller's line, so it is valid only while that text lives.
  result.ifname = ifname;
  parsed = result;
  return true;
}

std::string FormatCANLogLine(int64_t time_us, std::string_view ifname, const tCANFrame& frame) {
  char stamp[40];
  // Splits microseconds into seconds and a zero-padded six-digit fraction: 1700000000123456 gives
  // "(1700000000.123456) ".
  const int used = std::snprintf(stamp, sizeof stamp, "(%lld.%06lld) ", static_cast<long long>(time_us / 1'000'000),
                                 static_cast<long long>(time_us % 1'000'000));
  std::string line(stamp, used);
  line.append(ifname);
  line.push_back(' ');
  line.append(FormatCANFrameText(frame));
  return line;
}
