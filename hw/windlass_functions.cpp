/*
 * Sends 128777 for a windlass counter. On each SendPGNs call the function takes the rode length
 * and reads the motion from the counter device of the same instance. It then picks the fast or
 * slow interval from that motion and sends either on schedule or on change. At construction, any
 * still-active counter function of the same instance found in the device manager's list is
 * deactivated and its intervals are merged into this one.
 */
#include "hw/windlass_functions.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "bridge/dispatch.h"
#include "core/config.h"
#include "core/console.h"
#include "hw/device_manager.h"
#include "hw/function_fields.h"
#include "hw/function_support.h"
#include "hw/windlass_device.h"
#include "n2k/pgn_windlass.h"

namespace {

// The shorter of two intervals, 0 (unset) yielding to the other, never below the minimum.
uint32_t MergedInterval(uint32_t mine, uint32_t theirs) {
  // For example, 0 and 2000 give 2000, while 1000 and 300 give 300, which the floor below raises
  // to 500.
  const uint32_t merged = mine == 0 ? theirs : theirs == 0 ? mine : std::min(mine, theirs);
  return merged == 0 ? 0 : std::max(merged, Windlass_Min_Interval_ms);
}

}  // namespace

tWindlassCounter_Function::tWindlassCounter_Function() : ui8_instance(WindlassInstanceSetting()), PGN_128777(128777) {
  ui32_slowPGNInterval = SecondsToMs(GetConfigValue_base("sendinterval"));
  // Without a sendinterval setting, the PGN's interval as constructed is used.
  if (ui32_slowPGNInterval == 0) ui32_slowPGNInterval = PGN_128777.interval_ms;
  ui32_fastPGNInterval = SecondsToMs(GetConfigValue_base("fastsendinterval"));
  if (ui32_fastPGNInterval == 0) ui32_fastPGNInterval = ui32_slowPGNInterval;
  // Merging compares against this function's intervals, so both must be set before this call.
  MergeDuplicates();
  PrintLine("N2K:  Configured Windlass Counter Function  " + std::to_string(ui8_instance) +
            "  128777=" + std::to_string(PGN_128777.active) + " Interval=" + std::to_string(ui32_slowPGNInterval));
}

void tWindlassCounter_Function::MergeDuplicates() {
  for (const auto& pair : DeviceManager.device_list) {
    if (pair->FT != ft_windlassCounter) continue;
    auto* other = dynamic_cast<tWindlassCounter_Function*>(pair->Function.get());
    if (other == nullptr || other->ui8_instance != ui8_instance) continue;
    PrintLine("N2K:  Windlass counter found with matching instance " + std::to_string(ui8_instance));
    // An inactive match has already been merged into another function, so its intervals are not
    // taken twice.
    if (!other->PGN_128777.active) continue;
    PrintLine("N2K:  Matching functions with this windlass function");
    other->PGN_128777.Deactivate();
    pclass_clientFunction = other;
    ui32_slowPGNInterval = MergedInterval(ui32_slowPGNInterval, other->ui32_slowPGNInterval);
    ui32_fastPGNInterval = MergedInterval(ui32_fastPGNInterval, other->ui32_fastPGNInterval);
  }
}

uint8_t tWindlassCounter_Function::Motion() const {
  for (const auto& pair : DeviceManager.device_list) {
    if (pair->FT != ft_windlassCounter) continue;
    const auto* counter = dynamic_cast<const tWindlassCounter_Device*>(pair->Device.get());
    // The first matching counter device decides the motion; with none, the motion reads 0,
    // stopped.
    if (counter != nullptr && counter->ui8_instance == ui8_instance) return counter->ui8_motionStatus;
  }
  return 0;
}

bool tWindlassCounter_Function::ChangeDue(double rode, uint8_t motion) {
  if (!PGN_128777.active) return false;
  const zel::SteadyTime now = zel::SteadyNow();
  if (!PGN_128777.never_sent) {
    // Unchanged values send nothing. A change inside the minimum interval is not recorded, so it
    // is seen again on the next call and goes out once the time is up.
    if (rode == last_rode_ && motion == last_motion_) return false;
    if (now - PGN_128777.last_sent < std::chrono::milliseconds(Windlass_Min_Interval_ms)) return false;
  }
  PGN_128777.never_sent = false;
  PGN_128777.last_sent = now;
  return true;
}

void tWindlassCounter_Function::SendPGNs(double value, uint8_t status) {
  const uint8_t motion = Motion();
  ui8_currentStatus = status;
  b_currentValue = value != 0;
  ui8_previousMotion = motion;
  // The interval is chosen before the due check, so the start of motion is already timed at the
  // fast rate.
  PGN_128777.interval_ms = motion != 0 ? ui32_fastPGNInterval : ui32_slowPGNInterval;

  const double rode = N2kFieldValue(value, Rode_Counter_U16);
  const bool due = PGN_128777.send_on_state_change ? ChangeDue(rode, motion) : PGN_128777.Check();
  b_previousValue = b_currentValue;
  if (!due) return;
  windlassData_t data;
  data.ui8_sid = PGN_128777.Next_SID();
  data.ui8_windlassIdentifier = ui8_instance;
  data.ui8_motionStatus = motion;
  // 0xFF marks the rode status, docking status and events as unknown to the counter.
  data.ui8_rodeStatus = 0xFF;
  data.f64_rodeCounter = rode;
  data.f64_lineSpeed = N2kDoubleNA;  // the counter does not measure it
  data.ui8_anchorDockingStatus = 0xFF;
  data.ui8_operatingEvents = 0xFF;
  tN2kMsg msg;
  ZEL_SetN2kPGN128777(msg, data);
  ProcessN2k(msg);
  // The recorded values are only those actually sent, which ChangeDue compares against.
  last_rode_ = rode;
  last_motion_ = motion;
}

tWindlassDirection_Function::tWindlassDirection_Function() : instance(WindlassInstanceSetting()) {}
