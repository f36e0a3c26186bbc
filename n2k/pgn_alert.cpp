/*
 * Converts tN2kAlert to and from the alert PGN 126983 and the alert text PGN 126985. Both messages
 * start with the identity block that AddIdentity writes and GetIdentity reads, so those two must
 * keep one field order. Setters call N2kBeginPGN and then append fields in wire order. Parsers
 * check the PGN first, then walk a cursor index forward field by field. Enums and flags that share
 * a byte go through the tN2kBits fields below.
 */
#include "n2k/pgn_alert.h"

#include "n2k/n2k_bits.h"
#include "n2k/pgn_fields.h"
#include "n2k/pgn_table.h"

namespace {

// Type and category share the first identity byte, as low nibble and high nibble;
// kTriggerCondition and kThresholdStatus split another byte the same way.
constexpr tN2kBits kAlertType{0, 4};
constexpr tN2kBits kAlertCategory{4, 4};
// The six one-bit flags fill bits 0 to 5 of one status byte.
constexpr tN2kBits kSilenceStatus{0, 1};
constexpr tN2kBits kAckStatus{1, 1};
constexpr tN2kBits kEscalationStatus{2, 1};
constexpr tN2kBits kSilenceSupport{3, 1};
constexpr tN2kBits kAckSupport{4, 1};
constexpr tN2kBits kEscalationSupport{5, 1};
constexpr tN2kBits kTriggerCondition{0, 4};
constexpr tN2kBits kThresholdStatus{4, 4};

// The identity is 16 bytes: the packed kind byte, system, subsystem, two-byte ID, eight-byte NAME,
// instance, index and occurrence.
void AddIdentity(tN2kMsg& msg, const tN2kAlert& a) {
  msg.AddByte(N2kPackByte({{kAlertType, a.AlertType}, {kAlertCategory, a.AlertCategory}}));
  msg.AddByte(a.AlertSystem);
  msg.AddByte(a.AlertSubSystem);
  msg.Add2ByteUInt(a.AlertID);
  msg.AddUInt64(a.SourceNetworkID);
  msg.AddByte(a.DataSourceInstance);
  msg.AddByte(a.DataSourceIndex);
  msg.AddByte(a.Occurrence);
}

void GetIdentity(const tN2kFieldCursor& rd, int& i, tN2kAlert& a) {
  const uint8_t kind = rd.GetByte(i);
  a.AlertType = kAlertType.Get<tN2kAlertType>(kind);
  a.AlertCategory = kAlertCategory.Get<tN2kAlertCategory>(kind);
  a.AlertSystem = rd.GetByte(i);
  a.AlertSubSystem = rd.GetByte(i);
  a.AlertID = rd.Get2ByteUInt(i);
  a.SourceNetworkID = rd.GetUInt64(i);
  a.DataSourceInstance = rd.GetByte(i);
  a.DataSourceIndex = rd.GetByte(i);
  a.Occurrence = rd.GetByte(i);
}

}  // namespace

void ZEL_SetN2kPGN126983(tN2kMsg& msg, const tN2kAlert& a) {
  N2kBeginPGN<126983>(msg);
  AddIdentity(msg, a);
  msg.AddByte(N2kPackByte({{kSilenceStatus, a.TemporarySilenceStatus},
                           {kAckStatus, a.AcknowledgeStatus},
                           {kEscalationStatus, a.EscalationStatus},
                           {kSilenceSupport, a.TemporarySilenceSupport},
                           {kAckSupport, a.AcknowledgeSupport},
                           {kEscalationSupport, a.EscalationSupport}}));
  msg.AddUInt64(a.AcknowledgeSourceNetworkID);
  msg.AddByte(N2kPackByte({{kTriggerCondition, a.TriggerCondition}, {kThresholdStatus, a.ThresholdStatus}}));
  msg.AddByte(a.AlertPriority);
  msg.AddByte(a.AlertState);
}

// On a PGN mismatch this returns false with a untouched.
bool ZEL_ParseN2kPGN126983(const tN2kMsg& msg, tN2kAlert& a) {
  if (msg.PGN != 126983) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  GetIdentity(msg, i, a);
  const uint8_t flags = rd.GetByte(i);
  // Any set bit gives true; bits 6 and 7 of the byte are never read.
  a.TemporarySilenceStatus = kSilenceStatus.Get(flags) != 0;
  a.AcknowledgeStatus = kAckStatus.Get(flags) != 0;
  a.EscalationStatus = kEscalationStatus.Get(flags) != 0;
  a.TemporarySilenceSupport = kSilenceSupport.Get(flags) != 0;
  a.AcknowledgeSupport = kAckSupport.Get(flags) != 0;
  a.EscalationSupport = kEscalationSupport.Get(flags) != 0;
  a.AcknowledgeSourceNetworkID = rd.GetUInt64(i);
  const uint8_t trigger = rd.GetByte(i);
  a.TriggerCondition = kTriggerCondition.Get<tN2kAlertTriggerCondition>(trigger);
  a.ThresholdStatus = kThresholdStatus.Get<tN2kAlertThresholdStatus>(trigger);
  a.AlertPriority = rd.GetByte(i);
  // The state byte is cast whole, with no masking.
  a.AlertState = static_cast<tN2kAlertState>(rd.GetByte(i));
  return true;
}

void ZEL_SetN2kPGN126985(tN2kMsg& msg, const tN2kAlert& a, uint8_t LanguageID, const char* Description,
                         const char* Location) {
  N2kBeginPGN<126985>(msg);
  AddIdentity(msg, a);
  msg.AddByte(LanguageID);
  msg.AddVarStr(Description, N2kMaxAlertDescriptionLen, 2);  // keep room for the location's header
  msg.AddVarStr(Location, N2kMaxAlertLocationLen);
}

bool ZEL_ParseN2kPGN126985(const tN2kMsg& msg, tN2kAlert& a, uint8_t& LanguageID, size_t& DescriptionSize,
                           char* Description, size_t& LocationSize, char* Location) {
  if (msg.PGN != 126985) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  GetIdentity(msg, i, a);
  LanguageID = rd.GetByte(i);
  // Both texts are always read, description first so that i reaches the location's header; the
  // result is false if either read failed.
  const bool ok = rd.GetVarStr(DescriptionSize, Description, i);
  return rd.GetVarStr(LocationSize, Location, i) && ok;
}
