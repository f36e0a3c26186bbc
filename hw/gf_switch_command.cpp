// 127501 command: one switch of one bank.
#include <array>
#include <string>

#include "core/console.h"
#include "hw/gf_handlers.h"

namespace {

constexpr uint8_t Instance_Field = 1;
constexpr uint8_t First_Switch_Field = 2;  // switch 1
constexpr uint8_t Last_Switch_Field = 29;  // switch 28

// The byte at index, or -1 past the payload.
int ByteAt(const tN2kMsg& msg, int index) { return index < msg.DataLen ? msg.Data[index] : -1; }

}  // namespace

bool tZEL_N2kGroupFunctionHandlerForPGN127501::HandleCommand(const tN2kMsg& msg, uint8_t,
                                                             uint8_t NumberOfParameterPairs, int iDev) {
  // The interval and priority of 127501 are the slot's own: a command never changes them.
  constexpr uint8_t tp_error = N2kgfTPec_TransmitIntervalOrPriorityNotSupported;
  if (NumberOfParameterPairs != 2) {
    PrintLine("N2K:  127501 command with " + std::to_string(NumberOfParameterPairs) +
              " parameter pairs refused: a bank instance and one switch are needed");
    SendAcknowledge(pNMEA2000, msg.Source, iDev, PGN, N2kgfPGNec_ErrorInParameterPairs, tp_error,
                    NumberOfParameterPairs, N2kgfpec_RequestOrCommandNotSupported);
    return false;
  }
  // All fields of 127501 fit one byte, so the pairs sit at fixed places.
  int i = N2kgf_OffsetToCommandPairParameters;
  const int instance_field = ByteAt(msg, i++);
  const int instance = ByteAt(msg, i++);
  const int switch_field = ByteAt(msg, i++);
  const int state = ByteAt(msg, i++);

  std::array<uint8_t, 2> codes{N2kgfpec_InvalidRequestOrCommandParameterField,
                               N2kgfpec_InvalidRequestOrCommandParameterField};
  if (instance_field == Instance_Field && instance >= 0) codes[0] = N2kgfpec_Acknowledge;
  if (switch_field > Instance_Field && state >= 0) {
    // State 2 is an error and 3 "no change": neither switches anything.
    const bool in_bank = switch_field >= First_Switch_Field && switch_field <= Last_Switch_Field;
    codes[1] = in_bank && state <= 1 ? N2kgfpec_Acknowledge : N2kgfpec_RequestOrCommandParameterOutOfRange;
  }
  if (codes[0] == N2kgfpec_Acknowledge && codes[1] == N2kgfpec_Acknowledge) {
    const int position = switch_field - 1;
    if (!Handle_Binary_Setting(instance, position, state)) {
      PrintLine("N2K:  No relay at bank " + std::to_string(instance) + " switch " + std::to_string(position));
      codes[1] = N2kgfpec_RequestOrCommandParameterOutOfRange;
    }
  }
  const bool done = codes[0] == N2kgfpec_Acknowledge && codes[1] == N2kgfpec_Acknowledge;
  SendAcknowledge(pNMEA2000, msg.Source, iDev, PGN, done ? N2kgfPGNec_Acknowledge : N2kgfPGNec_ErrorInParameterPairs,
                  tp_error, codes);
  return done;
}
