#include "live_feed.h"

#include <cstdio>

#include "bridge/msglog_format.h"
#include "tests/support/pgn_text.h"

nlohmann::json FrameJson(std::string_view line) {
  tN2kMsg msg;
  uint64_t time_ns = 0;
  if (!ParseASCII(line, msg, time_ns)) return {{"raw", std::string(line)}};
  std::string hex;
  hex.reserve(3 * static_cast<size_t>(msg.DataLen));
  for (int i = 0; i < msg.DataLen; ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", msg.Data[i]);
    hex += byte;
  }
  // PgnText: "<pgn> p<prio> s<src>" then the fields, or " data ..." when it has no decoder.
  const std::string text = PgnText(msg);
  const size_t header = text.find(' ', text.find(" s") + 1);
  std::string fields = header == std::string::npos ? std::string() : text.substr(header + 1);
  if (fields.starts_with("data")) fields.clear();
  return {{"t", static_cast<double>(time_ns / 1000) / 1000.0},
          {"pgn", msg.PGN},
          {"prio", msg.Priority},
          {"src", msg.Source},
          {"dst", msg.Destination},
          {"len", msg.DataLen},
          {"fields", std::move(fields)},
          {"hex", std::move(hex)}};
}
