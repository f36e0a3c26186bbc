#pragma once
// A bus value: one field of a received PGN, taken from the tracker record it
// is attached to, and the trackers' hooks that attach and feed bus values.

#include <cstdint>
#include <string>

#include "bridge/pgn_tracker.h"
#include "bridge/side/bridge_side.h"
#include "core/clock.h"
#include "core/occasional_report.h"
#include "engines/boat_data_item.h"
#include "rules/rule_objects.h"

class tPGNVariable : public tBaseVariable {
 public:
  static constexpr int Expiry_s = 30;

  bool SaveSettings(tXML_settings* settings) override;
  // Registers it with the trackers' list and, for a binary field, its switch condition.
  void RegisterCompanions(tVariableList& list) override;
  // Silent for more than Expiry_s: not available.
  void Check() override;
  // Keeps the old value's age, so a reload neither refreshes nor expires it.
  void TakeOver(const tBaseVariable& old) override;

  // Takes its field of a payload of the record it is attached to.
  void UpdateValue(const uint8_t* data, int datalen);
  // The field's value as the variable takes it: N2kDoubleNA for a not-available code or a short payload.
  double Extract(const uint8_t* data, int datalen) const;
  int BytesNeeded() const { return (offset + nbits + 7) / 8; }

  tBoatDataItem<double> current_value;
  tBridgeSide filter_side = local_side;
  unsigned long PGN = 0;
  uint32_t source_device = 0;  // 0: any device
  std::string hexfp;
  uint16_t offset = 0;  // bits
  uint16_t nbits = 0;
  tDataType data_type = bitfield_type;
  double scale = 1.0;
  bool signed_value = false;
  tOccasionalReport short_payloads;
};

// "uint", "sint", "ufloat", "sfloat", "binary"; anything else is a bit field.
tDataType ParseDataType(const std::string& text);

// The trackers' side of the rule set in force: links the record to every
// matching bus value (side, PGN, device 0 or the record's, fingerprint text)
// and feeds the linked ones each message.
tVariableSetting AttachVariable(tBridgeSide side, tPGNRecord& record);
void UpdateVariables(tPGNRecord& record);
