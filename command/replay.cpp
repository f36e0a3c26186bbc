/*
 * Reads a recording file for replay. It finds time stamps token by token and keeps its own byte
 * count, offset_, in step with every character taken from the stream buffer. Load resets all
 * state, opens the file and makes the first time stamp start_time. Get_Next_Time then searches
 * forward, within a limit, for each later stamp. Next_Line reads lines and Rewind returns to the
 * start. current_day and last_day follow the day number of nanosecond stamps. GetStatus reports
 * size, position and time of day only once a file is open and has data.
 */
#include "command/replay.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "core/console.h"
#include "core/utils.h"

tRecording ReplayRecording;

namespace {

// For a file of 100 bytes or fewer the stream is never opened, so the first read finds end of file
// and Load returns false.
constexpr int32_t Least_Readable_Size = 100;  // a file this small is not read
constexpr size_t Min_Time_Token = 6;
constexpr size_t Min_Ns_Digits = 16;  // from 1970-01-12 on
constexpr size_t Max_Ns_Digits = 20;
constexpr uint64_t Ns_Per_Second = 1'000'000'000;
constexpr uint64_t Seconds_Per_Day = 86400;

bool AllDigits(std::string_view text) {
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The same six characters as isspace in the "C" locale, without depending on the locale.
bool Space(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Negative values show as zero. For example, 3725.5 s becomes 3725500 ms, which prints as
// "01:02:05.500".
std::string TimeOfDayText(double seconds) {
  // Lenient stamps may say anything ("00:00:1e30"): shown within 99 hours.
  constexpr double Longest_Shown = 99 * 3600 + 59 * 60 + 59.999;
  const auto ms = static_cast<long long>(std::clamp(seconds, 0.0, Longest_Shown) * 1000 + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60,
                ms % 1000);
  return text;
}

}  // namespace

// Splits a nanosecond count into time of day and whole days. For example, 90061500000000 ns is
// 90061 s: day 1, with 3661 s left, which is 01:01:01.5.
tRecordingTime RecordingTimeFromNs(uint64_t ns) {
  const uint64_t seconds = ns / Ns_Per_Second;
  const uint64_t of_day = seconds % Seconds_Per_Day;
  return {.hours = static_cast<int>(of_day / 3600),
          .minutes = static_cast<int>(of_day / 60 % 60),
          .seconds = static_cast<double>(of_day % 60) +
                     static_cast<double>(ns % Ns_Per_Second) / static_cast<double>(Ns_Per_Second),
          .day = static_cast<int>(seconds / Seconds_Per_Day)};
}

// A run of 16 to 20 digits is read as nanoseconds, and a 20-digit value above the uint64_t range
// fails in from_chars and gives nullopt. Any other token of six or more characters needs ":" at
// positions 2 and 5. Hours, minutes and seconds are then read from fixed places, so "12:34:56.7"
// gives 12, 34 and 56.7. Seconds that are not finite count as 0.
std::optional<tRecordingTime> RecordingTime(std::string_view token) {
  if (token.size() >= Min_Ns_Digits && token.size() <= Max_Ns_Digits && AllDigits(token)) {
    uint64_t ns = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), ns);
    if (error != std::errc()) return std::nullopt;
    return RecordingTimeFromNs(ns);
  }
  if (token.size() < Min_Time_Token || token[2] != ':' || token[5] != ':') return std::nullopt;
  const double seconds = Safe_stof(token.substr(6));
  return tRecordingTime{.hours = Safe_stoi(token.substr(0, 2)),
                        .minutes = Safe_stoi(token.substr(3, 2)),
                        .seconds = std::isfinite(seconds) ? seconds : 0};
}

// All position and time state is reset before anything can fail, so a failed load leaves file_open
// and has_data false. A path that is not a regular file, a size that cannot be read or a size
// above INT32_MAX sets logfile_size to -1 and returns false. start_time is set only when a first
// stamp is found.
bool tRecording::Load(const std::string& path) {
  logfile.close();
  logfile.clear();
  filepath = path;
  file_open = false;
  has_data = false;
  offset_ = 0;
  logfile_position = 0;
  stop_time = -1;
  current_day = last_day = -1;
  std::error_code error;
  const bool regular = std::filesystem::is_regular_file(path, error);
  const uintmax_t size = regular ? std::filesystem::file_size(path, error) : 0;
  const bool too_large = regular && !error && size > INT32_MAX;
  logfile_size = (regular && !error && !too_large) ? static_cast<int32_t>(size) : -1;
  if (too_large) {
    // Size and position are reported in 32 bits.
    PrintLine("N2K:  Recording of " + std::to_string(size) + " bytes is larger than a replay can take (" +
              std::to_string(INT32_MAX) + ")");
  }
  if (logfile_size < 0) {
    PrintLine("N2K:  Unable to load recording " + path);
    return false;
  }
  if (logfile_size > Least_Readable_Size) {
    logfile.open(path, std::ios::binary);
    if (!logfile.is_open()) {
      PrintLine("N2K:  Unable to load recording " + path);
      return false;
    }
  }
  file_open = true;
  has_data = Get_Next_Time();
  if (has_data) start_time = current_time;
  return has_data;
}

bool tRecording::Get_Next_Time() {
  has_data = false;
  // The search limit is counted from where this call starts, not from the start of the file.
  const int64_t search_end = offset_ + Max_Search_Bytes;
  char buffer[24];
  while (file_open) {
    // The position is taken before NextToken skips leading white space, so it can point at the
    // space before the stamp.
    logfile_position = Position();
    const std::string_view token = NextToken(buffer, search_end);
    // Checked before the empty-token test, so a token cut off by the limit is never parsed, and
    // the whole replay stops with file_open false.
    if (offset_ >= search_end) {
      PrintLine("N2K:  Replay - no time stamp in " + std::to_string(Max_Search_Bytes) + " bytes");
      file_open = false;
      break;
    }
    if (token.empty()) {
      EndOfFile();
      break;
    }
    const std::optional<tRecordingTime> time = RecordingTime(token);
    // Tokens that are not stamps are skipped, and so are stamps whose time of day is zero or less,
    // such as 00:00:00.
    if (!time || time->OfDay() <= 0) continue;
    SetCurrentTime(*time);
    timestamp = time->OfDay();
    char text[128];
    std::snprintf(text, sizeof text, "N2K:  Replay - next timestamp is %.*s  %d %d %.3f = %.3f",
                  static_cast<int>(token.size()), token.data(), time->hours, time->minutes, time->seconds, timestamp);
    PrintLine(text);
    PrintLine("N2K:  Replay position is " + std::to_string(logfile_position));
    has_data = true;
    break;
  }
  return has_data;
}

void tRecording::GetStatus(nlohmann::json& status) const {
  status = nlohmann::json::object();
  if (!file_open || !has_data) return;
  status["size"] = logfile_size;
  status["position"] = logfile_position;
  status["time"] = TimeOfDayText(current_time);
}

bool tRecording::Load_Replay(const std::string& path, nlohmann::json& status) {
  PrintLine("N2K:  Loading replay file at " + path);
  const bool loaded = Load(path);
  if (!loaded) PrintLine("N2K:  Unable to load replay file");
  GetStatus(status);
  return loaded;
}

// clear() resets the end-of-file and fail state left by reading to the end, so that the seek and
// later reads succeed. Only a file that is open and has data can be rewound.
bool tRecording::Rewind() {
  if (!has_data || !logfile.is_open()) return false;
  logfile.clear();
  logfile.seekg(0);
  offset_ = 0;
  logfile_position = 0;
  current_time = start_time;
  file_open = true;
  return true;
}

// Returns false only when the file is already at its end. An empty line still returns true. For
// example, "abc\r\n" gives "abc" and moves offset_ by 5.
bool tRecording::Next_Line(std::string& line) {
  line.clear();
  logfile_position = Position();
  std::streambuf& in = *logfile.rdbuf();
  if (in.sgetc() == std::char_traits<char>::eof()) {
    EndOfFile();
    return false;
  }
  // An over-long line (garbage without line ends) comes in pieces, one a call.
  for (int c = in.sgetc(); c != std::char_traits<char>::eof() && line.size() < Max_Line_Length; c = in.sgetc()) {
    in.sbumpc();
    ++offset_;
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
  }
  // The carriage return of a CR LF line end is dropped here, after the line feed itself ended the
  // loop.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

void tRecording::SetCurrentTime(const tRecordingTime& time) {
  // last_day keeps the previous stamp's day, so a caller can compare it with current_day to see a
  // change of day.
  last_day = current_day;
  current_day = time.day;
  current_time = time.OfDay();
}

void tRecording::EndOfFile() {
  file_open = false;
  PrintLine("N2K:  Replay - end of file reached");
}

// Leading white space is consumed and not stored. Characters past the 24th are consumed but
// dropped, so a longer token is cut to 24. An empty view means end of file, or that `end` was
// reached before any non-space character.
std::string_view tRecording::NextToken(char (&token)[24], int64_t end) {
  std::streambuf& in = *logfile.rdbuf();
  size_t len = 0;
  for (int c = in.sgetc(); c != std::char_traits<char>::eof() && offset_ < end; c = in.sgetc()) {
    if (Space(c) && len > 0) break;
    in.sbumpc();
    ++offset_;
    if (!Space(c) && len < sizeof token) token[len++] = static_cast<char>(c);
  }
  return {token, len};
}

// offset_ is 64 bits wide; positions above INT32_MAX are reported as INT32_MAX.
int32_t tRecording::Position() const { return static_cast<int32_t>(std::min<int64_t>(offset_, INT32_MAX)); }
