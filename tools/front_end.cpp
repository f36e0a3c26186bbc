/*
 * Drives a gateway over its interprocess connection from one loop: connect, resynchronise, then
 * send HEARTBEAT, START and saves each on its own schedule, sleeping until the earliest is due. A
 * request that gets no reply closes the connection, so the loop's next pass reconnects and
 * resynchronises. Persistent data is a JSON document, returned with PERSIST on each new
 * connection, fetched with PERSIST 0 every minute and once more on stop, and written back
 * atomically.
 */
#include "front_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "stop_signal.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto Reply_Timeout = 10s;
constexpr auto Reconnect_Interval = 500ms;
constexpr auto Start_Interval = 1s;
constexpr auto Heartbeat_Interval = 2s;
constexpr auto Save_Interval = 60s;

// Sleeps until `until` or a stop signal.
void Pause(Clock::time_point until) {
  // Sleeping in slices of at most 50 ms notices a stop within about that time.
  while (!stop_requested) {
    const auto now = Clock::now();
    if (now >= until) return;
    std::this_thread::sleep_for(std::min<Clock::duration>(until - now, 50ms));
  }
}

// Written beside the file, flushed to disk, then renamed over it: a crash leaves the old or the new file.
bool WriteAtomically(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  // write may take only part of the text, so it loops; an interrupted call is retried, while a
  // zero or negative result ends in failure.
  for (size_t written = 0; ok && written < text.size();) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) written += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the name on an empty or
  // partial file.
  ok = ok && ::fsync(fd) == 0;
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
  // On any failure the target keeps its old content and the temporary file is removed.
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

}  // namespace

tFrontEnd::tFrontEnd(std::string name, uint16_t port, std::string persist_file)
    : name_(std::move(name)), port_(port), persist_file_(std::move(persist_file)) {}

void tFrontEnd::Say(const std::string& text) const { std::cerr << name_ << ": " << text << std::endl; }

int tFrontEnd::Run() {
  bool announced = false;
  while (!stop_requested) {
    if (!client_.Connected()) {
      if (!client_.Connect(port_, 0ms)) {
        // announced is never cleared, so this line appears at most once per Run.
        if (!announced) Say("waiting for the gateway on 127.0.0.1:" + std::to_string(port_));
        announced = true;
        Pause(Clock::now() + Reconnect_Interval);
        continue;
      }
      announced = true;  // a later loss says so itself
      // A failed request has already closed the client, so each continue here and below returns to
      // reconnecting.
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
        Say("gateway is operating");
      }
      // START is repeated every second until acknowledged; a refusal is not a lost connection.
      next_start_ = now + Start_Interval;
    }
    if (!persist_file_.empty() && now >= next_save_) {
      if (!Save()) continue;
      next_save_ = now + Save_Interval;
    }
    // next_start_ only counts until the gateway operates, and next_save_ only when there is a
    // file.
    auto wake = next_heartbeat_;
    if (!operating_) wake = std::min(wake, next_start_);
    if (!persist_file_.empty()) wake = std::min(wake, next_save_);
    Pause(wake);
  }
  // A last save on stop while the connection still stands keeps what changed since the previous
  // save.
  if (client_.Connected() && !persist_file_.empty()) Save();
  return 0;
}

// nullopt (with one console line) when the gateway is gone.
std::optional<tInterprocessReply> tFrontEnd::Request(std::string_view word, std::string_view parameter) {
  auto reply = client_.Send(word, parameter, Reply_Timeout);
  if (!reply) {
    client_.Close();
    Say(stop_requested ? "the gateway did not answer " + std::string(word)
                       : std::string("connection to the gateway lost; reconnecting"));
  }
  return reply;
}

// A new connection may be a new gateway process: hand back what was saved, then declare sync.
bool tFrontEnd::Synchronise() {
  operating_ = false;
  const auto now = Clock::now();
  // Heartbeat and START are due at once; the first save comes a minute later.
  next_heartbeat_ = next_start_ = now;
  next_save_ = now + Save_Interval;
  if (const auto document = SavedDocument()) {
    const auto reply = Request("PERSIST", *document);
    if (!reply) return false;
    if (reply->ack) Say("persistent data returned from " + persist_file_);
  }
  // PERSIST 1 follows the returned document, or goes alone when there is none.
  return Request("PERSIST", "1").has_value();
}

// The saved document in request form, when there is one worth returning.
std::optional<std::string> tFrontEnd::SavedDocument() const {
  if (persist_file_.empty()) return std::nullopt;
  std::ifstream in(persist_file_, std::ios::binary);
  if (!in) return std::nullopt;  // nothing saved yet
  std::ostringstream text;
  text << in.rdbuf();
  // Parsing without exceptions marks bad text as discarded instead of throwing.
  const auto document = nlohmann::json::parse(text.str(), nullptr, false);
  if (document.is_discarded()) {
    Say(persist_file_ + " holds no JSON document; not returned");
    return std::nullopt;
  }
  if (document.is_null()) return std::nullopt;
  // Compact, so the request stays within what the gateway receives in one piece.
  std::string compact = document.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  if (std::string_view("PERSIST!").size() + compact.size() > tInterprocessClient::Max_Request_Size) {
    Say(persist_file_ + " is too large to return (" + std::to_string(compact.size()) + " bytes)");
    return std::nullopt;
  }
  return compact;
}

// False only when the connection is gone; a bad document keeps the old file.
bool tFrontEnd::Save() {
  const auto reply = Request("PERSIST", "0");
  if (!reply) return false;
  // Only the first JSON item of the reply is taken as the document.
  const auto json = std::find_if(reply->items.begin(), reply->items.end(),
                                 [](const tReplyItem& item) { return item.kind == tReplyItem::tKind::Json; });
  if (!reply->ack || json == reply->items.end()) {
    Say("the gateway sent no persistent data");
    return true;
  }
  const auto document = nlohmann::json::parse(json->value, nullptr, false);
  if (document.is_discarded()) {
    Say("the gateway's persistent data is not JSON; " + persist_file_ + " kept");
    return true;
  }
  // Indented by two with a final newline, non-ASCII kept as it is.
  if (!WriteAtomically(persist_file_, document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n")) {
    Say("cannot save " + persist_file_ + ": " + std::strerror(errno));
  }
  return true;
}
