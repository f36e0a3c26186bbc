#pragma once
// PGN 126208 group functions: the handler base class every target PGN's
// handler derives from, the message parsers and the acknowledgement builders.
//
// The node keeps handlers in a chain (pNext) and hands each 126208 addressed
// to one of its devices, or broadcast (once per device), to the first one
// whose PGN equals the target PGN or is 0. Handlers are not owned by the
// node, except the five defaults it registers at Open.
//
// Payload offsets: request interval 4, offset 8, pair count 10, pairs 11;
// command priority 4, pair count 5, pairs 6; read/write unique id 4 (after a
// 2-byte manufacturer field for proprietary PGNs), selection and parameter
// pair counts, pairs from 7.

#include <cstddef>
#include <cstdint>
#include <span>

#include "n2k/n2k_msg.h"

// What a handler may ask of the node that received the group function; the
// node (tNMEA2000) is one.
class tN2kGroupFunctionNode {
 public:
  virtual bool SendMsg(const tN2kMsg& msg, int DeviceIndex = 0) = 0;
  // True for the node's network PGNs and the device's transmit list.
  virtual bool IsTxPGN(uint32_t pgn, int iDev = 0) const = 0;

 protected:
  ~tN2kGroupFunctionNode() = default;
};

enum tN2kGroupFunctionCode : uint8_t {
  N2kgfc_Request = 0,
  N2kgfc_Command = 1,
  N2kgfc_Acknowledge = 2,
  N2kgfc_Read = 3,
  N2kgfc_ReadReply = 4,
  N2kgfc_Write = 5,
  N2kgfc_WriteReply = 6
};

enum tN2kGroupFunctionPGNErrorCode : uint8_t {
  N2kgfPGNec_Acknowledge = 0,
  N2kgfPGNec_PGNNotSupported = 1,
  N2kgfPGNec_PGNTemporarilyNotAvailable = 2,
  N2kgfPGNec_ReadOrWriteNotSupported = 6,
  N2kgfPGNec_ErrorInParameterPairs = 7
};

enum tN2kGroupFunctionTransmissionOrPriorityErrorCode : uint8_t {
  N2kgfTPec_Acknowledge = 0,
  N2kgfTPec_TransmitIntervalOrPriorityNotSupported = 1,
  N2kgfTPec_RequestNotSupported = 4
};

enum tN2kGroupFunctionParameterErrorCode : uint8_t {
  N2kgfpec_Acknowledge = 0,
  N2kgfpec_InvalidRequestOrCommandParameterField = 1,
  N2kgfpec_TemporarilyUnableToComply = 2,
  N2kgfpec_RequestOrCommandParameterOutOfRange = 3,
  N2kgfpec_RequestOrCommandNotSupported = 5
};

constexpr int N2kgf_OffsetToRequestPairParameters = 11;
constexpr int N2kgf_OffsetToCommandPairParameters = 6;
constexpr int N2kgf_OffsetToWritePairParameters = 7;
constexpr uint8_t N2kgf_AcknowledgePriority = 3;
constexpr uint32_t N2kgf_IntervalNoChange = 0xFFFFFFFF;
constexpr uint32_t N2kgf_IntervalRestoreDefault = 0xFFFFFFFE;

class tN2kGroupFunctionHandler {
 public:
  tN2kGroupFunctionHandler(tN2kGroupFunctionNode* node, uint32_t pgn) : PGN(pgn), pNMEA2000(node) {}
  virtual ~tN2kGroupFunctionHandler() = default;
  tN2kGroupFunctionHandler(const tN2kGroupFunctionHandler&) = delete;
  tN2kGroupFunctionHandler& operator=(const tN2kGroupFunctionHandler&) = delete;

  uint32_t GetPGN() const { return PGN; }

  // ---- parsing helpers ----
  // False unless msg is a 126208 long enough for its code and target PGN.
  static bool Parse(const tN2kMsg& msg, uint8_t& GroupFunctionCode, uint32_t& PGNForGroupFunction);
  static void StartParseRequestPairParameters(const tN2kMsg&, int& Index) {
    Index = N2kgf_OffsetToRequestPairParameters;
  }
  static void StartParseCommandPairParameters(const tN2kMsg&, int& Index) {
    Index = N2kgf_OffsetToCommandPairParameters;
  }
  // A variable text pair value, at most BufSize - 1 characters kept. False
  // (and Index at the end of the payload) when the field is not ASCII, is
  // cut by the payload or is longer than MaxLen.
  static bool ReadVarStrField(const tN2kMsg& msg, int& Index, char* Buf, size_t BufSize, size_t MaxLen);

  // ---- acknowledgement builders (PGN 126208, priority 3) ----
  static void SetStartAcknowledge(tN2kMsg& msg, uint8_t Destination, uint32_t PGN, uint8_t PGNErrorCode,
                                  uint8_t TransmissionOrPriorityErrorCode, uint8_t NumberOfParameterPairs);
  // Pair 0 opens a byte with a 0xF high nibble, pair 1 fills that nibble.
  static void AddAcknowledgeParameter(tN2kMsg& msg, uint8_t ParameterPairIndex, uint8_t ErrorCode);
  // 255 pairs means "not applicable": no parameter codes follow.
  static bool SendAcknowledge(tN2kGroupFunctionNode* node, uint8_t Destination, int iDev, uint32_t PGN,
                              uint8_t PGNErrorCode, uint8_t TransmissionOrPriorityErrorCode,
                              uint8_t NumberOfParameterPairs, uint8_t ParameterErrorCodeForAll);
  // One parameter error code per pair; the pair count is their number (255:
  // not applicable, no codes follow; more is refused).
  static bool SendAcknowledge(tN2kGroupFunctionNode* node, uint8_t Destination, int iDev, uint32_t PGN,
                              uint8_t PGNErrorCode, uint8_t TransmissionOrPriorityErrorCode,
                              std::span<const uint8_t> ParameterErrorCodes);

  // Dispatch by function code; false when the handler does not take it
  // (another target PGN, or a code above 6).
  virtual bool Handle(const tN2kMsg& msg, uint8_t GroupFunctionCode, uint32_t PGNForGroupFunction, int iDev);

 protected:
  friend class tNMEA2000;

  virtual uint8_t GetRequestGroupFunctionTransmissionOrPriorityErrorCode(uint32_t TransmissionInterval);
  virtual bool HandleRequest(const tN2kMsg& msg, uint32_t TransmissionInterval, uint16_t TransmissionIntervalOffset,
                             uint8_t NumberOfParameterPairs, int iDev);
  virtual bool HandleCommand(const tN2kMsg& msg, uint8_t PrioritySetting, uint8_t NumberOfParameterPairs, int iDev);
  virtual bool HandleAcknowledge(const tN2kMsg& msg, uint8_t PGNErrorCode, uint8_t TransmissionOrPriorityErrorCode,
                                 uint8_t NumberOfParameterPairs, int iDev);
  virtual bool HandleReadFields(const tN2kMsg& msg, uint16_t ManufacturerCode, uint8_t IndustryGroup, uint8_t UniqueID,
                                uint8_t NumberOfSelectionPairs, uint8_t NumberOfParameterPairs, int iDev);
  virtual bool HandleReadFieldsReply(const tN2kMsg& msg, int iDev);
  virtual bool HandleWriteFields(const tN2kMsg& msg, uint16_t ManufacturerCode, uint8_t IndustryGroup, uint8_t UniqueID,
                                 uint8_t NumberOfSelectionPairs, uint8_t NumberOfParameterPairs, int iDev);
  virtual bool HandleWriteFieldsReply(const tN2kMsg& msg, int iDev);

  tN2kGroupFunctionHandler* pNext = nullptr;
  uint32_t PGN;                      // 0: any
  tN2kGroupFunctionNode* pNMEA2000;  // not owned; outlives the handler
};
