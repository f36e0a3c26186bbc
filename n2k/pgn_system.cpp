/*
 * Encodes and decodes the network-management messages: ISO acknowledgement and request, system
 * time, product and configuration information, and this device's label in 130060. Each Set begins
 * the message and appends fields in wire order, setting Destination for the addressed ones. Each
 * Parse checks the PGN and reads the same fields with one advancing index. Text comes in two
 * shapes: fixed 32-byte product strings, and variable strings read through GetVarStr, which
 * returns a size and a success flag.
 */
#include "n2k/pgn_system.h"

#include "n2k/n2k_bits.h"
#include "n2k/pgn_fields.h"
#include "n2k/pgn_table.h"

namespace {
constexpr tN2kBits kTimeSource{0, 4};
// Each of the four 126996 texts takes this many bytes, so the payload is 2+2+4*32+1+1 = 134 bytes.
constexpr int kProductTextLen = 32;
}  // namespace

// 59392: control, group function, FF FF FF, PGN (3 bytes).
void SetN2kPGN59392(tN2kMsg& msg, uint8_t Destination, uint8_t Control, uint8_t GroupFunction, uint32_t PGN) {
  N2kBeginPGN<59392>(msg);
  msg.Destination = Destination;
  msg.AddByte(Control);
  msg.AddByte(GroupFunction);
  msg.AddByte(0xFF);
  msg.AddByte(0xFF);
  msg.AddByte(0xFF);
  msg.Add3ByteInt(static_cast<int32_t>(PGN));
}

bool ParseN2kPGN59392(const tN2kMsg& msg, uint8_t& Control, uint8_t& GroupFunction, uint32_t& PGN) {
  if (msg.PGN != 59392) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  Control = rd.GetByte(i);
  GroupFunction = rd.GetByte(i);
  // Skips the three 0xFF bytes the encoder writes between the group function and the PGN.
  i += 3;
  PGN = rd.Get3ByteUInt(i, 0);
  return true;
}

void SetN2kPGN59904(tN2kMsg& msg, uint8_t Destination, uint32_t RequestedPGN) {
  N2kBeginPGN<59904>(msg);
  msg.Destination = Destination;
  msg.Add3ByteInt(static_cast<int32_t>(RequestedPGN));
}

bool ParseN2kPGN59904(const tN2kMsg& msg, uint32_t& RequestedPGN) {
  // Cleared first so that a rejected request leaves RequestedPGN at 0.
  RequestedPGN = 0;
  if (msg.PGN != 59904 || msg.DataLen < 3 || msg.DataLen > 8) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  RequestedPGN = rd.Get3ByteUInt(i, 0);
  return true;
}

// 126992: SID, source | F0, days, seconds x 1e-4.
void SetN2kPGN126992(tN2kMsg& msg, uint8_t SID, uint16_t SystemDate, double SystemTime, tN2kTimeSource TimeSource) {
  N2kBeginPGN<126992>(msg);
  msg.AddByte(SID);
  msg.AddByte(N2kPackByte({{kTimeSource, TimeSource}}));
  msg.Add2ByteUInt(SystemDate);
  // Time at 1e-4 s per count: 43200 s becomes 432,000,000 counts.
  msg.Add4ByteUDouble(SystemTime, 1e-4);
}

bool ParseN2kPGN126992(const tN2kMsg& msg, uint8_t& SID, uint16_t& SystemDate, double& SystemTime,
                       tN2kTimeSource& TimeSource) {
  if (msg.PGN != 126992) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  SID = rd.GetByte(i);
  // Only the bits of kTimeSource are kept; the F0 fill is dropped.
  TimeSource = kTimeSource.Get<tN2kTimeSource>(rd.GetByte(i));
  SystemDate = rd.Get2ByteUInt(i);
  // Read signed, but the unsigned NA the encoder writes must not come back as
  // -0.0001 s.
  SystemTime = N2kGetSigned32AnyNA(msg, 1e-4, i);
  return true;
}

void SetN2kPGN126996(tN2kMsg& msg, uint16_t N2kVersion, uint16_t ProductCode, const char* ModelID,
                     const char* SwCode, const char* ModelVersion, const char* ModelSerialCode,
                     uint8_t CertificationLevel, uint8_t LoadEquivalency) {
  N2kBeginPGN<126996>(msg);
  msg.Add2ByteUInt(N2kVersion);
  msg.Add2ByteUInt(ProductCode);
  msg.AddStr(ModelID, kProductTextLen);
  msg.AddStr(SwCode, kProductTextLen);
  msg.AddStr(ModelVersion, kProductTextLen);
  msg.AddStr(ModelSerialCode, kProductTextLen);
  msg.AddByte(CertificationLevel);
  msg.AddByte(LoadEquivalency);
}

bool ParseN2kPGN126996(const tN2kMsg& msg, uint16_t& N2kVersion, uint16_t& ProductCode, size_t ModelIDSize,
                       char* ModelID, size_t SwCodeSize, char* SwCode, size_t ModelVersionSize, char* ModelVersion,
                       size_t ModelSerialCodeSize, char* ModelSerialCode, uint8_t& CertificationLevel,
                       uint8_t& LoadEquivalency) {
  if (msg.PGN != 126996) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  N2kVersion = rd.Get2ByteUInt(i);
  ProductCode = rd.Get2ByteUInt(i);
  // The 32 passed here is the field width on the wire, the size argument limits only the caller's
  // buffer, and 0xFF is given as the padding byte.
  rd.GetStr(ModelIDSize, ModelID, kProductTextLen, 0xFF, i);
  rd.GetStr(SwCodeSize, SwCode, kProductTextLen, 0xFF, i);
  rd.GetStr(ModelVersionSize, ModelVersion, kProductTextLen, 0xFF, i);
  rd.GetStr(ModelSerialCodeSize, ModelSerialCode, kProductTextLen, 0xFF, i);
  CertificationLevel = rd.GetByte(i);
  LoadEquivalency = rd.GetByte(i);
  return true;
}

void SetN2kPGN126998(tN2kMsg& msg, const char* InstallationDescription1, const char* InstallationDescription2,
                     const char* ManufacturerInformation) {
  N2kBeginPGN<126998>(msg);
  msg.AddVarStr(InstallationDescription1, N2kMaxConfigurationTextLen);
  msg.AddVarStr(InstallationDescription2, N2kMaxConfigurationTextLen);
  msg.AddVarStr(ManufacturerInformation, N2kMaxConfigurationTextLen);
}

bool ParseN2kPGN126998(const tN2kMsg& msg, size_t& InstallationDescription1Size, char* InstallationDescription1,
                       size_t& InstallationDescription2Size, char* InstallationDescription2,
                       size_t& ManufacturerInformationSize, char* ManufacturerInformation) {
  if (msg.PGN != 126998) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  // All three are read even after a failure so every size is set.
  bool ok = rd.GetVarStr(InstallationDescription1Size, InstallationDescription1, i);
  // The call stays on the left of && so it runs even when ok is already false; with the operands
  // reversed, short-circuiting would skip the later fields.
  ok = rd.GetVarStr(InstallationDescription2Size, InstallationDescription2, i) && ok;
  ok = rd.GetVarStr(ManufacturerInformationSize, ManufacturerInformation, i) && ok;
  return ok;
}

namespace {
constexpr uint8_t kLabelField = 252;
constexpr int kLabelNameBytes = 8;
}  // namespace

void ZEL_SetN2kPGN130060_device_label(tN2kMsg& msg, const char* Label) {
  N2kBeginPGN<130060>(msg);
  msg.AddByte(kLabelField);
  // Eight 0xFF bytes fill the name position; the parser skips them without checking their value.
  for (int n = 0; n < kLabelNameBytes; ++n) msg.AddByte(0xFF);
  msg.AddVarStr(Label, N2kMaxLabelLen);
}

bool ZEL_ParseN2kPGN130060_device_label(const tN2kMsg& msg, size_t& LabelSize, char* Label) {
  if (msg.PGN != 130060) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  // Any first byte other than 252 is another 130060 field, and LabelSize is set to 0 so the caller
  // sees no label.
  if (rd.GetByte(i) != kLabelField) {
    LabelSize = 0;
    return false;
  }
  i += kLabelNameBytes;
  // GetVarStr sets LabelSize and decides the result.
  return rd.GetVarStr(LabelSize, Label, i);
}
