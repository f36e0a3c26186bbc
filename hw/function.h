#pragma once
// Sensor functions: each turns one device's value into NMEA 2000 messages on
// the primary bus, every transmitted PGN a tPGN that knows its enable flag,
// interval and SID. Functions read their settings relative to the
// configuration base (the slot's settings) when created.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/clock.h"
#include "hw/device.h"

class tFunction {
 public:
  tFunction() = default;
  virtual ~tFunction() = default;
  tFunction(const tFunction&) = delete;
  tFunction& operator=(const tFunction&) = delete;

  // Called every service-loop pass with the device's value and status (0 good).
  virtual void SendPGNs(double /*value*/, uint8_t /*status*/) {}
  // Functions that count a trip start it again (the trip-reset responder).
  virtual void ResetTrip() {}
};

// "PGN" + number above 99999, else "PGN0" + number ("PGN065286").
std::string PGN_number_to_name(long pgn);

// One transmitted PGN of one function: read from the settings under the
// configuration base when constructed, and added to the device manager's
// transmit list when active. A PGN the function cannot fill for its settings
// (wanted false) stays inactive: neither logged nor listed.
class tPGN {
 public:
  explicit tPGN(long pgn, bool wanted = true);

  // Due now (periodic interval passed, or never sent); records the send.
  bool Check();
  // As Check for a PGN of a measured value; on demand ("respond") such a PGN
  // has no state of its own, so it goes out when the value changes (NaN for
  // a reading that is not available), at most every Min_Change_Interval_ms.
  static constexpr uint32_t Min_Change_Interval_ms = 100;
  bool CheckChange(double value);
  // 0, 1, ..., 251, 0, ...
  uint8_t Next_SID();
  void Deactivate() { active = false; }

  zel::SteadyTime last_sent;
  bool active = false;
  std::string pgn_name;
  long pgn_number = 0;
  uint32_t interval_ms = 0;
  uint32_t elapsed_ms = 0;
  bool send_on_state_change = false;
  bool never_sent = true;
  uint8_t last_SID = 255;
  double last_value = 0;  // what CheckChange last let go out
};

// The function of a function type for this device, reading its settings
// under the configuration base now; nullptr (after "Device type not yet
// implemented: " + type) for types without one.
std::unique_ptr<tFunction> CreateFunction(tFunction_type FT, tDevice* device);

// Walks the board's slot list and builds the device and function of every
// configured slot (start-up, once the MCU is up).
void ConfigureDeviceFunctions();
