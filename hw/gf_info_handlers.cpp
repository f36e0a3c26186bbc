// 126985 and 130060: what the gateway answers about its alert texts and label.
#include <array>
#include <string>

#include "core/console.h"
#include "hw/gf_handlers.h"
#include "hw/gf_pairs.h"
#include "n2k/pgn_system.h"

namespace {

// The field number that a 130060 request uses to ask for the label.
constexpr uint8_t Label_Field = 252;

// Fields 1 alert type and 2 category (the two halves of one byte), 3 system,
// 4 subsystem, 5 alert id, 6 data-source NAME, 7 instance, 8 index, 9
// occurrence, 10 language, 11 description, 12 location.
constexpr int8_t Alert_Text_Field_Sizes[] = {Unknown_Field_Size, 1, 1, 1, 1, 2, 8, 1, 1, 1, 1, Var_Text_Field_Size,
                                             Var_Text_Field_Size};

}  // namespace

// The answer is always "PGN temporarily not available". Each pair that can be read is
// acknowledged; the first unreadable pair and every pair after it are reported as invalid fields.
bool tZEL_N2kGroupFunctionHandlerForPGN126985::HandleRequest(const tN2kMsg& msg, uint32_t TransmissionInterval,
                                                             uint16_t, uint8_t NumberOfParameterPairs, int iDev) {
  // Each pair is looked at, so a malformed request is told which pair it got wrong.
  std::array<uint8_t, 255> codes;
  // Filling every slot first means the pairs left after the loop breaks keep the invalid-field
  // code.
  codes.fill(N2kgfpec_InvalidRequestOrCommandParameterField);
  tPairReader reader(msg, N2kgf_OffsetToRequestPairParameters, Alert_Text_Field_Sizes);
  for (int p = 0; p < NumberOfParameterPairs; ++p) {
    uint8_t field = 0;
    uint32_t value = 0;
    const tPairRead read = reader.Next(field, value);
    if (read == tPairRead::unknown_field) PrintLine("N2K:  #BAD FIELDN# " + std::to_string(field));
    // After a failed read the reader does not advance, so the later pairs cannot be located and
    // reading stops.
    if (read != tPairRead::ok) break;
    codes[static_cast<size_t>(p)] = N2kgfpec_Acknowledge;
  }
  // A broadcast request gets no acknowledgement at all.
  if (msg.Destination == 0xFF) return true;
  // Only the first NumberOfParameterPairs codes are sent. The array's 255 slots cover the largest
  // count a uint8_t can give.
  SendAcknowledge(pNMEA2000, msg.Source, iDev, PGN, N2kgfPGNec_PGNTemporarilyNotAvailable,
                  GetRequestGroupFunctionTransmissionOrPriorityErrorCode(TransmissionInterval),
                  std::span(codes).first(NumberOfParameterPairs));
  return true;
}

// A command is refused as a whole: the PGN is not available, while each of its pairs is
// acknowledged.
bool tZEL_N2kGroupFunctionHandlerForPGN126985::HandleCommand(const tN2kMsg& msg, uint8_t,
                                                             uint8_t NumberOfParameterPairs, int iDev) {
  SendAcknowledge(pNMEA2000, msg.Source, iDev, PGN, N2kgfPGNec_PGNTemporarilyNotAvailable,
                  N2kgfTPec_TransmitIntervalOrPriorityNotSupported, NumberOfParameterPairs, N2kgfpec_Acknowledge);
  return true;
}

bool tZEL_N2kGroupFunctionHandlerForPGN130060::HandleRequest(const tN2kMsg& msg, uint32_t TransmissionInterval,
                                                             uint16_t TransmissionIntervalOffset,
                                                             uint8_t NumberOfParameterPairs, int iDev) {
  const int field_index = N2kgf_OffsetToRequestPairParameters;
  // Only the field number of the single pair is checked, after confirming the byte lies inside the
  // payload; its value is not read.
  if (NumberOfParameterPairs == 1 && field_index < msg.DataLen && msg.Data[field_index] == Label_Field) {
    tN2kMsg label;
    ZEL_SetN2kPGN130060_device_label(label, Device_Label);
    pNMEA2000->SendMsg(label, iDev);
    return true;
  }
  // Any other request, such as one with several pairs or a different field, gets the framework's
  // default answer.
  return tN2kGroupFunctionHandler::HandleRequest(msg, TransmissionInterval, TransmissionIntervalOffset,
                                                 NumberOfParameterPairs, iDev);
}
