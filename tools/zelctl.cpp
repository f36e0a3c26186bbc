// zelctl: sends single commands to the gateway's command port, and stands in
// for the module's web front end (start, keepalive, persistent data).

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "stop_signal.h"
#include "command/interprocess_client.h"
#include "command/interprocess.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* Synopsis =
    "usage: zelctl [--port N] send WORD [PARAM]\n"
    "       zelctl [--port N] start [--persist FILE]\n"
    "       zelctl --help\n";
constexpr const char* Details =
    "\n"
    "Talks to the gateway's command port on 127.0.0.1 (port 2047, or\n"
    "ZEL_INTERPROCESS_PORT, or --port N).\n"
    "\n"
    "send     sends WORD!PARAM (PARAM may be left out; WORD may also be given\n"
    "         as WORD!PARAM) and prints the reply: each pair as 'key = value',\n"
    "         each JSON document indented. Exit status 0 when the gateway\n"
    "         acknowledges, 1 when it refuses, 2 when it cannot be reached or\n"
    "         does not answer within 30 s.\n"
    "start    does what the module's front end does: waits for the gateway,\n"
    "         returns the persistent data saved in FILE (PERSIST!<document>),\n"
    "         then PERSIST!1; sends START every second until the gateway\n"
    "         operates; HEARTBEAT every 2 s; saves PERSIST!0 to FILE every\n"
    "         minute and at exit. Reconnects when the gateway goes away.\n"
    "         Stops on Ctrl-C or SIGTERM.\n";

constexpr auto Send_Connect_Timeout = 2s;
constexpr auto Send_Reply_Timeout = 30s;  // RECLAIM alone takes 10 s
constexpr auto Start_Reply_Timeout = 10s;
constexpr auto Reconnect_Interval = 500ms;
constexpr auto Start_Interval = 1s;
constexpr auto Heartbeat_Interval = 2s;
constexpr auto Save_Interval = 60s;


int UsageError(const std::string& message) {
  std::cerr << "zelctl: " << message << "\n" << Synopsis;
  return 2;
}

std::optional<uint16_t> ParsePort(std::string_view text) {
  unsigned port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port == 0 || port > 65535) return std::nullopt;
  return static_cast<uint16_t>(port);
}

std::string Pretty(const std::string& document) {
  const auto parsed = nlohmann::json::parse(document, nullptr, false);
  if (parsed.is_discarded()) return document;
  return parsed.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

int RunSend(uint16_t port, std::string word, std::string parameter, bool has_parameter) {
  if (!has_parameter) {
    if (const size_t bang = word.find('!'); bang != std::string::npos) {
      parameter = word.substr(bang + 1);
      word.resize(bang);
    }
  }
  if (word.size() + 1 + parameter.size() > tInterprocessClient::Max_Request_Size) {
    std::cerr << "zelctl: the request is longer than " << tInterprocessClient::Max_Request_Size << " bytes\n";
    return 2;
  }
  tInterprocessClient client;
  if (!client.Connect(port, Send_Connect_Timeout)) {
    std::cerr << "zelctl: no gateway listening on 127.0.0.1:" << port << "\n";
    return 2;
  }
  const auto reply = client.Send(word, parameter, Send_Reply_Timeout);
  if (!reply) {
    std::cerr << "zelctl: no reply from the gateway\n";
    return 2;
  }
  for (const tReplyItem& item : reply->items) {
    if (item.kind == tReplyItem::tKind::Pair) {
      std::cout << item.key << " = " << item.value << "\n";
    } else {
      std::cout << Pretty(item.value) << "\n";
    }
  }
  std::cout.flush();
  if (!reply->ack) std::cerr << "zelctl: " << word << " refused\n";
  return reply->ack ? 0 : 1;
}

// The front end's side of a running gateway, over one connection.
class tFrontEnd {
 public:
  tFrontEnd(uint16_t port, std::string persist_file) : port_(port), persist_file_(std::move(persist_file)) {}

  int Run() {
    bool announced = false;
    while (!stop_requested) {
      if (!client_.Connected()) {
        if (!client_.Connect(port_, 0ms)) {
          if (!announced) std::cerr << "zelctl: waiting for the gateway on 127.0.0.1:" << port_ << std::endl;
          announced = true;
          Pause(Clock::now() + Reconnect_Interval);
          continue;
        }
        announced = true;  // a later loss says so itself
        if (!Synchronise()) continue;
      }
      const auto now = Clock::now();
      if (now >= next_heartbeat_) {
        if (!Request("HEARTBEAT", "")) continue;
        next_heartbeat_ = now + Heartbeat_Interval;
      }
      if (!operating_ && now >= next_start_) {
        const auto reply = Request("START", "");
        if (!reply) continue;
        if (reply->ack) {
          operating_ = true;
          std::cerr << "zelctl: gateway is operating" << std::endl;
        }
        next_start_ = now + Start_Interval;
      }
      if (!persist_file_.empty() && now >= next_save_) {
        if (!Save()) continue;
        next_save_ = now + Save_Interval;
      }
      auto wake = next_heartbeat_;
      if (!operating_) wake = std::min(wake, next_start_);
      if (!persist_file_.empty()) wake = std::min(wake, next_save_);
      Pause(wake);
    }
    if (client_.Connected() && !persist_file_.empty()) Save();
    return 0;
  }

 private:
  // Sleeps until `until` or a stop signal.
  static void Pause(Clock::time_point until) {
    while (!stop_requested) {
      const auto now = Clock::now();
      if (now >= until) return;
      std::this_thread::sleep_for(std::min<Clock::duration>(until - now, 50ms));
    }
  }

  // nullopt (with one console line) when the gateway is gone.
  std::optional<tInterprocessReply> Request(std::string_view word, std::string_view parameter) {
    auto reply = client_.Send(word, parameter, Start_Reply_Timeout);
    if (!reply) {
      client_.Close();
      std::cerr << (stop_requested ? "zelctl: the gateway did not answer " + std::string(word)
                                   : std::string("zelctl: connection to the gateway lost; reconnecting"))
                << std::endl;
    }
    return reply;
  }

  // A new connection may be a new gateway process: hand back what was saved, then declare sync.
  bool Synchronise() {
    operating_ = false;
    const auto now = Clock::now();
    next_heartbeat_ = next_start_ = now;
    next_save_ = now + Save_Interval;
    if (const auto document = SavedDocument()) {
      const auto reply = Request("PERSIST", *document);
      if (!reply) return false;
      if (reply->ack) std::cerr << "zelctl: persistent data returned from " << persist_file_ << std::endl;
    }
    return Request("PERSIST", "1").has_value();
  }

  // The saved document in request form, when there is one worth returning.
  std::optional<std::string> SavedDocument() const {
    if (persist_file_.empty()) return std::nullopt;
    std::ifstream in(persist_file_, std::ios::binary);
    if (!in) return std::nullopt;  // nothing saved yet
    std::ostringstream text;
    text << in.rdbuf();
    const auto document = nlohmann::json::parse(text.str(), nullptr, false);
    if (document.is_discarded()) {
      std::cerr << "zelctl: " << persist_file_ << " holds no JSON document; not returned" << std::endl;
      return std::nullopt;
    }
    if (document.is_null()) return std::nullopt;
    // Compact, so the request stays within what the gateway receives in one piece.
    std::string compact = document.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    if (std::string_view("PERSIST!").size() + compact.size() > tInterprocessClient::Max_Request_Size) {
      std::cerr << "zelctl: " << persist_file_ << " is too large to return (" << compact.size() << " bytes)"
                << std::endl;
      return std::nullopt;
    }
    return compact;
  }

  // False only when the connection is gone; a bad document keeps the old file.
  bool Save() {
    const auto reply = Request("PERSIST", "0");
    if (!reply) return false;
    const auto json = std::find_if(reply->items.begin(), reply->items.end(),
                                   [](const tReplyItem& item) { return item.kind == tReplyItem::tKind::Json; });
    if (!reply->ack || json == reply->items.end()) {
      std::cerr << "zelctl: the gateway sent no persistent data" << std::endl;
      return true;
    }
    const auto document = nlohmann::json::parse(json->value, nullptr, false);
    if (document.is_discarded()) {
      std::cerr << "zelctl: the gateway's persistent data is not JSON; " << persist_file_ << " kept" << std::endl;
      return true;
    }
    WriteAtomically(persist_file_, document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    return true;
  }

  // Written beside the file, flushed to disk, then renamed over it: a crash leaves the old or the new file.
  static void WriteAtomically(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    for (size_t written = 0; ok && written < text.size();) {
      const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) written += static_cast<size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
      std::cerr << "zelctl: cannot save " << path << ": " << std::strerror(errno) << std::endl;
      ::unlink(temporary.c_str());
    }
  }

  const uint16_t port_;
  const std::string persist_file_;
  tInterprocessClient client_;
  bool operating_ = false;
  Clock::time_point next_heartbeat_{}, next_start_{}, next_save_{};
};

int RunStart(uint16_t port, const std::string& persist_file) {
  InstallStopHandlers();
  return tFrontEnd(port, persist_file).Run();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  uint16_t port = CommandPort();
  size_t i = 0;
  auto take_port = [&]() -> bool {
    if (i + 1 >= args.size()) return false;
    const auto parsed = ParsePort(args[i + 1]);
    if (parsed) port = *parsed;
    i += 2;
    return parsed.has_value();
  };
  for (; i < args.size() && args[i].starts_with("--");) {
    if (args[i] == "--help") {
      std::cout << Synopsis << Details;
      return 0;
    }
    if (args[i] != "--port") return UsageError("unknown option " + args[i]);
    if (!take_port()) return UsageError("--port needs a number from 1 to 65535");
  }
  if (i >= args.size()) return UsageError("no command given");
  const std::string command = args[i++];

  if (command == "send") {
    const size_t left = args.size() - i;
    if (left < 1 || left > 2) return UsageError("send takes WORD and at most one PARAM");
    return RunSend(port, args[i], left == 2 ? args[i + 1] : std::string(), left == 2);
  }
  if (command == "start") {
    std::string persist_file;
    while (i < args.size()) {
      if (args[i] == "--persist" && i + 1 < args.size() && !args[i + 1].empty()) {
        persist_file = args[i + 1];
        i += 2;
      } else if (args[i] == "--port") {
        if (!take_port()) return UsageError("--port needs a number from 1 to 65535");
      } else {
        return UsageError("start takes only --persist FILE");
      }
    }
    return RunStart(port, persist_file);
  }
  return UsageError("unknown command " + command);
}
