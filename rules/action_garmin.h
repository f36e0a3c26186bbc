#pragma once
// "garmin": a Garmin display's custom field (126720, n2k/pgn_garmin.h) shows
// a variable, or 1/0 for a condition, as offset + number x scale.

#include <cstdint>
#include <string>

#include "n2k/pgn_garmin.h"
#include "rules/action_kind.h"
#include "rules/action_source.h"

class tGarminAction : public tActionKind {
 public:
  // "fieldn"; "source", "ftype", "fformat", "timeout" (seconds; empty: none),
  // "garmin_offset", "garmin_scale" (0 or empty: 1), "label" may be left out.
  bool SaveSettings(tXML_settings* settings) override;
  // The condition is watched even when the source is not found: the field
  // is then sent as not valid (format 0).
  bool ResolveDependencies(const tVariableList& list) override;
  void Perform() override;

  tN2kGarminField field;  // number, type, format and timeout; the value per send
  double garmin_offset = 0;
  double garmin_scale = 1;
  std::string desc;
  tActionSource source;
};

// The timeout byte of a "timeout" setting in seconds: empty, negative or
// above 254 is none (255).
uint8_t GarminTimeout(const std::string& seconds);
