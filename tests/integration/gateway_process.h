#pragma once
// Runs the real zelgateway in a temporary home with its own command port,
// and collects what it prints.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

uint16_t FreeLoopbackPort();

class tTempDir {
 public:
  tTempDir();
  ~tTempDir();
  const std::filesystem::path& Path() const { return path_; }
  void Write(const std::string& name, const std::string& text) const;

 private:
  std::filesystem::path path_;
};

class tGatewayProcess {
 public:
  // A home with the sample configuration unless told otherwise.
  explicit tGatewayProcess(bool with_config = true);
  ~tGatewayProcess();

  tTempDir& Home() { return home_; }
  uint16_t Port() const { return port_; }
  void Start(const std::vector<std::string>& extra_env = {});

  // Waits until stdout holds `text` (after `from`); returns its offset.
  std::optional<size_t> WaitForOutput(const std::string& text, std::chrono::milliseconds timeout, size_t from = 0);
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  std::string Stdout();
  std::string Stderr();
  void Signal(int signal) const;

 private:
  void Collect(int fd, std::string& into);

  tTempDir home_;
  tTempDir vcan_;
  uint16_t port_;
  pid_t pid_ = -1;
  std::optional<int> exit_status_;
  std::mutex mutex_;
  std::string stdout_, stderr_;
  std::vector<std::thread> readers_;
};
