// zelctl: sends single commands to the gateway's command port, and stands in
// for the module's web front end (start, keepalive, persistent data).

#include <algorithm>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "command/interprocess.h"
#include "command/interprocess_client.h"
#include "front_end.h"
#include "port_arg.h"
#include "stop_signal.h"

namespace {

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

int UsageError(const std::string& message) {
  std::cerr << "zelctl: " << message << "\n" << Synopsis;
  return 2;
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

int RunStart(uint16_t port, const std::string& persist_file) {
  InstallStopHandlers();
  return tFrontEnd("zelctl", port, persist_file).Run();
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
