#pragma once
// What every sensor function needs besides its schedule: the proprietary
// header word of its settings, and the value a field may carry.

#include <cstdint>
#include <limits>
#include <string_view>

#include "bridge/dispatch.h"
#include "hw/function.h"
#include "n2k/n2k_field_range.h"

// The sequence identifier of a message that belongs to no sequence.
constexpr uint8_t No_SID = 0xFF;

// A byte-sized setting (instances, sources) under the configuration base; 0 when absent.
uint8_t ByteSetting(std::string_view name);

// Seconds as text to whole milliseconds; text that is no positive number gives 0.
uint32_t SecondsToMs(std::string_view seconds);

// "mfgid" OR 0x9800 (industry group 4, reserved bits set); the gateway's own
// manufacturer code when the low 16 bits of "mfgid" are 0.
uint16_t MfgDefinerCodeSetting();

// The reading as the field carries it: not available when the device
// reported a fault, the reading is no number, or the field cannot hold it.
double FieldValue(double value, uint8_t status, tN2kFieldRange field);

// When the PGN is due, the message build(msg) makes goes out through ProcessN2k.
template <typename tBuild>
void SendWhenDue(tPGN& pgn, tBuild&& build) {
  if (!pgn.Check()) return;
  tN2kMsg msg;
  build(msg);
  ProcessN2k(msg);
}

// The same for a PGN carrying the measured value: on demand it goes out when
// the value or its status changes.
template <typename tBuild>
void SendWhenDue(tPGN& pgn, double value, uint8_t status, tBuild&& build) {
  if (!pgn.CheckChange(status == Device_Status_Good ? value : std::numeric_limits<double>::quiet_NaN())) return;
  tN2kMsg msg;
  build(msg);
  ProcessN2k(msg);
}
