// 128777 command: the reset of a windlass rode counter.
#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>

#include "core/console.h"
#include "hw/gf_handlers.h"
#include "hw/gf_pairs.h"

namespace {

// Field numbers follow Windlass_Field_Sizes below: field 2 is the one-byte windlass identifier and
// field 6 the two-byte rode counter.
constexpr uint8_t Identifier_Field = 2;
constexpr uint8_t Rode_Counter_Field = 6;
// The low nibble of the priority setting is accepted from 0 to 9: for example, 0x08 is
// acknowledged, while 0x0A or 0x0F answers with TransmitIntervalOrPriorityNotSupported.
constexpr uint8_t Highest_Priority_Setting = 9;

// Fields 1 SID, 2 identifier, 3 motion, 4 rode status and 5 the reserved
// bits of their byte, 6 rode counter, 7 line speed, 8 docking status and 9
// the operating events of their byte.
constexpr int8_t Windlass_Field_Sizes[] = {Unknown_Field_Size, 1, 1, 1, 1, 1, 2, 2, 1, 1};

}  // namespace

// The handler reads every pair and gives each one its own code. It resets only when both the
// identifier and a zero counter are present, every pair is acknowledged and the priority is
// accepted. It returns true only when reset_ found a counter.
bool tZEL_N2kGroupFunctionHandlerForPGN128777::HandleCommand(const tN2kMsg& msg, uint8_t PrioritySetting,
                                                             uint8_t NumberOfParameterPairs, int iDev) {
  const uint8_t tp_error = (PrioritySetting & 0x0F) <= Highest_Priority_Setting
                               ? N2kgfTPec_Acknowledge
                               : N2kgfTPec_TransmitIntervalOrPriorityNotSupported;
  // More pairs than the codes array can hold refuses the whole command before anything is read.
  if (NumberOfParameterPairs > MAXNUM_PGN_PARAMS) {
    PrintLine("N2K:  128777 command with " + std::to_string(NumberOfParameterPairs) + " parameter pairs refused");
    SendAcknowledge(pNMEA2000, msg.Source, iDev, PGN, N2kgfPGNec_ErrorInParameterPairs, tp_error,
                    NumberOfParameterPairs, N2kgfpec_InvalidRequestOrCommandParameterField);
    return false;
  }
  std::array<uint8_t, MAXNUM_PGN_PARAMS> codes;
  // Each pair starts as an error, and only fields 2 and 6 overwrite it, so a pair naming motion or
  // line speed keeps the command from completing.
  codes.fill(N2kgfpec_InvalidRequestOrCommandParameterField);
  std::optional<uint8_t> identifier;
  std::optional<uint32_t> rode;
  // This records which pair carries the identifier, so an unmatched identifier is reported on that
  // pair; with duplicate identifier pairs, the last one wins.
  int identifier_pair = 0;
  tPairReader reader(msg, N2kgf_OffsetToCommandPairParameters, Windlass_Field_Sizes);
  for (int p = 0; p < NumberOfParameterPairs; ++p) {
    uint8_t field = 0;
    uint32_t value = 0;
    const tPairRead read = reader.Next(field, value);
    if (read != tPairRead::ok) {
      // Nothing after it can be located: it and the rest keep their error.
      const char* why = read == tPairRead::unknown_field ? " has a field of unknown size " : " is cut short, field ";
      PrintLine("N2K:  128777 command: pair " + std::to_string(p + 1) + why + std::to_string(field));
      break;
    }
    if (field == Identifier_Field) {
      identifier = static_cast<uint8_t>(value);
      identifier_pair = p;
      codes[p] = N2kgfpec_Acknowledge;
    } else if (field == Rode_Counter_Field) {
      rode = value;
      // Only zero is accepted because the command can only clear the counter: a rode value of 5
      // marks that pair out of range and no reset happens.
      codes[p] = value == 0 ? N2kgfpec_Acknowledge : N2kgfpec_RequestOrCommandParameterOutOfRange;
    }
  }
  // The span covers just the pairs received, so the unused tail of the array is neither checked
  // nor sent.
  const auto pair_codes = std::span(codes).first(NumberOfParameterPairs);
  // This is a lambda rather than a saved bool because the codes can change after the reset
  // attempt.
  const auto all_acknowledged = [&] {
    return std::ranges::all_of(pair_codes, [](uint8_t code) { return code == N2kgfpec_Acknowledge; });
  };
  bool done = false;
  if (identifier && rode && all_acknowledged() && tp_error == N2kgfTPec_Acknowledge) {
    PrintLine("N2K: Received 126208 command to reset PGN 128777 rode counter");
    // reset_ returns how many counters it reset; 0 means no counter carries this identifier.
    done = reset_(*identifier) > 0;
    if (!done) {
      PrintLine("N2K:  No windlass counter with identifier " + std::to_string(*identifier));
      codes[identifier_pair] = N2kgfpec_RequestOrCommandParameterOutOfRange;
    }
  }
  // This is recomputed after the possible change to the identifier's code, so an unknown
  // identifier turns the PGN code into ErrorInParameterPairs; a refused priority shows only in
  // tp_error.
  const bool complete = identifier && rode && all_acknowledged();
  SendAcknowledge(pNMEA2000, msg.Source, iDev, PGN,
                  complete ? N2kgfPGNec_Acknowledge : N2kgfPGNec_ErrorInParameterPairs, tp_error, pair_codes);
  return done;
}
