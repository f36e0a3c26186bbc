#pragma once
// The command port's places: at most a fixed number of connections are open
// at once, one thread each. A new connection that finds every place taken
// gets the place of the connection idle longest (those that never sent a
// request go first), so idle clients, however many, cannot lock the front end
// out. Only when every place is busy with a command is the newcomer refused.
//
// Threads: Admit runs on the server's accepting thread, everything else on
// the connection threads; one mutex covers the table. A connection is closed
// by shutting its socket down, which only ends its thread's receive.

#include <Poco/Net/StreamSocket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

class tCommandPlaces {
 public:
  explicit tCommandPlaces(size_t places) : places_(places) {}

  // Accepting thread: true when the new connection has a place (maybe the
  // place of an idle one, now closed); false to refuse it. A console line
  // either way when the places were full.
  bool Admit();

  // A connection thread's hold on the place it was admitted to, for as long
  // as it serves the connection. Busy from a received request to its reply.
  class tHold {
   public:
    tHold(tCommandPlaces& places, const Poco::Net::StreamSocket& socket);
    ~tHold();
    tHold(const tHold&) = delete;
    tHold& operator=(const tHold&) = delete;
    void SetBusy(bool busy);

   private:
    tCommandPlaces& places_;
    uint64_t id_;
  };

 private:
  using Clock = std::chrono::steady_clock;
  struct tConnection {
    Poco::Net::StreamSocket socket;
    Clock::time_point idle_since;
    bool busy = false;
    bool served = false;   // has sent a request
    bool closing = false;  // shut down to make room; its place is given away
  };
  // The idle connection to close for a newcomer, or nullptr.
  tConnection* LeastNeededLocked();

  const size_t places_;
  std::mutex mutex_;
  std::map<uint64_t, tConnection> open_;
  size_t taken_ = 0;  // admitted and not yet gone, less those closing
  uint64_t next_id_ = 0;
};
