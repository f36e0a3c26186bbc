#pragma once
// The system time some device on the primary bus last announced (126992),
// for the command port's DATETIME. Service-loop thread only.

#include <cstdint>
#include <string>

#include "hw/device_manager.h"
#include "n2k/n2k_types.h"

class tClock_Responder_126992 : public tPGN_Responder {
 public:
  static constexpr uint16_t Unknown_Date = 0xFFFF;

  tClock_Responder_126992() : tPGN_Responder(126992) {}
  void Handle_incoming_N2kMsg(const tN2kMsg& msg) override;

  // A date and a time of day have both been heard.
  bool Known() const;
  std::string GetDate() const;  // "DDMMYY"
  std::string GetTime() const;  // seconds since midnight, "%8.2f"

  uint16_t date = Unknown_Date;  // days since 1970-01-01
  double time = N2kDoubleNA;     // seconds since midnight
  tN2kTimeSource source = N2ktimes_GPS;
};

extern tClock_Responder_126992 Clock_Responder;
