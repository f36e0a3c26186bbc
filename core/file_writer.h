#pragma once
// Appends to files on a thread of its own, so that a slow drive holds up
// nobody who hands it data. Whatever is handed over is written in that
// order; a file that cannot be opened gets one console line per append,
// "<error line> <path>".
//
// Any thread may append or wait. The queue's lock is taken last: callers
// may hold their own locks while they append.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

class tFileWriter {
 public:
  explicit tFileWriter(std::string error_line);
  ~tFileWriter();  // writes what is queued, then ends the thread
  tFileWriter(const tFileWriter&) = delete;
  tFileWriter& operator=(const tFileWriter&) = delete;

  void Append(std::string path, std::string bytes);
  // Returns once everything handed over before the call is on its way to the
  // drive (written and closed).
  void Sync();

 private:
  struct tJob {
    std::string path;
    std::string bytes;
  };
  void Run();

  const std::string error_line_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<tJob> queue_;
  uint64_t queued_ = 0;   // jobs ever handed over
  uint64_t written_ = 0;  // jobs ever finished
  bool stopping_ = false;
  std::thread thread_;  // started with the first job
};
