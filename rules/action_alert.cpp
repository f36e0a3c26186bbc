/*
 * Reads an alert action's settings into one alert record and sends it as two bus messages, the
 * alert and then its text, whenever the condition turns true or false. While the condition stays
 * true, Check sends the pair again once the resend interval has passed. SaveSettings fills the
 * alert's identity and fixed flags once. Each send sets only the state, the source network id and
 * the send time.
 */
#include "rules/action_alert.h"

#include <chrono>

#include "bridge/dispatch.h"
#include "bridge/side/nodes.h"
#include "core/config.h"
#include "core/console.h"
#include "core/utils.h"

// Each field is masked after its shift, so neighbouring fields stay apart and bits 32-35 and
// anything above bit 39 are dropped.
void ReadAlertCode(uint64_t fullcode, tN2kAlert& alert) {
  alert.AlertID = static_cast<uint16_t>(fullcode & 0xFFFF);
  alert.AlertSubSystem = static_cast<uint8_t>((fullcode >> 16) & 0xFF);
  alert.AlertSystem = static_cast<uint8_t>((fullcode >> 24) & 0xFF);
  alert.AlertCategory = static_cast<tN2kAlertCategory>((fullcode >> 36) & 0xF);
}

bool tAlertAction::SaveSettings(tXML_settings* settings) {
  tBaseAction::SaveSettings(settings);
  check_periodically = true;
  const std::string type = settings->Get("atype", true);
  const std::string fullcode = settings->Get("fullcode", true);
  description = settings->Get("alertdesc", false);
  location = settings->Get("location", false);
  resend_interval_s = Safe_stoi(settings->Get("resend", false));
  // A missing required key ("atype" or "fullcode") ends here, before any field of the alert is
  // written.
  if (!settings->OK()) {
    PrintLine("N2K:  Unable to register NMEA bus alert action");
    return false;
  }
  alert.AlertType = static_cast<tN2kAlertType>(Safe_stoi(type));
  ReadAlertCode(Safe_xstoull(Trimmed(fullcode)), alert);
  alert.Occurrence = 0;
  alert.TriggerCondition = N2kATC_Auto;
  alert.ThresholdStatus = N2kATS_ThresholdExceeded;
  return true;
}

void tAlertAction::Perform() {
  current_state = newstate;
  Send();
}

void tAlertAction::Check() {
  // Only a true condition is sent again. With an interval below 1 nothing is resent, and only
  // Perform sends.
  if (current_state != is_true || resend_interval_s < 1) return;
  if (zel::SteadyNow() - last_sent >= std::chrono::seconds(resend_interval_s)) Send();
}

void tAlertAction::Send() {
  // The time is taken at the start of the send, so Check measures the interval from one send to
  // the next.
  last_sent = zel::SteadyNow();
  alert.SourceNetworkID = NMEA2000_CAN->GetDeviceInformation(0).GetName();
  alert.AlertState = current_state == is_true ? N2kAS_Active : N2kAS_Normal;
  tN2kMsg msg;
  ZEL_SetN2kPGN126983(msg, alert);
  ProcessN2k(msg);
  ZEL_SetN2kPGN126985(msg, alert, language_id, description.c_str(), location.c_str());
  ProcessN2k(msg);
}
