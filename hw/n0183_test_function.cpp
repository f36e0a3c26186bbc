/*
 * The constructor reads the interval and up to max_test_N0183_sentences settings keyed "s0"
 * onward, keeping only the sentences that parse. When its timer expires, SendPGNs hands every kept
 * sentence to the bridge hub as if it had come from the serial port.
 */
#include "hw/n0183_test_function.h"

#include <chrono>
#include <string>

#include "bridge/bridge_hub.h"
#include "core/config.h"
#include "core/console.h"
#include "hw/function_support.h"

namespace {
constexpr long Default_Interval_ms = 1000;
}  // namespace

tN0183_Function::tN0183_Function() {
  const uint32_t ms = SecondsToMs(GetConfigValue_base("interval"));
  // An empty or non-positive interval gives 0 ms and falls back to 1000 ms.
  interval_ms = ms > 0 ? static_cast<long>(ms) : Default_Interval_ms;
  sentence_timer = std::make_unique<tTimer>(std::chrono::milliseconds(interval_ms));
  for (int i = 0; i < max_test_N0183_sentences; ++i) {
    std::string key = "s";  // appended: GCC 12 at -O3 misreads "s" + std::string (-Wrestrict)
    key += std::to_string(i);
    const std::string text = GetConfigValue_base(key);
    // Missing keys are skipped, so the numbering may have gaps, for example "s0" and "s5" only.
    if (text.empty()) continue;
    tZEL_N0183msg msg;
    if (!msg.Set_Message(text)) {
      PrintLine("N2K:  Invalid test N0183 message");
      continue;
    }
    PrintLine("N2K:  Adding test N0183 sentence to list = " + text);
    test_messages.push_back(msg);
  }
}

// The value and status arguments are unused, and the same stored sentences go out on every expiry.
void tN0183_Function::SendPGNs(double, uint8_t) {
  if (!sentence_timer->ReadyReset()) return;
  for (tZEL_N0183msg& msg : test_messages) {
    msg.Reset();
    Bridge_Hub.DistributeMessage(msg, N0183_from_serial);
  }
}
