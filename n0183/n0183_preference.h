#pragma once
// Preferred sources of a sentence type. When two receivers send the same
// kind of data (two GPS, one on the serial port and one on a network
// client) their sentences would otherwise alternate on the bus. A rule names
// the source whose sentences of a type are converted; the others' are
// tracked but not converted while it speaks, and taken instead once it has
// been silent for the fail-over time. Without rules every source counts.
//
// A source is a talker ID ("GP", "GN", "II") or where sentences arrive:
// "serial" (the serial port) or "client" (any network client).
//
// One thread: the service loop.

#include <cstdint>
#include <string_view>
#include <vector>

#include "n0183/fixed_text.h"
#include "n0183/n0183_msg.h"
#include "n0183/n0183_sources.h"

class tN0183Preferences {
 public:
  static constexpr uint32_t Default_Failover_s = 5;

  void Clear();
  // "RMC GP", "GGA serial": a sentence type and a source. Anything else is
  // refused with a console line and false.
  bool Add(std::string_view entry);
  void SetFailover(uint32_t seconds) { failover_ms_ = uint64_t{seconds} * 1000; }
  // Whether this sentence is converted now.
  bool Admit(const tZEL_N0183msg& msg, tN0183source source);
  size_t Count() const { return rules_.size(); }

 private:
  enum class tKind : uint8_t { talker, serial, client };
  struct tRule {
    tFixedText<3> code;
    tFixedText<2> talker;
    tKind kind = tKind::talker;
    uint64_t last_heard_ms = 0;
    bool heard = false;
    bool failed_over = false;
  };
  static bool Matches(const tRule& rule, const tZEL_N0183msg& msg, tN0183source source);

  std::vector<tRule> rules_;
  uint64_t failover_ms_ = uint64_t{Default_Failover_s} * 1000;
};

extern tN0183Preferences N0183_Preferences;
