#pragma once
// Plays a loaded recording from the service loop: each pass reads the lines
// that are due, turns message-log lines and ASCII RAW frames into messages
// and hands them on. The time between two lines' stamps, divided by the
// speed, is waited (at most Max_Wait, so a jump in the stamps never stalls a
// replay); nothing waits inside a pass. Loop thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/can_frame.h"
#include "command/replay.h"
#include "core/clock.h"
#include "n2k/n2k_msg.h"

class tReplayFrames;

class tReplayPlayer {
 public:
  static constexpr double Min_Speed = 0.1;
  static constexpr double Max_Speed = 100;
  static constexpr double Fastest = 0;  // as fast as the passes allow
  static constexpr int Max_Lines_Per_Pass = 64;
  static constexpr int Max_Messages_Per_Pass = 32;
  static constexpr std::chrono::seconds Max_Wait{5};

  using tDeliver = std::function<void(const tN2kMsg&)>;
  explicit tReplayPlayer(tDeliver deliver);
  ~tReplayPlayer();

  // Plays the recording from its start at speed (Fastest, or Min_Speed to
  // Max_Speed times the recorded pace); while it plays, only the speed
  // changes. False with a console line when no time stamp was found in it.
  bool Play(tRecording& recording, double speed);
  // Ends a replay with its counts on the console; nothing when none plays.
  void Stop();
  bool Playing() const { return recording_ != nullptr; }
  // One loop pass: sends what is due, reading at most Max_Lines_Per_Pass
  // lines and sending at most Max_Messages_Per_Pass messages.
  void Pass();

  uint64_t MessagesPlayed() const { return played_; }
  uint64_t LinesSkipped() const { return skipped_; }

 private:
  // Parses a line into the pending message or frame; false for a line that
  // is neither.
  bool Take(std::string_view line);
  // When the pending line is due: after the last one's by the gap of their
  // stamps over the speed.
  void Schedule(const tRecordingTime& time);
  // Sends the pending line; the number of messages it gave.
  int SendPending();
  void End(const char* how);

  tDeliver deliver_;
  tRecording* recording_ = nullptr;
  double speed_ = 1;
  std::unique_ptr<tReplayFrames> frames_;
  std::string line_;
  bool has_pending_ = false;
  bool pending_is_frame_ = false;
  tN2kMsg msg_;
  tCAN_Frame frame_;
  tRecordingTime pending_time_;
  tRecordingTime last_time_;
  bool started_ = false;  // a line has been scheduled
  zel::SteadyTime due_;
  uint64_t played_ = 0;
  uint64_t skipped_ = 0;
};
