#pragma once
// What the gateway has seen of each NMEA 0183 sentence type: the last text,
// when, and at what interval. One tracker for sentences that came in, one for
// those the gateway made or echoed; a received sentence that repeats the last
// one within a second is a duplicate and is not converted again.
//
// The key is the start character, the formatter and the GSV sentence number
// ("$RMC ", "$GSV2"): talkers share a record, so $GPRMC and $GNRMC are one.
//
// One thread: the service loop (the command port's reports run there too).

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/timer.h"
#include "n0183/fixed_text.h"
#include "n0183/n0183_msg.h"

struct tN0183Record {
  // Last text seen, kept in place: a known type never allocates, even when
  // its text grows.
  tFixedText<tZEL_N0183msg::MaxLineLen> N0183sentence;
  tIntervalTracker TimeKeeper;
  bool handled = false;  // a conversion handler exists for the type
};

enum tN0183SaveResult : uint8_t {
  N0183_new = 0,
  N0183_repeat = 1,     // the same text, more than msg_old_ms after the last
  N0183_duplicate = 2,  // the same text again within msg_old_ms: not converted again
  N0183_changed = 3,
};

class tN0183_Tracker {
 public:
  static constexpr int msg_old_ms = 950;
  static constexpr int Sentence_life_secs = 600;

  tN0183SaveResult Save(const tZEL_N0183msg& msg, bool handled);
  void CleanList();  // forgets types not seen for more than 600 s
  void ClearList();

  const std::map<std::string, tN0183Record, std::less<>>& SentenceList() const { return list_; }
  // Every saved sentence text, for the message logger.
  std::function<void(std::string_view sentence)> msglog;

 private:
  std::map<std::string, tN0183Record, std::less<>> list_;
};

extern tN0183_Tracker N0183in_Tracker;   // sentences from the serial port and clients
extern tN0183_Tracker N0183out_Tracker;  // sentences the gateway made or echoed
