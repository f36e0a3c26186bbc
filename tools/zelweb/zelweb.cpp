// zelweb: a local web dashboard of the gateway. Serves the page in web/ and
// hands it the command port's reports and the live message-log stream; with
// --start it is the gateway's front end too.

#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/WebSocket.h>
#include <Poco/URI.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../front_end.h"
#include "../port_arg.h"
#include "../stop_signal.h"
#include "command/interprocess.h"
#include "command/interprocess_client.h"
#include "live_feed.h"
#include "web_rules.h"

namespace {

using namespace std::chrono_literals;
using Poco::Net::HTTPResponse;
using Poco::Net::HTTPServerRequest;
using Poco::Net::HTTPServerResponse;

// Printed to standard output for --help and after every usage error on standard error; the
// defaults it names match the initial values in tOptions below.
constexpr const char* Usage =
    "usage: zelweb [--port N] [--bind ADDRESS] [--gateway-port N] [--log-port N]\n"
    "              [--password TEXT | --config FILE] [--web-dir DIR] [--start [--persist FILE]]\n"
    "       zelweb --help\n"
    "\n"
    "Serves the gateway's dashboard on http://ADDRESS:N/ (127.0.0.1:8047).\n"
    "--gateway-port  the command port (ZEL_INTERPROCESS_PORT or 2047)\n"
    "--log-port      the gateway's message-log stream (LOG_TCP, 10130) for the live view\n"
    "--password      asked for by the browser (any user name); --config FILE reads it\n"
    "                from a line \"password = ...\" instead, out of sight of ps\n"
    "                Listening on anything but loopback needs one.\n"
    "--web-dir       the page's files (the repository's web/)\n"
    "--start         also does what zelctl start does (START, HEARTBEAT, persistent\n"
    "                data in FILE)\n"
    "Stops on Ctrl-C or SIGTERM.\n";

// Report_Timeout bounds the wait for one gateway reply and Connect_Timeout the connect to the
// command port; Ask passes both to tInterprocessClient.
constexpr auto Report_Timeout = 5s;
constexpr auto Connect_Timeout = 1s;
// Caps the frames in one WebSocket message. Lines beyond the cap in the same read are only counted
// and reported as "skipped", so one read of many short lines cannot grow a single message without
// limit.
constexpr size_t Max_Frames_Per_Message = 500;

// Filled by Parse and then only read. An empty password means Authorised lets every request
// through, which main allows only on a loopback bind.
struct tOptions {
  uint16_t port = 8047;
  std::string bind = "127.0.0.1";
  uint16_t gateway_port = CommandPort();
  uint16_t log_port = 10130;
  std::string password;
  std::string web_dir = ZEL_WEB_DIR;
  bool start = false;
  std::string persist_file;
};

// One command-port connection shared by all requests, one request at a time.
class tGatewayProxy {
 public:
  explicit tGatewayProxy(uint16_t port) : port_(port) {}

  // The mutex serialises every report because client_ is a single connection. Each of at most two
  // passes connects if needed and then sends. A failed connect returns nullopt at once with no
  // second pass, and two failed sends also give nullopt.
  std::optional<tInterprocessReply> Ask(const tReportRequest& request) {
    const std::lock_guard lock(mutex_);
    // A connection the gateway closed (idle, restarted) is found out by the first send: one more try.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!client_.Connected() && !client_.Connect(port_, std::chrono::milliseconds(Connect_Timeout))) {
        return std::nullopt;
      }
      if (auto reply = client_.Send(request.word, request.parameter, Report_Timeout)) return reply;
    }
    return std::nullopt;
  }

 private:
  const uint16_t port_;
  std::mutex mutex_;
  tInterprocessClient client_;
};

// Status, type, no-store and the exact length must be set before send(), because the headers go
// out with it and the body is streamed after.
void SendText(HTTPServerResponse& response, HTTPResponse::HTTPStatus status, const std::string& type,
              const std::string& body) {
  response.setStatus(status);
  response.setContentType(type);
  response.set("Cache-Control", "no-store");
  response.setContentLength(static_cast<std::streamsize>(body.size()));
  response.send() << body;
}

// Given for every request without the password; the WWW-Authenticate header makes the browser ask
// for a user name and password.
class tUnauthorised : public Poco::Net::HTTPRequestHandler {
 public:
  void handleRequest(HTTPServerRequest&, HTTPServerResponse& response) override {
    response.set("WWW-Authenticate", "Basic realm=\"zelweb\"");
    SendText(response, HTTPResponse::HTTP_UNAUTHORIZED, "text/plain", "password needed\n");
  }
};

class tReport : public Poco::Net::HTTPRequestHandler {
 public:
  tReport(tGatewayProxy& proxy, tReportRequest request) : proxy_(proxy), request_(request) {}
  void handleRequest(HTTPServerRequest&, HTTPServerResponse& response) override {
    // The replace handler makes dump substitute invalid UTF-8 from the gateway's text instead of
    // throwing, so a bad byte still yields a JSON answer.
    SendText(response, HTTPResponse::HTTP_OK, "application/json",
             ReportJson(proxy_.Ask(request_)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }

 private:
  tGatewayProxy& proxy_;
  const tReportRequest request_;
};

class tStaticFile : public Poco::Net::HTTPRequestHandler {
 public:
  explicit tStaticFile(std::filesystem::path file) : file_(std::move(file)) {}
  void handleRequest(HTTPServerRequest&, HTTPServerResponse& response) override {
    std::error_code error;
    // The error_code overload never throws. The empty path that tRoutes uses for rejected names
    // and unknown reports is no regular file, so it ends here as 404.
    if (!std::filesystem::is_regular_file(file_, error)) {
      SendText(response, HTTPResponse::HTTP_NOT_FOUND, "text/plain", "not found\n");
      return;
    }
    const std::string extension = file_.extension().string();
    // Type by extension; anything else goes out as octet-stream, and nosniff below stops the
    // browser guessing a type, such as script, from the content.
    const std::string type = extension == ".html"  ? "text/html; charset=utf-8"
                             : extension == ".js"  ? "text/javascript; charset=utf-8"
                             : extension == ".css" ? "text/css; charset=utf-8"
                             : extension == ".svg" ? "image/svg+xml"
                                                   : "application/octet-stream";
    response.set("Cache-Control", "no-store");
    // The page may load scripts, styles and images only from this server, plus data: images.
    response.set("Content-Security-Policy", "default-src 'self'; img-src 'self' data:");
    response.set("X-Content-Type-Options", "nosniff");
    response.sendFile(file_.string(), type);
  }

 private:
  const std::filesystem::path file_;
};

// The live view: the gateway's message-log stream, batched into one WebSocket text message per read.
class tLiveFeed : public Poco::Net::HTTPRequestHandler {
 public:
  explicit tLiveFeed(uint16_t log_port) : log_port_(log_port) {}

  void handleRequest(HTTPServerRequest& request, HTTPServerResponse& response) override {
    try {
      // The constructor performs the upgrade handshake and throws on a plain HTTP request. The
      // catch then answers 400 only if no response has gone out yet.
      Poco::Net::WebSocket page(request, response);
      Serve(page);
    } catch (const Poco::Exception& e) {
      // A page that went away or a request that was no WebSocket: nothing to keep.
      if (!response.sent()) SendText(response, HTTPResponse::HTTP_BAD_REQUEST, "text/plain", e.displayText() + "\n");
    }
  }

 private:
  // The loop ends only on stop_requested or a closed page. A missing stream is retried every 500
  // ms with one "waiting" status per outage, and reads are polled for 100 ms so pings and stop are
  // noticed between them. The same splitter object is kept across all reads.
  void Serve(Poco::Net::WebSocket& page) {
    std::optional<Poco::Net::StreamSocket> stream;
    tLineSplitter lines;
    bool told_waiting = false;
    std::array<char, 16384> buffer;
    while (!stop_requested) {
      if (!PageStillThere(page)) return;
      if (!stream) {
        stream = Connect();
        if (!stream) {
          if (!told_waiting) Send(page, {{"status", "waiting for the gateway's message-log stream"}});
          told_waiting = true;
          std::this_thread::sleep_for(500ms);
          continue;
        }
        told_waiting = false;
        Send(page, {{"status", "connected"}});
      }
      // Timespan(0, 100000) is 0 s plus 100000 µs, which is 100 ms. Going back to the loop head
      // answers pings and notices a closed page or stop.
      if (!stream->poll(Poco::Timespan(0, 100000), Poco::Net::Socket::SELECT_READ)) continue;
      const int n = stream->receiveBytes(buffer.data(), static_cast<int>(buffer.size()));
      // Zero or fewer bytes means the stream ended. Dropping it makes the next pass reconnect and
      // send "connected" again.
      if (n <= 0) {
        stream.reset();
        continue;
      }
      // Example: a read that completes 620 lines sends 500 frames with "skipped": 120. A read
      // completing no line sends nothing.
      nlohmann::json frames = nlohmann::json::array();
      size_t skipped = 0;
      lines.Take(std::string_view(buffer.data(), static_cast<size_t>(n)), [&](std::string_view line) {
        if (frames.size() < Max_Frames_Per_Message) {
          frames.push_back(FrameJson(line));
        } else {
          ++skipped;
        }
      });
      if (!frames.empty()) Send(page, {{"frames", std::move(frames)}, {"skipped", skipped}});
    }
  }

  // Always the loopback address, whatever --bind says. Refused or timed-out connects (1 s) become
  // nullopt so Serve waits and retries.
  std::optional<Poco::Net::StreamSocket> Connect() const {
    try {
      Poco::Net::StreamSocket socket;
      socket.connect(Poco::Net::SocketAddress("127.0.0.1", log_port_), Poco::Timespan(1, 0));
      return socket;
    } catch (const Poco::Exception&) {
      return std::nullopt;
    }
  }

  // Reads what the page sent (nothing is expected but pings and the close); false once it is gone.
  static bool PageStillThere(Poco::Net::WebSocket& page) {
    std::array<char, 512> scratch;
    // A zero timeout never blocks. Every frame already waiting is drained, and each ping is
    // answered with a pong echoing up to 512 bytes of its payload.
    while (page.poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_READ)) {
      int flags = 0;
      const int n = page.receiveFrame(scratch.data(), static_cast<int>(scratch.size()), flags);
      const int opcode = flags & Poco::Net::WebSocket::FRAME_OP_BITMASK;
      if (n <= 0 || opcode == Poco::Net::WebSocket::FRAME_OP_CLOSE) return false;
      if (opcode == Poco::Net::WebSocket::FRAME_OP_PING) {
        page.sendFrame(scratch.data(), n,
                       static_cast<int>(Poco::Net::WebSocket::FRAME_FLAG_FIN) |
                           static_cast<int>(Poco::Net::WebSocket::FRAME_OP_PONG));
      }
    }
    return true;
  }

  // One frame per message, sent with sendFrame's default flags.
  static void Send(Poco::Net::WebSocket& page, const nlohmann::json& message) {
    const std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    page.sendFrame(text.data(), static_cast<int>(text.size()));
  }

  const uint16_t log_port_;
};

// The password check comes first for every path, including the page files and the WebSocket. Then
// /ws/live, then /api/, then files from the web folder.
class tRoutes : public Poco::Net::HTTPRequestHandlerFactory {
 public:
  tRoutes(const tOptions& options, tGatewayProxy& proxy) : options_(options), proxy_(proxy) {}

  // The server owns and deletes what this returns.
  Poco::Net::HTTPRequestHandler* createRequestHandler(const HTTPServerRequest& request) override {
    if (!Authorised(options_.password, GivenPassword(request))) return new tUnauthorised;
    const std::string path = Poco::URI(request.getURI()).getPath();
    if (path == "/ws/live") return new tLiveFeed(options_.log_port);
    if (path.starts_with("/api/")) {
      // substr(5) drops "/api/", so "/api/x" asks ReportFor about "x"; an unknown name gets the
      // same 404 as a missing file.
      if (const auto report = ReportFor(std::string_view(path).substr(5))) return new tReport(proxy_, *report);
      return new tStaticFile({});  // answers 404
    }
    // "/" becomes index.html and "/app.js" becomes "app.js". "/a/b" keeps its '/' and is rejected,
    // "/.x" starts with '.' and is rejected, and a rejected name maps to the empty path, answered
    // 404.
    const std::string name = path == "/" ? "index.html" : path.substr(1);
    // Only plain names inside the web folder: no sub-folders, no hidden files, no "..".
    const bool plain = !name.empty() && name.front() != '.' &&
                       name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.-") ==
                           std::string::npos;
    return new tStaticFile(plain ? std::filesystem::path(options_.web_dir) / name : std::filesystem::path());
  }

 private:
  // An Authorization header that is not valid Basic makes the credentials constructor throw; it is
  // then treated like no credentials.
  static std::optional<std::string> GivenPassword(const HTTPServerRequest& request) {
    if (!request.hasCredentials()) return std::nullopt;
    try {
      return Poco::Net::HTTPBasicCredentials(request).getPassword();
    } catch (const Poco::Exception&) {
      return std::nullopt;
    }
  }

  // Both are references to objects in main: options outlives the server, and proxy is declared
  // before server there, so it is destroyed after it.
  const tOptions& options_;
  tGatewayProxy& proxy_;
};

int UsageError(const std::string& message) {
  std::cerr << "zelweb: " << message << "\n" << Usage;
  // Exit status 2 marks a usage error; the port lambda in Parse ignores this value and returns
  // false itself.
  return 2;
}

// status starts at 2, so every nullopt except --help means failure. Options are read left to
// right, and a repeated one overrides the earlier value. The config file is read only after the
// loop, so its place among the arguments does not matter.
std::optional<tOptions> Parse(const std::vector<std::string>& args, int& status) {
  tOptions o;
  status = 2;
  std::string config;
  bool has_password = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool has_value = i + 1 < args.size();
    auto port = [&](uint16_t& into) {
      // --port 0 lets the kernel choose (the line "serving" tells which).
      const bool zero = arg == "--port" && has_value && args[i + 1] == "0";
      // Only "--port 0" bypasses ParsePort; for the other two, 0 goes to ParsePort like any other
      // value. Without a following argument parsed is nullopt and i is not advanced.
      const auto parsed = zero ? std::optional<uint16_t>(0) : has_value ? ParsePort(args[++i]) : std::nullopt;
      if (zero) ++i;
      if (parsed) into = *parsed;
      if (!parsed) UsageError(arg + " needs a number from 1 to 65535");
      return parsed.has_value();
    };
    if (arg == "--help") {
      std::cout << Usage;
      status = 0;
      return std::nullopt;
    } else if (arg == "--port" || arg == "--gateway-port" || arg == "--log-port") {
      if (!port(arg == "--port" ? o.port : arg == "--log-port" ? o.log_port : o.gateway_port)) return std::nullopt;
    } else if (arg == "--start") {
      o.start = true;
    } else if ((arg == "--bind" || arg == "--password" || arg == "--config" || arg == "--web-dir" ||
                arg == "--persist") &&
               has_value && !args[i + 1].empty()) {
      const std::string& value = args[++i];
      if (arg == "--bind") o.bind = value;
      if (arg == "--password") o.password = value, has_password = true;
      if (arg == "--config") config = value;
      if (arg == "--web-dir") o.web_dir = value;
      if (arg == "--persist") o.persist_file = value;
    } else {
      UsageError("unknown option or missing value: " + arg);
      return std::nullopt;
    }
  }
  if (has_password && !config.empty()) {
    UsageError("give --password or --config, not both");
    return std::nullopt;
  }
  if (!config.empty()) {
    std::string error;
    const auto password = ReadPassword(config, error);
    if (!password) {
      std::cerr << "zelweb: " << error << "\n";
      return std::nullopt;
    }
    o.password = *password;
  }
  // Only --persist's value is checked; --start alone is valid.
  if (!o.persist_file.empty() && !o.start) {
    UsageError("--persist goes with --start");
    return std::nullopt;
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  const auto options = Parse(std::vector<std::string>(argv + 1, argv + argc), status);
  if (!options) return status;
  // An empty password on a bind other than loopback would let any machine in, so startup stops
  // with status 2.
  if (options->password.empty() && !IsLoopbackBind(options->bind)) {
    std::cerr << "zelweb: listening on " << options->bind
              << " lets other machines in: set a password (--config FILE or --password); not started\n";
    return 2;
  }
  // Checked before listening so a wrong --web-dir fails at once rather than as 404s later.
  if (!std::filesystem::is_regular_file(std::filesystem::path(options->web_dir) / "index.html")) {
    std::cerr << "zelweb: no index.html in " << options->web_dir << " (--web-dir)\n";
    return 2;
  }
  // Installed before any thread starts, so Ctrl-C reaches both main's wait and every Serve loop
  // through stop_requested.
  InstallStopHandlers();
  tGatewayProxy proxy(options->gateway_port);
  std::unique_ptr<Poco::Net::HTTPServer> server;
  try {
    // With --port 0 the kernel picks the port, and socket.address() in the "serving" line shows
    // the one chosen.
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress(options->bind, options->port));
    auto params = Poco::makeAuto<Poco::Net::HTTPServerParams>();
    // A live view keeps its thread for as long as the page is open, so 16 open views leave no
    // thread for reports; further connections queue up to 32.
    params->setMaxThreads(16);  // each open live view holds one
    params->setMaxQueued(32);
    server = std::make_unique<Poco::Net::HTTPServer>(Poco::makeShared<tRoutes>(*options, proxy), socket, params);
    server->start();
    std::cout << "zelweb: serving http://" << socket.address().toString() << "/" << std::endl;
  } catch (const Poco::Exception& e) {
    std::cerr << "zelweb: cannot listen on " << options->bind << ":" << options->port << ": " << e.displayText()
              << "\n";
    return 1;
  }
  if (options->start) {
    // The front end runs on the main thread; without --start main just polls stop_requested every
    // 100 ms.
    tFrontEnd("zelweb", options->gateway_port, options->persist_file).Run();
  } else {
    while (!stop_requested) std::this_thread::sleep_for(100ms);
  }
  // With true, stopAll also aborts connections still open; live views leave their loops on
  // stop_requested as well.
  server->stopAll(true);
  return 0;
}
