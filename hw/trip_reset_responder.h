#pragma once
// The fuel trip reset from the bus (PGN 62587): whatever it carries, the
// function's trip starts again.

#include "hw/device_manager.h"
#include "hw/function.h"

class tTrip_Reset_Responder_062587 : public tPGN_Responder {
 public:
  explicit tTrip_Reset_Responder_062587(tFunction* function) : tPGN_Responder(62587), responding_function(function) {}
  void Handle_incoming_N2kMsg(const tN2kMsg& msg) override;

  tFunction* const responding_function;  // not owned
};
