#pragma once
// A bench aid: sentences from the slot's settings handed to the bridge hub
// every "interval" seconds, as if they had arrived on the NMEA 0183 serial
// port (converted, echoed and streamed like real ones).

#include <cstdint>
#include <memory>
#include <vector>

#include "core/timer.h"
#include "hw/function.h"
#include "n0183/n0183_msg.h"

constexpr int max_test_N0183_sentences = 40;

class tN0183_Function : public tFunction {
 public:
  // Reads "interval" (seconds; 1 s when it is no positive number) and "s0".."s39".
  tN0183_Function();
  void SendPGNs(double value, uint8_t status) override;

  long interval_ms;
  std::unique_ptr<tTimer> sentence_timer;
  std::vector<tZEL_N0183msg> test_messages;
};
