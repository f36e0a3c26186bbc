/*
 * Builds a Garmin custom-field message from a stored field template and a number, then sends it
 * each time the action fires. The number comes from a variable, or is 1/0 from a condition, and is
 * scaled and offset. SaveSettings fills the template once. Perform works on a copy, so a format
 * cleared to 0 for one send leaves the stored format as it was.
 */
#include "rules/action_garmin.h"

#include "bridge/dispatch.h"
#include "core/config.h"
#include "core/console.h"
#include "core/utils.h"

uint8_t GarminTimeout(const std::string& seconds) {
  // Text of only whitespace counts as empty. A fraction is truncated, so "12.7" gives 12.
  if (Trimmed(seconds).empty()) return N2kGarminNoTimeout;
  const double s = Safe_stod(seconds);
  if (s < 0 || s >= N2kGarminNoTimeout) return N2kGarminNoTimeout;
  return static_cast<uint8_t>(s);
}

bool tGarminAction::SaveSettings(tXML_settings* settings) {
  tBaseAction::SaveSettings(settings);
  field.FieldNumber = static_cast<uint8_t>(Safe_stoi(settings->Get("fieldn", true)));
  field.DataType = static_cast<uint8_t>(Safe_stoi(settings->Get("ftype", false)));
  field.Format = static_cast<uint8_t>(Safe_stoi(settings->Get("fformat", false)));
  field.Timeout_s = GarminTimeout(settings->Get("timeout", false));
  garmin_offset = Safe_stod(settings->Get("garmin_offset", false));
  garmin_scale = Safe_stod(settings->Get("garmin_scale", false));
  // A scale of 0 would send the offset alone for every number, so it is read as 1.
  if (garmin_scale == 0) garmin_scale = 1;
  desc = settings->Get("label", false);
  source.name = settings->Get("source", false);
  if (!settings->OK()) {
    PrintLine("N2K:  Unable to register Garmin action");
    return false;
  }
  PrintLine("N2K:  Adding Garmin custom fields action to " + condition_name);
  return true;
}

bool tGarminAction::ResolveDependencies(const tVariableList& list) {
  PrintLine("N2K:  Resolving target dependency for Garmin field action");
  // A missing source is only logged. The base resolution alone decides the result.
  if (!source.Resolve(list)) PrintLine("N2K:  Garmin action source " + source.name + " not found");
  return tBaseAction::ResolveDependencies(list);
}

void tGarminAction::Perform() {
  tN2kGarminField sent = field;
  double number = 0;
  if (source.variable != nullptr) {
    number = source.variable->value;
    // The number is still sent, but format 0 marks the field as not valid whenever the source's
    // status is not good.
    if (source.variable->variable_status != is_good) sent.Format = 0;
  } else if (source.condition != nullptr) {
    number = source.condition->State() == is_true ? 1 : 0;
    if (source.condition->condition_status != is_good) sent.Format = 0;
  } else {
    PrintLine("N2K:  Garmin action attempted with unresolved references");
    sent.Format = 0;
  }
  // Not available stays so: no offset turns it into a number.
  sent.Value = IsNA(number) ? N2kDoubleNA : garmin_offset + number * garmin_scale;
  tN2kMsg msg;
  ZEL_SetN2kPGN126720_Garmin(msg, sent, desc.c_str());
  ProcessN2k(msg);
}
