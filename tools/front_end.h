#pragma once
// The module's front end as far as a running gateway needs one: waits for it,
// returns the saved persistent data, sends START until it operates, keeps it
// alive with HEARTBEAT and saves its persistent data. zelctl start and
// zelweb --start share it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "command/interprocess_client.h"

class tFrontEnd {
 public:
  // `name` begins each console line ("zelctl", "zelweb"); an empty
  // persist_file keeps no persistent data.
  tFrontEnd(std::string name, uint16_t port, std::string persist_file);

  // Until stop_requested (stop_signal.h); reconnects when the gateway goes away.
  int Run();

 private:
  using tClock = std::chrono::steady_clock;

  std::optional<tInterprocessReply> Request(std::string_view word, std::string_view parameter);
  bool Synchronise();
  std::optional<std::string> SavedDocument() const;
  bool Save();
  void Say(const std::string& text) const;

  const std::string name_;
  const uint16_t port_;
  const std::string persist_file_;
  tInterprocessClient client_;
  bool operating_ = false;
  tClock::time_point next_heartbeat_{}, next_start_{}, next_save_{};
};
