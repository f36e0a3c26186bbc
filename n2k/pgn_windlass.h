#pragma once
// 128777 anchor windlass operating status, as the windlass counter function
// reports it.

#include <cstdint>

#include "n2k/n2k_msg.h"

struct windlassData_t {
  uint8_t ui8_sid = 0xFF;
  uint8_t ui8_windlassIdentifier = 0;
  uint8_t ui8_motionStatus = 3;     // 2 bits
  uint8_t ui8_rodeStatus = 3;       // 2 bits
  double f64_rodeCounter = N2kDoubleNA;  // m
  double f64_lineSpeed = N2kDoubleNA;    // m/s
  uint8_t ui8_anchorDockingStatus = 3;  // 2 bits
  uint8_t ui8_operatingEvents = 0x3F;   // 6 bits
};

void ZEL_SetN2kPGN128777(tN2kMsg& msg, const windlassData_t& Data);
bool ZEL_ParseN2kPGN128777(const tN2kMsg& msg, windlassData_t& Data);
