/*
 * A binary function reads its bank place, then MergeBank finds each active earlier binary function
 * with the same instance. It deactivates that one's 127501 and links to it through
 * client_function, so Bank() walks the chain and the newest switch reports every field. SendPGNs
 * runs on each reading. It updates the state and sends 127502 for this field alone when due. It
 * then sends 127501 either on its timer or, when the merged interval is 0, whenever the bank
 * differs from the last one sent.
 */
#include "hw/binary_function.h"

#include <algorithm>
#include <string>

#include "bridge/dispatch.h"
#include "core/config.h"
#include "core/console.h"
#include "hw/device_manager.h"

namespace {

constexpr int First_Position = 1;
constexpr int Last_Position = 28;
// Merged banks never report more often than every 100 ms.
constexpr uint32_t Shortest_Bank_Interval_ms = 100;

bool IsBinaryType(tFunction_type FT) { return FT == ft_bswitch || FT == ft_run || FT == ft_relay; }

// The shorter of two periodic intervals; 0 (on demand) yields to the other.
uint32_t MergedInterval(uint32_t mine, uint32_t theirs, uint32_t shortest) {
  // For example, 0 and 500 give 500, while 50 and 200 give 50, which the next line raises to 100.
  const uint32_t merged = mine == 0 ? theirs : theirs == 0 ? mine : std::min(mine, theirs);
  // Two on-demand intervals stay 0, meaning on demand.
  return merged == 0 ? 0 : std::max(merged, shortest);
}

}  // namespace

tBinary_Function::tBankPlace tBinary_Function::ReadBankPlace() {
  const char* position_key = "position";
  int position = GetInt_base("position", 0);
  int instance = GetInt_base("instance", 0);
  if (position == 0 && instance == 0) {
    position_key = "cposition";
    position = GetInt_base("cposition", 0);
    instance = GetInt_base("cinstance", 0);
  }
  if (position == 0 && instance == 0) {
    PrintLine("N2K:  Configuration file error - missing binary position/instance");
    // The empty place has position 0 and valid false.
    return {};
  }
  if (position < First_Position || position > Last_Position || instance < 0 || instance > 255) {
    PrintLine("N2K:  Binary switch setting " + std::string(position_key) + " " + std::to_string(position) +
              " (instance " + std::to_string(instance) + ") outside 1-28: the switch is not reported");
    return {};
  }
  return {static_cast<uint8_t>(position), static_cast<uint8_t>(instance), true};
}

// The delegation lets the place be read before the members that are built from it.
tBinary_Function::tBinary_Function() : tBinary_Function(ReadBankPlace()) {}

tBinary_Function::tBinary_Function(tBankPlace place)
    : position(place.position),
      instance(place.instance),
      PGN_127501(127501, place.valid),
      PGN_127502(127502, place.valid) {
  // The merge runs only after both tPGN members exist, because it reads their active flag and
  // interval.
  MergeBank();
  PrintLine("N2K:  Configured tBinary_Function  " + std::to_string(position) + "-" + std::to_string(instance) +
            "  127501=" + std::to_string(PGN_127501.active) + "  127502=" + std::to_string(PGN_127502.active) +
            " Interval=" + std::to_string(PGN_127502.interval_ms));
}

void tBinary_Function::MergeBank() {
  // A function whose 127501 is not active never joins a bank.
  if (!PGN_127501.active) return;
  for (const auto& pair : DeviceManager.device_list) {
    if (!IsBinaryType(pair->FT)) continue;
    // A device of binary type whose function is not a tBinary_Function is skipped.
    auto* other = dynamic_cast<tBinary_Function*>(pair->Function.get());
    if (other == nullptr || other->instance != instance) continue;
    PrintLine("N2K:  Binary switch found with matching instance " + std::to_string(instance) + " position " +
              std::to_string(other->position));
    // An inactive match is already linked from a later switch or was refused, so it is not linked
    // again.
    if (!other->PGN_127501.active) continue;
    PrintLine("N2K:  Matching functions with this binary function");
    other->PGN_127501.Deactivate();
    // Linking a switch at the same position would write two fields at one place, so this switch
    // takes over that one's chain instead and replaces its field.
    if (other->position == position) {
      PrintLine("N2K: Duplicate binary switch instance and positions found, please correct!");
      // The field is this switch's now; the bank's other switches stay in the report.
      client_function = other->client_function;
    } else {
      client_function = other;
    }
    PGN_127501.interval_ms =
        MergedInterval(PGN_127501.interval_ms, other->PGN_127501.interval_ms, Shortest_Bank_Interval_ms);
    // The bank reports on demand only when the merged interval is 0.
    PGN_127501.send_on_state_change = PGN_127501.interval_ms == 0;
  }
}

tN2kOnOff tBinary_Function::StateCode() const {
  // Any nonzero device status makes the field an error, whatever the value.
  if (current_status != 0) return N2kOnOff_Error;
  return current_value ? N2kOnOff_On : N2kOnOff_Off;
}

tN2kBinaryStatus tBinary_Function::Bank() const {
  tN2kBinaryStatus bank = N2kBinaryStatusAllUnavailable;
  // Each function in the chain writes its own position, and every other field stays unavailable.
  for (const tBinary_Function* f = this; f != nullptr; f = f->client_function) {
    N2kSetStatusBinaryOnStatus(bank, f->StateCode(), f->position);
  }
  return bank;
}

void tBinary_Function::SendControl() {
  // Control carries only this switch's field, with every other field unavailable.
  tN2kBinaryStatus bank = N2kBinaryStatusAllUnavailable;
  N2kSetStatusBinaryOnStatus(bank, StateCode(), position);
  tN2kMsg msg;
  ZEL_SetN2kPGN127502(msg, instance, bank);
  ProcessN2k(msg);
  control_never_sent = false;
}

void tBinary_Function::SendStatus(tN2kBinaryStatus bank) {
  tN2kMsg msg;
  ZEL_SetN2kPGN127501(msg, instance, bank);
  ProcessN2k(msg);
  // The bank is remembered so that on-demand reporting can tell when it changes.
  last_reported_ = bank;
}

void tBinary_Function::SendPGNs(double value, uint8_t status) {
  current_status = status;
  previous_value = current_value;
  current_value = value != 0;
  const tN2kOnOff state = StateCode();
  // The state code includes the error state, so a device fault or its recovery counts as a change.
  const bool changed = state != last_state_;
  last_state_ = state;

  // The 127501 flag decides the mode for both PGNs, so 127502 repeats on its timer only in
  // periodic mode.
  const bool periodic = !PGN_127501.send_on_state_change;
  bool control_due = PGN_127502.active && (control_never_sent || changed);
  if (periodic && !PGN_127502.send_on_state_change && PGN_127502.Check()) control_due = true;
  if (control_due) SendControl();

  if (periodic) {
    // In periodic mode, the change test further down is never reached.
    if (PGN_127501.Check()) SendStatus(Bank());
    return;
  }
  // On demand: whenever any field of the bank changed, clients' included.
  if (!PGN_127501.active) return;
  const tN2kBinaryStatus bank = Bank();
  // The first bank is always sent, because never_sent forces it.
  if (!PGN_127501.never_sent && bank == last_reported_) return;
  PGN_127501.never_sent = false;
  PGN_127501.last_sent = zel::SteadyNow();
  SendStatus(bank);
}
