#pragma once
// The gateway's own group-function handlers on the primary node: commands
// that switch a relay (127501) or clear a windlass rode count (128777), the
// alert text it never has (126985) and its label (130060).
//
// A command is acted on only when every pair is understood and in range; any
// other command is answered with the error codes that say why and changes
// nothing. Pair errors answer N2kgfPGNec_ErrorInParameterPairs with a code
// per pair:
//   N2kgfpec_InvalidRequestOrCommandParameterField    a field the command does
//       not take, and every pair from one that cannot be read (a field of
//       unknown size, a value the payload cuts) on;
//   N2kgfpec_RequestOrCommandParameterOutOfRange       a value outside what the
//       field may command, or naming a relay or windlass that is not here;
//   N2kgfpec_RequestOrCommandNotSupported              every pair of a 127501
//       command that is not exactly (bank instance, one switch).
// A command without pairs to carry a code (none, or a reset missing its
// identifier or rode field) still answers N2kgfPGNec_ErrorInParameterPairs.

#include <cstdint>

#include "hw/windlass_reset.h"
#include "n2k/group_function.h"

// The most pairs a windlass reset may carry; more are refused whole.
constexpr int MAXNUM_PGN_PARAMS = 20;

// Switches the relays at (bank instance, position 1-28) to status 0 or 1;
// false when none is there.
using tBinarySetting = bool (*)(int instance, int position, int status);
// Clears the rode count of every windlass counter of that identifier; how many.
using tWindlassReset = int (*)(uint8_t identifier);

// 127501 command: exactly two pairs, field 1 the bank instance and field
// 2..29 switch 1..28 with state 0 (off) or 1 (on).
class tZEL_N2kGroupFunctionHandlerForPGN127501 : public tN2kGroupFunctionHandler {
 public:
  tZEL_N2kGroupFunctionHandlerForPGN127501(tN2kGroupFunctionNode* node, tBinarySetting setting)
      : tN2kGroupFunctionHandler(node, 127501), Handle_Binary_Setting(setting) {}

 protected:
  bool HandleCommand(const tN2kMsg& msg, uint8_t PrioritySetting, uint8_t NumberOfParameterPairs, int iDev) override;

 private:
  tBinarySetting Handle_Binary_Setting;
};

// 128777 command: field 2 the windlass identifier and field 6 the rode
// counter, which may only be set to 0 (reset).
class tZEL_N2kGroupFunctionHandlerForPGN128777 : public tN2kGroupFunctionHandler {
 public:
  explicit tZEL_N2kGroupFunctionHandlerForPGN128777(tN2kGroupFunctionNode* node,
                                                    tWindlassReset reset = ClearWindlassRodes)
      : tN2kGroupFunctionHandler(node, 128777), reset_(reset) {}

 protected:
  bool HandleCommand(const tN2kMsg& msg, uint8_t PrioritySetting, uint8_t NumberOfParameterPairs, int iDev) override;

 private:
  tWindlassReset reset_;
};

// 126985: requests and commands are answered as temporarily not available.
class tZEL_N2kGroupFunctionHandlerForPGN126985 : public tN2kGroupFunctionHandler {
 public:
  explicit tZEL_N2kGroupFunctionHandlerForPGN126985(tN2kGroupFunctionNode* node)
      : tN2kGroupFunctionHandler(node, 126985) {}

 protected:
  bool HandleRequest(const tN2kMsg& msg, uint32_t TransmissionInterval, uint16_t TransmissionIntervalOffset,
                     uint8_t NumberOfParameterPairs, int iDev) override;
  bool HandleCommand(const tN2kMsg& msg, uint8_t PrioritySetting, uint8_t NumberOfParameterPairs, int iDev) override;
};

// 130060: a request with the one pair of field 252 is answered with the
// label; any other request gets the framework's default answer.
class tZEL_N2kGroupFunctionHandlerForPGN130060 : public tN2kGroupFunctionHandler {
 public:
  static constexpr const char* Device_Label = "ZEL Merivanto";
  explicit tZEL_N2kGroupFunctionHandlerForPGN130060(tN2kGroupFunctionNode* node)
      : tN2kGroupFunctionHandler(node, 130060) {}

 protected:
  bool HandleRequest(const tN2kMsg& msg, uint32_t TransmissionInterval, uint16_t TransmissionIntervalOffset,
                     uint8_t NumberOfParameterPairs, int iDev) override;
};

class tNMEA2000;

// Start-up, once the slots are configured: the clock responder, then on the
// node the relay command handler (when a relay slot exists) and the label,
// alert-text and windlass-reset handlers. The device manager keeps them
// until its Clear.
void AddResponders(tNMEA2000& node);
