/*
 * Decodes PGN 126208 group functions and answers them. Parse reads the function code and target
 * PGN from bytes 0 to 3. Handle then checks the handler's PGN, reads the header fields at each
 * function code's offsets and dispatches to a virtual handler. The base handlers answer an
 * addressed request or command with an acknowledgement and refuse reads and writes; they take
 * acknowledgements and replies with no action. Acknowledgements are built by SetStartAcknowledge
 * and AddAcknowledgeParameter inside SendPairCodes, which logs each one before the node sends it.
 */
#include "n2k/group_function.h"

#include <iostream>

namespace {

constexpr uint32_t GroupFunctionPGN = 126208;

// Proprietary PGNs are the only ones whose read and write payloads carry a manufacturer field:
// 61184, 126720, and the ranges 65280 to 65535 and 130816 to 131071.
bool IsProprietary(uint32_t pgn) {
  return pgn == 61184 || (pgn >= 65280 && pgn <= 65535) || pgn == 126720 || (pgn >= 130816 && pgn <= 131071);
}

// Manufacturer code (11 bits), reserved (2), industry group (3).
void ReadManufacturer(const tN2kMsg& msg, uint32_t pgn, int& Index, uint16_t& code, uint8_t& group) {
  // Without a manufacturer field both outputs stay at their all-ones values and Index is not
  // moved, so the unique id is then read from offset 4.
  code = 0xFFFF;
  group = 0xFF;
  if (!IsProprietary(pgn)) return;
  // The field is one little-endian word. For example 0x9889 gives code 0x089 = 137 from the low 11
  // bits and industry group 4 from the top 3 bits; the 2 reserved bits between them are dropped.
  const uint16_t raw = msg.Get2ByteUInt(Index, 0xFFFF);
  code = raw & 0x7FF;
  group = static_cast<uint8_t>(raw >> 13);
}

}  // namespace

bool tN2kGroupFunctionHandler::Parse(const tN2kMsg& msg, uint8_t& GroupFunctionCode, uint32_t& PGNForGroupFunction) {
  // A 126208 needs at least the code byte and the 3-byte target PGN. Any other PGN, or a shorter
  // payload, leaves both outputs untouched.
  if (msg.PGN != GroupFunctionPGN || msg.DataLen < 4) return false;
  int i = 0;
  GroupFunctionCode = msg.GetByte(i);
  PGNForGroupFunction = msg.Get3ByteUInt(i);
  return true;
}

bool tN2kGroupFunctionHandler::ReadVarStrField(const tN2kMsg& msg, int& Index, char* Buf, size_t BufSize,
                                               size_t MaxLen) {
  // The buffer is emptied first, so a caller sees an empty string whenever reading fails, even if
  // GetVarStr wrote nothing.
  if (Buf != nullptr && BufSize > 0) Buf[0] = '\0';
  size_t size = BufSize;
  // size goes in as the buffer size and comes back as the field's length, which is then checked
  // against MaxLen.
  if (!msg.GetVarStr(size, Buf, Index) || size > MaxLen) {
    if (Buf != nullptr && BufSize > 0) Buf[0] = '\0';
    // Index is moved to the end of the payload because the bad field's length cannot be trusted,
    // so nothing after it can be located.
    Index = msg.DataLen;
    return false;
  }
  return true;
}

void tN2kGroupFunctionHandler::SetStartAcknowledge(tN2kMsg& msg, uint8_t Destination, uint32_t PGN,
                                                   uint8_t PGNErrorCode, uint8_t TransmissionOrPriorityErrorCode,
                                                   uint8_t NumberOfParameterPairs) {
  // Acknowledgement layout: code 2, the 3-byte target PGN, one byte of error nibbles, then the
  // pair count. msg.Source is passed back unchanged.
  msg.Init(N2kgf_AcknowledgePriority, GroupFunctionPGN, msg.Source, Destination);
  msg.AddByte(N2kgfc_Acknowledge);
  msg.Add3ByteInt(static_cast<int32_t>(PGN));
  // Each code is cut to 4 bits, the PGN error in the low nibble. For example PGN error 1 with TP
  // error 4 gives 0x41.
  msg.AddByte(static_cast<uint8_t>((PGNErrorCode & 0x0F) | (TransmissionOrPriorityErrorCode & 0x0F) << 4));
  msg.AddByte(NumberOfParameterPairs);
}

void tN2kGroupFunctionHandler::AddAcknowledgeParameter(tN2kMsg& msg, uint8_t ParameterPairIndex, uint8_t ErrorCode) {
  // Parameter codes are packed two per byte, each cut to 4 bits.
  ErrorCode &= 0x0F;
  // An even pair opens a new byte with its code in the low nibble. Codes 1 then 3 for pairs 0 and
  // 1 give 0xF1 and then 0x31. An odd count leaves 0xF in the high nibble of the last byte.
  if (ParameterPairIndex % 2 == 0) {
    msg.AddByte(static_cast<uint8_t>(0xF0 | ErrorCode));
  } else if (msg.DataLen > 0 && msg.DataLen <= tN2kMsg::MaxDataLen) {
    uint8_t& last = msg.Data[msg.DataLen - 1];
    last = static_cast<uint8_t>((last & 0x0F) | ErrorCode << 4);
  }
}

namespace {

// The acknowledgement with the code of each of its pairs, logged and sent.
template <typename CodeOfPair>
bool SendPairCodes(tN2kGroupFunctionNode* node, uint8_t Destination, int iDev, uint32_t PGN, uint8_t PGNErrorCode,
                   uint8_t TransmissionOrPriorityErrorCode, uint8_t NumberOfParameterPairs, CodeOfPair code_of) {
  // Without a node nothing is logged or sent and the result is false.
  if (node == nullptr) return false;
  std::cout << "N2K:  Sending group function acknowledge for PGN " << PGN << " to " << unsigned{Destination}
            << " PGN error " << unsigned{PGNErrorCode} << " TP error " << unsigned{TransmissionOrPriorityErrorCode}
            << std::endl;
  tN2kMsg msg;
  tN2kGroupFunctionHandler::SetStartAcknowledge(msg, Destination, PGN, PGNErrorCode, TransmissionOrPriorityErrorCode,
                                                NumberOfParameterPairs);
  // A count of 0xFF means not applicable, so no code bytes follow the header.
  if (NumberOfParameterPairs != 0xFF) {
    for (int i = 0; i < NumberOfParameterPairs; ++i) {
      tN2kGroupFunctionHandler::AddAcknowledgeParameter(msg, static_cast<uint8_t>(i), code_of(i));
    }
  }
  return node->SendMsg(msg, iDev);
}

}  // namespace

bool tN2kGroupFunctionHandler::SendAcknowledge(tN2kGroupFunctionNode* node, uint8_t Destination, int iDev, uint32_t PGN,
                                               uint8_t PGNErrorCode, uint8_t TransmissionOrPriorityErrorCode,
                                               uint8_t NumberOfParameterPairs, uint8_t ParameterErrorCodeForAll) {
  // Every announced pair gets the same code.
  return SendPairCodes(node, Destination, iDev, PGN, PGNErrorCode, TransmissionOrPriorityErrorCode,
                       NumberOfParameterPairs, [&](int) { return ParameterErrorCodeForAll; });
}

bool tN2kGroupFunctionHandler::SendAcknowledge(tN2kGroupFunctionNode* node, uint8_t Destination, int iDev, uint32_t PGN,
                                               uint8_t PGNErrorCode, uint8_t TransmissionOrPriorityErrorCode,
                                               std::span<const uint8_t> ParameterErrorCodes) {
  // More codes than a one-byte count can hold are refused before anything is sent. Exactly 255
  // codes become the count 0xFF, which sends none of them.
  if (ParameterErrorCodes.size() > 0xFF) return false;
  return SendPairCodes(node, Destination, iDev, PGN, PGNErrorCode, TransmissionOrPriorityErrorCode,
                       static_cast<uint8_t>(ParameterErrorCodes.size()),
                       [&](int i) { return ParameterErrorCodes[static_cast<size_t>(i)]; });
}

bool tN2kGroupFunctionHandler::Handle(const tN2kMsg& msg, uint8_t GroupFunctionCode, uint32_t PGNForGroupFunction,
                                      int iDev) {
  // A handler with PGN 0 takes any target PGN. Returning false lets the node try the next handler
  // in its chain.
  if (PGN != 0 && PGN != PGNForGroupFunction) return false;
  // Destination 0xFF is broadcast.
  const bool addressed = msg.Destination != 0xFF;
  int i = 4;
  switch (GroupFunctionCode) {
    case N2kgfc_Request: {
      // Request layout: interval in bytes 4 to 7, offset in bytes 8 and 9, pair count in byte 10.
      // i is set before each read, so each field comes from its fixed offset whatever the getter
      // did to i.
      const uint32_t interval = msg.Get4ByteUInt(i, N2kgf_IntervalNoChange);
      i = 8;
      const uint16_t offset = msg.Get2ByteUInt(i, 0xFFFF);
      i = 10;
      const uint8_t pairs = msg.GetByte(i);
      std::cout << "N2K:  ParseRequestParams  PGN " << PGNForGroupFunction << " Interval=" << interval
                << " Offset=" << offset << " NParams=" << unsigned{pairs} << std::endl;
      std::cout << "N2K:  Handling Request for PGN " << PGNForGroupFunction << std::endl;
      return HandleRequest(msg, interval, offset, pairs, iDev);
    }
    case N2kgfc_Command: {
      // Commands, reads and writes sent to broadcast are not taken.
      if (!addressed) return false;
      const uint8_t priority = msg.GetByte(i);
      const uint8_t pairs = msg.GetByte(i);
      return HandleCommand(msg, priority, pairs, iDev);
    }
    case N2kgfc_Acknowledge: {
      const uint8_t codes = msg.GetByte(i);
      const uint8_t pairs = msg.GetByte(i);
      // The low nibble is the PGN error and the high nibble the transmission or priority error, as
      // SetStartAcknowledge packs them.
      return HandleAcknowledge(msg, codes & 0x0F, codes >> 4, pairs, iDev);
    }
    case N2kgfc_Read:
    case N2kgfc_Write: {
      if (!addressed) return false;
      uint16_t manufacturer;
      uint8_t industry;
      // For proprietary target PGNs the manufacturer word moves the unique id, selection count and
      // pair count two bytes on.
      ReadManufacturer(msg, PGNForGroupFunction, i, manufacturer, industry);
      const uint8_t unique = msg.GetByte(i);
      const uint8_t selections = msg.GetByte(i);
      const uint8_t pairs = msg.GetByte(i);
      if (GroupFunctionCode == N2kgfc_Read) {
        return HandleReadFields(msg, manufacturer, industry, unique, selections, pairs, iDev);
      }
      return HandleWriteFields(msg, manufacturer, industry, unique, selections, pairs, iDev);
    }
    case N2kgfc_ReadReply:
      return HandleReadFieldsReply(msg, iDev);
    case N2kgfc_WriteReply:
      return HandleWriteFieldsReply(msg, iDev);
    default:
      return false;
  }
}

uint8_t tN2kGroupFunctionHandler::GetRequestGroupFunctionTransmissionOrPriorityErrorCode(
    uint32_t TransmissionInterval) {
  // Here only the special values for no change and restore default are acknowledged. Any real
  // interval is reported as not supported.
  return TransmissionInterval == N2kgf_IntervalNoChange || TransmissionInterval == N2kgf_IntervalRestoreDefault
             ? N2kgfTPec_Acknowledge
             : N2kgfTPec_TransmitIntervalOrPriorityNotSupported;
}

bool tN2kGroupFunctionHandler::HandleRequest(const tN2kMsg& msg, uint32_t TransmissionInterval, uint16_t,
                                             uint8_t NumberOfParameterPairs, int iDev) {
  uint32_t target = 0;
  uint8_t code;
  // The target PGN is taken from bytes 1 to 3 of the message.
  Parse(msg, code, target);
  std::cout << "N2K:  ----" << std::endl;
  std::cout << "N2K:  Default group function request for PGN " << target << std::endl;
  // A broadcast request gets no answer but still counts as handled.
  if (msg.Destination == 0xFF) return true;
  const uint8_t tp = GetRequestGroupFunctionTransmissionOrPriorityErrorCode(TransmissionInterval);
  uint8_t pgn_error = N2kgfPGNec_PGNNotSupported;
  // A PGN the device does not transmit is not supported. Otherwise it is acknowledged when the
  // interval was acceptable, and temporarily not available when it was not.
  if (pNMEA2000->IsTxPGN(target, iDev)) {
    pgn_error = tp == N2kgfTPec_Acknowledge ? N2kgfPGNec_Acknowledge : N2kgfPGNec_PGNTemporarilyNotAvailable;
  }
  // Every announced pair is acknowledged with code 0.
  SendAcknowledge(pNMEA2000, msg.Source, iDev, target, pgn_error, tp, NumberOfParameterPairs, N2kgfpec_Acknowledge);
  return true;
}

bool tN2kGroupFunctionHandler::HandleCommand(const tN2kMsg& msg, uint8_t, uint8_t NumberOfParameterPairs, int iDev) {
  uint32_t target = 0;
  uint8_t code;
  Parse(msg, code, target);
  // The PGN code depends only on whether the device transmits the target. The priority is always
  // reported as not supported.
  const uint8_t pgn_error = pNMEA2000->IsTxPGN(target, iDev) ? N2kgfPGNec_Acknowledge : N2kgfPGNec_PGNNotSupported;
  SendAcknowledge(pNMEA2000, msg.Source, iDev, target, pgn_error, N2kgfTPec_TransmitIntervalOrPriorityNotSupported,
                  NumberOfParameterPairs, N2kgfpec_Acknowledge);
  return true;
}

// Acknowledgements from other nodes are consumed with no action.
bool tN2kGroupFunctionHandler::HandleAcknowledge(const tN2kMsg&, uint8_t, uint8_t, uint8_t, int) { return true; }

namespace {
bool RefuseReadOrWrite(tN2kGroupFunctionNode* node, const tN2kMsg& msg, uint8_t pairs, int iDev) {
  uint32_t target = 0;
  uint8_t code;
  tN2kGroupFunctionHandler::Parse(msg, code, target);
  // A PGN the device transmits gets read-or-write not supported; any other PGN gets not supported.
  // The TP code is acknowledge and every pair gets code 0.
  const uint8_t pgn_error =
      node->IsTxPGN(target, iDev) ? N2kgfPGNec_ReadOrWriteNotSupported : N2kgfPGNec_PGNNotSupported;
  return tN2kGroupFunctionHandler::SendAcknowledge(node, msg.Source, iDev, target, pgn_error, N2kgfTPec_Acknowledge,
                                                   pairs, N2kgfpec_Acknowledge);
}
}  // namespace

bool tN2kGroupFunctionHandler::HandleReadFields(const tN2kMsg& msg, uint16_t, uint8_t, uint8_t, uint8_t,
                                                uint8_t NumberOfParameterPairs, int iDev) {
  // The send result is ignored; the read counts as handled either way.
  RefuseReadOrWrite(pNMEA2000, msg, NumberOfParameterPairs, iDev);
  return true;
}

// Replies are consumed with no action.
bool tN2kGroupFunctionHandler::HandleReadFieldsReply(const tN2kMsg&, int) { return true; }

bool tN2kGroupFunctionHandler::HandleWriteFields(const tN2kMsg& msg, uint16_t, uint8_t, uint8_t, uint8_t,
                                                 uint8_t NumberOfParameterPairs, int iDev) {
  RefuseReadOrWrite(pNMEA2000, msg, NumberOfParameterPairs, iDev);
  return true;
}

bool tN2kGroupFunctionHandler::HandleWriteFieldsReply(const tN2kMsg&, int) { return true; }
