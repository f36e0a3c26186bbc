/*
 * Keeps one table entry per open connection under one mutex. Admit decides from the count taken_.
 * When the table is full, it gives a place to the newcomer by marking the least needed idle
 * connection closing. tHold adds an entry when a connection thread starts and removes it on
 * destruction. It hands back the place only when that place was not already given away.
 */
#include "command/command_places.h"

#include <Poco/Exception.h>

#include <optional>
#include <string>
#include <tuple>

#include "core/console.h"

bool tCommandPlaces::Admit() {
  std::optional<Poco::Net::StreamSocket> to_close;
  std::chrono::seconds idle{0};
  {
    const std::lock_guard lock(mutex_);
    if (taken_ < places_) {
      ++taken_;
      return true;
    }
    tConnection* least_needed = LeastNeededLocked();
    // taken_ stays as is: the closed connection's place passes to the newcomer, and that
    // connection's tHold will not decrement the count.
    if (least_needed != nullptr) {
      // Its place goes straight to the newcomer.
      least_needed->closing = true;
      to_close = least_needed->socket;
      idle = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - least_needed->idle_since);
    }
  }
  if (!to_close) {
    PrintLine("N2K:  Command port full - every connection busy, new connection refused");
    return false;
  }
  PrintLine("N2K:  Command port full - closed a connection idle for " + std::to_string(idle.count()) + " s");
  // The shutdown runs outside the lock, on the copied socket.
  try {
    to_close->shutdown();
  } catch (const Poco::Exception&) {
    // Already gone: its thread ends all the same.
  }
  return true;
}

tCommandPlaces::tConnection* tCommandPlaces::LeastNeededLocked() {
  tConnection* least_needed = nullptr;
  for (auto& [id, connection] : open_) {
    if (connection.busy || connection.closing) continue;
    // Unserved connections rank first, then the earliest idle_since: an unserved connection idle
    // 10 s goes before a served one idle 60 s.
    if (least_needed == nullptr || std::tie(connection.served, connection.idle_since) <
                                       std::tie(least_needed->served, least_needed->idle_since)) {
      least_needed = &connection;
    }
  }
  return least_needed;
}

tCommandPlaces::tHold::tHold(tCommandPlaces& places, const Poco::Net::StreamSocket& socket) : places_(places) {
  const std::lock_guard lock(places_.mutex_);
  id_ = places_.next_id_++;
  places_.open_.emplace(id_, tConnection{.socket = socket, .idle_since = Clock::now()});
}

tCommandPlaces::tHold::~tHold() {
  const std::lock_guard lock(places_.mutex_);
  const auto it = places_.open_.find(id_);
  if (!it->second.closing) --places_.taken_;
  places_.open_.erase(it);
}

void tCommandPlaces::tHold::SetBusy(bool busy) {
  const std::lock_guard lock(places_.mutex_);
  tConnection& connection = places_.open_.at(id_);
  connection.busy = busy;
  // idle_since restarts at each return to idle, so idleness counts from the last reply.
  if (busy) {
    connection.served = true;
  } else {
    connection.idle_since = Clock::now();
  }
}
