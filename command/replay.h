#pragma once
// A recording the front end points the gateway at for a replay: a text file
// of time-stamped lines (a bus or message log, or ASCII RAW). Loading opens
// it and finds its first time stamp; the player (replay_player.h) then reads
// it line by line. Loop thread only.

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// The time stamp that starts a line of a recording: nanoseconds since 1970
// (bus and message logs, UTC) or hh:mm:ss.sss (ASCII RAW, the recorder's
// local time of day).
struct tRecordingTime {
  int hours = 0;
  int minutes = 0;
  double seconds = 0;
  int day = -1;  // days since 1970; -1 when the stamp holds only the time of day
  double OfDay() const { return hours * 3600.0 + minutes * 60.0 + seconds; }
};

// The time a token gives, or nullopt when it has neither form: 16 to 20
// digits, or ':' as the third and sixth of at least six characters. The
// parts of hh:mm:ss.sss are read leniently: one that is no number counts 0.
std::optional<tRecordingTime> RecordingTime(std::string_view token);
tRecordingTime RecordingTimeFromNs(uint64_t ns);

class tRecording {
 public:
  // Lines longer than this are cut there (the rest is skipped): no text line
  // of a recording comes near it, and binary garbage never grows memory.
  static constexpr size_t Max_Line_Length = 1024;
  // The search for the first time stamp reads no further: the service loop
  // waits for it.
  static constexpr int32_t Max_Search_Bytes = 1 << 20;

  std::string filepath;
  std::ifstream logfile;
  int32_t logfile_size = -1;     // bytes; -1 when there is no such file
  int32_t logfile_position = 0;  // where the last token or line read started
  // The recording clock, in seconds since midnight: the last time stamp
  // found or played, the first one found, the last one played when a
  // replay ended (-1 before).
  double current_time = 0;
  double start_time = 0;
  double stop_time = -1;
  double timestamp = 0;    // seconds since midnight of the last time stamp found
  int current_day = -1;    // days since 1970 of the last time stamp; -1 unknown
  int last_day = -1;       // the day of the one before it
  bool file_open = false;  // open and not at its end
  bool has_data = false;   // a time stamp has been found

  // Opens the file and finds its first time stamp. A file of 100 bytes or
  // less is not read (no time stamp is found). A file that is missing, not a
  // regular file, over 2 GiB or cannot be opened gives a console line.
  bool Load(const std::string& path);
  // Reads tokens up to the next time stamp above 0 and makes it the current
  // time; false (console line) at the end of the file.
  bool Get_Next_Time();
  // {} unless a time stamp was found and the file is not at its end; then
  // "size", "position" and "time" ("hh:mm:ss.sss" of the current time).
  void GetStatus(nlohmann::json& status) const;
  // Load with its console lines, and the status.
  bool Load_Replay(const std::string& path, nlohmann::json& status);

  // Back to the start of a recording whose time stamp was found, also after
  // its end; false when there is none.
  bool Rewind();
  // The next line without its line end; false (console line) at the end of
  // the file. logfile_position is where it started.
  bool Next_Line(std::string& line);
  // Makes a time stamp the current time (the day of the last one moves to last_day).
  void SetCurrentTime(const tRecordingTime& time);

 private:
  void EndOfFile();
  // The next whitespace-separated token, cut to 24 characters (more than a
  // time stamp has), reading no further than offset end; empty at the end of
  // the file.
  std::string_view NextToken(char (&token)[24], int64_t end);
  int32_t Position() const;

  int64_t offset_ = 0;  // bytes read so far
};

extern tRecording ReplayRecording;
