#pragma once
// Runs the real zelgateway (and its tools) as child processes in a temporary
// home with their own ports, and collects what they print.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "command/interprocess_client.h"

uint16_t FreeLoopbackPort();
// A TCP connection to 127.0.0.1:port, or -1.
int ConnectLoopback(uint16_t port);

class tTempDir {
 public:
  tTempDir();
  ~tTempDir();
  const std::filesystem::path& Path() const { return path_; }
  void Write(const std::string& name, const std::string& text) const;
  std::string Read(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

// A child process whose standard output and error are collected.
class tChildProcess {
 public:
  tChildProcess() = default;
  ~tChildProcess();
  tChildProcess(const tChildProcess&) = delete;
  tChildProcess& operator=(const tChildProcess&) = delete;

  void Start(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env);
  // Waits until stdout (or stderr) holds `text` at or after `from`; returns its offset.
  std::optional<size_t> WaitForOutput(const std::string& text, std::chrono::milliseconds timeout, size_t from = 0);
  std::optional<size_t> WaitForError(const std::string& text, std::chrono::milliseconds timeout);
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  std::string Stdout();
  std::string Stderr();
  void Signal(int signal) const;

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

// The gateway with a home of its own (the sample configuration unless told
// otherwise), a free command port and an empty emulated CAN directory.
class tGatewayProcess : public tChildProcess {
 public:
  explicit tGatewayProcess(bool with_config = true);

  tTempDir& Home() { return home_; }
  uint16_t Port() const { return port_; }
  // The stream-server ports of its configuration, each made a free one.
  uint16_t LogPort() const { return log_port_; }
  uint16_t N0183Port() const { return n0183_port_; }
  uint16_t RawPort() const { return raw_port_; }
  uint16_t AsciiRawPort() const { return ascii_raw_port_; }
  uint16_t LinkPort() const { return link_port_; }
  // Before Start: stand in for a gateway that listened on this link port.
  void SetLinkPort(uint16_t port) { link_port_ = port; }
  // The environment the gateway runs with; tools talking to it use it too.
  std::vector<std::string> Environment() const;
  void Start(const std::vector<std::string>& extra_env = {});

 private:
  tTempDir home_;
  tTempDir vcan_;
  uint16_t port_;
  uint16_t log_port_, n0183_port_, raw_port_, ascii_raw_port_, link_port_;
};

// Connects client to the started gateway and sends START; true once the
// service loop runs.
bool ConnectAndStart(tGatewayProcess& gateway, tInterprocessClient& client);
