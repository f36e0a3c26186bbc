#pragma once
// Alert (126983) and alert text (126985), sent by the rule engine's alert
// action.

#include <cstddef>
#include <cstdint>

#include "n2k/n2k_msg.h"
#include "n2k/n2k_types.h"

struct tN2kAlert {
  // Identity, shared by 126983 and 126985.
  tN2kAlertType AlertType = N2kat_Warning;
  tN2kAlertCategory AlertCategory = N2kac_Technical;
  uint8_t AlertSystem = 0;
  uint8_t AlertSubSystem = 0;
  uint16_t AlertID = 0;
  uint64_t SourceNetworkID = 0;  // NAME of the data source
  uint8_t DataSourceInstance = 0;
  uint8_t DataSourceIndex = 0;
  uint8_t Occurrence = 0;
  // Status, 126983 only.
  bool TemporarySilenceStatus = false;
  bool AcknowledgeStatus = false;
  bool EscalationStatus = false;
  bool TemporarySilenceSupport = false;
  bool AcknowledgeSupport = false;
  bool EscalationSupport = false;
  uint64_t AcknowledgeSourceNetworkID = 0;
  tN2kAlertTriggerCondition TriggerCondition = N2kATC_Auto;
  tN2kAlertThresholdStatus ThresholdStatus = N2kATS_ThresholdExceeded;
  uint8_t AlertPriority = 0;
  tN2kAlertState AlertState = N2kAS_Normal;
};

void ZEL_SetN2kPGN126983(tN2kMsg& msg, const tN2kAlert& Alert);
bool ZEL_ParseN2kPGN126983(const tN2kMsg& msg, tN2kAlert& Alert);

// Texts are cut to 250 (description) and 252 (location) characters and, as
// a 223-byte payload cannot hold both at full length, to what fits.
constexpr int N2kMaxAlertDescriptionLen = 250;
constexpr int N2kMaxAlertLocationLen = 252;
void ZEL_SetN2kPGN126985(tN2kMsg& msg, const tN2kAlert& Alert, uint8_t LanguageID, const char* Description,
                         const char* Location);
// Fills the identity part of Alert. Sizes as for tN2kMsg::GetVarStr.
bool ZEL_ParseN2kPGN126985(const tN2kMsg& msg, tN2kAlert& Alert, uint8_t& LanguageID, size_t& DescriptionSize,
                           char* Description, size_t& LocationSize, char* Location);
