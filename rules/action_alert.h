#pragma once
// "alertmsg": an alert (126983) and its text (126985) raised while the
// condition is true and set back to normal when it is not; while it stays
// true it is sent again every "resend" seconds (0: once per change).

#include <cstdint>
#include <string>

#include "core/clock.h"
#include "n2k/pgn_alert.h"
#include "rules/action_kind.h"

// "fullcode" as hexadecimal text, the way the front end writes it
// ("1A0B0C0D0E"): id in bits 0-15, subsystem 16-23, system 24-31 and the
// category in bits 36-39, the high digit of the fifth byte (bits 32-35 are
// not used). Category 1, system 0x0B, subsystem 0x0C, id 0x0D0E there.
void ReadAlertCode(uint64_t fullcode, tN2kAlert& alert);

class tAlertAction : public tActionKind {
 public:
  tAlertAction() { check_periodically = true; }
  // "atype", "fullcode"; "alertdesc", "location", "resend" may be left out.
  bool SaveSettings(tXML_settings* settings) override;
  void Perform() override;
  void Check() override;

  tLogicState current_state = is_unknown;
  zel::SteadyTime last_sent{};
  tN2kAlert alert;  // the identity and the fixed flags; the state is set per send
  std::string description;
  std::string location;
  int resend_interval_s = 0;
  uint8_t language_id = 0;

 private:
  void Send();
};
