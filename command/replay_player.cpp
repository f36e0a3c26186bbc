/*
 * Plays one recording at a time from the service loop. Play rewinds it and builds a fresh frame
 * assembler. Each Pass reads lines with Next_Line, and Take parses a line into msg_ or frame_ as
 * the single pending item. Schedule sets when that item is due on the steady clock, and
 * SendPending moves the recording clock and hands the message to deliver_. End keeps the reached
 * time in stop_time and prints the counts.
 */
#include "command/replay_player.h"

#include <algorithm>
#include <sstream>

#include "bridge/msglog_format.h"
#include "bridge/yd_format.h"
#include "command/replay_frames.h"
#include "core/console.h"

namespace {

constexpr double Seconds_Per_Day = 86400;

// The next word of rest, which moves past it.
std::string_view Word(std::string_view& rest) {
  // npos is clamped to the size, so a blank or empty rest gives an empty word and leaves rest
  // empty.
  const size_t start = std::min(rest.find_first_not_of(" \t"), rest.size());
  const size_t end = std::min(rest.find_first_of(" \t", start), rest.size());
  const std::string_view word = rest.substr(start, end - start);
  rest.remove_prefix(end);
  return word;
}

std::string SpeedText(double speed) {
  // Fastest is 0, so this exact comparison only matches that constant.
  if (speed == tReplayPlayer::Fastest) return "full speed";
  std::ostringstream text;
  text << speed << "x";
  return text.str();
}

// Seconds from one stamp to the next. Without dates a step back of more than
// half a day is taken as the clock passing midnight.
double Gap(const tRecordingTime& from, const tRecordingTime& to) {
  double gap = to.OfDay() - from.OfDay();
  // Example: 23:59:59 on day 19000 to 00:00:01 on day 19001 gives -86398 + 86400 = 2 s.
  if (from.day >= 0 && to.day >= 0) return gap + (to.day - from.day) * Seconds_Per_Day;
  // Example: 23:59:59 to 00:00:01 gives -86398, below -43200, so it becomes 2 s. A smaller step
  // back stays negative and Schedule turns it into no wait.
  if (gap < -Seconds_Per_Day / 2) gap += Seconds_Per_Day;
  return gap;
}

}  // namespace

tReplayPlayer::tReplayPlayer(tDeliver deliver) : deliver_(std::move(deliver)) {
  line_.reserve(tRecording::Max_Line_Length);
}

tReplayPlayer::~tReplayPlayer() = default;

bool tReplayPlayer::Play(tRecording& recording, double speed) {
  // Playing this recording already: the position and the due time stay, and the new speed applies
  // to gaps scheduled from now on.
  if (recording_ == &recording) {
    speed_ = speed;
    PrintLine("N2K:  Replay speed now " + SpeedText(speed));
    return true;
  }
  // Another recording that is playing ends first, with its counts and its stop_time.
  Stop();
  if (!recording.Rewind()) {
    PrintLine("N2K:  Replay - no recording with time stamps loaded");
    return false;
  }
  recording_ = &recording;
  speed_ = speed;
  // A new assembler, so a fast packet left half-built by an earlier replay never joins this one.
  frames_ = std::make_unique<tReplayFrames>();
  has_pending_ = false;
  started_ = false;
  played_ = 0;
  skipped_ = 0;
  PrintLine("N2K:  Replay started: " + recording.filepath + " at " + SpeedText(speed));
  return true;
}

void tReplayPlayer::Stop() {
  if (Playing()) End("stopped");
}

void tReplayPlayer::Pass() {
  if (!Playing()) return;
  int lines = 0;
  int messages = 0;
  while (messages < Max_Messages_Per_Pass) {
    if (!has_pending_) {
      if (lines == Max_Lines_Per_Pass) return;
      if (!recording_->Next_Line(line_)) {
        End("ended");
        return;
      }
      ++lines;
      // Lines that are skipped still count against Max_Lines_Per_Pass.
      if (!Take(line_)) {
        ++skipped_;
        continue;
      }
    }
    // Not due yet: the item stays pending, and the next pass resumes here without reading a line.
    if (zel::SteadyNow() < due_) return;
    // A frame that completes no message adds 0, so it counts against lines but not against
    // messages.
    messages += SendPending();
  }
}

bool tReplayPlayer::Take(std::string_view line) {
  uint64_t time_ns = 0;
  // Message-log stamps are nanoseconds since 1970, so their day is known.
  if (ParseASCII(line, msg_, time_ns)) {
    pending_is_frame_ = false;
    Schedule(RecordingTimeFromNs(time_ns));
    return true;
  }
  // ASCII RAW: "hh:mm:ss.sss R 09F80102 1A 2B". Frames the recorder sent
  // (" T ") were on the bus as much as those it received.
  const std::optional<tRecordingTime> time = RecordingTime(Word(line));
  const std::string_view direction = Word(line);
  const size_t frame_start = std::min(line.find_first_not_of(" \t"), line.size());
  if (!time || (direction != "R" && direction != "T") ||
      !YD_to_Frame(line.data() + frame_start, line.size() - frame_start, frame_)) {
    return false;
  }
  pending_is_frame_ = true;
  Schedule(*time);
  return true;
}

void tReplayPlayer::Schedule(const tRecordingTime& time) {
  // due_ is added to the previous due time, not to now, so time spent between passes causes no
  // drift. Example: a 3 s gap at speed 2 waits 1.5 s, and a 20 s gap at speed 1 waits the 5 s cap.
  if (!started_ || speed_ == Fastest) {
    due_ = zel::SteadyNow();
  } else {
    const double wait = std::min(std::max(Gap(last_time_, time), 0.0) / speed_, double{Max_Wait.count()});
    due_ += std::chrono::duration_cast<zel::SteadyTime::duration>(std::chrono::duration<double>(wait));
  }
  started_ = true;
  last_time_ = time;
  pending_time_ = time;
  has_pending_ = true;
}

int tReplayPlayer::SendPending() {
  has_pending_ = false;
  // The clock moves even for a frame that completes no message.
  recording_->SetCurrentTime(pending_time_);
  if (pending_is_frame_ && !frames_->Feed(frame_, msg_)) return 0;
  deliver_(msg_);
  ++played_;
  return 1;
}

void tReplayPlayer::End(const char* how) {
  // Kept before recording_ is cleared, which also makes Playing() false.
  recording_->stop_time = recording_->current_time;
  recording_ = nullptr;
  frames_.reset();
  has_pending_ = false;
  PrintLine(std::string("N2K:  Replay ") + how + " - " + std::to_string(played_) + " messages played, " +
            std::to_string(skipped_) + " lines skipped");
}
