// zelstream: a client of the gateway's stream servers that decodes what it
// receives, for people watching their bus and for load scripts counting it.
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/msglog_format.h"
#include "bridge/zq_stream.h"
#include "core/utils.h"
#include "stop_signal.h"

namespace {

constexpr const char* Usage =
    "usage: zelstream raw|ascii|log|zq|n0183 [HOST:]PORT [--count] [--duration SECONDS] [--stall]\n"
    "       zelstream --help\n"
    "\n"
    "Connects to one of the gateway's TCP stream servers and prints what arrives:\n"
    "  raw    RAW binary frames (RAW_TCP, default port 10120), one 'ID [len] data' line each\n"
    "  ascii  ASCII RAW lines (ASCIIRAW_TCP, default 10121), as received\n"
    "  log    message-log lines (LOG_TCP, default 10130), as received\n"
    "  zq     ZQ binary messages (the gateway-link port, default 2046), as message-log lines\n"
    "  n0183  NMEA 0183 sentences (N0183_TCP, default 10110), as received\n"
    "\n"
    "--count     prints only the number of frames, lines or messages at the end\n"
    "--duration  stops after SECONDS; otherwise runs until SIGINT or SIGTERM\n"
    "--stall     connects and never reads (a client that stopped reading)\n"
    "\n"
    "Exit status 0 when stopped, 1 when the connection fails or closes, 2 on bad usage.\n";

enum class tKind { raw, ascii, log, zq, n0183 };

struct tOptions {
  tKind kind = tKind::raw;
  std::string host = "127.0.0.1";
  std::string port;
  bool count_only = false;
  bool stall = false;
  std::optional<double> duration;
};

int UsageError(const std::string& why) {
  std::fprintf(stderr, "zelstream: %s\n%s", why.c_str(), Usage);
  return 2;
}

int Connect(const tOptions& o) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(o.host.c_str(), o.port.c_str(), &hints, &found) != 0 || found == nullptr) return -1;
  const int fd = ::socket(found->ai_family, found->ai_socktype, 0);
  if (o.stall && fd >= 0) {
    // A stuck client's window closes early, as a slow device's would.
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
  const bool ok = fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) == 0;
  freeaddrinfo(found);
  if (!ok && fd >= 0) ::close(fd);
  return ok ? fd : -1;
}

// What the gateway sends, decoded item by item from a growing buffer.
class tDecoder : public N2kStream {
 public:
  tDecoder(tKind kind, bool print) : kind_(kind), print_(print) { zq_.SetReadStream(this); }
  uint64_t Items() const { return items_; }

  void Take(const char* bytes, size_t n) {
    pending_.append(bytes, n);
    switch (kind_) {
      case tKind::raw: TakeRawFrames(); break;
      case tKind::ascii:
      case tKind::log:
      case tKind::n0183: TakeLines(); break;
      case tKind::zq: TakeMessages(); break;
    }
    pending_.erase(0, used_);
    used_ = 0;
  }

  int read() override { return used_ < pending_.size() ? static_cast<uint8_t>(pending_[used_++]) : -1; }
  size_t write(const uint8_t*, size_t n) override { return n; }

 private:
  // Identifier least significant byte first, length, data.
  void TakeRawFrames() {
    while (pending_.size() - used_ >= 5) {
      const auto* b = reinterpret_cast<const uint8_t*>(pending_.data() + used_);
      if (pending_.size() - used_ < 5u + b[4]) return;
      const uint32_t id = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
      if (print_) {
        std::printf("%s [%u]", Make4ByteHex(id).c_str(), b[4]);
        for (int i = 0; i < b[4] && i < 8; ++i) std::printf(" %02X", b[5 + i]);
        std::printf("\n");
      }
      used_ += 5u + b[4];
      ++items_;
    }
  }
  void TakeLines() {
    for (size_t end; (end = pending_.find('\n', used_)) != std::string::npos; used_ = end + 1) {
      const std::string_view line(pending_.data() + used_, end + 1 - used_);
      if (line == "\r\n") continue;
      if (print_) std::fwrite(line.data(), 1, line.size(), stdout);
      ++items_;
    }
  }
  void TakeMessages() {
    while (zq_.GetMessageFromStream()) {
      if (print_) {
        char text[MaxASCIIMsgLen];
        MakeASCII(zq_.N2kMsg, text, sizeof text);
        std::printf("%s\n", text);
      }
      ++items_;
    }
    used_ = pending_.size();  // the reader keeps a message in progress itself
  }

  tKind kind_;
  bool print_;
  std::string pending_;
  size_t used_ = 0;
  uint64_t items_ = 0;
  tZQstream zq_;
};

std::optional<tOptions> Parse(int argc, char** argv, int& status) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  tOptions o;
  std::vector<std::string_view> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help") {
      std::fputs(Usage, stdout);
      status = 0;
      return std::nullopt;
    } else if (args[i] == "--count") {
      o.count_only = true;
    } else if (args[i] == "--stall") {
      o.stall = true;
    } else if (args[i] == "--duration" && i + 1 < args.size()) {
      char* end = nullptr;
      const std::string text(args[++i]);
      o.duration = std::strtod(text.c_str(), &end);
      if (*end != '\0' || *o.duration <= 0) {
        status = UsageError("bad --duration " + text);
        return std::nullopt;
      }
    } else if (args[i].starts_with("--")) {
      status = UsageError("unknown option " + std::string(args[i]));
      return std::nullopt;
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) {
    status = UsageError("needs a format and a port");
    return std::nullopt;
  }
  const std::string_view kinds[] = {"raw", "ascii", "log", "zq", "n0183"};
  size_t k = 0;
  while (k < std::size(kinds) && kinds[k] != positional[0]) ++k;
  if (k == std::size(kinds)) {
    status = UsageError("unknown format " + std::string(positional[0]));
    return std::nullopt;
  }
  o.kind = static_cast<tKind>(k);
  const std::string target(positional[1]);
  const size_t colon = target.rfind(':');
  if (colon != std::string::npos) o.host = target.substr(0, colon);
  o.port = colon == std::string::npos ? target : target.substr(colon + 1);
  if (Safe_stoi(o.port) <= 0 || Safe_stoi(o.port) > 65535) {
    status = UsageError("bad port " + o.port);
    return std::nullopt;
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  const std::optional<tOptions> options = Parse(argc, argv, status);
  if (!options) return status;
  InstallStopHandlers();
  const int fd = Connect(*options);
  if (fd < 0) {
    std::fprintf(stderr, "zelstream: cannot connect to %s:%s\n", options->host.c_str(), options->port.c_str());
    return 1;
  }
  const auto stop_at = options->duration
                           ? std::chrono::steady_clock::now() +
                                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(*options->duration))
                           : std::chrono::steady_clock::time_point::max();
  tDecoder decoder(options->kind, !options->count_only);
  int result = 0;
  char buffer[65536];
  while (!stop_requested && std::chrono::steady_clock::now() < stop_at) {
    if (options->stall) {
      ::usleep(100000);
      continue;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      std::fprintf(stderr, "zelstream: connection closed\n");
      result = 1;
      break;
    }
    decoder.Take(buffer, static_cast<size_t>(n));
    std::fflush(stdout);
  }
  ::close(fd);
  if (options->count_only) std::printf("%llu\n", static_cast<unsigned long long>(decoder.Items()));
  return result;
}
