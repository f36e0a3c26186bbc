#pragma once
// A child process whose standard output and error are collected, so a test
// can wait for what it prints.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class tChildProcess {
 public:
  tChildProcess() = default;
  ~tChildProcess();
  tChildProcess(const tChildProcess&) = delete;
  tChildProcess& operator=(const tChildProcess&) = delete;

  void Start(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env);
  bool Started() const { return pid_ > 0; }
  // Waits until stdout (or stderr) holds `text` at or after `from`; returns its offset.
  std::optional<size_t> WaitForOutput(const std::string& text, std::chrono::milliseconds timeout, size_t from = 0);
  std::optional<size_t> WaitForError(const std::string& text, std::chrono::milliseconds timeout);
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  std::string Stdout();
  std::string Stderr();
  void Signal(int signal) const;
  // The TCP ports the process listens on (read from /proc).
  std::vector<uint16_t> ListeningPorts() const;

 private:
  void Collect(int fd, std::string& into);
  std::optional<size_t> WaitFor(const std::string& in, const std::string& text, std::chrono::milliseconds timeout,
                                size_t from);

  pid_t pid_ = -1;
  std::optional<int> exit_status_;
  std::mutex mutex_;
  std::string stdout_, stderr_;
  std::vector<std::thread> readers_;
};
