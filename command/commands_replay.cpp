// REPLAY: a recording is loaded ("L" + path), played ("P", "P<speed>",
// "PX") and stopped ("S"); the service loop plays it.
#include <charconv>
#include <optional>
#include <string>

#include "bridge/bridge_hub.h"
#include "command/commands.h"
#include "command/replay.h"
#include "command/replay_player.h"
#include "core/console.h"

namespace {

// The secondary side's handlers, every client format, the secondary bus and
// the NMEA 0183 output, as a message from a client.
tReplayPlayer ReplayPlayer{[](const tN2kMsg& msg) { Bridge_Hub.InjectMessage(msg, No_Message_Source); }};

// Nothing is the recorded pace, "X" as fast as the loop allows, else a
// factor of the recorded pace.
std::optional<double> ReplaySpeed(std::string_view text) {
  if (text.empty()) return 1.0;
  if (text == "X") return tReplayPlayer::Fastest;
  double speed = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, speed);
  if (error != std::errc() || stop != end ||
      !(speed >= tReplayPlayer::Min_Speed && speed <= tReplayPlayer::Max_Speed)) {
    return std::nullopt;
  }
  return speed;
}

}  // namespace

bool Command_REPLAY(std::string_view parameter, tReply& reply) {
  if (parameter.empty()) return false;
  nlohmann::json status;
  switch (parameter.front()) {
    case 'L':
      ReplayPlayer.Stop();
      ReplayRecording.Load_Replay(std::string(parameter.substr(1)), status);
      reply.SendJSON(status);
      return true;
    case 'P': {
      const std::optional<double> speed = ReplaySpeed(parameter.substr(1));
      if (!speed) {
        PrintLine("N2K:  Replay speed must be from 0.1 to 100, or X: " + std::string(parameter.substr(1)));
        return false;
      }
      if (!ReplayPlayer.Play(ReplayRecording, *speed)) return false;
      ReplayRecording.GetStatus(status);
      reply.SendJSON(status);
      return true;
    }
    case 'S':
      ReplayPlayer.Stop();
      return true;
    default:
      return false;
  }
}

void PlayReplay() { ReplayPlayer.Pass(); }
