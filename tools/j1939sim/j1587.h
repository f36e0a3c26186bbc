#pragma once
// A J1587 engine on a pseudo-terminal: J1708 messages (MID, parameters,
// checksum) at the pace of a 9600-baud line. MID 128 is engine 1, 175 engine
// 2, 130 the transmission.

#include <cstdint>
#include <string>

#include "nodes.h"
#include "platform/pseudo_terminal.h"

namespace j1939sim {

class tSimJ1587 {
 public:
  tSimJ1587(int engines, const tWaves& waves) : engines_(engines), waves_(waves) {}
  ~tSimJ1587();
  // The pseudo-terminal, its slave name linked at `path`.
  bool Open(const std::string& path, std::string& error);
  void Tick(Clock::time_point now);
  const std::string& SlavePath() const { return terminal_.SlavePath(); }
  uint64_t MessagesWritten() const { return written_; }

 private:
  // One J1708 message from its parameters; the line is busy for its length.
  void Write(Clock::time_point now, uint8_t mid, const uint8_t* parameters, size_t len);

  const int engines_;
  const tWaves& waves_;
  tPseudoTerminal terminal_;
  std::string link_;
  Clock::time_point line_free_{};
  uint64_t written_ = 0;
  tEvery rapid_[2] = {tEvery{std::chrono::milliseconds(100)}, tEvery{std::chrono::milliseconds(100)}};
  tEvery slow_[2] = {tEvery{std::chrono::seconds(1)}, tEvery{std::chrono::seconds(1)}};
  tEvery transmission_{std::chrono::seconds(1)};
};

}  // namespace j1939sim
