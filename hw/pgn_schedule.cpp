// When each transmitted PGN of a sensor function is due: its settings, the
// default intervals and the steady clock.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>

#include "core/config.h"
#include "core/console.h"
#include "hw/device_manager.h"
#include "hw/function.h"
#include "hw/function_support.h"

namespace {

// A row of the default interval table, where ms 0 means the PGN is sent on demand.
struct tDefaultInterval {
  long pgn;
  uint32_t ms;  // 0: on demand
};

constexpr tDefaultInterval Default_PGN_Intervals[] = {
    {65286, 500},   {65287, 500},   {126983, 1000}, {126985, 1000}, {126992, 1000},   {127237, 250},   {127245, 100},
    {127250, 100},  {127251, 100},  {127258, 1000}, {127488, 100},  {127489, 500},    {127493, 100},   {127498, 300000},
    {127501, 0},    {127505, 2500}, {127508, 1500}, {127751, 1500}, {128259, 1000},   {128267, 1000},  {128275, 1000},
    {128777, 5000}, {129025, 100},  {129026, 250},  {129029, 1000}, {129033, 300000}, {129044, 10000}, {129283, 1000},
    {129284, 1000}, {129291, 1000}, {129539, 1000}, {129540, 1000}, {130306, 100},    {130310, 500},   {130311, 500},
    {130312, 2000}, {130313, 2000}, {130314, 2000}, {130316, 2000}, {130578, 250},    {130840, 1000},
};
// FindDefault relies on binary search, so a row added out of order stops the build instead of
// going unfound.
static_assert(std::ranges::is_sorted(Default_PGN_Intervals, {}, &tDefaultInterval::pgn));

// Messages leave about every 10 ms pass: asking 6 ms early keeps a PGN close
// to its nominal period instead of one pass late.
constexpr uint32_t Anticipation_ms = 6;
// For example, a setting of "0.05" s gives 50 ms, which is below this limit, so the PGN's default
// interval is used instead.
constexpr uint32_t Shortest_Interval_ms = 100;  // a set interval below this takes the default
constexpr uint32_t Missing_Default_ms = 1000;

// This returns nullptr when the PGN has no row.
const tDefaultInterval* FindDefault(long pgn) {
  const auto* at = std::ranges::lower_bound(Default_PGN_Intervals, pgn, {}, &tDefaultInterval::pgn);
  return at != std::end(Default_PGN_Intervals) && at->pgn == pgn ? at : nullptr;
}

}  // namespace

// Numbers up to five digits get a leading zero, so 65286 becomes "PGN065286" while 127245 becomes
// "PGN127245".
std::string PGN_number_to_name(long pgn) { return (pgn > 99999 ? "PGN" : "PGN0") + std::to_string(pgn); }

tPGN::tPGN(long pgn, bool wanted) : last_sent(zel::SteadyNow()), pgn_name(PGN_number_to_name(pgn)), pgn_number(pgn) {
  // The PGN is active only when the caller wants it, its own setting is "Enable" and is_active
  // starts with 'T'. An inactive PGN reads no interval and is not registered.
  active = wanted && GetConfigValue_base(pgn_name) == "Enable" && GetConfigValue_base("is_active").starts_with('T');
  if (!active) return;
  std::string interval = GetConfigValue_base(pgn_name + "_interval");
  if (interval == "respond") {
    send_on_state_change = true;
  } else {
    // When the PGN has no interval of its own, the slot's shared "sendinterval" is used.
    if (interval.empty()) interval = GetConfigValue_base("sendinterval");
    const uint32_t ms = SecondsToMs(interval);
    if (ms >= Shortest_Interval_ms) {
      // For example, 1 s gives 1000 ms, stored as 994 ms.
      interval_ms = ms - Anticipation_ms;
    } else if (const tDefaultInterval* fallback = FindDefault(pgn)) {
      send_on_state_change = fallback->ms == 0;
      // A default of 0, as for 127501, makes the PGN on demand with interval 0; otherwise, for
      // example, 128777 gets 5000 − 6 = 4994 ms.
      interval_ms = send_on_state_change ? 0 : fallback->ms - Anticipation_ms;
    } else {
      PrintLine("N2K:  No default interval found for PGN " + std::to_string(pgn));
      interval_ms = Missing_Default_ms - Anticipation_ms;
    }
  }
  PrintLine("N2K:  New PGN = " + std::to_string(pgn) +
            "  Interval = " + (send_on_state_change ? std::string("on demand") : std::to_string(interval_ms)));
  // Only active PGNs are added to the device manager's list of transmitted messages.
  tDeviceManager::AddExtendMessage(DeviceManager.ExtendTXMessages, pgn);
}

bool tPGN::Check() {
  if (!active) return false;
  const zel::SteadyTime now = zel::SteadyNow();
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_sent).count();
  // The clamp keeps a negative difference at 0 and a very long gap at the uint32_t maximum instead
  // of wrapping.
  elapsed_ms = static_cast<uint32_t>(std::clamp<int64_t>(elapsed, 0, std::numeric_limits<uint32_t>::max()));
  // A PGN is due only when strictly more time than the interval has passed: with 994 ms, an
  // elapsed 994 waits and 995 sends. A PGN with never_sent set goes at once.
  if (elapsed_ms <= interval_ms && !never_sent) return false;
  last_sent = now;
  never_sent = false;
  return true;
}

bool tPGN::CheckChange(double value) {
  if (!send_on_state_change) return Check();
  if (!active) return false;
  // NaN never equals itself, so two NaN readings are treated as unchanged explicitly, or a missing
  // value would be resent on every call.
  const bool same = value == last_value || (std::isnan(value) && std::isnan(last_value));
  if (!never_sent) {
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(zel::SteadyNow() - last_sent).count();
    // After the first send, an unchanged value, or a change within Min_Change_Interval_ms of the
    // last send, is held back.
    if (same || since < Min_Change_Interval_ms) return false;
  }
  if (!Check()) return false;
  // last_value moves only when a message is sent, so a held-back change is compared again on the
  // next call.
  last_value = value;
  return true;
}

uint8_t tPGN::Next_SID() {
  // SIDs run 0 to 251 and wrap: 250 becomes 251, then 251 becomes 0.
  last_SID = last_SID > 250 ? 0 : static_cast<uint8_t>(last_SID + 1);
  return last_SID;
}
