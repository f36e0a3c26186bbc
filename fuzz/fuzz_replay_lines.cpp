// Lines of a recording as the replay reads them: a message-log line that is
// accepted must be the message MakeASCII writes back, and whatever time a
// token gives is a finite time of day.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "bridge/msglog_format.h"
#include "command/replay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));

    const std::optional<tRecordingTime> time = RecordingTime(line.substr(0, line.find(' ')));
    if (time && !std::isfinite(time->OfDay())) std::abort();

    tN2kMsg msg;
    uint64_t time_ns = 0;
    if (!ParseASCII(line, msg, time_ns)) continue;
    if (msg.DataLen < 1 || msg.DataLen > tN2kMsg::MaxDataLen) std::abort();
    char text[MaxASCIILineLen];
    const size_t len = MakeASCIILine(msg, text);
    tN2kMsg back;
    if (!ParseASCII(std::string_view(text, len), back, time_ns)) std::abort();
    if (back.PGN != msg.PGN || back.Priority != msg.Priority || back.Source != msg.Source ||
        back.Destination != msg.Destination || back.DataLen != msg.DataLen ||
        std::memcmp(back.Data, msg.Data, static_cast<size_t>(msg.DataLen)) != 0) {
      std::abort();
    }
  }
  return 0;
}
