/*
 * Default handlers for PGNs 60928, 126464, 126993, 126996 and 126998 answer group functions from
 * the node's own data. Requests for 60928, 126996 and 126998 compare each request pair with the
 * device's value through the field tables below. When every pair matches and the interval is
 * acceptable, the device sends the requested message; otherwise an addressed request gets an
 * acknowledgement with per-pair codes. Commands check each pair, apply the ones they can read and
 * acknowledge the result. tPairCodes collects one code per announced pair, and SendPairAcknowledge
 * turns them into the acknowledgement's PGN error and code list.
 */
#include "n2k/group_function_defaults.h"

#include <array>
#include <cstring>
#include <iostream>
#include <span>

#include "n2k/nmea2000.h"

namespace {

// There is one slot for each pair a one-byte count can announce.
constexpr int MaxPairs = 255;
// Room for the longest configuration text plus its terminating null.
constexpr size_t ConfigTextSize = Max_N2kConfigurationInfoFieldLen + 1;

// Wire forms: little-endian numbers of 1, 2 or 3 bytes, fixed-width product text, and
// variable-length configuration text.
enum class tFieldKind : uint8_t { Byte, UInt16, UInt24, FixedText32, VarText70 };

// Only number is compared for the numeric kinds and only text for the text kinds.
struct tFieldValue {
  uint32_t number = 0;
  const char* text = "";
};

// One comparable field of a request: its number, its wire form, and where
// the device keeps the value.
struct tPairField {
  uint8_t field;
  tFieldKind kind;
  // Returns the device's current value of the field.
  tFieldValue (*get)(const tNMEA2000& node, int iDev);
};

tFieldValue Number(uint32_t n) { return {n, ""}; }
tFieldValue Text(const char* t) { return {0, t}; }
const tN2kDeviceInformation& Name(const tNMEA2000& node, int iDev) { return node.GetDeviceInformation(iDev); }
const tProductInformation& Product(const tNMEA2000& node, int iDev) { return node.GetProductInformation(iDev); }

// Field 6 is the NAME's reserved bit.
constexpr tPairField NameFields[] = {
    {1, tFieldKind::UInt24, [](const tNMEA2000& n, int d) { return Number(Name(n, d).GetUniqueNumber()); }},
    {2, tFieldKind::UInt16, [](const tNMEA2000& n, int d) { return Number(Name(n, d).GetManufacturerCode()); }},
    {3, tFieldKind::Byte, [](const tNMEA2000& n, int d) { return Number(Name(n, d).GetDeviceInstanceLower()); }},
    {4, tFieldKind::Byte, [](const tNMEA2000& n, int d) { return Number(Name(n, d).GetDeviceInstanceUpper()); }},
    {5, tFieldKind::Byte, [](const tNMEA2000& n, int d) { return Number(Name(n, d).GetDeviceFunction()); }},
    {6, tFieldKind::Byte, [](const tNMEA2000&, int) { return Number(0); }},
    {7, tFieldKind::Byte, [](const tNMEA2000& n, int d) { return Number(Name(n, d).GetDeviceClass()); }},
    {8, tFieldKind::Byte, [](const tNMEA2000& n, int d) { return Number(Name(n, d).SystemInstance()); }},
    {9, tFieldKind::Byte, [](const tNMEA2000& n, int d) { return Number(Name(n, d).GetIndustryGroup()); }},
    {10, tFieldKind::Byte,
     [](const tNMEA2000& n, int d) { return Number(Name(n, d).IsArbitraryAddressCapable() ? 1 : 0); }},
};

// Fields 3 to 6 are texts compared as whole strings; the others are numbers.
constexpr tPairField ProductFields[] = {
    {1, tFieldKind::UInt16, [](const tNMEA2000& n, int d) { return Number(Product(n, d).N2kVersion); }},
    {2, tFieldKind::UInt16, [](const tNMEA2000& n, int d) { return Number(Product(n, d).ProductCode); }},
    {3, tFieldKind::FixedText32, [](const tNMEA2000& n, int d) { return Text(Product(n, d).N2kModelID); }},
    {4, tFieldKind::FixedText32, [](const tNMEA2000& n, int d) { return Text(Product(n, d).N2kSwCode); }},
    {5, tFieldKind::FixedText32, [](const tNMEA2000& n, int d) { return Text(Product(n, d).N2kModelVersion); }},
    {6, tFieldKind::FixedText32, [](const tNMEA2000& n, int d) { return Text(Product(n, d).N2kModelSerialCode); }},
    {7, tFieldKind::Byte, [](const tNMEA2000& n, int d) { return Number(Product(n, d).CertificationLevel); }},
    {8, tFieldKind::Byte, [](const tNMEA2000& n, int d) { return Number(Product(n, d).LoadEquivalency); }},
};

// All three are variable text. A request may match field 3, but the command and write handlers
// only set fields 1 and 2.
constexpr tPairField ConfigurationFields[] = {
    {1, tFieldKind::VarText70, [](const tNMEA2000& n, int) { return Text(n.GetInstallationDescription1()); }},
    {2, tFieldKind::VarText70, [](const tNMEA2000& n, int) { return Text(n.GetInstallationDescription2()); }},
    {3, tFieldKind::VarText70, [](const tNMEA2000& n, int) { return Text(n.GetManufacturerInformation()); }},
};

// Parameter error codes of one request or command, one per announced pair.
struct tPairCodes {
  // code[p] is the code for pair p; only the first count entries are sent.
  std::array<uint8_t, MaxPairs> code{};
  int count = 0;
  // Once any pair gets a non-zero code, this stays true.
  bool any_error = false;

  // count is the header's pair count, so for 0xFF the loops below check up to 255 pairs, and
  // SendAcknowledge then sends none of their codes.
  explicit tPairCodes(uint8_t pairs) : count(pairs) {}
  void Set(int pair, uint8_t c) {
    code[pair] = c;
    any_error = any_error || c != N2kgfpec_Acknowledge;
  }
  // After a field that cannot be read nothing further can be located.
  void Invalid(int from) {
    // Every pair from the given one to the end gets invalid field (1), which also sets any_error
    // when from < count.
    for (int p = from; p < count; ++p) Set(p, N2kgfpec_InvalidRequestOrCommandParameterField);
  }
};

// Reads one value of the given kind; false when the payload cuts it.
bool ReadValue(const tN2kMsg& msg, int& Index, tFieldKind kind, tFieldValue& value, char* text, size_t text_size) {
  // take reads width bytes little-endian after checking they lie inside the payload, so bytes 0x34
  // 0x12 give 0x1234. On failure Index and value are unchanged.
  const auto take = [&](int width) {
    if (Index < 0 || Index + width > msg.DataLen) return false;
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) v |= static_cast<uint32_t>(msg.Data[Index + i]) << (8 * i);
    Index += width;
    value = Number(v);
    return true;
  };
  switch (kind) {
    case tFieldKind::Byte:
      return take(1);
    case tFieldKind::UInt16:
      return take(2);
    case tFieldKind::UInt24:
      return take(3);
    case tFieldKind::FixedText32:
      // value points into the caller's text buffer, so it is valid only until that buffer is
      // reused or goes out of scope.
      if (!msg.GetStr(text_size, text, Max_N2kProductInfoStrLen, 0xFF, Index)) return false;
      value = Text(text);
      return true;
    case tFieldKind::VarText70:
      // Configuration text longer than Max_N2kConfigurationInfoFieldLen is refused, and
      // ReadVarStrField then leaves Index at the end of the payload.
      if (!tN2kGroupFunctionHandler::ReadVarStrField(msg, Index, text, text_size, Max_N2kConfigurationInfoFieldLen)) {
        return false;
      }
      value = Text(text);
      return true;
  }
  return false;
}

// Returns nullptr for a field number not in the table.
const tPairField* FindField(const tPairField* table, size_t size, uint8_t field) {
  for (size_t i = 0; i < size; ++i) {
    if (table[i].field == field) return &table[i];
  }
  return nullptr;
}

// Compares every request pair with the device; mismatches are out of range.
template <size_t N>
void CompareRequestPairs(const tNMEA2000& node, const tN2kMsg& msg, int iDev, const tPairField (&table)[N],
                         tPairCodes& codes) {
  // Each request pair is a field number byte followed by a value in that field's wire form.
  int Index = N2kgf_OffsetToRequestPairParameters;
  char text[ConfigTextSize];
  for (int p = 0; p < codes.count; ++p) {
    // Past the payload the field number reads as 0, which no table holds, so this pair and all
    // after it become invalid.
    const uint8_t field = Index < msg.DataLen ? msg.Data[Index++] : 0;
    const tPairField* f = FindField(table, N, field);
    tFieldValue got;
    // An unknown field has no known width, so no later pair can be found. This pair and every
    // later one are marked invalid and the comparison stops.
    if (f == nullptr || !ReadValue(msg, Index, f->kind, got, text, sizeof text)) {
      codes.Invalid(p);
      return;
    }
    const tFieldValue want = f->get(node, iDev);
    // For example, field 1 with bytes 0x34 0x12 0x00 against unique number 0x1235 gives 0x1234 !=
    // 0x1235, so that pair gets out of range (3).
    const bool same = f->kind == tFieldKind::FixedText32 || f->kind == tFieldKind::VarText70
                          ? std::strcmp(got.text, want.text) == 0
                          : got.number == want.number;
    codes.Set(p, same ? N2kgfpec_Acknowledge : N2kgfpec_RequestOrCommandParameterOutOfRange);
  }
}

bool SendPairAcknowledge(tNMEA2000& node, const tN2kMsg& request, int iDev, uint32_t pgn, uint8_t tp_error,
                         const tPairCodes& codes) {
  // The PGN error is 7 if any pair failed, else 2 if the interval was refused, else 0.
  const uint8_t pgn_error = codes.any_error ? N2kgfPGNec_ErrorInParameterPairs
                            : tp_error != 0 ? N2kgfPGNec_PGNTemporarilyNotAvailable
                                            : N2kgfPGNec_Acknowledge;
  // Only the first count codes are passed. A count of 255 becomes 0xFF and sends no codes.
  return tN2kGroupFunctionHandler::SendAcknowledge(&node, request.Source, iDev, pgn, pgn_error, tp_error,
                                                   std::span(codes.code).first(static_cast<size_t>(codes.count)));
}

bool Addressed(const tN2kMsg& msg) { return msg.Destination != 0xFF; }

}  // namespace

// ---------------------------------------------------------------- 60928

bool tN2kGroupFunctionHandlerForPGN60928::HandleRequest(const tN2kMsg& msg, uint32_t TransmissionInterval, uint16_t,
                                                        uint8_t NumberOfParameterPairs, int iDev) {
  // tp is 0 only when the interval is acceptable to
  // GetRequestGroupFunctionTransmissionOrPriorityErrorCode.
  const uint8_t tp = GetRequestGroupFunctionTransmissionOrPriorityErrorCode(TransmissionInterval);
  tPairCodes codes(NumberOfParameterPairs);
  CompareRequestPairs(node_, msg, iDev, NameFields, codes);
  // When every pair matches (or there are no pairs), the address claim goes to broadcast even for
  // an addressed request. A mismatch or refused interval gets an acknowledgement only when the
  // request was addressed.
  if (!codes.any_error && tp == 0) {
    node_.SendIsoAddressClaim(0xFF, iDev);
  } else if (Addressed(msg)) {
    SendPairAcknowledge(node_, msg, iDev, PGN, tp, codes);
  }
  return true;
}

bool tN2kGroupFunctionHandlerForPGN60928::HandleCommand(const tN2kMsg& msg, uint8_t, uint8_t NumberOfParameterPairs,
                                                        int iDev) {
  // Field number and the widest value each may take.
  struct tInstanceField {
    uint8_t field;
    uint8_t max;
  };
  // Fields 3, 4 and 8 fill the three values passed to SetDeviceInformationInstances, in that
  // order.
  static constexpr tInstanceField fields[] = {{3, 7}, {4, 31}, {8, 15}};
  // An entry not set by a valid pair stays 0xFF.
  uint8_t values[3] = {0xFF, 0xFF, 0xFF};
  tPairCodes codes(NumberOfParameterPairs);
  int Index = N2kgf_OffsetToCommandPairParameters;
  for (int p = 0; p < codes.count; ++p) {
    // Each command pair is exactly two bytes, field then value.
    if (Index + 2 > msg.DataLen) {
      codes.Invalid(p);
      break;
    }
    const uint8_t field = msg.Data[Index++];
    const uint8_t value = msg.Data[Index++];
    int which = -1;
    // which ends as the table index of the field, or -1.
    for (int k = 0; k < 3; ++k) which = fields[k].field == field ? k : which;
    if (which < 0) {
      codes.Invalid(p);
      break;
    }
    // A value too large fails only its own pair; the pair's width is known, so checking goes on.
    // For example, pairs (3,5) and (8,20) set values[0] to 5 and fail the second pair, giving PGN
    // error 7 and one code byte 0x30.
    if (value > fields[which].max) {
      codes.Set(p, N2kgfpec_RequestOrCommandParameterOutOfRange);
      continue;
    }
    values[which] = value;
    codes.Set(p, N2kgfpec_Acknowledge);
  }
  // The acknowledgement is sent whatever the outcome, and the values are applied after it even
  // when some pairs failed.
  SendPairAcknowledge(node_, msg, iDev, PGN, N2kgfTPec_Acknowledge, codes);
  node_.SetDeviceInformationInstances(values[0], values[1], values[2], iDev);
  return true;
}

// ---------------------------------------------------------------- 126464

bool tN2kGroupFunctionHandlerForPGN126464::HandleRequest(const tN2kMsg& msg, uint32_t, uint16_t,
                                                         uint8_t NumberOfParameterPairs, int iDev) {
  // With no pairs both lists are sent.
  bool transmit = true;
  bool receive = true;
  tPairCodes codes(NumberOfParameterPairs);
  int Index = N2kgf_OffsetToRequestPairParameters;
  for (int p = 0; p < codes.count; ++p) {
    // Each pair must be field 1 with a one-byte value; anything else stops parsing.
    if (Index + 2 > msg.DataLen || msg.Data[Index] != 1) {
      codes.Invalid(p);
      break;
    }
    const uint8_t which = msg.Data[Index + 1];
    Index += 2;
    // Values above N2kpgnl_receive fail only their own pair.
    if (which > N2kpgnl_receive) {
      codes.Set(p, N2kgfpec_RequestOrCommandParameterOutOfRange);
      continue;
    }
    // The last valid pair decides which single list is sent.
    transmit = which == N2kpgnl_transmit;
    receive = !transmit;
  }
  // Any failed pair cancels sending the lists, and only an addressed request gets the
  // acknowledgement.
  if (codes.any_error) {
    if (Addressed(msg)) SendPairAcknowledge(node_, msg, iDev, PGN, N2kgfTPec_Acknowledge, codes);
    return true;
  }
  // A broadcast request that arrived as a TP message is answered by broadcasting the lists over
  // TP. Every other request is answered to its sender.
  const bool tp_broadcast = msg.IsTPMessage() && !Addressed(msg);
  const uint8_t destination = tp_broadcast ? 0xFF : msg.Source;
  if (transmit) node_.SendTxPGNList(destination, iDev, tp_broadcast);
  if (receive) node_.SendRxPGNList(destination, iDev, tp_broadcast);
  return true;
}

// ---------------------------------------------------------------- 126993

bool tN2kGroupFunctionHandlerForPGN126993::HandleRequest(const tN2kMsg& msg, uint32_t TransmissionInterval,
                                                         uint16_t TransmissionIntervalOffset,
                                                         uint8_t NumberOfParameterPairs, int iDev) {
  std::cout << "N2K:  Group function handler for 126993:  Source " << unsigned{msg.Source} << " Interval "
            << TransmissionInterval << " Offset " << TransmissionIntervalOffset << " NParams "
            << unsigned{NumberOfParameterPairs} << std::endl;
  // Heartbeat requests take no pairs. Any announced pairs are refused, each with not supported,
  // and nothing else is done.
  if (NumberOfParameterPairs > 0) {
    if (Addressed(msg)) {
      SendAcknowledge(pNMEA2000, msg.Source, iDev, PGN, N2kgfPGNec_ErrorInParameterPairs, N2kgfTPec_Acknowledge,
                      NumberOfParameterPairs, N2kgfpec_RequestOrCommandNotSupported);
    }
    return true;
  }
  uint32_t interval = TransmissionInterval;
  // Restore default is replaced by the device's default interval before the checks below.
  if (interval == N2kgf_IntervalRestoreDefault) interval = node_.GetDefaultHeartbeatInterval(iDev);
  // No change just sends one heartbeat now. An interval from MinRequestInterval_ms to
  // MaxRequestInterval_ms is stored and a heartbeat is sent at once. Anything else gets, when
  // addressed, an acknowledgement with no pairs.
  if (interval == N2kgf_IntervalNoChange) {
    node_.SendHeartbeat(iDev, true);
  } else if (interval >= MinRequestInterval_ms && interval <= MaxRequestInterval_ms) {
    node_.SetHeartbeatInterval(interval, false, iDev);
    node_.SendHeartbeat(iDev, true);
  } else if (Addressed(msg)) {
    SendAcknowledge(pNMEA2000, msg.Source, iDev, PGN, N2kgfPGNec_PGNTemporarilyNotAvailable,
                    N2kgfTPec_TransmitIntervalOrPriorityNotSupported, 0, N2kgfpec_Acknowledge);
  }
  return true;
}

// ---------------------------------------------------------------- 126996

bool tN2kGroupFunctionHandlerForPGN126996::HandleRequest(const tN2kMsg& msg, uint32_t TransmissionInterval, uint16_t,
                                                         uint8_t NumberOfParameterPairs, int iDev) {
  const uint8_t tp = GetRequestGroupFunctionTransmissionOrPriorityErrorCode(TransmissionInterval);
  tPairCodes codes(NumberOfParameterPairs);
  CompareRequestPairs(node_, msg, iDev, ProductFields, codes);
  // Same rule as 60928: on a full match the product information goes to broadcast.
  if (!codes.any_error && tp == 0) {
    node_.SendProductInformation(0xFF, iDev);
  } else if (Addressed(msg)) {
    SendPairAcknowledge(node_, msg, iDev, PGN, tp, codes);
  }
  return true;
}

// ---------------------------------------------------------------- 126998

bool tN2kGroupFunctionHandlerForPGN126998::HandleRequest(const tN2kMsg& msg, uint32_t TransmissionInterval, uint16_t,
                                                         uint8_t NumberOfParameterPairs, int iDev) {
  const uint8_t tp = GetRequestGroupFunctionTransmissionOrPriorityErrorCode(TransmissionInterval);
  tPairCodes codes(NumberOfParameterPairs);
  CompareRequestPairs(node_, msg, iDev, ConfigurationFields, codes);
  if (!codes.any_error && tp == 0) {
    // Unlike 60928 and 126996, configuration information goes only to the requester's address.
    node_.SendConfigurationInformation(msg.Source, iDev);
  } else if (Addressed(msg)) {
    SendPairAcknowledge(node_, msg, iDev, PGN, tp, codes);
  }
  return true;
}

namespace {

// Fields 1 and 2 of 126998 set the installation descriptions.
bool SetDescription(tNMEA2000& node, uint8_t field, const char* text) {
  // Only fields 1 and 2 are writable; false for any other.
  if (field == 1) {
    node.SetInstallationDescription1(text);
  } else if (field == 2) {
    node.SetInstallationDescription2(text);
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool tN2kGroupFunctionHandlerForPGN126998::HandleCommand(const tN2kMsg& msg, uint8_t, uint8_t NumberOfParameterPairs,
                                                         int iDev) {
  tPairCodes codes(NumberOfParameterPairs);
  int Index = N2kgf_OffsetToCommandPairParameters;
  char text[ConfigTextSize];
  for (int p = 0; p < codes.count; ++p) {
    // A missing field number reads as 0, which is refused.
    const uint8_t field = Index < msg.DataLen ? msg.Data[Index++] : 0;
    // Each text is written into the device as soon as it is read. Pairs before a failed one stay
    // applied; the failed pair and all after it are marked invalid.
    if ((field != 1 && field != 2) ||
        !ReadVarStrField(msg, Index, text, sizeof text, Max_N2kConfigurationInfoFieldLen)) {
      codes.Invalid(p);
      break;
    }
    SetDescription(node_, field, text);
    codes.Set(p, N2kgfpec_Acknowledge);
  }
  // The acknowledgement is always sent, even when no pair was valid.
  SendPairAcknowledge(node_, msg, iDev, PGN, N2kgfTPec_Acknowledge, codes);
  return true;
}

bool tN2kGroupFunctionHandlerForPGN126998::HandleWriteFields(const tN2kMsg& msg, uint16_t, uint8_t, uint8_t UniqueID,
                                                             uint8_t NumberOfSelectionPairs,
                                                             uint8_t NumberOfParameterPairs, int iDev) {
  std::cout << "N2K:  PGN 126998 HandleWriteFields group function handler " << unsigned{msg.Source} << " UniqueID "
            << unsigned{UniqueID} << " Selections " << unsigned{NumberOfSelectionPairs} << " Pairs "
            << unsigned{NumberOfParameterPairs} << std::endl;
  // Write pairs are read from offset 7, with the same field-and-text layout as command pairs.
  int Index = N2kgf_OffsetToWritePairParameters;
  char text[ConfigTextSize];
  bool error = false;
  // The first bad pair stops the loop; descriptions written before it stay written.
  for (int p = 0; p < NumberOfParameterPairs && !error; ++p) {
    const uint8_t field = Index < msg.DataLen ? msg.Data[Index++] : 0;
    std::cout << "N2K:  Pair " << p << " field " << unsigned{field} << std::endl;
    if ((field == 1 || field == 2) &&
        ReadVarStrField(msg, Index, text, sizeof text, Max_N2kConfigurationInfoFieldLen)) {
      SetDescription(node_, field, text);
      std::cout << "N2K: Installation description = " << text << std::endl;
      continue;
    }
    std::cout << "N2K: Field error " << unsigned{field} << std::endl;
    error = true;
  }
  if (error) {
    std::cout << "N2K:  Error in write fields - sending NAK" << std::endl;
    // A failed write gets error in parameter pairs and request not supported, with pair count
    // 0xFF, so no per-pair codes follow.
    SendAcknowledge(pNMEA2000, msg.Source, iDev, PGN, N2kgfPGNec_ErrorInParameterPairs, N2kgfTPec_RequestNotSupported,
                    0xFF, N2kgfpec_Acknowledge);
    return true;
  }
  std::cout << "N2K:  Sending group function write fields acknowledge" << std::endl;
  tN2kMsg reply;
  // The reply echoes the request: bytes 1 onward, starting with the target PGN, are copied
  // unchanged after the write-reply code, up to the message's maximum length.
  reply.Init(N2kgf_AcknowledgePriority, 126208, 0, msg.Source);
  reply.AddByte(N2kgfc_WriteReply);
  for (int i = 1; i < msg.DataLen && i < tN2kMsg::MaxDataLen; ++i) reply.AddByte(msg.Data[i]);
  node_.SendMsg(reply, iDev);
  return true;
}
