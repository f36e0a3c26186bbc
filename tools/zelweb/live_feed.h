#pragma once
// The live view's side of a message-log stream: lines in, frames out as the
// page shows them.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// One message-log line as {"t": ms since 1970, "pgn", "prio", "src", "dst",
// "len", "fields": decoded "name=value ..." or "", "hex": the data bytes};
// a line that is no message-log line as {"raw": line}.
nlohmann::json FrameJson(std::string_view line);

// Collects the lines of a stream that arrives in pieces.
class tLineSplitter {
 public:
  // Appends bytes and hands every complete line (without CR LF, empty lines
  // skipped) to `take`.
  template <typename TTake>
  void Take(std::string_view bytes, TTake&& take) {
    pending_.append(bytes);
    size_t begin = 0;
    for (size_t end; (end = pending_.find('\n', begin)) != std::string::npos; begin = end + 1) {
      std::string_view line(pending_.data() + begin, end - begin);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!line.empty()) take(line);
    }
    pending_.erase(0, begin);
    // A stream that never ends a line must not grow the buffer without bound.
    if (pending_.size() > Max_Line) pending_.clear();
  }

 private:
  static constexpr size_t Max_Line = 4096;
  std::string pending_;
};
