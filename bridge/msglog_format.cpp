/*
 * Formats one NMEA 2000 message as a message-log text line and parses such a line back;
 * MakeASCIILine adds CR LF to MakeASCII's text, and ParseASCII accepts only the exact field layout
 * MakeASCII writes.
 */
#include "bridge/msglog_format.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "core/utils.h"

// "<ns> <PGN:6> <prio:2> <src:3> <dst:3> [<len:3>]" then " XX" per byte.
size_t MakeASCII(const tN2kMsg& msg, char* out, size_t cap) {
  // With no room even for the terminating NUL, nothing is written.
  if (cap == 0) return 0;
  // The header is at most 20 + 1 + 7 + 1 + 3 + 1 + 3 + 1 + 3 + 2 + 11 + 1 bytes.
  char header[64];
  char* p = PutDecimal(TimeStamp_Now_ns(), 0, header);
  *p++ = ' ';
  p = PutDecimal(msg.PGN, 6, p);
  *p++ = ' ';
  p = PutDecimal(msg.Priority, 2, p);
  *p++ = ' ';
  p = PutDecimal(msg.Source, 3, p);
  *p++ = ' ';
  p = PutDecimal(msg.Destination, 3, p);
  *p++ = ' ';
  *p++ = '[';
  p = PutDecimal(static_cast<unsigned>(msg.DataLen), 3, p);
  *p++ = ']';
  // The header is cut to cap - 1 so the NUL below always fits.
  size_t len = std::min(static_cast<size_t>(p - header), cap - 1);
  std::memcpy(out, header, len);
  const int data_len = std::clamp(msg.DataLen, 0, tN2kMsg::MaxDataLen);
  // Each byte adds three characters and one must stay free for the NUL: with cap 10 and len 6, 6 +
  // 3 < 10 writes one byte, ending at len 9.
  for (int i = 0; i < data_len && len + 3 < cap; ++i) {
    out[len++] = ' ';
    PutHexByte(msg.Data[i], out + len);
    len += 2;
  }
  out[len] = '\0';
  return len;
}

size_t MakeASCIILine(const tN2kMsg& msg, char (&out)[MaxASCIILineLen]) {
  // Text is at most MaxASCIIMsgLen - 1 long, so CR and LF fit in the buffer; CR overwrites the
  // NUL.
  size_t len = MakeASCII(msg, out, MaxASCIIMsgLen);
  out[len++] = '\r';
  out[len++] = '\n';
  return len;
}

namespace {

constexpr uint32_t Max_PGN = 0x3FFFF;
constexpr unsigned Max_Priority = 7;

bool Blank(char c) { return c == ' ' || c == '\t'; }

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && Blank(text.front())) text.remove_prefix(1);
  return text;
}

// The next run of non-blank characters; rest moves past it.
std::string_view NextToken(std::string_view& rest) {
  rest = SkipBlanks(rest);
  size_t end = 0;
  while (end < rest.size() && !Blank(rest[end])) ++end;
  const std::string_view token = rest.substr(0, end);
  rest.remove_prefix(end);
  return token;
}

// The whole token is the number, and it is at most max.
template <typename T>
bool ReadNumber(std::string_view token, T max, T& value, int base = 10) {
  const char* end = token.data() + token.size();
  // from_chars takes no sign or leading blank, and stop == end refuses trailing characters, so "
  // 8" or "8x" fail.
  const auto [stop, error] = std::from_chars(token.data(), end, value, base);
  return !token.empty() && error == std::errc() && stop == end && value <= max;
}

}  // namespace

bool ParseASCII(std::string_view line, tN2kMsg& msg, uint64_t& time_ns) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  uint64_t ns = 0;
  uint32_t pgn = 0;
  unsigned priority = 0, source = 0, destination = 0, len = 0;
  // Fields are read in order, each bounded by its range; any failure returns before msg is
  // touched.
  if (!ReadNumber(NextToken(line), UINT64_MAX, ns) || !ReadNumber(NextToken(line), Max_PGN, pgn) ||
      !ReadNumber(NextToken(line), Max_Priority, priority) || !ReadNumber(NextToken(line), 255u, source) ||
      !ReadNumber(NextToken(line), 255u, destination) || pgn == 0) {
    return false;
  }
  // The length is padded inside its brackets: "[  8]".
  line = SkipBlanks(line);
  const size_t close = line.find(']');
  if (!line.starts_with('[') || close == std::string_view::npos ||
      !ReadNumber(SkipBlanks(line.substr(1, close - 1)), static_cast<unsigned>(tN2kMsg::MaxDataLen), len) || len == 0) {
    return false;
  }
  line.remove_prefix(close + 1);
  if (!line.empty() && !Blank(line.front())) return false;
  // Bytes go to a local buffer first, so a refused line leaves msg unchanged.
  uint8_t data[tN2kMsg::MaxDataLen];
  for (unsigned i = 0; i < len; ++i) {
    const std::string_view byte = NextToken(line);
    if (byte.size() != 2 || !ReadNumber(byte, uint8_t{0xFF}, data[i], 16)) return false;
  }
  // Anything after the declared number of bytes refuses the line.
  if (!NextToken(line).empty()) return false;
  msg.Init(static_cast<uint8_t>(priority), pgn, static_cast<uint8_t>(source), static_cast<uint8_t>(destination));
  std::memcpy(msg.Data, data, len);
  msg.DataLen = static_cast<int>(len);
  time_ns = ns;
  return true;
}
