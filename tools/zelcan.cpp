// zelcan: watches and feeds CAN buses (the emulated bus on a machine without
// CAN sockets), with the command-line and log formats of Linux can-utils.

#include <poll.h>
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stop_signal.h"
#include "core/clock.h"
#include "platform/can_backends.h"
#include "platform/can_log.h"

namespace {

constexpr const char* Synopsis =
    "usage: zelcan dump IFNAME... [--count N] [--timeout SECONDS]\n"
    "       zelcan send IFNAME ID#DATA...\n"
    "       zelcan play IFNAME FILE [--rate N]\n"
    "       zelcan --help\n";
constexpr const char* Details =
    "\n"
    "Uses the emulated CAN bus (directory ZEL_VCAN_DIR, default /tmp/zel-vcan)\n"
    "when ZEL_VCAN_DIR is set or the kernel has no CAN sockets, else SocketCAN.\n"
    "\n"
    "dump   prints every received frame as a candump -L line,\n"
    "       '(1700000000.123456) vcan0 09F80102#1A2B', until N frames were\n"
    "       printed, SECONDS (may be fractional) have passed, or Ctrl-C.\n"
    "send   writes frames in cansend syntax: ID of 3 hex digits is a standard\n"
    "       frame, of 4 to 8 an extended one; DATA up to 8 hex bytes, '.' may\n"
    "       separate bytes. Frames may be given in a row.\n"
    "play   replays a candump -L log at its own pace, or at N frames per\n"
    "       second with --rate; every frame goes to IFNAME whatever interface\n"
    "       the log names. Malformed lines are reported and skipped.\n"
    "\n"
    "Exit status 0 on success, 2 on bad usage, bad frames or an interface\n"
    "that cannot be opened or written.\n";

using SteadyClock = std::chrono::steady_clock;

// play sends a frame up to this much before its time rather than sleep for
// less: a wake-up per frame at 4,000 frames/s costs more than the frames.
constexpr auto Play_Early_Allowance = std::chrono::milliseconds(1);

int Failure(const std::string& message) {
  std::cerr << "zelcan: " << message << "\n";
  return 2;
}

int UsageError(const std::string& message) {
  std::cerr << "zelcan: " << message << "\n" << Synopsis;
  return 2;
}

std::optional<double> ParsePositive(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value <= 0) {
    return std::nullopt;
  }
  return value;
}

std::optional<uint64_t> ParseCount(std::string_view text) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

std::unique_ptr<tCANPort> OpenPort(const std::string& ifname) {
  auto port = MakeCANPort();
  if (!port->Open(ifname.c_str())) return nullptr;  // the port wrote why
  return port;
}

// Sleeps until the steady-clock deadline; false when asked to stop first.
bool SleepUntil(SteadyClock::time_point deadline) {
  if (deadline <= SteadyClock::now()) return !stop_requested;
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch());
  timespec when{};
  when.tv_sec = static_cast<time_t>(since_epoch.count() / 1'000'000'000);
  when.tv_nsec = static_cast<long>(since_epoch.count() % 1'000'000'000);
  while (!stop_requested) {
    // steady_clock is CLOCK_MONOTONIC in libstdc++.
    const int result = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr);
    if (result == 0) return true;
    if (result != EINTR) return false;
  }
  return false;
}

int64_t NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(zel::SystemNow().time_since_epoch()).count();
}

int RunDump(const std::vector<std::string>& ifnames, std::optional<uint64_t> count, std::optional<double> timeout_s) {
  std::vector<std::unique_ptr<tCANPort>> ports;
  std::vector<pollfd> waits;
  for (const std::string& ifname : ifnames) {
    auto port = OpenPort(ifname);
    if (!port) return Failure("cannot open " + ifname);
    waits.push_back({port->Descriptor(), POLLIN, 0});
    ports.push_back(std::move(port));
  }
  std::optional<SteadyClock::time_point> deadline;
  if (timeout_s) {
    deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                        std::chrono::duration<double>(*timeout_s));
  }
  uint64_t printed = 0;
  while (!stop_requested && (!count || printed < *count)) {
    for (std::size_t i = 0; i < ports.size() && (!count || printed < *count); ++i) {
      tCANFrame frame;
      while ((!count || printed < *count) && ports[i]->GetFrame(frame.can_id, frame.len, frame.data)) {
        const std::string line = FormatCANLogLine(NowMicros(), ifnames[i], frame) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        ++printed;
      }
    }
    if (count && printed >= *count) break;
    int wait_ms = -1;
    if (deadline) {
      const auto left = *deadline - SteadyClock::now();
      if (left <= SteadyClock::duration::zero()) break;
      wait_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    // Back ends without a descriptor are polled every millisecond.
    bool all_pollable = true;
    for (const pollfd& wait : waits) all_pollable = all_pollable && wait.fd >= 0;
    if (!all_pollable && (wait_ms < 0 || wait_ms > 1)) wait_ms = 1;
    ::poll(waits.data(), waits.size(), wait_ms);
  }
  return 0;
}

int RunSend(const std::string& ifname, const std::vector<std::string>& texts) {
  std::vector<tCANFrame> frames;
  for (const std::string& text : texts) {
    tCANFrame frame;
    if (!ParseCANFrameText(text, frame)) return Failure("bad frame '" + text + "' (expected ID#DATA, e.g. 09F80102#1A2B)");
    frames.push_back(frame);
  }
  auto port = OpenPort(ifname);
  if (!port) return Failure("cannot open " + ifname);
  for (const tCANFrame& frame : frames) {
    if (!port->SendRawFrame(frame.can_id, frame.len, frame.data)) {
      return Failure("cannot write " + FormatCANFrameText(frame) + " to " + ifname);
    }
  }
  return 0;
}

int RunPlay(const std::string& ifname, const std::string& path, std::optional<double> rate) {
  std::ifstream file(path);
  if (!file) return Failure("cannot read " + path);
  auto port = OpenPort(ifname);
  if (!port) return Failure("cannot open " + ifname);

  const auto start = SteadyClock::now();
  std::optional<int64_t> first_time_us;
  uint64_t played = 0;
  uint64_t line_number = 0;
  std::string line;
  while (!stop_requested && std::getline(file, line)) {
    ++line_number;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    tCANLogLine entry;
    if (!ParseCANLogLine(line, entry)) {
      std::cerr << "zelcan: " << path << ":" << line_number << ": malformed line skipped\n";
      continue;
    }
    SteadyClock::duration offset{};
    if (rate) {
      offset = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(played / *rate));
    } else {
      if (!first_time_us) first_time_us = entry.time_us;
      // A log that goes back in time plays those frames at once.
      offset = std::chrono::microseconds(std::max<int64_t>(0, entry.time_us - *first_time_us));
    }
    const auto due = start + offset;
    if (due - SteadyClock::now() >= Play_Early_Allowance && !SleepUntil(due)) break;
    if (!port->SendRawFrame(entry.frame.can_id, entry.frame.len, entry.frame.data)) {
      std::cerr << "zelcan: " << path << ":" << line_number << ": frame not written\n";
    }
    ++played;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  std::optional<uint64_t> count;
  std::optional<double> timeout_s;
  std::optional<double> rate;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << Synopsis << Details;
      return 0;
    }
    const bool takes_value = arg == "--count" || arg == "--timeout" || arg == "--rate";
    if (takes_value && i + 1 >= argc) return UsageError(std::string(arg) + " needs a value");
    if (arg == "--count") {
      count = ParseCount(argv[++i]);
      if (!count) return UsageError("--count needs a positive whole number");
    } else if (arg == "--timeout") {
      timeout_s = ParsePositive(argv[++i]);
      if (!timeout_s) return UsageError("--timeout needs a positive number of seconds");
    } else if (arg == "--rate") {
      rate = ParsePositive(argv[++i]);
      if (!rate) return UsageError("--rate needs a positive number of frames per second");
    } else if (arg.starts_with("--")) {
      return UsageError("unknown option " + std::string(arg));
    } else {
      positional.emplace_back(arg);
    }
  }
  if (positional.empty()) return UsageError("no command");
  const std::string mode = positional.front();
  const std::vector<std::string> args(positional.begin() + 1, positional.end());
  InstallStopHandlers();
  if (mode == "dump") {
    if (args.empty()) return UsageError("dump needs at least one interface");
    if (rate) return UsageError("--rate belongs to play");
    return RunDump(args, count, timeout_s);
  }
  if (mode == "send") {
    if (args.size() < 2) return UsageError("send needs an interface and at least one ID#DATA");
    if (count || timeout_s || rate) return UsageError("send takes no options");
    return RunSend(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
  }
  if (mode == "play") {
    if (args.size() != 2) return UsageError("play needs an interface and a log file");
    if (count || timeout_s) return UsageError("play takes only --rate");
    return RunPlay(args[0], args[1], rate);
  }
  return UsageError("unknown command " + mode);
}
