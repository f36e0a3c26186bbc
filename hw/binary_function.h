#pragma once
// A switch, run detector or relay as one field of a binary switch bank:
// its bank status (127501) and, where enabled, bank control (127502).
// Switches configured with the same bank instance report as one bank: the
// latest configured sends 127501 with every field, the earlier ones stop.

#include <cstdint>

#include "hw/function.h"
#include "n2k/pgn_switch.h"

class tBinary_Function : public tFunction {
 public:
  // Reads "position", "instance" ("cposition", "cinstance" when both are 0).
  // A position outside 1-28 is refused: the switch then sends nothing.
  tBinary_Function();
  void SendPGNs(double value, uint8_t status) override;

  // This switch's field: its state, or error while its device is faulted.
  tN2kOnOff StateCode() const;
  // The bank as this function reports it: its field and every client's.
  tN2kBinaryStatus Bank() const;

  uint8_t position = 0;  // 1-28, 0 when the settings give none
  uint8_t instance = 0;
  bool control_never_sent = true;
  bool current_value = false;
  bool previous_value = false;
  uint8_t current_status = 0;
  tBinary_Function* client_function = nullptr;  // not owned: an earlier switch of this bank
  tPGN PGN_127501;
  tPGN PGN_127502;

 private:
  struct tBankPlace {
    uint8_t position = 0;
    uint8_t instance = 0;
    bool valid = false;
  };
  static tBankPlace ReadBankPlace();
  explicit tBinary_Function(tBankPlace place);
  void MergeBank();
  void SendControl();
  void SendStatus(tN2kBinaryStatus bank);

  tN2kOnOff last_state_ = N2kOnOff_Unavailable;
  tN2kBinaryStatus last_reported_ = N2kBinaryStatusAllUnavailable;
};
